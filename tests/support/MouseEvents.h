#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace handpan::testing
{
/** A mouse event on c at `at` (component coordinates), as the main mouse source would send it;
    `downAt` is where the button went down (the same place unless given). */
inline juce::MouseEvent mouseEventAt (juce::Component& c, juce::Point<float> at,
                                      juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier, int clicks = 1,
                                      bool dragged = false, juce::Optional<juce::Point<float>> downAt = {})
{
    const auto now = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(),
             at,
             mods,
             1.0f,
             0.0f,
             0.0f,
             0.0f,
             0.0f,
             &c,
             &c,
             now,
             downAt.orFallback (at),
             now,
             clicks,
             dragged };
}

/** A left-button event at `at`, with the dragged flag of a move while the button is held. */
inline juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> at, bool dragged = false)
{
    return mouseEventAt (c, at, juce::ModifierKeys::leftButtonModifier, 1, dragged);
}

/** Clicks (count 1) or double-clicks (count 2) the middle of a slider with the given modifiers. */
inline void clickSlider (juce::Slider& slider, juce::ModifierKeys mods, int count)
{
    const auto e = mouseEventAt (slider, slider.getLocalBounds().getCentre().toFloat(), mods, count);
    slider.mouseDown (e);
    slider.mouseUp (e);
    if (count == 2)
        slider.mouseDoubleClick (e);
}
} // namespace handpan::testing
