/*
 * Checks how the processor's edit history groups changes into steps and what undo and redo bring
 * back. The fixture builds a processor on temporary files, and drag() plays the part of a control
 * by wrapping several values in one gesture. A change stays pending until commitPending() ends the
 * turn or a call such as canUndo() or undo() has to count it, so each test sets its step
 * boundaries by where it commits. Further tests cover factory sounds, preset loads, host restores,
 * changes from another thread and allocation in the audio callback.
 */
#include "AllocationGuard.h"
#include "TemporaryFolder.h"
#include "processor/HandpanProcessor.h"

#include <gtest/gtest.h>

#include <thread>

using namespace handpan;
using handpan::testing::TemporaryFolder;

namespace
{
struct EditHistoryTest : ::testing::Test
{
    // Members are built in this order and destroyed in reverse: JUCE must be up before the
    // processor exists and go down after it, and the folder must outlive the processor whose files
    // it holds.
    juce::ScopedJuceInitialiser_GUI gui;
    TemporaryFolder temp;
    HandpanProcessor processor { temp.file ("tunings.xml"), temp.file ("Presets") };
    EditHistory& history = processor.editHistory();

    float value (const char* id) { return processor.parameterValue (id); }

    /** A drag: one gesture over several values, as a dial's attachment makes it. */
    void drag (const char* id, std::initializer_list<float> plainValues)
    {
        auto* parameter = processor.parameterTree().getParameter (id);
        parameter->beginChangeGesture();
        // The host-facing setter takes the normalised 0 to 1 range, so each plain value, such as
        // 60, is converted first.
        for (float v : plainValues)
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (v));
        parameter->endChangeGesture();
    }
};
} // namespace

TEST_F (EditHistoryTest, TheFirstSoundIsNoStepAndADragIsOne)
{
    EXPECT_FALSE (history.canUndo()) << "the factory sound applied at construction";

    const float strike = value ("strike");
    // Nothing commits between the two drags, so four value changes on two parameters end up in a
    // single step, which one undo takes back as a whole.
    drag ("strike", { 20.0f, 40.0f, 60.0f });
    drag ("swing", { 30.0f });
    EXPECT_EQ (value ("strike"), 60.0f);
    ASSERT_TRUE (history.canUndo());
    EXPECT_EQ (history.undoDescription(), "Undo Strike strength") << "one step, named after its first change";

    EXPECT_TRUE (history.undo());
    EXPECT_FLOAT_EQ (value ("strike"), strike);
    EXPECT_FALSE (history.canUndo());
    EXPECT_TRUE (history.redo());
    EXPECT_FLOAT_EQ (value ("strike"), 60.0f);
    EXPECT_FLOAT_EQ (value ("swing"), 30.0f);
    EXPECT_FALSE (history.redo());
}

TEST_F (EditHistoryTest, StepsOfSeparateTurnsUndoOneByOne)
{
    const float strike = value ("strike");
    drag ("strike", { 70.0f });
    history.commitPending(); // the message loop's turn ends
    drag ("strike", { 90.0f });

    // The drag to 90 is still pending here; undo() has to close it as a step of its own before
    // going back to 70.
    ASSERT_TRUE (history.undo());
    EXPECT_FLOAT_EQ (value ("strike"), 70.0f);
    ASSERT_TRUE (history.undo());
    EXPECT_FLOAT_EQ (value ("strike"), strike);

    // A new edit after an undo drops what could have been redone.
    drag ("strike", { 50.0f });
    EXPECT_FALSE (history.canRedo());
}

TEST_F (EditHistoryTest, AFactorySoundIsOneStepThatBringsBackTheSoundBefore)
{
    processor.applyFactorySound (4);
    history.commitPending();
    const auto before = processor.editPoint();

    // No commit follows, so undo() itself must turn this change into a step before it can return
    // to sound 4.
    processor.applyFactorySound (7);
    EXPECT_EQ (processor.currentFactorySound.load(), 7);
    ASSERT_TRUE (history.undo());
    EXPECT_TRUE (processor.editPoint().sameAs (before));
    EXPECT_EQ (processor.currentFactorySound.load(), 4);
    ASSERT_TRUE (history.redo());
    EXPECT_EQ (processor.currentFactorySound.load(), 7);
}

TEST_F (EditHistoryTest, APresetLoadInsideAStepIsUndoneWithItsName)
{
    drag ("strike", { 33.0f });
    history.commitPending();
    ASSERT_TRUE (processor.savePreset ("Evening", processor.snapshotState(), false));
    drag ("strike", { 95.0f });
    history.commitPending();
    // Changing the tuning as well makes the state before the load differ from Evening in two ways,
    // and the undo below has to restore both.
    processor.applyTuning (3);
    history.commitPending();
    const auto beforeLoad = processor.editPoint();

    {
        // The inner block ends the step: its destructor runs before the checks below read the
        // history.
        EditHistory::ScopedStep step (history, "Load preset");
        ASSERT_TRUE (processor.loadPreset (temp.file ("Presets").getChildFile ("Evening.thpan")));
    }
    EXPECT_EQ (processor.userPresetName(), "Evening");
    EXPECT_FALSE (processor.isUserPresetModified());
    EXPECT_EQ (history.undoDescription(), "Undo Load preset");

    ASSERT_TRUE (history.undo());
    EXPECT_TRUE (processor.editPoint().sameAs (beforeLoad));
    EXPECT_TRUE (processor.isUserPresetModified()) << "the settings before the load differed from Evening";
    EXPECT_EQ (processor.currentTuningName(), beforeLoad.tuning.name);

    ASSERT_TRUE (history.redo());
    EXPECT_EQ (processor.userPresetName(), "Evening");
    EXPECT_FALSE (processor.isUserPresetModified());
    EXPECT_FLOAT_EQ (value ("strike"), 33.0f);
}

TEST_F (EditHistoryTest, AHostRestoreForgetsTheHistory)
{
    juce::MemoryBlock state;
    processor.getStateInformation (state);

    drag ("strike", { 44.0f });
    history.commitPending();
    ASSERT_TRUE (history.canUndo());
    processor.setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_FALSE (history.canUndo());

    // An edit whose turn has not ended when the host restores is dropped with the rest.
    drag ("strike", { 55.0f });
    processor.setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_FALSE (history.canUndo());
    EXPECT_FALSE (history.undo());

    // Later edits are undoable again, down to the restored state and no further.
    drag ("strike", { 66.0f });
    ASSERT_TRUE (history.undo());
    EXPECT_FALSE (history.canUndo());
}

TEST_F (EditHistoryTest, GesturesOffTheMessageThreadAreNoSteps)
{
    // The thread is joined before the checks, so the value has arrived and nothing races with the
    // reads.
    std::thread host ([this] { processor.setParameterValue ("strike", 12.0f); });
    host.join();
    EXPECT_FLOAT_EQ (value ("strike"), 12.0f);
    EXPECT_FALSE (history.canUndo());
}

TEST_F (EditHistoryTest, TheAudioCallbackStaysFreeOfAllocationsAroundUndo)
{
    processor.setRateAndBufferSizeDetails (48000.0, 256);
    processor.prepareToPlay (48000.0, 256);
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;

    processor.applyFactorySound (5);
    ASSERT_TRUE (history.undo());
    midi.addEvent (juce::MidiMessage::noteOn (1, 62, (juce::uint8) 100), 0);
    {
        // The guard spans only the processBlock() calls; the buffers and the MIDI event are made
        // beforehand, because building them may allocate. Frees are counted too, as releasing the
        // replaced sound on the audio thread would be just as wrong.
        handpan::testing::AllocationGuard guard;
        processor.processBlock (buffer, midi);
        processor.processBlock (buffer, midi);
        EXPECT_EQ (guard.allocations() + guard.deallocations(), 0u);
    }
    ASSERT_TRUE (history.redo());
    {
        handpan::testing::AllocationGuard guard;
        processor.processBlock (buffer, midi);
        EXPECT_EQ (guard.allocations() + guard.deallocations(), 0u);
    }
}
