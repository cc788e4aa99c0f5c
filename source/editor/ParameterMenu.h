#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace handpan
{
/** The menu of a right-click on a control bound to a host parameter: the host's own menu for
    that parameter where the host offers one (automation, MIDI learn in the DAW), else a small
    menu of the instrument's own: back to the default value, or type a value. */
void showParameterMenu (juce::Component& control, juce::RangedAudioParameter& parameter);

/** What the instrument's own menu does with its item (1 default value, 2 type a value); for
    tests, which cannot click a popup menu. */
void chooseFromParameterMenu (juce::Component& control, juce::RangedAudioParameter& parameter, int item);

/** A control whose right-click opens the parameter menu instead of doing what a click does (a
    switch would toggle, a dial would start a drag). Without a parameter it is the plain control. */
template <typename Control>
class WithParameterMenu : public Control
{
public:
    using Control::Control;

    juce::RangedAudioParameter* menuParameter = nullptr;

    void mouseDown (const juce::MouseEvent& e) override
    {
        if (wantsMenu (e))
            showParameterMenu (*this, *menuParameter);
        else
            Control::mouseDown (e);
    }

    void mouseDrag (const juce::MouseEvent& e) override
    {
        if (! wantsMenu (e))
            Control::mouseDrag (e);
    }

    void mouseUp (const juce::MouseEvent& e) override
    {
        if (! wantsMenu (e))
            Control::mouseUp (e);
    }

private:
    bool wantsMenu (const juce::MouseEvent& e) const { return menuParameter != nullptr && e.mods.isPopupMenu(); }
};

using MenuSlider = WithParameterMenu<juce::Slider>;
using MenuCombo = WithParameterMenu<juce::ComboBox>;
using MenuToggle = WithParameterMenu<juce::ToggleButton>;
using MenuButton = WithParameterMenu<juce::TextButton>;
} // namespace handpan
