#include "ProcessorHarness.h"
#include "TemporaryFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

using namespace handpan;
using handpan::testing::TemporaryFolder;

namespace
{
constexpr std::array<int, 9> recorded { 57, 62, 64, 65, 67, 69, 70, 72, 74 };

struct TuningFixture : ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI juce;
    TemporaryFolder temp;
    HandpanProcessor processor { temp.file ("tunings.json") };

    int indexOf (const juce::String& name) const
    {
        const auto& list = processor.tunings().tunings();
        for (size_t i = 0; i < list.size(); ++i)
            if (list[i].name == name)
                return (int) i;
        return -1;
    }
};
} // namespace

TEST_F (TuningFixture, ApplyingATuningSetsTheNineParametersAndItsName)
{
    EXPECT_EQ (processor.currentTuningNotes(), recorded);
    EXPECT_EQ (processor.currentTuningName(), "Recorded D minor");

    const int kurd = indexOf ("D Kurd 9");
    ASSERT_GE (kurd, 0);
    const auto revision = processor.tuningRevision.load();
    processor.currentFactorySound.store (0);
    processor.applyTuning (kurd);

    EXPECT_EQ (processor.currentTuningNotes(), processor.tunings().tunings()[(size_t) kurd].notes);
    EXPECT_EQ (processor.currentTuningName(), "D Kurd 9");
    EXPECT_EQ (processor.tuningRevision.load(), revision + 2);
    EXPECT_EQ (processor.currentFactorySound.load(), -1) << "a tuning is an edit away from the factory sound";

    // One field changed by hand: no tuning has these notes any more.
    processor.setParameterValue ("tuneField8", 90.0f);
    EXPECT_EQ (processor.currentTuningName(), "Custom tuning");

    // Hand-set notes that equal a list entry take that entry's name.
    for (int field = 0; field < 9; ++field)
        processor.setParameterValue (field == 0 ? juce::String ("tuneDing") : "tuneField" + juce::String (field),
                                     (float) recorded[(size_t) field]);
    EXPECT_EQ (processor.currentTuningName(), "Recorded D minor");

    const auto before = processor.currentTuningNotes();
    processor.applyTuning (-1);
    processor.applyTuning ((int) processor.tunings().tunings().size());
    EXPECT_EQ (processor.currentTuningNotes(), before);
    EXPECT_EQ (processor.tuningRevision.load(), revision + 2);
}

TEST_F (TuningFixture, SavingACustomTuningMakesItCurrentAndFailuresChangeNothing)
{
    const std::array<int, 9> mine { 50, 57, 60, 62, 64, 65, 67, 69, 72 };
    for (int field = 0; field < 9; ++field)
        processor.setParameterValue (field == 0 ? juce::String ("tuneDing") : "tuneField" + juce::String (field),
                                     (float) mine[(size_t) field]);

    ASSERT_TRUE (processor.saveCustomTuning ("  Evening  ", mine)) << processor.tuningStoreMessage();
    EXPECT_EQ (processor.currentTuningName(), "Evening");
    EXPECT_TRUE (temp.file ("tunings.json").existsAsFile());
    EXPECT_GE (indexOf ("Evening"), 17);

    EXPECT_FALSE (processor.saveCustomTuning ("recorded d minor", mine)) << "factory names are taken";
    EXPECT_FALSE (processor.tuningStoreMessage().isEmpty());
    EXPECT_EQ (processor.currentTuningName(), "Evening");
}

TEST (ProcessorTuning, AudioThreadNeverSeesAHalfAppliedTuning)
{
    juce::ScopedJuceInitialiser_GUI juce;
    TemporaryFolder temp;
    HandpanProcessor processor (temp.file ("tunings.json"));

    const auto& list = processor.tunings().tunings();
    ASSERT_GE (list.size(), 2u);
    const auto first = list[0].notes, second = list[1].notes;
    ASSERT_NE (first, second);

    // At two rates, the second prepared while the first one's voices still sound.
    for (const double rate : { 48000.0, 44100.0 })
    {
        processor.setRateAndBufferSizeDetails (rate, 32);
        processor.prepareToPlay (rate, 32);
        std::atomic<bool> done { false };
        std::atomic<int> torn { 0 }, blocks { 0 }, mostVoices { 0 };

        std::thread audio ([&] {
            juce::AudioBuffer<float> buffer (2, 32);
            juce::MidiBuffer midi, chord;
            // The nine pads struck again every 40 blocks, so that voices sound through the changes.
            for (int key = 60; key < 69; ++key)
                chord.addEvent (juce::MidiMessage::noteOn (1, key, (juce::uint8) 100), 0);
            while (! done.load())
            {
                processor.processBlock (buffer, blocks.load() % 40 == 0 ? chord : midi);
                const auto seen = processor.strikeVoices().settings().notes;
                if (seen != first && seen != second)
                    ++torn;
                mostVoices.store (std::max (mostVoices.load(), processor.strikeVoices().sounding()));
                ++blocks;
            }
        });

        // Tunings keep changing until the audio thread has rendered a good number of blocks among
        // them: on a loaded machine it may not be scheduled at all during the first few thousand.
        for (int i = 0; (i < 3000 || blocks.load() <= 200) && i < 2000000; ++i)
            processor.applyTuning (i % 2);

        done.store (true);
        audio.join();
        EXPECT_GT (blocks.load(), 100) << rate;
        EXPECT_EQ (torn.load(), 0) << "blocks that saw a mixture of two tunings at " << rate;
        EXPECT_GE (mostVoices.load(), 9) << "voices sound through the changes";
    }
}

// While voices sound, tunings, concert pitches and rates change under them and the prepared takes
// for each are made on their own thread and handed over: the audio thread never allocates or
// frees, and voices come to read prepared takes at every rate.
TEST (ProcessorTuning, PreparedTakesChangeHandsWithoutAllocatingOnTheAudioThread)
{
    handpan::testing::ProcessorHarness h (48000.0, 64);
    auto& processor = h.processor;
    processor.setPreparedReading (true); // as in a host
    auto* concert = processor.parameterTree().getParameter ("concertPitch");
    ASSERT_NE (concert, nullptr);

    juce::MidiBuffer chord, lift, none;
    for (int key = 60; key < 69; ++key)
    {
        chord.addEvent (juce::MidiMessage::noteOn (1, key, (juce::uint8) 127), 0);
        lift.addEvent (juce::MidiMessage::noteOff (1, key), 0);
    }

    for (const double rate : { 48000.0, 44100.0 })
    {
        processor.setRateAndBufferSizeDetails (rate, 64);
        processor.prepareToPlay (rate, 64);
        std::atomic<bool> done { false };
        std::atomic<size_t> allocations { 0 };
        std::atomic<int> mostPrepared { 0 }, blocks { 0 };

        std::thread audio ([&] {
            while (! done.load())
            {
                const int phase = blocks.load() % 30;
                auto midi = phase == 0 ? chord : phase == 15 ? lift : none; // the block empties it
                allocations += h.run (64, midi);
                mostPrepared.store (std::max (mostPrepared.load(), processor.strikeVoices().preparedVoices()));
                ++blocks;
            }
        });

        // Each change asks for a new set while the last one may still be read or prepared.
        for (int i = 0; i < 12; ++i)
        {
            if (i % 3 == 0)
                concert->setValueNotifyingHost (concert->convertTo0to1 (i % 2 == 0 ? 442.0f : 440.0f));
            else
                processor.applyTuning (i % 2);
            std::this_thread::sleep_for (std::chrono::milliseconds (150));
        }
        done.store (true);
        audio.join();

        // The audio thread, stopped, is taken over by this one, which goes on rendering (the
        // voices hand back a retired set as they render) until the last set is ready; the next
        // strikes read it.
        const auto key = processor.strikeVoices().preparedKey();
        bool ready = false;
        for (int wait = 0; wait < 6000 && ! ready; ++wait)
        {
            allocations += h.run (64);
            ready = processor.strikeVoices().preparedTakes().waitUntilReady (key, 20);
        }
        for (int block = 0; block < 60; ++block)
        {
            auto midi = block % 30 == 0 ? chord : block % 30 == 15 ? lift : none;
            allocations += h.run (64, midi);
            mostPrepared.store (std::max (mostPrepared.load(), processor.strikeVoices().preparedVoices()));
        }

        EXPECT_TRUE (ready) << rate;
        EXPECT_EQ (allocations.load(), 0u) << rate;
        EXPECT_GT (mostPrepared.load(), 0) << "voices read prepared takes at " << rate;
    }
}

// A processor in a host prepares its takes before the first block, so the first strikes read
// them like every later one; used directly, or above 96 kHz, it reads every voice through the
// kernel.
TEST (ProcessorTuning, AHostsFirstStrikesReadPreparedTakesAndADirectProcessorNone)
{
    const struct
    {
        bool asInAHost;
        double rate;
        int prepared;
    } cases[] { { true, 48000.0, 9 }, { true, 192000.0, 0 }, { false, 48000.0, 0 } };
    for (const auto& c : cases)
    {
        handpan::testing::ProcessorHarness h (c.rate, 64);
        h.processor.setPreparedReading (c.asInAHost);
        h.processor.prepareToPlay (c.rate, 64);
        // prepareToPlay waits half a minute at most; a sanitised build may need longer.
        const auto& voices = h.processor.strikeVoices();
        if (c.prepared > 0)
        {
            ASSERT_TRUE (voices.preparedTakes().waitUntilReady (voices.preparedKey(), 600000));
        }
        juce::MidiBuffer chord;
        for (int key = 60; key < 69; ++key)
            chord.addEvent (juce::MidiMessage::noteOn (1, key, (juce::uint8) 100), 0);
        h.run (64, chord);
        EXPECT_EQ (voices.preparedVoices(), c.prepared) << c.asInAHost << " " << c.rate;
        EXPECT_EQ (voices.preparedTakes().bytes() > 0, c.prepared > 0) << c.asInAHost << " " << c.rate;
    }
}
