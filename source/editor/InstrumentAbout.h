#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tavik
{
/** The About overlay. (Not built yet: an empty area.) */
class InstrumentAbout : public juce::Component
{
public:
    InstrumentAbout (juce::Colour accent, const juce::String& subtitle);

private:
    juce::Colour accentColour;
    juce::String subtitleText;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InstrumentAbout)
};
} // namespace tavik
