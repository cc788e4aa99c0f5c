#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace handpan
{
class HandpanProcessor;

/** The tunings: choose, edit and save. (Not built yet: an empty area.) */
class TuningPanel : public juce::Component
{
public:
    explicit TuningPanel (HandpanProcessor& processor);

private:
    HandpanProcessor& instrument;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TuningPanel)
};
} // namespace handpan
