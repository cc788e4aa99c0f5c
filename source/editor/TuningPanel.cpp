#include "TuningPanel.h"

#include "../processor/HandpanProcessor.h"

namespace handpan
{
TuningPanel::TuningPanel (HandpanProcessor& processor) : instrument (processor)
{
    juce::ignoreUnused (instrument);
}
} // namespace handpan
