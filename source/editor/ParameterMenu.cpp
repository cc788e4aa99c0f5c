#include "editor/ParameterMenu.h"

#include "editor/EditorDialogs.h"

namespace handpan
{
namespace
{
void setFromEditor (juce::RangedAudioParameter& parameter, float normalised)
{
    parameter.beginChangeGesture();
    parameter.setValueNotifyingHost (normalised);
    parameter.endChangeGesture();
}

juce::String textOf (juce::RangedAudioParameter& parameter, float normalised)
{
    const auto label = parameter.getLabel();
    return parameter.getText (normalised, 64) + (label.isNotEmpty() ? " " + label : juce::String());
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

    auto* window = new juce::AlertWindow (parameter.getName (64), "Type a value:", juce::MessageBoxIconType::NoIcon, &control);
    window->addTextEditor ("name", parameter.getCurrentValueAsText());
    window->addButton ("Set", 1, juce::KeyPress (juce::KeyPress::returnKey));
    window->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
    juce::Component::SafePointer<juce::Component> safe (&control);
    showNameDialog (window, [safe, &parameter] (int result, const juce::String& typed) {
        if (result == 1 && safe != nullptr && typed.trim().isNotEmpty())
            setFromEditor (parameter, parameter.getValueForText (typed.trim()));
    });
}
} // namespace

void chooseFromParameterMenu (juce::Component& control, juce::RangedAudioParameter& parameter, int item)
{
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
            if (auto menu = host->getContextMenuForParameter (&parameter))
            {
                menu->showNativeMenu (editor->getMouseXYRelative());
                return;
            }

    if (! canShowDialogs())
        return; // a menu is a window of its own and needs a screen

    juce::PopupMenu menu;
    menu.addSectionHeader (parameter.getName (64));
    const auto* slider = dynamic_cast<juce::Slider*> (&control);
    const auto home = slider != nullptr && slider->isDoubleClickReturnEnabled()
                          ? parameter.convertTo0to1 ((float) slider->getDoubleClickReturnValue())
                          : parameter.getDefaultValue();
    menu.addItem (1, "Default value: " + textOf (parameter, home));
    menu.addItem (2, "Type a value...");

    juce::Component::SafePointer<juce::Component> safe (&control);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&control), [safe, &parameter] (int item) {
        if (safe != nullptr)
            chooseFromParameterMenu (*safe, parameter, item);
    });
}
} // namespace handpan
