#include "HarmonyPanel.h"

#include "../processor/HandpanProcessor.h"

namespace handpan
{
HarmonyPanel::HarmonyPanel (HandpanProcessor& processor) : instrument (processor)
{
    juce::ignoreUnused (instrument);
}
} // namespace handpan
