/*
 * Lays out the tunings page and keeps its controls in step with the processor, which holds the
 * current notes, cent offsets and tuning name. Edits go out through the controls' callbacks, which
 * write straight to the processor. The way back is refresh(), run by the timer and after a
 * successful save or import; it sets the controls without notification, so reading state back
 * never counts as an edit. The combo boxes use IDs one above the value they stand for, because a
 * combo box reserves ID 0 for "nothing selected". The file and name dialogs finish later, so their
 * callbacks first check that the panel still exists.
 */
#include "editor/TuningPanel.h"

#include <cmath>

#include "processor/HandpanProcessor.h"
#include "tunings/Tuning.h"
#include "core/NoteNames.h"
#include "editor/EditorDialogs.h"
#include "editor/HandpanLook.h"

namespace handpan
{
namespace
{
// This page spells notes as the chord library does (Eb, Ab), like the host's text of the field
// parameters.
constexpr auto fieldSpelling = NoteSpelling::chordLibrary;

// Field 0 gives "tuneDing" and field 3 gives "tuneField3". The constructor also uses the result as
// the note box's component ID.
juce::String fieldParameterId (int field) { return field == 0 ? juce::String ("tuneDing") : "tuneField" + juce::String (field); }
} // namespace

TuningPanel::TuningPanel (HandpanProcessor& processor) : instrument (processor)
{
    setComponentID ("instrument-tuning");
    setSize (486, 158);
    // Clicks on the bare panel fall through to what lies behind it; the child controls still
    // receive theirs.
    setInterceptsMouseClicks (false, true);

    tuningBox.setComponentID ("tuning-preset");
    // Shown while the selected ID is 0, which refresh() sets when the current notes have no named
    // tuning.
    tuningBox.setTextWhenNothingSelected ("Custom tuning");
    tuningBox.setTooltip ("Nine-field handpan tunings. Ding is the centre; fields 1-8 follow the A S D F G H J K L "
                          "layout. Sound presets retain this tuning.");
    tuningBox.setBounds (16, 7, 200, 28);
    tuningBox.onChange = [this] { tuningChosen(); };
    addAndMakeVisible (tuningBox);

    importButton.setComponentID ("import-scala");
    importButton.setTooltip ("Make a custom tuning of a Scala scale (.scl), with its keyboard mapping (.kbm) when you "
                             "choose one too: the Ding on the mapping's reference key, the fields on the next degrees "
                             "upward. Without a mapping the Ding keeps its note.");
    importButton.setBounds (224, 7, 104, 28);
    importButton.onClick = [this] { chooseScalaFiles(); };
    addAndMakeVisible (importButton);

    saveButton.setComponentID ("save-tuning");
    saveButton.setTooltip ("Save all nine pitches under a custom name, shared by this computer's plugin instances. "
                           "The DAW project also saves all nine pitches.");
    saveButton.setBounds (336, 7, 134, 28);
    saveButton.onClick = [this] { save(); };
    addAndMakeVisible (saveButton);

    const juce::String letters ("asdfghjkl");
    for (int i = 0; i < 9; ++i)
    {
        // Three columns 155 pixels apart and rows of 28 pixels starting at 43: field 4 lands in
        // column 1, row 1, at x = 155, y = 71.
        const int x = (i % 3) * 155, y = (i / 3) * 28 + 43;

        auto& label = fieldLabels[(size_t) i];
        // The letter index equals the field number, so field 1 reads "1 / S"; the "a" belongs to
        // the Ding, whose label leaves it out.
        label.setText (i == 0 ? juce::String ("Ding") : juce::String (i) + " / " + letters.substring (i, i + 1).toUpperCase(),
                       juce::dontSendNotification);
        label.setFont (HandpanLook::uiFont (12.0f));
        label.setColour (juce::Label::textColourId, juce::Colour (HandpanLook::accent));
        label.setBounds (x + 16, y, 42, 25);
        addAndMakeVisible (label);

        auto& box = fieldBoxes[(size_t) i];
        box.setComponentID (fieldParameterId (i));
        // MIDI note 60 gets item ID 61; fieldChosen() and refresh() rely on the same shift by one.
        for (int note = lowestTuningNote; note <= highestTuningNote; ++note)
            box.addItem (noteName (note, fieldSpelling), note + 1);
        box.setTooltip ((i == 0 ? juce::String ("Centre Ding / A") : "Tone field " + juce::String (i))
                        + ". C4 = MIDI 60. Range C1-C7. Digitally retunes the field's original recording; large "
                          "shifts change its character.");
        box.setBounds (x + 59, y, 66, 25);
        box.onChange = [this, i] { fieldChosen (i); };
        box.menuParameter = instrument.parameterTree().getParameter (fieldParameterId (i));
        addAndMakeVisible (box);

        // The field's offset from its note, in cents: drag it or type a value.
        auto& cents = centBoxes[(size_t) i];
        cents.setComponentID ((i == 0 ? juce::String ("centsDing") : "centsField" + juce::String (i)));
        cents.setSliderStyle (juce::Slider::LinearBar);
        // Values move in steps of 0.01 cent although the text shows whole cents, so 12.34 is kept
        // but reads as 12.
        cents.setRange (-maximumCentOffset, maximumCentOffset, 0.01);
        cents.setNumDecimalPlacesToDisplay (0);
        cents.setTextValueSuffix (" c");
        cents.setDoubleClickReturnValue (true, 0.0);
        cents.setTooltip ("Cents the field sounds above or below its note, -50 to +50. Saved with the tuning and the "
                          "project. Double-click for 0.");
        cents.setBounds (x + 127, y, 33, 25);
        cents.onValueChange = [this, i] { instrument.setFieldCents (i, centBoxes[(size_t) i].getValue()); };
        addAndMakeVisible (cents);
    }

    information.setText ("Sample retuning  /  C4 = MIDI 60  /  saved with your project", juce::dontSendNotification);
    information.setFont (HandpanLook::uiFont (11.0f));
    information.setColour (juce::Label::textColourId, juce::Colour (HandpanLook::muted));
    information.setBounds (16, 131, 454, 20);
    addAndMakeVisible (information);

    // Fills the controls before the first timer tick, which comes about 67 ms later.
    refresh();
    startTimerHz (15);
}

TuningPanel::~TuningPanel() { stopTimer(); }

void TuningPanel::tuningChosen()
{
    // Turns the item ID back into a list index. Nothing selected gives -1 and the "(project)"
    // entry gives the list's size; both fail the range test, so choosing them applies nothing.
    const int k = tuningBox.getSelectedId() - 1;
    if (juce::isPositiveAndBelow (k, (int) instrument.tunings().tunings().size()))
    {
        // A named local, so that the step stays open until applyTuning() has returned.
        const EditHistory::ScopedStep step (instrument.editHistory(), "Tuning");
        instrument.applyTuning (k);
    }
}

void TuningPanel::fieldChosen (int field)
{
    const int note = fieldBoxes[(size_t) field].getSelectedId() - 1;
    // An empty selection arrives here as -1 and must not reach the parameter.
    if (note < lowestTuningNote)
        return;
    instrument.setParameterValue (fieldParameterId (field), (float) note);
}

// Runs at each timer tick, so it rebuilds the list only when the names in it change and touches a
// control only when its value differs.
void TuningPanel::refresh()
{
    const auto notes = instrument.currentTuningNotes();
    const auto name = instrument.currentTuningName();
    const auto& list = instrument.tunings().tunings();
    const int count = (int) list.size();

    juce::String signature;
    // Holds an item ID rather than an index: 0 means no match, and the first match wins.
    int matched = 0;
    for (int i = 0; i < count; ++i)
    {
        signature << list[(size_t) i].name << "|";
        // Name and notes must both agree, so a listed name with one altered note does not match.
        // Cent offsets are not compared.
        if (matched == 0 && list[(size_t) i].notes == notes && list[(size_t) i].name == name)
            matched = i + 1;
    }

    // A named tuning that matches no list entry gets an extra entry of its own; its name joins the
    // signature so that the list is rebuilt when it comes, goes or changes.
    const bool projectEntry = matched == 0 && name != "Custom tuning";
    if (projectEntry)
        signature << name;

    // The flag makes the first call build the list even if the signature is empty, like the
    // initial listSignature.
    if (! signatureValid || signature != listSignature)
    {
        tuningBox.clear (juce::dontSendNotification);
        const int factoryCount = instrument.tunings().factoryTuningCount();
        for (int i = 0; i < count; ++i)
        {
            // Divides factory tunings from custom ones; without factory tunings the second test
            // avoids a separator at the very top.
            if (i == factoryCount && i > 0)
                tuningBox.addSeparator();
            tuningBox.addItem (list[(size_t) i].name, i + 1);
        }
        if (projectEntry)
        {
            tuningBox.addSeparator();
            // With 12 tunings this entry has ID 13, one past those of the list.
            tuningBox.addItem (name + " (project)", count + 1);
        }
        listSignature = signature;
        signatureValid = true;
    }

    const int selected = matched > 0 ? matched : (projectEntry ? count + 1 : 0);
    // Clearing the box also drops its selection, so after a rebuild this puts it back.
    if (tuningBox.getSelectedId() != selected)
    {
        if (selected > 0)
            tuningBox.setSelectedId (selected, juce::dontSendNotification);
        else
            tuningBox.setSelectedId (0, juce::dontSendNotification);
    }

    for (int i = 0; i < 9; ++i)
        if (fieldBoxes[(size_t) i].getSelectedId() != notes[(size_t) i] + 1)
            fieldBoxes[(size_t) i].setSelectedId (notes[(size_t) i] + 1, juce::dontSendNotification);

    const auto cents = instrument.currentTuningCents();
    // A slider held by the mouse is left alone, else the tick could pull it back during a drag.
    for (int i = 0; i < 9; ++i)
        if (! centBoxes[(size_t) i].isMouseButtonDown() && centBoxes[(size_t) i].getValue() != cents[(size_t) i])
            centBoxes[(size_t) i].setValue (cents[(size_t) i], juce::dontSendNotification);
}

void TuningPanel::chooseScalaFiles()
{
    // Like the Save tuning dialog: without a screen there is no file dialog.
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        return;

    // The system's own dialog where there is one, else the framework's inside the window, in its look.
    chooser = std::make_unique<juce::FileChooser> ("Import a Scala scale (and its keyboard mapping)", juce::File(), "*.scl;*.kbm",
                                                   true, false, findParentComponentOfClass<juce::AudioProcessorEditor>());
    // Turns null when the panel is deleted. The chooser itself is a member because launchAsync()
    // returns at once and the object must outlive this method.
    juce::Component::SafePointer<TuningPanel> panel (this);
    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles
                              | juce::FileBrowserComponent::canSelectMultipleItems,
                          [panel] (const juce::FileChooser& fc) {
                              if (panel == nullptr)
                                  return;
                              juce::File scale, mapping;
                              // The first .kbm file becomes the mapping and the first other file
                              // the scale; further ones are ignored. Cancelling or choosing only a
                              // mapping leaves the scale empty, and nothing is imported.
                              for (const auto& file : fc.getResults())
                              {
                                  if (file.hasFileExtension ("kbm") && mapping == juce::File())
                                      mapping = file;
                                  else if (! file.hasFileExtension ("kbm") && scale == juce::File())
                                      scale = file;
                              }
                              if (scale != juce::File())
                                  panel->importScala (scale, mapping);
                          });
}

void TuningPanel::save()
{
    if (! canShowDialogs())
        return;

    // Copied before the dialog opens and captured by value, so what is saved is what the dialog
    // lists, even if the fields change meanwhile.
    const auto notes = instrument.currentTuningNotes();
    const auto cents = instrument.currentTuningCents();

    // The dialog names what is saved: each field's note with its cent offset, where it has one.
    juce::StringArray noteNames;
    for (size_t field = 0; field < notes.size(); ++field)
    {
        // Offsets that would round to 0.00 are left out. Zeros are trimmed before the point, so
        // 12.5 becomes "+12.5 ct", and 10 goes from "10.00" through "10." to "10" without losing
        // its own zero.
        const double c = cents[field];
        noteNames.add (
            noteName (notes[field], fieldSpelling)
            + (std::abs (c) >= 0.005
                   ? (c > 0.0 ? " +" : " ") + juce::String (c, 2).trimCharactersAtEnd ("0").trimCharactersAtEnd (".") + " ct"
                   : juce::String()));
    }

    auto* window = new juce::AlertWindow ("Save handpan tuning",
                                          "Save these nine tone fields:\n" + noteNames.joinIntoString ("  "),
                                          juce::MessageBoxIconType::NoIcon, this);
    window->addTextEditor ("name", suggestedName(), "Name:");
    window->addButton ("Save", 1, juce::KeyPress (juce::KeyPress::returnKey));
    window->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));

    juce::Component::SafePointer<TuningPanel> panel (this);
    showNameDialog (
        window,
        [panel, notes, cents] (int result, const juce::String& name) {
            // 1 is the Save button's value; Cancel gives 0.
            if (result == 1 && panel != nullptr)
                panel->saveTuning (name, notes, cents);
        },
        this);
}

// Tries the current name, then a factory name with " (mine)" added, then the fixed "My tuning".
juce::String TuningPanel::suggestedName() const
{
    // Factory names are protected: offer one the store accepts, so that Return saves at once.
    const auto& store = instrument.tunings();
    // Relies on the factory tunings being the first entries of the list, as the separator in
    // refresh() does. Case is ignored.
    const auto isFactoryName = [&store] (const juce::String& candidate) {
        for (int i = 0; i < store.factoryTuningCount(); ++i)
            if (store.tunings()[(size_t) i].name.equalsIgnoreCase (candidate))
                return true;
        return false;
    };
    const auto name = instrument.currentTuningName();
    if (name != "Custom tuning" && ! isFactoryName (name))
        return name;

    const auto derived = name + " (mine)";
    // A derived name that is too long or is itself a factory name falls through to the fixed one.
    if (name != "Custom tuning" && derived.length() <= maximumTuningNameLength && ! isFactoryName (derived))
        return derived;
    return "My tuning";
}
} // namespace handpan

namespace handpan
{
bool TuningPanel::saveTuning (const juce::String& name, const std::array<int, 9>& notes, const std::array<double, 9>& cents)
{
    // On success the page is refreshed at once instead of at the next tick; on failure the
    // controls stay as they are and the caller gets false, with or without a screen for the
    // warning.
    if (instrument.saveCustomTuning (name, notes, cents))
    {
        refresh();
        return true;
    }

    if (canShowDialogs())
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, "Tuning was not saved",
                                                instrument.tuningStoreMessage());
    return false;
}

bool TuningPanel::importScala (const juce::File& scale, const juce::File& mapping)
{
    if (instrument.importScala (scale, mapping))
    {
        refresh();
        return true;
    }

    // The reason shown is the import's own message, not the store's message that saveTuning()
    // uses.
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr)
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, "Tuning was not saved",
                                                instrument.tuningImportMessage());
    return false;
}
} // namespace handpan
