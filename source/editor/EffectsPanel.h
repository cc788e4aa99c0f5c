#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace handpan
{
class HandpanProcessor;

/** The seven effect pages. (Not built yet: an empty area.) */
class EffectsPanel : public juce::Component
{
public:
    explicit EffectsPanel (HandpanProcessor& processor);

private:
    HandpanProcessor& instrument;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EffectsPanel)
};
} // namespace handpan
