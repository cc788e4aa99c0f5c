// Concert pitch and cent offsets, measured in what the instrument plays.

#include "PitchMeasure.h"
#include "FreshInstrument.h"

#include <gtest/gtest.h>

using namespace handpan;
using handpan::testing::playFresh;
using handpan::testing::centsBetween;
using handpan::testing::measureFrequency;

namespace
{
constexpr double rate = 48000.0;

/** A fresh instrument for every measurement: its fixed-seed take choice then strikes the same
    recording each time, so that the recording's own few cents (a hand-tuned pan's) cancel out of
    a comparison between two measurements. */
struct Pitch : ::testing::Test
{
    static void SetUpTestSuite() { bankHold = sharedSampleBank(); }
    static void TearDownTestSuite() { bankHold.reset(); }
    static inline std::shared_ptr<const SampleBank> bankHold;

    /** Plays MIDI key `key` on an instrument set up by `setUp` (and changed by `after` right
        after the strike) and returns the frequency it sounds near `expected`, measured from
        50 ms after the strike over 1.4 s. */
    static double measure (int key, double expected, const std::function<void (HandpanProcessor&)>& setUp = {},
                           const std::function<void (HandpanProcessor&)>& after = {})
    {
        const auto left = playFresh (setUp, { { 2, juce::MidiMessage::noteOn (1, key, (juce::uint8) 100) } }, 140,
                                     [&after] (int block, HandpanProcessor& p) {
                                         if (block == 2 && after)
                                             after (p);
                                     });
        return measureFrequency (left.data(), (int) left.size(), rate, expected);
    }

    static std::function<void (HandpanProcessor&)> concertPitch (double a4)
    {
        return [a4] (HandpanProcessor& p) { p.setParameterValue ("concertPitch", (float) a4); };
    }
};
} // namespace

TEST_F (Pitch, EveryNoteFollowsConcertPitch)
{
    // Pads from MIDI 60: key 65 is field 5 (A4), key 60 the Ding (A3), key 68 field 8 (D5).
    const std::pair<int, double> keys[] = { { 65, 440.0 }, { 60, 220.0 }, { 68, 587.33 } };
    for (const auto& [key, hz] : keys)
    {
        const double at440 = measure (key, hz);
        EXPECT_NEAR (centsBetween (at440, hz), 0.0, 3.0) << "the recording itself lies within 3 cents of its note";
        for (const double a4 : { 432.0, 415.0, 442.0, 466.0 })
        {
            const double expected = hz * a4 / 440.0;
            const double measured = measure (key, expected, concertPitch (a4));
            EXPECT_NEAR (centsBetween (measured, at440), centsBetween (a4, 440.0), 0.5)
                << "key " << key << " at A4 = " << a4 << " Hz measured " << measured << " Hz";
            if (key == 65 && a4 == 432.0)
                std::cout << "A4 at 432 Hz: " << juce::String (measured, 3) << " Hz; at 440 Hz the recording measures "
                          << juce::String (at440, 3) << " Hz; shift " << juce::String (centsBetween (measured, at440), 3)
                          << " cents for " << juce::String (centsBetween (432.0, 440.0), 3) << std::endl;
        }
    }
}

TEST_F (Pitch, SoundingNotesFollowAConcertPitchChange)
{
    const double before = measure (65, 440.0);
    const double moved = measure (65, 432.0, {}, concertPitch (432.0));
    EXPECT_NEAR (centsBetween (moved, before), centsBetween (432.0, 440.0), 0.5) << moved;
}

TEST_F (Pitch, AFieldSoundsItsCentOffset)
{
    // +31 cents on field 5 (A4), -50 on the Ding; field 1 (D4) keeps none.
    const auto offsets = [] (HandpanProcessor& p) {
        p.setFieldCents (5, 31.0);
        p.setFieldCents (0, -50.0);
    };
    const std::tuple<int, double, double> keys[] = { { 65, 440.0, 31.0 }, { 60, 220.0, -50.0 }, { 61, 293.665, 0.0 } };
    for (const auto& [key, hz, cents] : keys)
    {
        const double plain = measure (key, hz), offset = measure (key, hz, offsets);
        EXPECT_NEAR (centsBetween (offset, plain), cents, 1.0) << "key " << key << " measured " << offset << " Hz";
        if (key == 65)
            std::cout << "+31 cents measures " << juce::String (centsBetween (offset, plain), 3) << " cents" << std::endl;
    }

    // With concert pitch the two add up: 432 Hz and +31 cents.
    const double both = measure (65, 432.0, [&] (HandpanProcessor& p) {
        offsets (p);
        concertPitch (432.0) (p);
    });
    EXPECT_NEAR (centsBetween (both, measure (65, 440.0)), 31.0 + centsBetween (432.0, 440.0), 1.0) << both;
}

TEST_F (Pitch, ThePhraseAndChordKeysFollowConcertPitch)
{
    const double shift = centsBetween (432.0, 440.0);
    auto heard = [] (double a4, const std::function<void (HandpanProcessor&)>& setUp,
                     const std::vector<handpan::testing::Cue>& cues, double near) {
        const auto left = playFresh (
            [&] (HandpanProcessor& p) {
                p.setParameterValue ("concertPitch", (float) a4);
                setUp (p);
            },
            cues, 140);
        return measureFrequency (left.data(), (int) left.size(), rate, near * a4 / 440.0);
    };

    // The phrase opens on the Ding (A3).
    const auto phrase = [] (HandpanProcessor& p) { p.postUiEvent ({ UiEventKind::playPhrase }); };
    EXPECT_NEAR (centsBetween (heard (432.0, phrase, {}, 220.0), heard (440.0, phrase, {}, 220.0)), shift, 0.5);

    // Chord key D4: D minor, its root D4 among the chord's notes.
    const auto chords = [] (HandpanProcessor& p) { p.setParameterValue ("midiPlay", 1.0f); };
    const std::vector<handpan::testing::Cue> key { { 2, juce::MidiMessage::noteOn (1, 62, (juce::uint8) 100) } };
    EXPECT_NEAR (centsBetween (heard (432.0, chords, key, 293.66), heard (440.0, chords, key, 293.66)), shift, 0.5);
}
