#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <type_traits>

namespace handpan
{
/** The menu of a right-click on a control bound to a host parameter: the host's own menu for
    that parameter where the host offers one (automation, MIDI learn in the DAW), else a small
    menu of the instrument's own: back to the default value, or type a value. */
void showParameterMenu (juce::Component& control, juce::RangedAudioParameter& parameter);

/** The items of the instrument's own menu. */
enum ParameterMenuItem
{
    defaultValueItem = 1,
    typeValueItem,
    learnMidiItem,
    forgetMidiItem
};

/** The instrument's own menu for a control: the default value, typing a value, and MIDI learn. */
juce::PopupMenu parameterMenu (juce::Component& control, juce::RangedAudioParameter& parameter);

/** What the instrument's own menu does with its item; for tests, which cannot click a popup menu. */
void chooseFromParameterMenu (juce::Component& control, juce::RangedAudioParameter& parameter, int item);

/** The control's own tooltip, with the range and unit (for a dial whose own tip does not give
    them) and the MIDI controller learnt for it. */
juce::String parameterTooltip (juce::Component& control, juce::RangedAudioParameter& parameter, const juce::String& own,
                               bool withRange);

/** Shift or Ctrl held: dials move a tenth as far for the same drag or wheel turn. */
inline bool wantsFineAdjust (const juce::ModifierKeys& mods) noexcept { return mods.isShiftDown() || mods.isCtrlDown(); }

/** A control whose right-click opens the parameter menu instead of doing what a click does (a
    switch would toggle, a dial would start a drag). Without a parameter it is the plain control. */
template <typename Control>
class WithParameterMenu : public Control
{
public:
    using Control::Control;

    juce::RangedAudioParameter* menuParameter = nullptr;
    /** The tooltip adds the parameter's range (its own text does not give it). */
    bool tooltipAddsRange = false;

    void mouseDown (const juce::MouseEvent& e) override
    {
        if (wantsMenu (e))
            return showParameterMenu (*this, *menuParameter);
        if constexpr (std::is_base_of_v<juce::Slider, Control>)
        {
            // Fine adjust: the drag is set up at the press, so the sensitivity is chosen here.
            this->setVelocityModeParameters (1.0, 1, 0.0, false);
            this->setMouseDragSensitivity (wantsFineAdjust (e.mods) ? 2500 : 250);
        }
        Control::mouseDown (e);
    }

    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override
    {
        auto turned = wheel;
        if (wantsFineAdjust (e.mods))
        {
            turned.deltaX *= 0.1f;
            turned.deltaY *= 0.1f;
        }
        Control::mouseWheelMove (e, turned);
    }

    juce::String getTooltip() override
    {
        const auto own = Control::getTooltip();
        return menuParameter != nullptr ? parameterTooltip (*this, *menuParameter, own, tooltipAddsRange) : own;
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
