#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace handpan
{
class HandpanProcessor;

/** The sound selector: factory sounds and user presets. (Not built yet: an empty area.) */
class PresetBar : public juce::Component
{
public:
    explicit PresetBar (HandpanProcessor& processor);

private:
    HandpanProcessor& instrument;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetBar)
};
} // namespace handpan
