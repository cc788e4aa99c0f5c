#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace handpan
{
class HandpanProcessor;

/** The picture of the instrument: click or sweep a tone field to strike it. (Not built yet: an empty area.) */
class PanSurface : public juce::Component
{
public:
    explicit PanSurface (HandpanProcessor& processor);

private:
    HandpanProcessor& instrument;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PanSurface)
};
} // namespace handpan
