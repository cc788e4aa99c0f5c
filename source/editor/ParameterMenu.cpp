/*
 * Builds the right-click menu and tooltip of a control bound to a host parameter and carries out
 * the chosen item. When the host supplies its own menu for the parameter, that one is shown with
 * the MIDI items added; otherwise the instrument's own menu appears. Both routes hand the choice
 * to chooseFromParameterMenu, which either changes the value inside a host gesture or changes the
 * processor's MIDI learn state. Menus and the value box answer later, so their callbacks check
 * that the control still exists before touching anything.
 */
#include "editor/ParameterMenu.h"

#include "editor/EditorDialogs.h"
#include "processor/HandpanProcessor.h"

namespace handpan
{
namespace
{
// Expects a value in the parameter's 0..1 range, so callers convert real-world values first.
// Begin, change and end belong together: the host then sees one finished edit.
void setFromEditor (juce::RangedAudioParameter& parameter, float normalised)
{
    parameter.beginChangeGesture();
    parameter.setValueNotifyingHost (normalised);
    parameter.endChangeGesture();
}

// Appends the unit only when the parameter has one, so "50" with the label "%" reads "50 %" and a
// parameter without a unit gets no trailing space.
juce::String textOf (juce::RangedAudioParameter& parameter, float normalised)
{
    const auto label = parameter.getLabel();
    return parameter.getText (normalised, 64) + (label.isNotEmpty() ? " " + label : juce::String());
}

// Works for a control inside the editor and for the editor itself, since the parent search starts
// above the control. Gives null when the control is in no editor or the editor belongs to another
// kind of processor; callers then leave out the MIDI part.
HandpanProcessor* instrumentOf (juce::Component& control)
{
    auto* editor = dynamic_cast<juce::AudioProcessorEditor*> (&control);
    if (editor == nullptr)
        editor = control.findParentComponentOfClass<juce::AudioProcessorEditor>();
    return editor != nullptr ? dynamic_cast<HandpanProcessor*> (editor->getAudioProcessor()) : nullptr;
}

void typeValue (juce::Component& control, juce::RangedAudioParameter& parameter)
{
    // A dial has its own text box; the other controls get a small box with the value's text.
    if (auto* slider = dynamic_cast<juce::Slider*> (&control); slider != nullptr && slider->isTextBoxEditable())
    {
        slider->showTextBox();
        return;
    }
    if (! canShowDialogs())
        return;

    // Only a result of 1, the Set button or Return, changes the value. Text that is blank after
    // trimming is ignored, so clearing the box does not set the parameter to whatever empty text
    // would parse as. The parameter is held by reference and is not used once the control is gone.
    auto* window = new juce::AlertWindow (parameter.getName (64), "Type a value:", juce::MessageBoxIconType::NoIcon, &control);
    window->addTextEditor ("name", parameter.getCurrentValueAsText());
    window->addButton ("Set", 1, juce::KeyPress (juce::KeyPress::returnKey));
    window->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
    juce::Component::SafePointer<juce::Component> safe (&control);
    showNameDialog (
        window,
        [safe, &parameter] (int result, const juce::String& typed) {
            if (result == 1 && safe != nullptr && typed.trim().isNotEmpty())
                setFromEditor (parameter, parameter.getValueForText (typed.trim()));
        },
        &control);
}
} // namespace

juce::String parameterTooltip (juce::Component& control, juce::RangedAudioParameter& parameter, const juce::String& own,
                               bool withRange)
{
    // A control without a tip of its own falls back to the parameter's name. The range is added
    // just for sliders, by turning both ends of the 0..1 range into text.
    auto tip = own.isNotEmpty() ? own : parameter.getName (64) + ".";
    if (withRange && dynamic_cast<juce::Slider*> (&control) != nullptr)
        tip << "\nRange " << textOf (parameter, 0.0f) << " to " << textOf (parameter, 1.0f)
            << ". Shift or Ctrl for fine adjustment.";
    if (auto* instrument = instrumentOf (control))
    {
        const auto& id = parameter.getParameterID();
        // A pending learn hides the controller already assigned. Controller 0 is a valid number,
        // so "none" is tested as below zero.
        if (instrument->midiLearnTarget() == id)
            tip << "\nMIDI learn: move a controller.";
        else if (const int controller = instrument->midiControllerOf (id); controller >= 0)
            tip << "\nMIDI CC " << controller << " moves it.";
    }
    return tip;
}

juce::PopupMenu parameterMenu (juce::Component& control, juce::RangedAudioParameter& parameter)
{
    juce::PopupMenu menu;
    menu.addSectionHeader (parameter.getName (64));
    const auto* slider = dynamic_cast<juce::Slider*> (&control);
    // The home value follows the same rule as chooseFromParameterMenu, so the text in the menu
    // matches what the item sets. A slider's double-click value is in real units and needs
    // converting to 0..1.
    const auto home = slider != nullptr && slider->isDoubleClickReturnEnabled()
                          ? parameter.convertTo0to1 ((float) slider->getDoubleClickReturnValue())
                          : parameter.getDefaultValue();
    menu.addItem (defaultValueItem, "Default value: " + textOf (parameter, home));
    menu.addItem (typeValueItem, "Type a value...");
    if (auto* instrument = instrumentOf (control))
    {
        menu.addSeparator();
        const int controller = instrument->midiControllerOf (parameter.getParameterID());
        const bool learning = instrument->midiLearnTarget() == parameter.getParameterID();
        // While this parameter is being learned, the item is ticked and disabled. Forget stays
        // enabled then, even with no controller assigned, so that a learn can be called off.
        menu.addItem (learnMidiItem, learning ? "Learning: move a MIDI controller" : "Learn MIDI CC", ! learning, learning);
        menu.addItem (forgetMidiItem, controller >= 0 ? "Forget MIDI CC " + juce::String (controller) : "Forget MIDI CC",
                      controller >= 0 || learning);
    }
    return menu;
}

void chooseFromParameterMenu (juce::Component& control, juce::RangedAudioParameter& parameter, int item)
{
    // The MIDI items are settled first and return, because they leave the parameter's value alone.
    // Without a HandpanProcessor behind the control they do nothing.
    if (item == learnMidiItem || item == forgetMidiItem)
    {
        if (auto* instrument = instrumentOf (control))
        {
            if (item == learnMidiItem)
                instrument->learnMidiController (parameter.getParameterID());
            else
            {
                // Forget also ends a learn that is waiting on this parameter, by replacing the
                // target with an empty ID. A learn waiting on another parameter is left running.
                if (instrument->midiLearnTarget() == parameter.getParameterID())
                    instrument->learnMidiController ({});
                instrument->forgetMidiController (parameter.getParameterID());
            }
        }
        return;
    }
    // The literals are the enum's defaultValueItem (1) and typeValueItem (2) and must stay equal
    // to them. A dismissed menu gives 0 and falls through without any change.
    if (item == 1)
    {
        // A dial goes where its double-click goes (Impact's home is its centre, not its default).
        // Always inside a gesture of its own: the undo history records gestures, and a slider
        // moved outside a drag changes its parameter without one.
        if (auto* slider = dynamic_cast<juce::Slider*> (&control); slider != nullptr && slider->isDoubleClickReturnEnabled())
            setFromEditor (parameter, parameter.convertTo0to1 ((float) slider->getDoubleClickReturnValue()));
        else
            setFromEditor (parameter, parameter.getDefaultValue());
    }
    else if (item == 2)
    {
        typeValue (control, parameter);
    }
}

void showParameterMenu (juce::Component& control, juce::RangedAudioParameter& parameter)
{
    if (auto* editor = control.findParentComponentOfClass<juce::AudioProcessorEditor>())
        if (auto* host = editor->getHostContext())
            if (auto hostMenu = host->getContextMenuForParameter (&parameter))
            {
                // The host's items, and the instrument's MIDI learn below them.
                auto menu = hostMenu->getEquivalentPopupMenu();
                // With nothing to copy from the host's menu, or no screen for a JUCE menu, the
                // host draws its menu itself at the mouse position, without the instrument's MIDI
                // items.
                if (menu.getNumItems() == 0 || ! canShowDialogs())
                {
                    hostMenu->showNativeMenu (editor->getMouseXYRelative());
                    return;
                }
                menu.addSeparator();
                juce::Component::SafePointer<juce::Component> safe (&control);
                const auto own = parameterMenu (control, parameter);
                // Takes just the two MIDI items over from the instrument's own menu; the default
                // value and typing items are left out here.
                for (juce::PopupMenu::MenuItemIterator it (own); it.next();)
                    if (const auto& item = it.getItem(); item.itemID == learnMidiItem || item.itemID == forgetMidiItem)
                    {
                        auto copy = item;
                        const int id = item.itemID;
                        copy.itemID = 0;
                        copy.action = [safe, &parameter, id] {
                            if (safe != nullptr)
                                chooseFromParameterMenu (*safe, parameter, id);
                        };
                        menu.addItem (copy);
                    }
                menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&control));
                return;
            }

    if (! canShowDialogs())
        return; // a menu is a window of its own and needs a screen

    auto menu = parameterMenu (control, parameter);
    juce::Component::SafePointer<juce::Component> safe (&control);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&control), [safe, &parameter] (int item) {
        if (safe != nullptr)
            chooseFromParameterMenu (*safe, parameter, item);
    });
}
} // namespace handpan
