#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace handpan
{
class HandpanProcessor;

/** The chord library: quality, voicing, search by symbol, chord buttons. (Not built yet: an empty area.) */
class HarmonyPanel : public juce::Component
{
public:
    explicit HarmonyPanel (HandpanProcessor& processor);

private:
    HandpanProcessor& instrument;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HarmonyPanel)
};
} // namespace handpan
