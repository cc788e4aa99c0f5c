#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace handpan
{
class HandpanProcessor;

/** The on-screen key strip: plays notes or chord keys. (Not built yet: an empty area.) */
class PianoStrip : public juce::Component
{
public:
    explicit PianoStrip (HandpanProcessor& processor);

private:
    HandpanProcessor& instrument;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PianoStrip)
};
} // namespace handpan
