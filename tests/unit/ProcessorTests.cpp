#include "ProcessorHarness.h"

#include <gtest/gtest.h>

using namespace handpan;
using handpan::testing::ProcessorHarness;

TEST (Processor, IdentityBusesAndPrograms)
{
    ProcessorHarness h;
    auto& p = h.processor;
    EXPECT_EQ (p.getName(), "Tavik Handpan");
    EXPECT_EQ (p.getBusCount (true), 0);
    ASSERT_EQ (p.getBusCount (false), 1);
    EXPECT_EQ (p.getBus (false, 0)->getName(), "Stereo");
    EXPECT_TRUE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_FALSE (p.isMidiEffect());
    EXPECT_TRUE (p.hasEditor());

    juce::AudioProcessor::BusesLayout stereo, mono, withInput;
    stereo.outputBuses.add (juce::AudioChannelSet::stereo());
    mono.outputBuses.add (juce::AudioChannelSet::mono());
    withInput.outputBuses.add (juce::AudioChannelSet::stereo());
    withInput.inputBuses.add (juce::AudioChannelSet::stereo());
    EXPECT_TRUE (p.checkBusesLayoutSupported (stereo));
    EXPECT_FALSE (p.checkBusesLayoutSupported (mono));
    EXPECT_FALSE (p.checkBusesLayoutSupported (withInput));

    ASSERT_EQ (p.getNumPrograms(), 12);
    EXPECT_EQ (p.getProgramName (0), "Natural bronze");
    EXPECT_EQ (p.getProgramName (11), "Slow mandala");
    EXPECT_EQ (p.getProgramName (12), "");
    EXPECT_EQ (p.getCurrentProgram(), 0);
    p.setCurrentProgram (3);
    EXPECT_EQ (p.getCurrentProgram(), 3);
    p.changeProgramName (3, "Renamed");
    EXPECT_EQ (p.getProgramName (3), "Moonlit hall");

    // A sound changed away from every factory sound reports program 0.
    p.currentFactorySound.store (-1);
    EXPECT_EQ (p.getCurrentProgram(), 0);
}

TEST (Processor, AudioCallbackNeverAllocates)
{
    ProcessorHarness h (44100.0, 512);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 62, (juce::uint8) 100), 3);
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 64, 127), 10);
    midi.addEvent (juce::MidiMessage::pitchWheel (1, 12000), 20);
    const juce::uint8 sysex[] = { 0xf0, 0x7e, 0x7f, 0x09, 0x01, 0xf7 };
    midi.addEvent (sysex, (int) sizeof (sysex), 30);
    midi.addEvent (juce::MidiMessage::noteOff (1, 62), 400);

    EXPECT_EQ (h.run (512, midi), 0u) << "a block with MIDI";
    EXPECT_TRUE (midi.isEmpty());

    for (int kind : { 0, 1, 2, 4, 5, 6, 7, 8 })
        ASSERT_TRUE (h.processor.postUiEvent ({ (UiEventKind) kind, kind % 9, 62, 0.7f, -1 }));
    EXPECT_EQ (h.run (512), 0u) << "a block with queued editor events";

    h.processor.postUiEvent ({ UiEventKind::panic, 0, -1, 0.0f, -1 });
    EXPECT_EQ (h.run (512), 0u) << "a block after a stop";

    for (int size : { 1, 37, 511 })
        EXPECT_EQ (h.run (size), 0u) << "a block of " << size << " samples";
}

TEST (Processor, EditorQueueHoldsOneHundredTwentyEightEventsAndNeverLosesAStop)
{
    ProcessorHarness h;
    for (int i = 0; i < 128; ++i)
        ASSERT_TRUE (h.processor.postUiEvent ({ UiEventKind::releaseField, 0, 60 + (i % 12), 0.5f, -1 })) << i;
    EXPECT_FALSE (h.processor.postUiEvent ({ UiEventKind::releaseField, 0, 60, 0.5f, -1 }));
    EXPECT_TRUE (h.processor.postUiEvent ({ UiEventKind::panic, 0, -1, 0.0f, -1 }));
    EXPECT_TRUE (h.processor.panicRequest.load());

    // The stop drops the events still waiting; the queue is free again afterwards.
    h.run (64);
    EXPECT_FALSE (h.processor.panicRequest.load());
    for (int i = 0; i < 128; ++i)
        ASSERT_TRUE (h.processor.postUiEvent ({ UiEventKind::releaseField, 0, 60, 0.5f, -1 }));
}

TEST (Processor, MonoBufferIsSilentAndKeepsItsMidi)
{
    ProcessorHarness h;
    juce::AudioBuffer<float> mono (1, 256);
    mono.clear();
    mono.setSample (0, 5, 0.9f);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 62, (juce::uint8) 100), 0);
    h.processor.processBlock (mono, midi);
    EXPECT_EQ (mono.getMagnitude (0, 0, 256), 0.0f);
    EXPECT_EQ (midi.getNumEvents(), 1);
}

TEST (Processor, StateRestoreSilencesAndResets)
{
    ProcessorHarness h;
    juce::MemoryBlock state;
    h.processor.getStateInformation (state);
    ASSERT_GT (state.getSize(), 0u);

    const auto before = h.processor.stateRevision.load();
    h.processor.setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_EQ (h.processor.stateRevision.load(), before + 2);
    EXPECT_EQ (h.processor.tuningRevision.load() % 2, 0);
    EXPECT_TRUE (h.processor.resetRequest.load());
    h.run (64);
    EXPECT_FALSE (h.processor.resetRequest.load());

    // While a restore is under way (odd counter) the block is silent and its MIDI dropped.
    h.processor.stateRevision.store (before + 3);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 62, (juce::uint8) 100), 0);
    h.run (64, midi);
    EXPECT_TRUE (midi.isEmpty());
    EXPECT_EQ (h.buffer.getMagnitude (0, 64), 0.0f);

    // Garbage changes nothing.
    const auto revision = h.processor.stateRevision.load();
    h.processor.setStateInformation ("garbage", 7);
    EXPECT_EQ (h.processor.stateRevision.load(), revision);
}

TEST (Processor, TailCoversTheLongestRetunedTake)
{
    ProcessorHarness h;
    // The voices' own tail: the pages that ring on (reverb, delay) are off.
    h.processor.setParameterValue ("reverbOn", 0.0f);
    h.processor.setParameterValue ("delayOn", 0.0f);
    const auto& bank = h.processor.sampleBank();
    double longestTake = 0.0;
    for (int field = 0; field < 9; ++field)
        for (const auto& take : bank.fieldTakes (field))
            longestTake = std::max (longestTake, std::pow (2.0, 2.5 / 12.0) * take.audio.getNumSamples() / take.sampleRate);
    const double expected = std::max (10.0 * bank.longestDuration(), longestTake) + 0.1;
    EXPECT_NEAR (h.processor.getTailLengthSeconds(), expected, 1.0e-9);
}

TEST (Processor, InstancesShareOneSampleBank)
{
    juce::ScopedJuceInitialiser_GUI juce;
    auto first = std::make_unique<HandpanProcessor>();
    auto second = std::make_unique<HandpanProcessor>();
    EXPECT_EQ (&first->sampleBank(), &second->sampleBank());
    first.reset();
    second.reset();
    EXPECT_FALSE (sharedSampleBankIsAlive());
}
