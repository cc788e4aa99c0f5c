#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace handpan
{
/** Whether a box can be shown: a window needs a screen to lay itself out on, and without one (a
    headless host or test) JUCE's alert windows fail, so no box is opened there at all. */
inline bool canShowDialogs() { return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr; }

/** Shows a dialog with a "name" field modally, drawn with the look of its owner,, deleting itself when dismissed, with the keys in
    that field and its text selected so that typing replaces it. The callback gets the result
    and the field's text while the window still exists. */
inline void showNameDialog (juce::AlertWindow* window, std::function<void (int, const juce::String&)> onResult,
                            juce::Component* owner = nullptr)
{
    // A window of its own: it takes the look of the control that opened it.
    if (owner != nullptr)
        window->setLookAndFeel (&owner->getLookAndFeel());
    juce::Component::SafePointer<juce::AlertWindow> safeWindow (window);
    window->enterModalState (true, juce::ModalCallbackFunction::create ([safeWindow, onResult] (int result) {
                                 if (safeWindow != nullptr)
                                     onResult (result, safeWindow->getTextEditorContents ("name"));
                             }),
                             true);
    if (auto* field = window->getTextEditor ("name"))
    {
        // First in the focus order: the window manager focuses the window a moment later, and
        // the window then hands the keys to its first control, not to the one grabbed now.
        field->setExplicitFocusOrder (1);
        field->grabKeyboardFocus();
        field->selectAll();
    }
}
} // namespace handpan
