#include "EffectsPanel.h"

#include "../processor/HandpanProcessor.h"

namespace handpan
{
EffectsPanel::EffectsPanel (HandpanProcessor& processor) : instrument (processor)
{
    juce::ignoreUnused (instrument);
}
} // namespace handpan
