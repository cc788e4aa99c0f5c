/*
 * Checks HandpanProcessor as a host and an editor meet it: identity, buses, programs, saved state,
 * reported tail, and how its audio callback treats short or mono blocks, a full queue and a
 * restore. Editor events wait in a queue, while stops and resets are raised as atomic flags; the
 * next block takes them up, so the tests look at the flags before and after a run. The state
 * counter is even at rest and odd while a restore is being written, which tells a block to stay
 * silent.
 */
#include "ProcessorHarness.h"
#include "effects/EffectsRack.h"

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

    // Of these three layouts only stereo out with no input is accepted. The same stereo output is
    // refused once an input bus joins it.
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
    // Programs run from 0 to 11. One past the end answers an empty name instead of failing.
    EXPECT_EQ (p.getProgramName (12), "");
    EXPECT_EQ (p.getCurrentProgram(), 0);
    p.setCurrentProgram (3);
    EXPECT_EQ (p.getCurrentProgram(), 3);
    // Factory names are fixed, so renaming is ignored and the old name must come back.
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
    // The block uses up its MIDI and hands back an empty buffer.
    EXPECT_TRUE (midi.isEmpty());

    // Posting happens outside the counted run; the handling in the next block is what must not
    // allocate.
    for (int kind : { 0, 1, 2, 4, 5, 6, 7, 8 })
        ASSERT_TRUE (h.processor.postUiEvent ({ (UiEventKind) kind, kind % 9, 62, 0.7f, -1 }));
    EXPECT_EQ (h.run (512), 0u) << "a block with queued editor events";

    h.processor.postUiEvent ({ UiEventKind::panic, 0, -1, 0.0f, -1 });
    EXPECT_EQ (h.run (512), 0u) << "a block after a stop";

    // A block may be shorter than the 512 samples prepared for, down to a single one.
    for (int size : { 1, 37, 511 })
        EXPECT_EQ (h.run (size), 0u) << "a block of " << size << " samples";
}

TEST (Processor, EditorQueueHoldsOneHundredTwentyEightEventsAndNeverLosesAStop)
{
    ProcessorHarness h;
    // No block runs between these posts, so nothing drains the queue and the 129th event is
    // refused.
    for (int i = 0; i < 128; ++i)
        ASSERT_TRUE (h.processor.postUiEvent ({ UiEventKind::releaseField, 0, 60 + (i % 12), 0.5f, -1 })) << i;
    EXPECT_FALSE (h.processor.postUiEvent ({ UiEventKind::releaseField, 0, 60, 0.5f, -1 }));
    // A stop needs no place in the queue. It raises `panicRequest`, so it gets through even when
    // the queue is full.
    EXPECT_TRUE (h.processor.postUiEvent ({ UiEventKind::panic, 0, -1, 0.0f, -1 }));
    EXPECT_TRUE (h.processor.panicRequest.load());

    // The stop drops the events still waiting; the queue is free again afterwards.
    h.run (64);
    EXPECT_FALSE (h.processor.panicRequest.load());
    // All 128 places must be free again: if one old event had survived, the last of these posts
    // would be refused.
    for (int i = 0; i < 128; ++i)
        ASSERT_TRUE (h.processor.postUiEvent ({ UiEventKind::releaseField, 0, 60, 0.5f, -1 }));
}

TEST (Processor, MonoBufferIsSilentAndKeepsItsMidi)
{
    ProcessorHarness h;
    juce::AudioBuffer<float> mono (1, 256);
    mono.clear();
    // The buffer starts with a sample in it, so a block that merely left the buffer alone would
    // fail the silence check.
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
    // The restore moves the counter twice, to odd as it starts and to even when done, from 4 to 6
    // for example. Clearing the voices is left to the audio side, so `resetRequest` stays up until
    // a block has run. The test later stores `before + 3`, 7 in the example, to imitate a restore
    // that has not finished.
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

/** Strikes each field of the tuning once, hard and soft, and answers how long after the strike
    the output last stood above the level at which the rack rests (its last audible sample). */
double measuredTail (ProcessorHarness& h)
{
    double longest = 0.0;
    for (const float velocity : { 1.0f, 0.75f, 0.5f, 0.25f, 0.06f })
        for (int field = 0; field < 9; ++field)
        {
            // Each of the 45 strikes starts from a cleared processor, so the ringing of the one
            // before is not measured with it.
            h.processor.reset();
            UiEvent strike;
            strike.field = field;
            strike.velocity = velocity;
            h.processor.postUiEvent (strike);
            juce::MidiBuffer midi;
            int last = 0;
            // A strike is followed until a second has passed without sound above the level, or for
            // 60 seconds at most. The long wait keeps a gap between echoes from ending the
            // measurement early. Quiet grows by whole blocks, so 94 of them, 48128 samples, end
            // it.
            for (int at = 0, quiet = 0; quiet < 48000 && at < 60 * 48000; at += 512)
            {
                h.run (512, midi);
                midi.clear();
                // The block is first counted as quiet; a single loud sample in either channel puts
                // the count back to 0.
                quiet += 512;
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < 512; ++i)
                        if (std::abs (h.buffer.getSample (c, i)) > EffectsRack::quietLevel)
                        {
                            last = at + i;
                            quiet = 0;
                        }
            }
            longest = std::max (longest, last / 48000.0);
        }
    return longest;
}

TEST (Processor, TheTailToldToHostsIsWhatTheSoundRingsFor)
{
    // The voices alone, then with the default room, then a longer room and echoes: the tail
    // always covers what is heard and grows with the room and the echoes; for the voices alone
    // it overstates the longest ringing by no more than the room left for a bend.
    ProcessorHarness h;
    struct Case
    {
        const char* name;
        std::vector<std::pair<const char*, float>> settings;
    };
    const Case cases[] {
        { "voices", { { "reverbOn", 0.0f }, { "delayOn", 0.0f } } },
        { "default sound", { { "reverbOn", 1.0f } } },
        { "long room and echoes", { { "reverbDecay", 4.0f }, { "delayOn", 1.0f }, { "delay", 30.0f }, { "feedback", 60.0f } } },
    };
    double previousTold = 0.0, previousHeard = 0.0;
    for (const auto& c : cases)
    {
        // The cases share one harness, so settings add up: the second still has the delay off from
        // the first, and the third keeps the reverb on from the second. Reordering the cases would
        // change what they test.
        for (const auto& [id, value] : c.settings)
            h.processor.setParameterValue (id, value);
        const double told = h.processor.getTailLengthSeconds(), heard = measuredTail (h);
        ::testing::Test::RecordProperty (std::string ("tail ") + c.name, juce::String (told, 2).toStdString() + " s told, "
                                                                             + juce::String (heard, 2).toStdString() + " s heard");
        EXPECT_GE (told, heard) << c.name;
        // `previousTold` is still 0 only in the first case, the voices alone, so the upper limit
        // applies there. If 5 s are heard, at most 6.2 s may be told.
        if (previousTold == 0.0)
        {
            EXPECT_LE (told, heard * 1.2 + 0.2) << c.name;
        }
        EXPECT_GT (told, previousTold) << c.name;
        EXPECT_GT (heard, previousHeard) << c.name;
        previousTold = told;
        previousHeard = heard;
    }
}

TEST (Processor, InstancesShareOneSampleBank)
{
    // No harness is used here, so the test starts JUCE itself. Declared first, this object
    // outlives both processors.
    juce::ScopedJuceInitialiser_GUI juce;
    auto first = std::make_unique<HandpanProcessor>();
    auto second = std::make_unique<HandpanProcessor>();
    EXPECT_EQ (&first->sampleBank(), &second->sampleBank());
    // Both are released by hand so that the check can follow: the bank must go with its last user.
    // It holds only if no other processor is alive in the same process.
    first.reset();
    second.reset();
    EXPECT_FALSE (sharedSampleBankIsAlive());
}
