// The "Grooves" page: its grid sets and edits steps, its buttons generate and vary, every edit
// undoes, a drag writes the groove's MIDI file, and a picture of the page.

#include "ProcessorHarness.h"
#include "MouseEvents.h"
#include "editor/HandpanEditor.h"
#include "performance/GrooveGenerator.h"
#include "performance/GrooveMidi.h"

#include <gtest/gtest.h>

#include <thread>

using namespace handpan;
using handpan::testing::ProcessorHarness;

namespace
{
// Builds an editor of the design size on the processor from the harness and opens it on the
// grooves page. The tests act through the page and its grid, then read the result back from the
// processor, which holds the grooves.
struct GroovePage : ::testing::Test
{
    GroovePage()
    {
        editor = std::make_unique<HandpanEditor> (h.processor);
        editor->setSize (HandpanEditor::designWidth, HandpanEditor::designHeight);
        editor->showGrooves (true);
    }
    // The editor goes first, while the processor it was built on still exists.
    ~GroovePage() override { editor.reset(); }

    GroovePanel& page() { return editor->groovePage(); }
    GrooveStepGrid& grid() { return page().grid(); }

    // Declared before the editor because members are built in order and destroyed in reverse: the
    // processor must outlive the editor.
    ProcessorHarness h;
    std::unique_ptr<HandpanEditor> editor;
};
} // namespace

TEST_F (GroovePage, ClicksAndTheStepMenuEditTheGrooveAndEveryEditUndoes)
{
    auto& history = h.processor.editHistory();
    page().selectSlot (2); // "Six-eight sway": 6 eighths
    const auto original = h.processor.groove (2);
    ASSERT_EQ (grid().groove(), original);

    // A click on an empty step's Gu row sets a Gu strike; a click on it again clears it.
    ASSERT_FALSE (original.steps[1].on && original.steps[1].target == grooveGu);
    grid().clickCell (1, grooveGu);
    // Closes the pending edit, so that each click or menu choice becomes an undo step of its own.
    history.commitPending();
    EXPECT_TRUE (h.processor.groove (2).steps[1].on);
    EXPECT_EQ (h.processor.groove (2).steps[1].target, grooveGu);

    // The menu: a slap, an accent, a chance of 50 %, a 25 ms flam, a roll of 3.
    grid().clickCell (3, 7);
    history.commitPending();
    for (const int item : { 11, 22, 43, 53, 63 })
    {
        // The tens of the item number pick the property and the units its value: 11 gives the
        // slap, 22 the accent, 43 the 50 % chance, 53 the 25 ms flam and 63 the roll of 3. Each
        // choice must leave the others on the step as they were.
        grid().applyMenuItem (3, item);
        history.commitPending();
    }
    const auto edited = h.processor.groove (2);
    const auto& s = edited.steps[3];
    EXPECT_EQ (s.target, 7);
    EXPECT_EQ (s.stroke, GrooveStroke::slap);
    EXPECT_EQ (s.accent, GrooveAccent::accent);
    EXPECT_EQ (s.probability, 50);
    EXPECT_EQ (s.flamMs, 25);
    EXPECT_EQ (s.roll, 3);
    EXPECT_EQ (grid().groove(), h.processor.groove (2)) << "the grid shows what it set";

    // A real click on a cell, through the mouse.
    const auto cell = grid().cellBounds (5, 0).getCentre();
    // The press alone makes the edit; no release is sent. Step 5, row 0 must come out as target 0.
    grid().mouseDown (handpan::testing::mouseEventAt (grid(), cell.toFloat()));
    history.commitPending();
    EXPECT_EQ (h.processor.groove (2).steps[5].target, 0);

    // Seven edits, seven undos back to the factory groove; the page follows.
    for (int i = 0; i < 8; ++i)
        ASSERT_TRUE (history.undo()) << i;
    // The undos match the commits one for one: the Gu click, the click on row 7, five menu items
    // and the mouse click make eight.
    EXPECT_EQ (h.processor.groove (2), original);
    // Undo changes the processor's groove, so the page reloads before its grid is compared.
    page().refresh();
    EXPECT_EQ (grid().groove(), original);
}

TEST_F (GroovePage, GenerateAndVaryFollowTheSeedAndUndo)
{
    auto& history = h.processor.editHistory();
    page().selectSlot (0);
    const auto original = h.processor.groove (0);
    page().generate();
    history.commitPending();
    const auto generated = h.processor.groove (0);
    EXPECT_NE (generated, original);
    EXPECT_EQ (generated.stepsPerBar, original.stepsPerBar) << "in the metre of the slot";
    // Seed 1, the slot's own bars, metre and grid, then the three dial settings.
    GrooveRecipe recipe { 1, original.bars, original.stepsPerBar, original.grid, 0.5f, 0.3f, 0.3f };
    EXPECT_EQ (generated, generateGroove (recipe, h.processor.currentTuningNotes())) << "seed 1 and the dials' settings";

    page().vary();
    history.commitPending();
    // Vary works on the generated groove, not the original, and takes seed 2, the one after
    // Generate's.
    EXPECT_EQ (h.processor.groove (0), varyGroove (generated, 2));
    EXPECT_NE (h.processor.groove (0), generated);
    ASSERT_TRUE (history.undo());
    ASSERT_TRUE (history.undo());
    EXPECT_EQ (h.processor.groove (0), original);
}

TEST_F (GroovePage, ThePlayButtonIsTheSlotsGrooveKey)
{
    page().selectSlot (5);
    page().pressKey (true);
    page().pressKey (false);
    // The key takes effect in the processor's blocks, so one has to run before the playing slot is
    // read.
    h.run (64);
    EXPECT_EQ (h.processor.playingGroove(), 5) << "latched: it plays on after the release";
    page().pressKey (true);
    page().pressKey (false);
    h.run (64);
    EXPECT_EQ (h.processor.playingGroove(), -1);

    // The second latched press left nothing playing, so Hold is tested from rest.
    h.processor.setParameterValue ("grooveTrigger", 1.0f); // Hold
    page().pressKey (true);
    h.run (64);
    EXPECT_EQ (h.processor.playingGroove(), 5);
    page().pressKey (false);
    h.run (64);
    EXPECT_EQ (h.processor.playingGroove(), -1);
}

TEST_F (GroovePage, TheDragFileIsTheGroovesMidiFile)
{
    page().selectSlot (8);
    const auto file = page().writeDragFile();
    ASSERT_TRUE (file.existsAsFile());
    EXPECT_EQ (file.getFileExtension(), ".mid");
    juce::FileInputStream in (file);
    juce::MidiFile midi;
    ASSERT_TRUE (midi.readFrom (in));
    // Compares the notes read back from the file with those made straight from the groove and the
    // current groove keys.
    EXPECT_EQ (readGrooveNotes (midi), grooveNotes (h.processor.groove (8), h.processor.grooveKeys()));
    file.deleteFile();
}

TEST_F (GroovePage, GrooveThreadsTheEditorEditsAPlayingGroove)
{
    std::atomic<bool> done { false };
    std::atomic<int> blocks { 0 };
    juce::MidiBuffer start;
    start.addEvent (juce::MidiMessage::noteOn (1, 12, (juce::uint8) 100), 0);
    // Note 12 starts slot 0. This runs before the thread exists, so the groove is known to play
    // when the edits begin.
    h.run (64, start);
    ASSERT_EQ (h.processor.playingGroove(), 0);

    // No fatal assertion may stand between here and the join: it would return from the test, and
    // destroying a joinable thread ends the program.
    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, 128);
        juce::MidiBuffer none;
        while (! done.load())
        {
            h.processor.processBlock (buffer, none);
            ++blocks;
        }
    });

    // The page edits the groove that plays: cells, the step menu, Generate, Vary, its refresh.
    page().selectSlot (0);
    // Makes at least 300 edits and goes on until more than 200 blocks have run, so the two threads
    // really overlap. The cap of 100000 keeps a stalled audio thread from hanging the test.
    for (int i = 0; (i < 300 || blocks.load() <= 200) && i < 100000; ++i)
    {
        // Read anew each time round, so the step stays in range whatever groove the grid now
        // shows.
        const int step = i % grid().groove().stepCount();
        grid().clickCell (step, i % GrooveStepGrid::rowCount);
        grid().applyMenuItem (step, 10 + i % 5);
        if (i % 50 == 0)
            page().generate();
        // Falls midway between the generations: Generate at 0, 50, 100, Vary at 25, 75, 125.
        if (i % 50 == 25)
            page().vary();
        page().refresh();
    }
    done.store (true);
    audio.join();
    EXPECT_GT (blocks.load(), 100);
    EXPECT_EQ (h.processor.playingGroove(), 0);
}

TEST_F (GroovePage, Screenshot)
{
    // The folder lies beside the executable's own: for a/bin/tests it is a/screenshots.
    const auto folder =
        juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory().getSiblingFile ("screenshots");
    ASSERT_TRUE (folder.createDirectory().wasOk());

    // A groove with every kind of step, playing.
    auto groove = *readGroove ("Showcase|2|8|8|0t> 3g 4tf25 Kt<L 0s> 5tp50 6hr3 2m Gt> 3g 4t KtL 0t 5gp70 7tr2 8s>");
    h.processor.setGroove (0, groove);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 12, (juce::uint8) 100), 0);
    // The key and the blocks after it put the groove well under way before the picture is taken.
    h.run (512, midi);
    for (int i = 0; i < 40; ++i)
        h.run (512);
    page().selectSlot (0);
    editor->setSize (editor->getConstrainer()->getMaximumWidth(), editor->getConstrainer()->getMaximumHeight());
    page().refresh();

    const auto save = [&] (const juce::String& name) {
        const auto file = folder.getChildFile (name);
        // A JUCE file stream opens an existing file at its end, so an old picture must go first or
        // the new one would be appended to it.
        file.deleteFile();
        juce::FileOutputStream out (file);
        const auto image = editor->createComponentSnapshot (editor->getLocalBounds());
        EXPECT_TRUE (out.openedOk() && juce::PNGImageFormat().writeImageToStream (image, out)) << name;
        std::cout << "picture: " << file.getFullPathName() << "\n";
    };
    save ("editor-grooves.png");
    // The same page again at the smallest size the editor allows, where the layout is tightest.
    editor->setSize (editor->getConstrainer()->getMinimumWidth(), editor->getConstrainer()->getMinimumHeight());
    save ("editor-grooves-smallest.png");
}
