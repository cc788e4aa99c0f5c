// The grooves inside the instrument: played from their keys under a host's transport without
// allocating, saved in the state and in presets, older songs loading with them off, undo of
// their edits, and an edit on the message thread while the audio thread plays.

#include "ProcessorHarness.h"
#include "TemporaryFolder.h"
#include "performance/GrooveGenerator.h"
#include "performance/GrooveLibrary.h"
#include "presets/StateDocument.h"

#include <gtest/gtest.h>

#include <thread>

using namespace handpan;
using handpan::testing::ProcessorHarness;
using handpan::testing::TemporaryFolder;

namespace
{
/** A host transport that moves on by each block it is asked for. */
struct MovingTransport : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (bpm);
        info.setIsPlaying (playing);
        info.setPpqPosition (ppq);
        info.setPpqPositionOfLastBarStart (std::floor (ppq / 4.0) * 4.0);
        info.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
        return info;
    }
    void advance (int samples, double rate) { ppq += samples * bpm / 60.0 / rate; }

    double bpm = 120.0, ppq = 0.0;
    bool playing = true;
};

struct GrooveInstrument : ::testing::Test
{
    GrooveInstrument()
    {
        transport.ppq = 3.9; // the first bar line comes soon
        h.processor.setPlayHead (&transport);
    }
    ~GrooveInstrument() override { h.processor.setPlayHead (nullptr); }

    /** One block with an optional key; the allocations the callback made. */
    size_t block (int numSamples, int key = -1, bool down = true)
    {
        juce::MidiBuffer midi;
        if (key >= 0)
            midi.addEvent (down ? juce::MidiMessage::noteOn (1, key, (juce::uint8) 100) : juce::MidiMessage::noteOff (1, key), 0);
        const auto allocations = h.run (numSamples, midi);
        transport.advance (numSamples, h.sampleRate);
        return allocations;
    }

    TemporaryFolder temp;
    ProcessorHarness h;
    MovingTransport transport;
};

constexpr int grooveKey = 12; // C0
} // namespace

TEST_F (GrooveInstrument, PlaysAndSwitchesGroovesWithoutAllocating)
{
    size_t allocations = 0;
    int startedVoices = 0;
    for (int b = 0; b < 400; ++b)
    {
        int key = -1;
        if (b == 2)
            key = grooveKey; // "Ding pulse"
        if (b == 100)
            key = grooveKey + 8; // "Knock shuffle", from the next bar
        if (b == 200)
        {
            // The editor changes the playing groove and the swing between two blocks.
            h.processor.setGroove (8, generateGroove ({ 5, 1, 12, GrooveGrid::eighthTriplet, 0.8f, 0.7f, 0.8f }, recordedNotes));
            h.processor.setParameterValue ("grooveSwing", 40.0f);
        }
        if (b == 300)
            key = grooveKey + 8; // the same key again: stop
        const int before = h.processor.strikeVoices().sounding();
        allocations += block (b % 3 == 0 ? 512 : 333, key);
        startedVoices += std::max (0, h.processor.strikeVoices().sounding() - before);
        if (b == 280)
        {
            EXPECT_EQ (h.processor.playingGroove(), 8) << "from the bar line at 8 quarters";
        }
    }
    EXPECT_EQ (allocations, 0u);
    EXPECT_GT (startedVoices, 8); // voices that began in a block, counted roughly (some end meanwhile)
    EXPECT_EQ (h.processor.playingGroove(), -1);
}

TEST_F (GrooveInstrument, AGrooveKeyNeverSoundsAndTheKeysOffLeaveItToThePan)
{
    // The Ding on C0, the first groove key: with the groove keys off, the key plays the Ding.
    h.processor.setParameterValue ("mapping", 0.0f); // instrument notes
    h.processor.setParameterValue ("tuneDing", 24.0f);
    h.processor.setParameterValue ("transpose", -12.0f);
    h.processor.setParameterValue ("groovesOn", 0.0f);
    block (64);
    block (64, grooveKey);
    EXPECT_EQ (h.processor.playingGroove(), -1);
    EXPECT_EQ (h.processor.strikeVoices().sounding(), 1) << "the Ding, by its key";

    h.processor.setParameterValue ("groovesOn", 1.0f);
    h.processor.postUiEvent ({ UiEventKind::panic });
    block (64);
    block (64, grooveKey + 1);
    EXPECT_EQ (h.processor.playingGroove(), 1);
    EXPECT_EQ (h.processor.strikeVoices().sounding(), 0) << "a groove key is no note";
}

TEST_F (GrooveInstrument, StateAndPresetsKeepTheGroovesOlderSongsLoadWithThemOff)
{
    auto mine = factoryGroove (20);
    mine.setName ("Mine");
    h.processor.setGroove (4, mine);
    h.processor.setParameterValue ("grooveLevel", 55.0f);
    const auto saved = h.processor.snapshotState();
    EXPECT_EQ (saved["schema"].toString(), "9");

    HandpanProcessor other (temp.file ("tunings.json"), temp.file ("Presets"));
    juce::MemoryBlock data;
    h.processor.getStateInformation (data);
    other.setStateInformation (data.getData(), (int) data.getSize());
    EXPECT_EQ (other.grooves(), h.processor.grooves());
    EXPECT_EQ (other.groove (4).nameText(), "Mine");
    EXPECT_FLOAT_EQ (other.parameterValue ("grooveLevel"), 55.0f);
    EXPECT_FLOAT_EQ (other.parameterValue ("groovesOn"), 1.0f);

    // A preset carries them too.
    ASSERT_TRUE (other.savePreset ("With grooves", other.snapshotState(), false)) << other.lastPresetMessage();
    HandpanProcessor third (temp.file ("tunings.json"), temp.file ("Presets"));
    ASSERT_TRUE (third.loadPreset (temp.file ("Presets").getChildFile ("With grooves.thpan"))) << third.lastPresetMessage();
    EXPECT_EQ (third.groove (4), mine);

    // Documents of schema 7 (before the editor's data) and 8 (before the grooves): the keys
    // off, the factory set, the other groove settings at their defaults.
    for (const int schema : { 7, 8 })
    {
        auto older = saved.createCopy();
        older.setProperty ("schema", schema, nullptr);
        older.removeProperty ("grooves", nullptr);
        for (const char* id : { "groovesOn", "grooveKey", "grooveTrigger", "grooveLevel", "grooveSwing" })
            older.removeChild (older.getChildWithProperty ("id", id), nullptr);
        juce::MemoryBlock olderData;
        juce::AudioProcessor::copyXmlToBinary (*older.createXml(), olderData);
        other.setStateInformation (olderData.getData(), (int) olderData.getSize());
        EXPECT_FLOAT_EQ (other.parameterValue ("groovesOn"), 0.0f) << "schema " << schema;
        EXPECT_FLOAT_EQ (other.parameterValue ("grooveLevel"), 80.0f) << "schema " << schema;
        EXPECT_EQ (other.grooves(), factoryGrooveSet()) << "schema " << schema;
    }

    // A document of this schema must hold them.
    auto incomplete = saved.createCopy();
    incomplete.removeChild (incomplete.getChildWithProperty ("id", "grooveKey"), nullptr);
    juce::String message;
    EXPECT_FALSE (validateState (incomplete, message, h.processor));
    EXPECT_EQ (message, "The preset is incomplete: grooveKey");
}

TEST_F (GrooveInstrument, UndoTakesBackEveryGrooveEdit)
{
    auto& history = h.processor.editHistory();
    const auto original = h.processor.groove (2);
    auto edited = original;
    edited.steps[1] = { true, 7, GrooveStroke::slap, GrooveHand::left, GrooveAccent::accent, 60, 25, 2 };
    h.processor.setGroove (2, edited, "Set step");
    history.commitPending();
    EXPECT_EQ (history.undoDescription(), "Undo Set step");

    const auto varied = varyGroove (edited, 3);
    h.processor.setGroove (2, varied, "Vary groove");
    history.commitPending();

    ASSERT_TRUE (history.undo());
    EXPECT_EQ (h.processor.groove (2), edited);
    ASSERT_TRUE (history.undo());
    EXPECT_EQ (h.processor.groove (2), original);
    ASSERT_TRUE (history.redo());
    EXPECT_EQ (h.processor.groove (2), edited);
}

TEST_F (GrooveInstrument, GrooveThreadsEditingAPlayingGrooveWhileTheAudioThreadPlays)
{
    std::atomic<bool> done { false };
    std::atomic<int> blocks { 0 };
    block (64, grooveKey);

    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        while (! done.load())
        {
            h.processor.processBlock (buffer, midi);
            transport.advance (256, h.sampleRate);
            h.processor.playingGrooveStep();
            ++blocks;
        }
    });

    // The message thread edits the groove that plays, as the Grooves page does.
    for (std::uint32_t i = 0; (i < 400 || blocks.load() <= 200) && i < 200000; ++i)
    {
        h.processor.setGroove (0, i % 2 == 0 ? varyGroove (factoryGroove (0), i)
                                             : generateGroove ({ i, 2, 16, GrooveGrid::sixteenth }, recordedNotes));
        h.processor.setParameterValue ("grooveSwing", (float) (i % 70));
        h.processor.grooves();
        h.processor.playingGroove();
    }
    done.store (true);
    audio.join();
    EXPECT_GT (blocks.load(), 100);
    EXPECT_EQ (h.processor.playingGroove(), 0);
}

TEST_F (GrooveInstrument, UnderChordKeysTheGroovePlaysTheSoundingChord)
{
    // Place 4 strikes, one each eighth. Without chord keys it is field 4; under a held chord key
    // it is the chord's note 4 (counted round the chord from its lowest).
    h.processor.setParameterValue ("reverbOn", 0.0f);
    h.processor.setGroove (0, *readGroove ("Fours|1|4|8|4t 4t 4t 4t"));
    h.processor.setParameterValue ("midiPlay", 1.0f);
    block (64, 62); // a D minor chord from its key
    const auto chord = h.processor.voicedChord();
    ASSERT_GT (chord.count, 0);
    const auto expected = chord.notes[(size_t) (4 % chord.count)];
    bool fourInChord = false;
    for (int i = 0; i < chord.count; ++i)
        fourInChord = fourInChord || chord.notes[(size_t) i].field == 4;

    block (64, grooveKey);
    for (int b = 0; b < 40; ++b) // past the bar line at 4 quarters and a few strikes
        block (512);
    EXPECT_EQ (h.processor.fieldActivity (expected.field).note, expected.note);
    if (! fourInChord)
    {
        EXPECT_EQ (h.processor.fieldActivity (4).level, 0.0f) << "field 4 is not in the chord";
    }

    // The same groove in Notes mode strikes field 4 itself.
    block (64, grooveKey); // stop
    h.processor.postUiEvent ({ UiEventKind::panic });
    h.processor.setParameterValue ("midiPlay", 0.0f);
    block (64);
    transport.ppq = 7.9;
    block (64, grooveKey);
    for (int b = 0; b < 40; ++b)
        block (512);
    EXPECT_GT (h.processor.fieldActivity (4).level, 0.03f);
    EXPECT_EQ (h.processor.fieldActivity (4).note, h.processor.currentTuningNotes()[4]);
}
