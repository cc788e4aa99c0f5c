// MPE: per-note bend, pressure and slide on member channels, the manager channel's controls for
// the whole zone, and the zone's configuration, heard in what the instrument plays.

#include "PitchMeasure.h"
#include "FreshInstrument.h"

#include <gtest/gtest.h>

using namespace handpan;
using handpan::testing::Cue;
using handpan::testing::playFresh;
using handpan::testing::centsBetween;
using handpan::testing::measureFrequency;

namespace
{
constexpr double rate = 48000.0;
using Messages = std::vector<juce::MidiMessage>;

Messages rpn (int channel, int number, int value)
{
    Messages result;
    for (const auto& m : juce::MidiRPNGenerator::generate (channel, number, value, false, false))
        result.push_back (m.getMessage());
    return result;
}

Messages operator+ (Messages a, const Messages& b)
{
    a.insert (a.end(), b.begin(), b.end());
    return a;
}

struct Mpe : ::testing::Test
{
    static void SetUpTestSuite() { bankHold = sharedSampleBank(); }
    static void TearDownTestSuite() { bankHold.reset(); }
    static inline std::shared_ptr<const SampleBank> bankHold;

    /** A fresh instrument with MPE on or off: `before` in the block before the strikes, `later`
        0.2 s after them. */
    static std::vector<float> play (bool mpe, const Messages& before, const Messages& notes, const Messages& later = {})
    {
        std::vector<Cue> cues;
        for (const auto& [block, messages] : { std::pair { 1, &before }, std::pair { 2, &notes }, std::pair { 20, &later } })
            for (const auto& m : *messages)
                cues.emplace_back (block, m);
        return playFresh ([mpe] (HandpanProcessor& p) { p.setParameterValue ("mpe", mpe ? 1.0f : 0.0f); }, cues);
    }

    static double frequency (const std::vector<float>& x, double near, int from = 0)
    {
        return measureFrequency (x.data() + from, (int) x.size() - from, rate, near);
    }

    /** Share of the energy above 4 kHz, in dB. */
    static double brightness (const std::vector<float>& x)
    {
        const int order = 14, size = 1 << order;
        std::vector<float> data ((size_t) size * 2, 0.0f);
        for (int i = 0; i < size; ++i)
            data[(size_t) i] = x[(size_t) i]
                               * (float) (0.5 - 0.5 * std::cos (juce::MathConstants<double>::twoPi * i / (size - 1)));
        juce::dsp::FFT (order).performFrequencyOnlyForwardTransform (data.data());
        double high = 0.0, all = 1.0e-30;
        for (int k = 1; k < size / 2; ++k)
        {
            const double p = (double) data[(size_t) k] * data[(size_t) k];
            all += p;
            high += k * rate / size > 4000.0 ? p : 0.0;
        }
        return 10.0 * std::log10 (high / all + 1.0e-30);
    }

    // Pads from MIDI 60: key 65 is A4 (field 5), key 62 E4 (field 2), whose partials keep clear of 880 Hz.
    const juce::MidiMessage a4OnTwo = juce::MidiMessage::noteOn (2, 65, (juce::uint8) 100);
    const juce::MidiMessage e4OnThree = juce::MidiMessage::noteOn (3, 62, (juce::uint8) 100);
};
} // namespace

TEST_F (Mpe, ABendOnOneMemberChannelMovesOnlyItsNote)
{
    // +12 semitones of the 48-semitone member range: a quarter of the wheel up.
    const Messages octaveUp { juce::MidiMessage::pitchWheel (2, 8192 + 2048) };
    const auto plain = play (true, {}, { a4OnTwo, e4OnThree });
    const auto bent = play (true, octaveUp, { a4OnTwo, e4OnThree });

    EXPECT_NEAR (centsBetween (frequency (bent, 880.0), frequency (plain, 440.0)), 1200.0, 1.0) << "channel 2 an octave up";
    EXPECT_NEAR (centsBetween (frequency (bent, 329.63), frequency (plain, 329.63)), 0.0, 0.1) << "channel 3 where it was";

    // Alone, the note of channel 3 plays bit for bit the same whatever channel 2's wheel does.
    EXPECT_EQ (play (true, {}, { e4OnThree }), play (true, octaveUp, { e4OnThree }, octaveUp));
}

TEST_F (Mpe, BendRangesFollowTheZoneAndTheManagerChannelBendsEveryNote)
{
    struct Case
    {
        const char* what;
        bool mpe;
        Messages before;
        int channel; // of the note, A4
        double semitones;
    };
    const Case cases[] = {
        // clang-format off
        { "member channel, 48 semitones", true, { juce::MidiMessage::pitchWheel (2, 8192 + 1024) }, 2, 6.0 },
        { "RPN 0 on a member sets 12 for every member", true, rpn (5, 0, 12) + Messages { juce::MidiMessage::pitchWheel (2, 16383) }, 2, 12.0 * 8191 / 8192 },
        { "the manager channel bends by 2", true, { juce::MidiMessage::pitchWheel (1, 16383) }, 2, 2.0 * 8191 / 8192 },
        { "a note on the manager channel bends by 2", true, { juce::MidiMessage::pitchWheel (1, 0) }, 1, -2.0 },
        { "RPN 6: three members, channel 5 is none", true, rpn (1, 6, 3) + Messages { juce::MidiMessage::pitchWheel (5, 16383) }, 5, 2.0 * 8191 / 8192 },
        { "RPN 6: channel 4 still is one", true, rpn (1, 6, 3) + Messages { juce::MidiMessage::pitchWheel (4, 8192 + 1024) }, 4, 6.0 },
        { "MPE off: every channel bends by 2", false, { juce::MidiMessage::pitchWheel (2, 8192 + 4096) }, 2, 1.0 },
        // clang-format on
    };
    const double a4 = frequency (play (true, {}, { juce::MidiMessage::noteOn (2, 65, (juce::uint8) 100) }), 440.0);
    for (const auto& c : cases)
    {
        const double expected = 440.0 * std::exp2 (c.semitones / 12.0);
        const auto heard = play (c.mpe, c.before, { juce::MidiMessage::noteOn (c.channel, 65, (juce::uint8) 100) });
        EXPECT_NEAR (centsBetween (frequency (heard, expected), a4), 100.0 * c.semitones, 1.0) << c.what;
    }
}

TEST_F (Mpe, SlideDarkensOnlyItsOwnNote)
{
    const Messages dark { juce::MidiMessage::controllerEvent (3, 74, 0) };
    const auto open = play (true, {}, { e4OnThree });
    const auto darkened = play (true, dark, { e4OnThree });
    EXPECT_LT (brightness (darkened), brightness (open) - 12.0) << brightness (open) << " dB against " << brightness (darkened);
    EXPECT_EQ (play (true, { juce::MidiMessage::controllerEvent (3, 74, 64) }, { e4OnThree }), open) << "64 is neutral";

    // The note of channel 2 beside it does not change, and with MPE off nothing does.
    EXPECT_EQ (play (true, dark, { a4OnTwo }, dark), play (true, {}, { a4OnTwo }));
    EXPECT_EQ (play (false, dark, { e4OnThree }), play (false, {}, { e4OnThree }));

    // The manager's slide darkens every member's note.
    EXPECT_LT (brightness (play (true, { juce::MidiMessage::controllerEvent (1, 74, 0) }, { a4OnTwo })),
               brightness (play (true, {}, { a4OnTwo })) - 12.0);
}

TEST_F (Mpe, ManagerChannelVolumeReachesTheZonesNotes)
{
    const auto full = play (true, {}, { a4OnTwo });
    const auto half = play (true, { juce::MidiMessage::controllerEvent (1, 7, 64) }, { a4OnTwo });
    double ratio = 0.0;
    for (size_t i = 0; i < full.size(); ++i)
        ratio = std::max (ratio, (double) std::abs (half[i]) / (std::abs (full[i]) + 1.0e-3));
    EXPECT_NEAR (ratio, 64.0 / 127.0, 0.02);
}

TEST_F (Mpe, ManagerPedalHoldsMemberNotesAndPressureStaysWithItsNote)
{
    // "Let ring" off: a key-up releases its note unless channel 1's pedal is down.
    auto play = [] (const Messages& before, const Messages& later) {
        return playFresh (
            [] (HandpanProcessor& p) {
                p.setParameterValue ("mpe", 1.0f);
                p.setParameterValue ("ring", 0.0f);
            },
            // clang-format off
                          { { 1, before.empty() ? juce::MidiMessage::controllerEvent (1, 1, 0) : before[0] },
                            { 2, juce::MidiMessage::noteOn (2, 65, (juce::uint8) 100) },
              // clang-format on
              { 20, later[0] } });
    };
    auto rms = [] (const std::vector<float>& x, size_t from) {
        double sum = 0.0;
        for (size_t i = from; i < from + 4800; ++i)
            sum += (double) x[i] * x[i];
        return std::sqrt (sum / 4800.0);
    };
    const Messages keyUp { juce::MidiMessage::noteOff (2, 65) };
    const auto released = play ({}, keyUp);
    const auto held = play ({ juce::MidiMessage::controllerEvent (1, 64, 127) }, keyUp);
    EXPECT_LT (rms (released, 24000), 0.01 * rms (held, 24000)) << "0.5 s after the key-up";

    // Pressure on channel 3 leaves the note of channel 2 as it is.
    EXPECT_EQ (Mpe::play (true, { juce::MidiMessage::channelPressureChange (3, 127) }, { a4OnTwo }),
               Mpe::play (true, {}, { a4OnTwo }));
    EXPECT_NE (Mpe::play (true, { juce::MidiMessage::channelPressureChange (2, 127) }, { a4OnTwo }),
               Mpe::play (true, {}, { a4OnTwo }));
}
