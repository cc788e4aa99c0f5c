/*
 * Drives the tuning panel against a real processor whose tuning store and presets live in a
 * temporary folder. Tests find child controls by component ID and change them with synchronous
 * notifications, then read the processor back to see that the change arrived. In the other
 * direction they change the processor and call refresh() on the panel before reading the controls.
 * Saving and importing through the panel must update the controls without that call.
 */
#include "TemporaryFolder.h"
#include "MessageLoop.h"
#include "editor/TuningPanel.h"
#include "processor/HandpanProcessor.h"

#include <gtest/gtest.h>

using namespace handpan;
using handpan::testing::TemporaryFolder;

namespace
{
// Counts separators by walking the box's root menu, because ComboBox::getNumItems() leaves them
// out. Item counts in the tests therefore stay equal to the number of tunings whether or not a
// separator is present.
int separatorsIn (juce::ComboBox& box)
{
    int separators = 0;
    for (juce::PopupMenu::MenuItemIterator it (*box.getRootMenu()); it.next();)
        if (it.getItem().isSeparator)
            ++separators;
    return separators;
}

// Looks at direct children only and passes over a child that has the ID but is no combo box. A
// miss throws instead of returning null, so the fixture can bind a reference member from the
// result.
juce::ComboBox& comboById (juce::Component& parent, const juce::String& id)
{
    for (auto* child : parent.getChildren())
        if (child->getComponentID() == id)
            if (auto* box = dynamic_cast<juce::ComboBox*> (child))
                return *box;
    throw std::runtime_error (("no combo " + id).toStdString());
}

// MIDI notes in parameter order, the ding first and then fields 1 to 8. The tests that use it rely
// on no factory tuning having the same notes.
const std::array<int, 9> unlistedNotes { 50, 55, 57, 60, 62, 64, 67, 69, 71 };

// Member order matters: JUCE must be initialised before any component exists, the folder before
// the processor that gets its paths, and the processor before the panel that refers to it.
// Destruction runs in reverse. tuningBox points into the panel, so it is valid only while that
// panel lives. GoogleTest builds a new fixture for each test, so saved tunings do not carry over.
struct TuningPanelTest : ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI gui;
    TemporaryFolder temp;
    HandpanProcessor processor { temp.file ("tunings.json"), temp.file ("presets") };
    std::unique_ptr<TuningPanel> panel = std::make_unique<TuningPanel> (processor);
    juce::ComboBox& tuningBox = comboById (*panel, "tuning-preset");
};
} // namespace

TEST_F (TuningPanelTest, LaysOutNineFieldsWithTheNotesC1ToC7)
{
    EXPECT_EQ (panel->getComponentID(), "instrument-tuning");
    EXPECT_EQ (panel->getBounds(), juce::Rectangle<int> (0, 0, 486, 158));
    EXPECT_EQ (tuningBox.getBounds(), juce::Rectangle<int> (16, 7, 200, 28));

    const char* ids[] = { "tuneDing",   "tuneField1", "tuneField2", "tuneField3", "tuneField4",
                          "tuneField5", "tuneField6", "tuneField7", "tuneField8" };
    const char* labels[] = { "Ding", "1 / S", "2 / D", "3 / F", "4 / G", "5 / H", "6 / J", "7 / K", "8 / L" };
    const auto notes = processor.currentTuningNotes();
    for (int i = 0; i < 9; ++i)
    {
        auto& box = comboById (*panel, ids[i]);
        // Three columns 155 pixels apart and three rows 28 apart. Field 5 is in column 2, row 1,
        // so its box starts at x = 2 * 155 + 59 = 369 and y = 28 + 43 = 71.
        EXPECT_EQ (box.getBounds(), juce::Rectangle<int> ((i % 3) * 155 + 59, (i / 3) * 28 + 43, 66, 25)) << i;
        EXPECT_EQ (box.getNumItems(), 73);
        EXPECT_EQ (box.getItemText (0), "C1");
        EXPECT_EQ (box.getItemText (72), "C7");
        // An item's ID is its MIDI note plus one, since JUCE keeps ID 0 for "nothing selected". C1
        // is note 24 and gets ID 25; C7 is note 96, which makes 73 items.
        EXPECT_EQ (box.getItemId (0), 25);
        EXPECT_EQ (box.getSelectedId(), notes[(size_t) i] + 1) << "shows the current note";

        bool labelFound = false;
        // Labels are found by text and position together, so a right caption beside the wrong box
        // fails too.
        for (auto* child : panel->getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (child))
                if (label->getText() == labels[i]
                    && label->getBounds() == juce::Rectangle<int> ((i % 3) * 155 + 16, (i / 3) * 28 + 43, 42, 25))
                    labelFound = true;
        EXPECT_TRUE (labelFound) << labels[i];
    }
    // The list starts at note 24, so a note's index is the note minus 24: middle C, 60, is at
    // index 36.
    EXPECT_EQ (comboById (*panel, "tuneDing").getItemText (60 - 24), "C4");
    // The chord library's spelling, as the host's text of the same parameter.
    EXPECT_EQ (comboById (*panel, "tuneField6").getItemText (70 - 24), "Bb4");
    EXPECT_EQ (comboById (*panel, "tuneField6").getItemText (63 - 24), "Eb4");
    EXPECT_EQ (comboById (*panel, "tuneField6").getItemText (68 - 24), "Ab4");
}

TEST_F (TuningPanelTest, ChoosingATuningOrAFieldNoteReachesTheProcessor)
{
    const auto& list = processor.tunings().tunings();
    ASSERT_GE (list.size(), 2u);
    EXPECT_EQ (tuningBox.getNumItems(), (int) list.size());
    EXPECT_EQ (separatorsIn (tuningBox), 0) << "no separator without custom tunings";
    EXPECT_EQ (tuningBox.getItemText (1), list[1].name);

    // ID 2 is list index 1. The synchronous notification runs the panel's handler before the call
    // returns, so the processor can be checked at once.
    tuningBox.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (processor.currentTuningNotes(), list[1].notes);
    EXPECT_EQ (processor.currentTuningName(), list[1].name);

    auto& field = comboById (*panel, "tuneField3");
    field.setSelectedId (61, juce::sendNotificationSync);
    EXPECT_EQ (processor.parameterValue ("tuneField3"), 60.0f);

    panel->refresh();
    const int selected = tuningBox.getSelectedId();
    // The changed note may happen to produce another listed tuning, so both outcomes are accepted:
    // a selected entry must have exactly the current notes, and no selection must read as a custom
    // tuning.
    if (selected > 0)
        EXPECT_EQ (processor.tunings().tunings()[(size_t) selected - 1].notes, processor.currentTuningNotes());
    else
        EXPECT_EQ (tuningBox.getText(), "Custom tuning");
}

TEST_F (TuningPanelTest, NotesOfAListedTuningUnderAnotherNameDoNotSelectIt)
{
    const auto& list = processor.tunings().tunings();
    processor.applyTuning (0);
    ASSERT_TRUE (processor.saveCustomTuning ("Twin", list[0].notes));
    panel->refresh();
    EXPECT_EQ (separatorsIn (tuningBox), 1);
    // Counted after saving, so it is the ID of the last entry. Two entries now have identical
    // notes, and only the name can tell them apart.
    const int count = (int) processor.tunings().tunings().size();
    EXPECT_EQ (tuningBox.getSelectedId(), count) << "the custom entry named Twin, not the factory one";
    EXPECT_EQ (tuningBox.getText(), "Twin");
}

TEST_F (TuningPanelTest, AProjectTuningShowsBelowASeparatorAndChoosingItDoesNothing)
{
    // The inner scope destroys the other processor and its folder before the state is restored, so
    // the tuning's name and notes can reach this processor only through the state block.
    juce::MemoryBlock state;
    {
        TemporaryFolder other;
        HandpanProcessor elsewhere (other.file ("tunings.json"), other.file ("presets"));
        const char* ids[] = { "tuneDing",   "tuneField1", "tuneField2", "tuneField3", "tuneField4",
                              "tuneField5", "tuneField6", "tuneField7", "tuneField8" };
        for (int i = 0; i < 9; ++i)
            elsewhere.setParameterValue (ids[i], (float) unlistedNotes[(size_t) i]);
        ASSERT_TRUE (elsewhere.saveCustomTuning ("Studio Pan", unlistedNotes));
        ASSERT_EQ (elsewhere.currentTuningName(), "Studio Pan");
        elsewhere.getStateInformation (state);
    }
    processor.setStateInformation (state.getData(), (int) state.getSize());
    ASSERT_EQ (processor.currentTuningNotes(), unlistedNotes);
    ASSERT_EQ (processor.currentTuningName(), "Studio Pan");
    panel->refresh();

    const int count = (int) processor.tunings().tunings().size();
    // The project's tuning is not in this processor's list, so it takes one extra item with the ID
    // after the last listed one: with ten tunings it would be ID 11.
    EXPECT_EQ (tuningBox.getNumItems(), count + 1);
    EXPECT_EQ (separatorsIn (tuningBox), 1);
    EXPECT_EQ (tuningBox.getSelectedId(), count + 1);
    EXPECT_EQ (tuningBox.getText(), "Studio Pan (project)");

    // Choosing the ID that is already selected would send no change, so the selection is cleared
    // silently first to make the next line really run the handler.
    tuningBox.setSelectedId (0, juce::dontSendNotification);
    tuningBox.setSelectedId (count + 1, juce::sendNotificationSync);
    EXPECT_EQ (processor.currentTuningNotes(), unlistedNotes);
}

TEST_F (TuningPanelTest, SavingShowsTheNewTuningAtOnceAndARejectedNameChangesNothing)
{
    auto& save = dynamic_cast<juce::TextButton&> (*panel->findChildWithID ("save-tuning"));
    EXPECT_EQ (save.getButtonText(), "Save tuning...");

    ASSERT_TRUE (panel->saveTuning ("Evening Pan", unlistedNotes));
    const auto& list = processor.tunings().tunings();
    ASSERT_EQ ((int) list.size(), processor.tunings().factoryTuningCount() + 1);
    EXPECT_EQ (list.back().notes, unlistedNotes);
    EXPECT_EQ (tuningBox.getItemText (tuningBox.getNumItems() - 1), "Evening Pan") << "shown without waiting a tick";
    EXPECT_EQ (separatorsIn (tuningBox), 1);

    // A refusal must leave a message for the user and keep both the store and the box at one
    // custom tuning.
    EXPECT_FALSE (panel->saveTuning (list.front().name, unlistedNotes)) << "a factory name is refused";
    EXPECT_FALSE (processor.tuningStoreMessage().isEmpty());
    EXPECT_EQ ((int) processor.tunings().tunings().size(), processor.tunings().factoryTuningCount() + 1);
    EXPECT_EQ (tuningBox.getNumItems(), processor.tunings().factoryTuningCount() + 1);
}

TEST_F (TuningPanelTest, TheSaveDialogOffersANameThatCanBeSaved)
{
    // A factory tuning, "Custom tuning" and a custom tuning, each as the current one.
    const auto factoryName = processor.tunings().tunings().front().name;
    processor.applyTuning (0);
    // The plain factory name would be refused, hence the suffix. Once saved, the name belongs to a
    // custom tuning and is offered again as it is, without a second suffix.
    EXPECT_EQ (panel->suggestedName(), factoryName + " (mine)");
    EXPECT_TRUE (panel->saveTuning (panel->suggestedName(), processor.currentTuningNotes()));
    EXPECT_EQ (panel->suggestedName(), factoryName + " (mine)") << "now a custom tuning of that name";

    processor.setParameterValue ("tuneDing", 40.0f);
    ASSERT_EQ (processor.currentTuningName(), "Custom tuning");
    EXPECT_EQ (panel->suggestedName(), "My tuning");
    EXPECT_TRUE (panel->saveTuning (panel->suggestedName(), processor.currentTuningNotes()));
}

TEST_F (TuningPanelTest, TheSaveDialogOpensWithTheKeysInItsNameField)
{
    // Without a display no window can receive the keyboard focus, so the test is skipped instead
    // of failing.
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        GTEST_SKIP() << "the dialog needs a screen";
    processor.applyTuning (0);
    panel->save();
    auto* modal = juce::ModalComponentManager::getInstance();
    auto* box = dynamic_cast<juce::AlertWindow*> (modal->getModalComponent (0));
    ASSERT_NE (box, nullptr);
    EXPECT_EQ (box->getName(), "Save handpan tuning");
    auto* field = box->getTextEditor ("name");
    ASSERT_NE (field, nullptr);
    EXPECT_EQ (field->getText(), panel->suggestedName());
    // The window manager gives the new window the focus a moment later.
    for (int i = 0; i < 100 && ! field->hasKeyboardFocus (false); ++i)
    {
        handpan::testing::drainMessages (50);
        juce::Thread::sleep (10);
    }
    EXPECT_TRUE (field->hasKeyboardFocus (false));
    EXPECT_EQ (field->getHighlightedRegion().getLength(), field->getText().length()) << "typing replaces the offer";
    // Ends the dialog while the panel and processor still exist.
    box->exitModalState (0);
}

// Has no expectations; it writes a picture of the panel into the working directory for a person to
// look at.
TEST_F (TuningPanelTest, Picture)
{
    juce::Component card;
    card.setSize (486, 158);
    card.addAndMakeVisible (*panel);
    const auto image = card.createComponentSnapshot (card.getLocalBounds());
    auto file = juce::File::getCurrentWorkingDirectory().getChildFile ("tuning-panel.png");
    // FileOutputStream appends to an existing file, so an old picture has to go first.
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat().writeImageToStream (image, out);
    // The fixture owns the panel and the card only displays it, so it is detached before the card
    // goes out of scope.
    card.removeChildComponent (panel.get());
}

TEST_F (TuningPanelTest, CentOffsetsAreShownAndEditedAndAScalaFileIsImported)
{
    auto& cents = dynamic_cast<juce::Slider&> (*panel->findChildWithID ("centsField5"));
    // The slider starts at x = 437, two pixels after its note box ends at 369 + 66 = 435.
    EXPECT_EQ (cents.getBounds(), juce::Rectangle<int> (2 * 155 + 127, 1 * 28 + 43, 33, 25));
    cents.setValue (31.0, juce::sendNotificationSync);
    EXPECT_EQ (processor.currentTuningCents()[5], 31.0);
    EXPECT_EQ (processor.currentTuningName(), "Custom tuning") << "the recorded notes with an offset are no listed tuning";

    processor.setFieldCents (0, -12.0);
    panel->refresh();
    EXPECT_EQ (dynamic_cast<juce::Slider&> (*panel->findChildWithID ("centsDing")).getValue(), -12.0);

    auto& import = dynamic_cast<juce::TextButton&> (*panel->findChildWithID ("import-scala"));
    // The ellipsis is not ASCII, so its bytes must be marked as UTF-8 for juce::String to read
    // them correctly.
    EXPECT_EQ (import.getButtonText(), juce::String (juce::CharPointer_UTF8 ("Import Scala\xe2\x80\xa6")));

    const auto broken = temp.file ("broken.scl");
    // The second line of a Scala file holds the number of pitches, so a word there must stop the
    // import and add no tuning.
    broken.replaceWithText ("desc\nmany\n");
    EXPECT_FALSE (panel->importScala (broken, {}));
    EXPECT_EQ (processor.tuningImportMessage(), "Line 2 of broken.scl: \"many\" is not a number of pitches.");
    EXPECT_EQ ((int) processor.tunings().tunings().size(), processor.tunings().factoryTuningCount());

    // Saving keeps the offsets with the notes.
    ASSERT_TRUE (panel->saveTuning ("Offset pan", processor.currentTuningNotes(), processor.currentTuningCents()));
    EXPECT_EQ (processor.tunings().tunings().back().cents, processor.currentTuningCents());
    EXPECT_EQ (processor.currentTuningName(), "Offset pan");

    const auto scale = temp.file ("Quarter steps.scl");
    // One pitch of 50 cents is also the period, so the scale climbs in quarter tones. Every odd
    // step falls between two semitones and can be reached only with a cent offset.
    scale.replaceWithText ("Quarter steps\n1\n50.0\n");
    ASSERT_TRUE (panel->importScala (scale, {}));
    EXPECT_EQ (tuningBox.getText(), "Quarter steps") << "shown and selected without waiting a tick";
    EXPECT_EQ (cents.getValue(), processor.currentTuningCents()[5]);
    EXPECT_NE (processor.currentTuningCents()[1], 0.0);
}

TEST_F (TuningPanelTest, ASavedTuningKeepsItsCentOffsetsWhenChosenAgainAndAfterARestart)
{
    processor.setFieldCents (3, 17.5);
    processor.setFieldCents (0, -8.25);
    // A copy, so it keeps the saved offsets while the processor moves to another tuning and back.
    const auto cents = processor.currentTuningCents();
    ASSERT_TRUE (panel->saveTuning ("Offsets kept", processor.currentTuningNotes(), cents));

    tuningBox.setSelectedItemIndex (0, juce::sendNotificationSync); // another tuning, without offsets
    EXPECT_EQ (processor.currentTuningCents()[3], 0.0);
    // The entry is found by its text because its index depends on how many factory tunings come
    // before it.
    for (int i = 0; i < tuningBox.getNumItems(); ++i)
        if (tuningBox.getItemText (i) == "Offsets kept")
            tuningBox.setSelectedItemIndex (i, juce::sendNotificationSync);
    EXPECT_EQ (processor.currentTuningName(), "Offsets kept");
    EXPECT_EQ (processor.currentTuningCents(), cents);

    // A second processor on the same file stands in for a restart. The first is still alive, so
    // the offsets must have been written when saving, not on shutdown. Both 17.5 and -8.25 are
    // exact in binary, which makes the equality check fair.
    HandpanProcessor restarted { temp.file ("tunings.json"), temp.file ("presets") };
    const auto& list = restarted.tunings().tunings();
    ASSERT_EQ (list.back().name, "Offsets kept");
    EXPECT_EQ (list.back().cents, cents);
}
