/*
 * Drives the preset bar against a real processor and a temporary preset folder, checking its list,
 * saving, favourites, search and message boxes. Each test gets a fresh folder, processor and bar,
 * acts through the bar's own controls or methods, then reads the result from the combo box, the
 * processor or the files on disk. Combo ids tie these together: factory sounds use their index
 * plus one, saved presets use ids from 1000, and a project's own preset has a fixed id. Message
 * boxes open asynchronously, so tests must run the message loop before looking for one. Parts that
 * need a box are skipped when there is no screen.
 */
#include "TemporaryFolder.h"
#include "MessageLoop.h"
#include "editor/PresetBar.h"
#include "parameters/FactorySounds.h"
#include "processor/HandpanProcessor.h"

#include <gtest/gtest.h>

using namespace handpan;
using handpan::testing::TemporaryFolder;

namespace
{
struct PresetBarTest : ::testing::Test
{
    // First member, so JUCE's message handling starts before the processor and the bar are built
    // and ends after they are gone.
    juce::ScopedJuceInitialiser_GUI gui;
    TemporaryFolder temp;
    juce::File presetFolder { temp.file ("Presets") };
    // Built from temp and presetFolder, which therefore have to be declared above it.
    HandpanProcessor processor { temp.file ("tunings.xml"), presetFolder };
    std::unique_ptr<PresetBar> bar;

    void SetUp() override
    {
        // The folder has to exist before tests write into it; the bar is then built on a folder
        // with no presets.
        presetFolder.createDirectory();
        bar = std::make_unique<PresetBar> (processor);
        bar->setBounds (0, 0, 482, 66);
    }

    juce::ComboBox& combo() { return bar->presetCombo(); }

    // Returns the first match, or 0 when there is none. JUCE reserves 0 for no selection, so it
    // can't be mistaken for an item's id.
    int idOfText (const juce::String& text)
    {
        for (int i = 0; i < combo().getNumItems(); ++i)
            if (combo().getItemText (i) == text)
                return combo().getItemId (i);
        return 0;
    }

    // Takes the normalised 0 to 1 value, not the parameter's own units. The assertion leaves this
    // helper alone; the calling test runs on after a failure.
    void setParameter (const char* id, float normalised)
    {
        auto* p = processor.parameterTree().getParameter (id);
        ASSERT_NE (p, nullptr);
        p->setValueNotifyingHost (normalised);
    }

    static bool haveScreen() { return ! juce::Desktop::getInstance().getDisplays().displays.isEmpty(); }

    // The call inside needs its full qualification: the bare name would find this member again and
    // recurse without end.
    void drainMessages()
    {
        // Lets asynchronous boxes appear so that the tests can dismiss them.
        handpan::testing::drainMessages();
    }

    /** Dismisses every modal box with the given result. */
    void answerModals (int result)
    {
        drainMessages();
        auto* modal = juce::ModalComponentManager::getInstance();
        // Closing one box may open another, hence the loop; the limit of eight keeps a box that
        // returns each time from hanging the test.
        for (int i = 0; i < 8 && modal->getNumModalComponents() > 0; ++i)
        {
            if (auto* top = modal->getModalComponent (0))
                top->exitModalState (result);
            // JUCE delivers a modal result through the message loop, so the box's callback has not
            // run until the messages are drained.
            drainMessages();
        }
    }

    void TearDown() override
    {
        // Open boxes are cancelled while the bar still exists, because their callbacks may need
        // it.
        answerModals (0);
        bar.reset();
    }
};
} // namespace

TEST_F (PresetBarTest, ListsFactorySoundsAndSelectsTheCurrentOne)
{
    EXPECT_EQ (bar->getComponentID(), "preset-bar");
    EXPECT_EQ (combo().getComponentID(), "instrument-preset");
    EXPECT_EQ (combo().getTextWhenNothingSelected(), "Custom sound");
    EXPECT_EQ (combo().getNumItems(), (int) factorySoundNames.size());
    for (size_t i = 0; i < factorySoundNames.size(); ++i)
        EXPECT_EQ (combo().getItemText ((int) i), juce::String (factorySoundNames[i]));
    // An item's id is the factory index plus one, since 0 means no selection.
    EXPECT_EQ (combo().getSelectedId(), processor.currentFactorySound.load() + 1);
    EXPECT_EQ (combo().getTooltip(), "Factory sounds and your complete saved Handpan presets.");

    // The row fills the 482 pixels: the star ends at 270, Save runs from 278 to 386, and the files
    // button ends at 394 + 88 = 482. The navigator above spans the combo and the star.
    EXPECT_EQ (combo().getBounds(), juce::Rectangle<int> (0, 26, 236, 32));
    EXPECT_EQ (bar->favouriteButton().getBounds(), juce::Rectangle<int> (240, 26, 30, 32));
    EXPECT_EQ (bar->navigator().getBounds(), juce::Rectangle<int> (0, 0, 270, 24));
    EXPECT_EQ (bar->saveButton().getBounds(), juce::Rectangle<int> (278, 26, 108, 32));
    EXPECT_EQ (bar->filesMenuButton().getBounds(), juce::Rectangle<int> (394, 26, 88, 32));

    // The synchronous notification runs the bar's handler before returning, so the processor can
    // be checked at once. Id 4 is factory index 3.
    combo().setSelectedId (4, juce::sendNotificationSync);
    EXPECT_EQ (processor.currentFactorySound.load(), 3);
}

TEST_F (PresetBarTest, SavedPresetsAreListedMarkedWhenModifiedAndKeepTheirIds)
{
    // The surrounding spaces are expected to be trimmed from both the file name and the listed
    // name.
    bar->saveUnderName ("  Evening  ", processor.snapshotState());
    ASSERT_TRUE (presetFolder.getChildFile ("Evening.thpan").existsAsFile());
    bar->refresh();
    const int eveningId = idOfText ("Evening");
    EXPECT_GE (eveningId, 1000);
    EXPECT_EQ (combo().getSelectedId(), eveningId);
    EXPECT_TRUE (combo().getTooltip().startsWith ("Evening. Complete instrument preset"));

    setParameter ("strike", 0.9f);
    bar->refresh();
    // The star marking a modified preset is part of the text alone; the id has to stay, or the
    // selection would be lost.
    EXPECT_EQ (idOfText ("Evening *"), eveningId);
    EXPECT_EQ (combo().getTooltip(), "Evening (modified). Complete instrument preset; Save as makes a copy.");
    EXPECT_TRUE (bar->canUpdateCurrentPreset());
    bar->updateCurrentPreset();
    // No refresh comes in between: updating the preset has to clear the mark in the list itself.
    EXPECT_EQ (idOfText ("Evening"), eveningId);

    // A file copied in by another program appears at the next folder check; ids stay put.
    presetFolder.getChildFile ("Evening.thpan").copyFileTo (presetFolder.getChildFile ("Another.thpan"));
    // A single refresh need not look at the folder; thirty are enough to include a check.
    for (int tick = 0; tick < 30; ++tick)
        bar->refresh();
    EXPECT_EQ (combo().getNumItems(), (int) factorySoundNames.size() + 2);
    // Looked up by id because the copied file still contains the name Evening, and idOfText would
    // stop at the first match.
    EXPECT_EQ (combo().getItemText (combo().indexOfItemId (eveningId)), "Evening");
    EXPECT_EQ (combo().getSelectedId(), eveningId);

    // A factory sound is not an updatable preset; choosing the saved one loads it again.
    combo().setSelectedId (2, juce::sendNotificationSync);
    EXPECT_FALSE (bar->canUpdateCurrentPreset());
    EXPECT_EQ (processor.userPresetName(), "");
    combo().setSelectedId (eveningId, juce::sendNotificationSync);
    EXPECT_EQ (processor.userPresetName(), "Evening");

    // The current file vanishing disables the update.
    presetFolder.getChildFile ("Evening.thpan").deleteFile();
    // Asked without a refresh, so the answer has to come from the disk and not from the list.
    EXPECT_FALSE (bar->canUpdateCurrentPreset());
}

TEST_F (PresetBarTest, ReplacingAnExistingPresetAsksFirstAndCancelLeavesItAlone)
{
    bar->saveUnderName ("Keep", processor.snapshotState());
    const auto file = presetFolder.getChildFile ("Keep.thpan");
    ASSERT_TRUE (file.existsAsFile());
    const auto before = file.loadFileAsString();

    // The state must differ from the saved one, or the final comparison could not tell a replaced
    // file from an untouched one.
    setParameter ("strike", 0.1f);
    bar->saveUnderName ("Keep", processor.snapshotState());
    EXPECT_EQ (file.loadFileAsString(), before) << "an existing preset is never replaced without asking";
    // The check above has already run by now, so a machine without a screen still tests that
    // nothing is overwritten unasked.
    if (! haveScreen())
        GTEST_SKIP() << "the question box needs a screen";
    drainMessages();
    auto* modal = juce::ModalComponentManager::getInstance();
    ASSERT_EQ (modal->getNumModalComponents(), 1);
    auto* box = dynamic_cast<juce::AlertWindow*> (modal->getModalComponent (0));
    ASSERT_NE (box, nullptr);
    EXPECT_EQ (box->getName(), "Replace saved preset?");
    answerModals (0);
    EXPECT_EQ (file.loadFileAsString(), before);

    // Result 0 stood for cancel; result 1 confirms the replacement, and the file has to change.
    bar->saveUnderName ("Keep", processor.snapshotState());
    answerModals (1);
    EXPECT_NE (file.loadFileAsString(), before);
}

TEST_F (PresetBarTest, ARefusedNameShowsTheLibrarysReasonAndWritesNothing)
{
    bar->saveUnderName ("bad/name?", processor.snapshotState());
    // The whole folder is listed, so a partial or temporary file left behind would fail the test
    // too.
    EXPECT_TRUE (presetFolder.findChildFiles (juce::File::findFiles, false).isEmpty());
    EXPECT_TRUE (processor.lastPresetMessage().isNotEmpty());
    if (! haveScreen())
        GTEST_SKIP() << "the error box needs a screen";
    drainMessages();
    auto* box = dynamic_cast<juce::AlertWindow*> (juce::ModalComponentManager::getInstance()->getModalComponent (0));
    ASSERT_NE (box, nullptr);
    EXPECT_EQ (box->getName(), "Preset was not saved or loaded");
    EXPECT_TRUE (presetFolder.findChildFiles (juce::File::findFiles, false).isEmpty());
}

TEST_F (PresetBarTest, AProjectPresetIsShownSelectedAndLoadsNothing)
{
    // This gives the processor a preset name with no matching file in the folder, so the bar lists
    // it under its fixed project id and offers no update.
    processor.restoreUserPresetIdentity ("From the studio", "From the studio.thpan", {}, false);
    bar->refresh();
    const int id = idOfText ("From the studio (project)");
    EXPECT_EQ (id, PresetBar::projectItemId);
    EXPECT_EQ (combo().getSelectedId(), id);
    EXPECT_FALSE (bar->canUpdateCurrentPreset());
    combo().setSelectedId (id, juce::sendNotificationSync);
    EXPECT_EQ (processor.userPresetName(), "From the studio");
}

TEST_F (PresetBarTest, SaveAsDialogSavesTheStateOfTheMomentItWasOpened)
{
    if (! haveScreen())
        GTEST_SKIP() << "the dialog needs a screen";
    bar->saveButton().onClick();
    drainMessages();
    auto* box = dynamic_cast<juce::AlertWindow*> (juce::ModalComponentManager::getInstance()->getModalComponent (0));
    ASSERT_NE (box, nullptr);
    EXPECT_EQ (box->getName(), "Save Handpan preset");
    EXPECT_EQ (box->getTextEditorContents ("name"), "My Handpan");
    // The keys are in the name field once the window manager has focused the window.
    auto* field = box->getTextEditor ("name");
    // Focus arrives in the window manager's own time, so this polls up to 100 times with 10 ms
    // sleeps, about a second, draining messages each time so that the focus change can be handled.
    for (int i = 0; i < 100 && ! field->hasKeyboardFocus (false); ++i)
    {
        drainMessages();
        juce::Thread::sleep (10);
    }
    EXPECT_TRUE (field->hasKeyboardFocus (false));
    // The whole suggested name is selected, so that typing replaces it.
    EXPECT_EQ (field->getHighlightedRegion().getLength(), field->getText().length());
    field->setText ("Moment");
    answerModals (1);
    EXPECT_TRUE (presetFolder.getChildFile ("Moment.thpan").existsAsFile());
    EXPECT_EQ (processor.userPresetName(), "Moment");
}

TEST_F (PresetBarTest, Picture)
{
    bar->saveUnderName ("Evening", processor.snapshotState());
    const auto image = bar->createComponentSnapshot (bar->getLocalBounds());
    juce::FileOutputStream out (juce::File::getCurrentWorkingDirectory().getChildFile ("PresetBar.png"));
    if (out.openedOk())
    {
        // The stream opens an existing file at its end. Going back to 0 and truncating keeps an
        // older picture's bytes out of the new one.
        out.setPosition (0);
        out.truncate();
        juce::PNGImageFormat().writeImageToStream (image, out);
    }
}

TEST_F (PresetBarTest, TheNavigatorStepsFromFactorySoundsIntoSavedPresetsAndLoadsThem)
{
    bar->saveUnderName ("Alpha", processor.snapshotState());
    // Saving made Alpha the current preset. The id equal to the count is the last factory sound,
    // so the next step has to cross into the saved presets.
    combo().setSelectedId ((int) factorySoundNames.size(), juce::sendNotificationSync);
    EXPECT_EQ (processor.currentFactorySound.load(), (int) factorySoundNames.size() - 1);

    bar->navigator().nextButton().onClick();
    EXPECT_EQ (processor.userPresetName(), "Alpha");
    EXPECT_EQ (combo().getSelectedId(), idOfText ("Alpha"));

    bar->navigator().nextButton().onClick(); // wraps to the first factory sound
    EXPECT_EQ (processor.userPresetName(), "");
    EXPECT_EQ (processor.currentFactorySound.load(), 0);
    EXPECT_EQ (combo().getSelectedId(), 1);
}

#if JUCE_LINUX || JUCE_BSD
TEST_F (PresetBarTest, OpeningTheFolderWithoutAFileBrowserSaysSo)
{
    const auto openWith = [this] (const juce::String& program) {
        bar->folderOpener = { program };
        // The opener runs as a separate process, so its result comes later: the loop waits up to
        // 250 * 20 ms, about five seconds, and stops once the bar reports it has finished.
        bar->openPresetFolder();
        // The timer looks at the opener's exit; give it a few seconds to end.
        for (int i = 0; i < 250 && bar->isOpeningFolder(); ++i)
        {
            drainMessages();
            juce::Thread::sleep (20);
        }
        return bar->lastError();
    };

    EXPECT_EQ (openWith ("true"), "") << "an opener that worked";
    EXPECT_EQ (openWith ("false"), "The preset folder could not be opened.") << "an opener that found no file browser";
    // A new bar starts without the error left by the second case, which has the same text and
    // would hide a missing one.
    bar.reset (new PresetBar (processor));
    EXPECT_EQ (openWith ("tavik-no-such-file-browser"), "The preset folder could not be opened.") << "no opener at all";
}
#endif

TEST_F (PresetBarTest, CategoriesAndFavouritesSurviveARestartAndTheSearchFindsByThem)
{
    // A saved preset keeps the category chosen for it; an older file without one still loads.
    bar->saveUnderName ("Evening", processor.snapshotState(), "Ambient");
    bar->saveUnderName ("Plain", processor.snapshotState());
    const auto older = presetFolder.getChildFile ("Older.thpan");
    {
        auto text = presetFolder.getChildFile ("Plain.thpan").loadFileAsString().replace ("name=\"Plain\"", "name=\"Older\"");
        ASSERT_TRUE (older.replaceWithText (text));
    }
    // Odd is Evening's file with another name and a category the bar does not know; the preset
    // stays listed but counts as uncategorised.
    presetFolder.getChildFile ("Odd.thpan")
        .replaceWithText (presetFolder.getChildFile ("Evening.thpan")
                              .loadFileAsString()
                              .replace ("name=\"Evening\"", "name=\"Odd\"")
                              .replace ("category=\"Ambient\"", "category=\"Polka\""));
    // Reads the folder at once, without the repeated refreshes that an ordinary folder check can
    // need.
    bar->rescan (true);
    bar->refresh();
    ASSERT_NE (idOfText ("Evening"), 0);
    EXPECT_EQ (bar->categoryOf (idOfText ("Evening")), "Ambient");
    EXPECT_EQ (bar->categoryOf (idOfText ("Plain")), "");
    EXPECT_EQ (bar->categoryOf (idOfText ("Odd")), "") << "an unknown category is none";
    EXPECT_EQ (bar->categoryOf (1), "Room") << "Natural bronze";
    ASSERT_TRUE (processor.loadPreset (older)) << processor.lastPresetMessage();

    // The star marks the sound shown; favourites live beside the presets.
    combo().setSelectedId (4, juce::sendNotificationSync); // Moonlit hall
    EXPECT_FALSE (bar->favouriteButton().getToggleState());
    bar->favouriteButton().triggerClick();
    // triggerClick only posts the click; the button's handler runs when the messages are drained.
    drainMessages();
    EXPECT_TRUE (bar->favouriteButton().getToggleState());
    bar->toggleFavourite (idOfText ("Evening"));
    // The entry holds the sound's name, not its combo id, so another instance can match it against
    // its own list.
    EXPECT_TRUE (presetFolder.getChildFile ("favourites.txt").loadFileAsString().contains ("factory:Moonlit hall"));

    // Another instance, or the next start, sees both, and the search finds them.
    HandpanProcessor restarted { temp.file ("tunings.xml"), presetFolder };
    PresetBar again (restarted);
    again.setBounds (0, 0, 482, 66);
    const auto idIn = [&again] (const juce::String& text) {
        for (int i = 0; i < again.presetCombo().getNumItems(); ++i)
            if (again.presetCombo().getItemText (i) == text)
                return again.presetCombo().getItemId (i);
        return 0;
    };
    EXPECT_TRUE (again.isFavourite (4));
    EXPECT_TRUE (again.isFavourite (idIn ("Evening")));
    EXPECT_FALSE (again.isFavourite (1));
    EXPECT_EQ (again.categoryOf (idIn ("Evening")), "Ambient");

    SoundNavigator::Results results (again.presetCombo(), &again.navigator());
    const auto namesFor = [&results] (const juce::String& query) {
        // The text is set without a change message, so the search has to be called directly.
        results.searchField().setText (query, false);
        results.search();
        juce::StringArray names;
        for (const auto& [id, name] : results.results())
            names.add (name);
        return names;
    };
    EXPECT_EQ (namesFor ("favourite"), juce::StringArray ({ "Moonlit hall", "Evening" }));
    EXPECT_EQ (namesFor ("ambient"), juce::StringArray ({ "Moonlit hall", "Deep meditation", "Slow mandala", "Evening" }));
    // Words narrow each other: ambient alone finds four sounds, and adding saved leaves one. In
    // the same way no favourite is rhythmic, so the next query finds nothing.
    EXPECT_EQ (namesFor ("ambient saved"), juce::StringArray ({ "Evening" }));
    EXPECT_EQ (namesFor ("rhythmic fav"), juce::StringArray());
    EXPECT_EQ (namesFor ("close"), juce::StringArray ({ "Close & dry" }));

    // Unmarked in one instance, gone in the other at its next look at the folder.
    again.toggleFavourite (4);
    bar->rescan (true);
    bar->refresh();
    EXPECT_FALSE (bar->isFavourite (4));
    EXPECT_TRUE (bar->isFavourite (idOfText ("Evening")));
}
