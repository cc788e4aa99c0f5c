#include "PresetBar.h"

#include "../processor/HandpanProcessor.h"

namespace handpan
{
PresetBar::PresetBar (HandpanProcessor& processor) : instrument (processor)
{
    juce::ignoreUnused (instrument);
}
} // namespace handpan
