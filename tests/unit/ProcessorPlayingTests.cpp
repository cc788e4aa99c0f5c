/*
 * Drives HandpanProcessor with MIDI, editor events and a made-up host tempo, and checks which
 * fields sound, on which sample, and that a block never allocates. Timing is found from outside:
 * the processor runs one sample per block while the count of sounding voices is watched, or two
 * whole renders are compared sample by sample. Editor events and stops are only posted and take
 * effect in the next block, so a test has to run a block before it looks at the result. Tests that
 * compare renders use a fresh harness for each and switch off what would make equal strikes
 * differ.
 */
#include "ProcessorHarness.h"
#include "effects/EffectParameters.h"

#include <gtest/gtest.h>

using namespace handpan;
using handpan::testing::ProcessorHarness;

namespace
{
/** A host transport with a fixed tempo. */
struct FixedTempo : juce::AudioPlayHead
{
    explicit FixedTempo (double bpm) : tempo (bpm) {}
    juce::Optional<PositionInfo> getPosition() const override
    {
        // Only the tempo and the playing flag are filled in. Bar and beat positions stay empty, so
        // the phrase can take nothing but its pace from this host.
        PositionInfo info;
        info.setBpm (tempo);
        info.setIsPlaying (true);
        return info;
    }
    double tempo;
};

/** Renders numSamples one sample at a time and returns the sample indices at which a new voice
    started. */
std::vector<int> strikeTimes (HandpanProcessor& processor, int numSamples)
{
    std::vector<int> times;
    juce::AudioBuffer<float> one (2, 1);
    juce::MidiBuffer none;
    // Voices that already sound are the baseline and do not count as strikes.
    int sounding = processor.strikeVoices().sounding();
    for (int i = 0; i < numSamples; ++i)
    {
        processor.processBlock (one, none);
        const int now = processor.strikeVoices().sounding();
        // A rise in the count marks a start. A voice that ends on the very sample where another
        // starts would hide it, and two starts on one sample give one entry.
        if (now > sounding)
            times.push_back (i);
        // Falls are followed too: when a stop takes the count from 1 to 0, a later strike back to
        // 1 is still seen.
        sounding = now;
    }
    return times;
}

/** No effect pages and no human variation: every strike of a key sounds alike, straight out. */
void dryAndEven (ProcessorHarness& h)
{
    for (int page = 0; page < numEffectPages; ++page)
        h.processor.setParameterValue (effectEnableId (page), 0.0f);
    h.processor.setParameterValue ("human", 0.0f);
}

juce::AudioBuffer<float> renderWithNoteAt (int position, int length)
{
    // Each call builds its own processor, so two renders share the same history and differ only in
    // where the note falls. The position must be below the length, because the note has to lie
    // inside the stretch that is returned.
    ProcessorHarness h (48000.0, length);
    // The reverb's lines sway on a clock of their own, so a note struck later meets them at
    // another phase: without the reverb the whole output is a pure shift of the strike.
    h.processor.setParameterValue ("reverbOn", 0.0f);
    h.run (4800); // the page's fade-out is over before the strike
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 62, (juce::uint8) 100), position);
    h.run (length, midi);
    return h.buffer;
}
} // namespace

TEST (AuditionPhrase, StrikesAnEighthNoteApartAtTheClampedHostTempo)
{
    // At 48 kHz an eighth note lasts 48000 * 60 / tempo / 2 samples, which is 12000 at 120. A
    // tempo of 500 is held at 400 and gives 3600; a tempo of 10 is held at 20 and gives 72000.
    const struct
    {
        double tempo;
        int expectedStep;
    } cases[] = {
        { 120.0, 12000 },
        { 500.0, 3600 },
        { 400.0, 3600 },
        { 10.0, 72000 },
    };

    for (const auto& c : cases)
    {
        ProcessorHarness h;
        h.processor.setParameterValue ("ring", 1.0f);
        FixedTempo head (c.tempo);
        h.processor.setPlayHead (&head);
        ASSERT_TRUE (h.processor.postUiEvent ({ UiEventKind::playPhrase, 0, -1, 0.8f, -1 }));

        // The window ends ten samples after the third strike, long before a fourth is due. The
        // size is asserted first because the lines below index the result.
        const auto times = strikeTimes (h.processor, 2 * c.expectedStep + 10);
        ASSERT_EQ (times.size(), 3u) << "tempo " << c.tempo;
        EXPECT_EQ (times[0], 0) << "the first strike falls on the block that handles the event";
        EXPECT_EQ (times[1], c.expectedStep) << "tempo " << c.tempo;
        EXPECT_EQ (times[2], 2 * c.expectedStep) << "tempo " << c.tempo;
        // The processor holds a pointer to the play head, and `head`, declared after the harness,
        // is destroyed before it. The pointer is cleared while both still exist.
        h.processor.setPlayHead (nullptr);
    }
}

TEST (AuditionPhrase, PlaysSixteenStrikesOnTheTunedFieldsAndStopsOnAStop)
{
    ProcessorHarness h;
    FixedTempo head (400.0);
    h.processor.setPlayHead (&head);
    h.processor.setParameterValue ("transpose", 3.0f);
    h.processor.postUiEvent ({ UiEventKind::playPhrase, 0, -1, 0.8f, -1 });

    constexpr int step = 3600;
    const int expectedFields[16] = { 0, 1, 3, 5, 2, 4, 6, 5, 0, 1, 3, 7, 5, 4, 2, 8 };
    juce::AudioBuffer<float> one (2, 1);
    juce::MidiBuffer none;
    for (int strike = 0; strike < 16; ++strike)
    {
        // The first strike needs one sample and each later one a whole step. At strike k, 1 + 3600
        // * k samples have run, so the last one rendered is the strike's own: index 7200 for
        // strike 2.
        for (int i = 0; i < (strike == 0 ? 1 : step); ++i)
            h.processor.processBlock (one, none);
        const int field = expectedFields[strike];
        const auto activity = h.processor.fieldActivity (field);
        // Transposing moves the reported note but not the field that plays: field 0, tuned to 57,
        // reports 60 here.
        EXPECT_EQ (activity.note, recordedNotes[(size_t) field] + 3) << "strike " << strike;
        EXPECT_GT (activity.level, 0.5f) << "strike " << strike;
    }

    // After the sixteenth strike nothing more is struck.
    EXPECT_TRUE (strikeTimes (h.processor, 2 * step).empty());

    // A stop ends a running phrase.
    h.processor.postUiEvent ({ UiEventKind::playPhrase, 0, -1, 0.8f, -1 });
    // Ten samples are enough to get the phrase going, since its first strike falls on the first of
    // them. The returned times are not needed.
    strikeTimes (h.processor, 10);
    h.processor.postUiEvent ({ UiEventKind::panic, 0, -1, 0.0f, -1 });
    // Had the phrase run on, three strikes would fall in this window, at 3590, 7190 and 10790.
    EXPECT_TRUE (strikeTimes (h.processor, 3 * step).empty());
    h.processor.setPlayHead (nullptr);
}

TEST (MidiIntake, EventsSoundAtTheirSampleInsideTheBlock)
{
    const auto atStart = renderWithNoteAt (0, 2048);
    const auto later = renderWithNoteAt (137, 2048);
    // Two silent renders would also match each other, so the note must be heard first.
    ASSERT_GT (atStart.getMagnitude (0, 2048), 0.0f);

    for (int channel = 0; channel < 2; ++channel)
    {
        // Nothing may sound ahead of the note. From there on sample 137 has to equal sample 0 of
        // the other render, and so on up to 2047 against 1910, exactly and not just nearly.
        EXPECT_EQ (later.getMagnitude (channel, 0, 137), 0.0f);
        for (int i = 0; i + 137 < 2048; ++i)
            ASSERT_EQ (later.getSample (channel, i + 137), atStart.getSample (channel, i)) << "sample " << i;
    }
}

TEST (MidiIntake, PadsAndInstrumentNotesChooseTheirFields)
{
    // Pads, first key 48: keys 48..56 are the nine fields at their tuned notes; 57..59 play Gu
    // and the knocks (StrokeTests); 60 is silent.
    ProcessorHarness h;
    h.processor.setParameterValue ("mapping", 1.0f);
    h.processor.setParameterValue ("base", 48.0f);
    juce::MidiBuffer midi;
    // The channels differ on purpose, as the field comes from the key less the base alone: 56 - 48
    // is field 8. Key 60 adds no voice, which leaves two.
    midi.addEvent (juce::MidiMessage::noteOn (1, 48, (juce::uint8) 100), 0);
    midi.addEvent (juce::MidiMessage::noteOn (2, 56, (juce::uint8) 100), 0);
    midi.addEvent (juce::MidiMessage::noteOn (3, 60, (juce::uint8) 100), 0);
    h.run (64, midi);
    EXPECT_EQ (h.processor.strikeVoices().sounding(), 2);
    EXPECT_EQ (h.processor.fieldActivity (0).note, 57);
    EXPECT_EQ (h.processor.fieldActivity (8).note, 74);

    // Instrument notes: each tuned pitch is a key; other keys are ignored.
    h.processor.setParameterValue ("mapping", 0.0f);
    h.processor.postUiEvent ({ UiEventKind::panic, 0, -1, 0.0f, -1 });
    // The stop gets a block of its own, so the two pad voices are gone before voices are counted
    // again.
    h.run (64);
    midi.clear();
    // 65 is the tuned note of field 3 and 66 belongs to no field, so these two notes make one
    // voice.
    midi.addEvent (juce::MidiMessage::noteOn (1, 65, (juce::uint8) 100), 0);
    midi.addEvent (juce::MidiMessage::noteOn (1, 66, (juce::uint8) 100), 1);
    h.run (64, midi);
    EXPECT_EQ (h.processor.strikeVoices().sounding(), 1);
    EXPECT_GT (h.processor.fieldActivity (3).level, 0.0f);
}

TEST (MidiIntake, DenseStreamNeverAllocates)
{
    ProcessorHarness h (48000.0, 256);
    h.processor.setParameterValue ("mapping", 1.0f);
    h.processor.setParameterValue ("ring", 0.0f);

    // The fixed seed sends the same stream on every run, so a failure can be repeated.
    juce::Random random (7);
    size_t allocations = 0;
    for (int block = 0; block < 200; ++block)
    {
        juce::MidiBuffer midi;
        for (int e = 0; e < 24; ++e)
        {
            const int at = random.nextInt (256);
            const int channel = 1 + random.nextInt (16);
            // Two of the eight draws are note-ons, a quarter of the events on average. A draw of 7
            // reaches the default and sends a sysex message.
            switch (random.nextInt (8))
            {
                case 0:
                case 1:
                    // Velocity starts at 1, because MIDI reads a note-on with velocity 0 as a
                    // note-off.
                    midi.addEvent (
                        juce::MidiMessage::noteOn (channel, 58 + random.nextInt (14), (juce::uint8) (1 + random.nextInt (127))),
                        at);
                    break;
                case 2: midi.addEvent (juce::MidiMessage::noteOff (channel, 58 + random.nextInt (14)), at); break;
                case 3: midi.addEvent (juce::MidiMessage::pitchWheel (channel, random.nextInt (16384)), at); break;
                case 4: midi.addEvent (juce::MidiMessage::channelPressureChange (channel, random.nextInt (128)), at); break;
                case 5:
                    midi.addEvent (juce::MidiMessage::aftertouchChange (channel, 60 + random.nextInt (9), random.nextInt (128)),
                                   at);
                    break;
                case 6:
                {
                    // Controllers 120, 121 and 123 cut sound, reset controllers and release notes,
                    // so such messages also land in the middle of a block. The bound of the draw
                    // below must equal the length of this list.
                    static const int controllers[] = { 1, 7, 11, 64, 120, 121, 123, 2, 74 };
                    midi.addEvent (
                        juce::MidiMessage::controllerEvent (channel, controllers[random.nextInt (9)], random.nextInt (128)), at);
                    break;
                }
                default:
                {
                    const juce::uint8 sysex[] = { 0xf0, 0x41, 0x10, 0x42, 0x12, 0xf7 };
                    midi.addEvent (sysex, (int) sizeof (sysex), at);
                }
            }
        }
        // Blocks 10, 60, 110 and 160 ask for a phrase, which puts its strikes among the MIDI
        // notes.
        if (block % 50 == 10)
            h.processor.postUiEvent ({ UiEventKind::playPhrase, 0, -1, 0.8f, -1 });
        allocations += h.run (256, midi);
        ASSERT_LE (h.buffer.getMagnitude (0, 256), 16.0f);
    }
    EXPECT_EQ (allocations, 0u);
}

TEST (MidiIntake, BlocksSoundLikeSampleBySampleProcessing)
{
    // The voices render runs of samples between events; the audition phrase, an arpeggiated
    // chord key and notes inside the blocks must still fall on their own samples.
    auto play = [] (int blockSize) {
        ProcessorHarness h (48000.0, 512);
        dryAndEven (h);
        h.processor.postUiEvent ({ UiEventKind::playPhrase, 0, -1, 0.8f, -1 });
        std::vector<float> out;
        // That is 94 blocks of 512, so neither block size leaves a part block and both renders
        // have the same length.
        const int total = 48128; // whole blocks of 512
        for (int start = 0; start < total; start += blockSize)
        {
            juce::MidiBuffer midi;
            // Each time becomes an offset in the block that holds it: 1237 lies at 213 in the
            // block from 1024, and at 0 when blocks are one sample long. The keys come out as 64,
            // 64 and 66.
            for (const int at : { 1237, 20011, 33333 })
                if (at >= start && at < start + blockSize)
                    midi.addEvent (juce::MidiMessage::noteOn (2, 60 + at % 9, (juce::uint8) 90), at - start);
            h.run (blockSize, midi);
            for (int i = 0; i < blockSize; ++i)
                out.push_back (h.buffer.getSample (0, i));
        }
        return out;
    };
    const auto bySample = play (1), byBlock = play (512);
    ASSERT_EQ (bySample.size(), byBlock.size());
    for (size_t i = 0; i < bySample.size(); ++i)
        ASSERT_NEAR (byBlock[i], bySample[i], 1.0e-6f) << "sample " << i;
}

TEST (MidiIntake, AStopForgetsEveryChannelsControllers)
{
    // A channel turned down before a panic or a restore plays from its defaults afterwards: the
    // intake's record of volume and expression starts again with the voices' own.
    auto noteAfter = [] (bool turnedDown) {
        ProcessorHarness h (48000.0, 512);
        dryAndEven (h);
        juce::MidiBuffer before;
        if (turnedDown)
            before.addEvent (juce::MidiMessage::controllerEvent (1, 7, 0), 0);
        h.run (512, before);
        h.processor.postUiEvent ({ UiEventKind::panic, 0, -1, 0.0f, -1 });
        h.run (512);
        juce::MidiBuffer after;
        // The expression message makes the intake use its record of the channel: a volume of 0
        // remembered from before the stop would lower the note. Events at one position keep the
        // order they were added in, so it precedes the note.
        after.addEvent (juce::MidiMessage::controllerEvent (1, 11, 127), 0);
        after.addEvent (juce::MidiMessage::noteOn (1, 62, (juce::uint8) 100), 0);
        h.run (512, after);
        return h.buffer.getMagnitude (0, 0, 512);
    };
    const float fresh = noteAfter (false);
    // The floor keeps two silences from passing as equal. The comparison after it can be exact
    // because strikes no longer vary.
    ASSERT_GT (fresh, 0.01f);
    EXPECT_EQ (noteAfter (true), fresh);
}
