/*
 * Renders the strike voices sample by sample from sample banks built in memory and checks the
 * sound itself: level, frequency, decay time and equality with a reference. The takes are steady
 * sines in nearly every test, so a change of level comes from the voices and not from the
 * recording. Instrument joins a bank, settings and an output rate; render() plays it and can run a
 * script that sends events at exact samples. Many tests play a second instrument without the event
 * under test and compare the two, which works because quietHands() switches off the random
 * variation between strikes.
 */
#include "AllocationGuard.h"
#include "Signals.h"
#include "TestArchive.h"
#include "IntakeVoices.h"
#include "engine/StrikeVoices.h"
#include "parameters/ParameterSnapshots.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace handpan;
using handpan::testing::IntakeVoices;
using handpan::testing::AllocationGuard;
using handpan::testing::rms;
using handpan::testing::makeFlac;
using handpan::testing::TestArchive;

namespace
{
// Differs from the output rate, so even an untransposed strike has to be resampled. A 441 Hz sine
// has exactly 100 samples per period at this rate.
constexpr double recordingRate = 44100.0;
// Gives 48 samples per millisecond, the factor behind the sample counts in the tests: 4800 samples
// are 100 ms.
constexpr double outputRate = 48000.0;
constexpr double pi2 = juce::MathConstants<double>::twoPi;

/** A steady sine (no decay) at the recording rate: its level shows the voice's envelope alone. */
juce::MemoryBlock steadySine (double frequency, double seconds, float amplitude = 0.5f)
{
    // The first lambda argument is ignored, so the samples depend on the position i alone.
    // Rounding turns 0.05 s into 2205 samples instead of trusting a truncated product.
    return makeFlac (2, (int) std::lround (seconds * recordingRate), recordingRate,
                     [=] (int, int i) { return (float) (amplitude * std::sin (pi2 * frequency * i / recordingRate)); });
}

/** A bank made of (field, recording) pairs, in order. */
std::shared_ptr<const SampleBank> bankOf (const std::vector<std::pair<int, juce::MemoryBlock>>& takes)
{
    TestArchive archive;
    std::vector<std::pair<int, juce::String>> list;
    // The file name comes from the position in the list, so several takes of one field stay
    // separate files.
    for (size_t i = 0; i < takes.size(); ++i)
    {
        const auto file = "samples/take" + juce::String ((int) i) + ".flac";
        archive.add (file, takes[i].second);
        // The manifest names a take by its recorded note, not by its field. The field number must
        // therefore be a valid index into recordedNotes.
        list.emplace_back (recordedNotes[(size_t) takes[i].first], file);
    }
    archive.manifest (list);
    const auto zip = archive.build();
    return std::make_shared<const SampleBank> (zip.getData(), zip.getSize());
}

/** One steady 441 Hz take of two seconds on every field. */
std::shared_ptr<const SampleBank> steadyBank()
{
    // Built on the first call and then shared. The bank is const, so instruments can hold it side
    // by side, and the nine recordings are encoded once for the whole run.
    static const auto bank = [] {
        std::vector<std::pair<int, juce::MemoryBlock>> takes;
        for (int field = 0; field < 9; ++field)
            takes.emplace_back (field, steadySine (441.0, 2.0));
        return bankOf (takes);
    }();
    return bank;
}

// Baseline settings for the tests. A test changes the one or two values it is about, and leaves
// the rest equal to its reference.
PerformanceSnapshot quietHands()
{
    auto s = newPerformanceSnapshot();
    s.human = 0.0f; // every strike of a take alike
    // A note-on is multiplied by this value, so at 1 a note-on of velocity 127 is as strong as
    // strike() with velocity 1.
    s.strike = 1.0f;
    return s;
}

// Channels here are MIDI channels 1 to 16, while strike() and the chord methods take an index from
// 0. A note sent on channel 1 and strike (..., 0) therefore share their controllers.
juce::MidiMessage noteOn (int channel, int key, int velocity = 127)
{
    return juce::MidiMessage::noteOn (channel, key, (juce::uint8) velocity);
}
juce::MidiMessage cc (int channel, int number, int value) { return juce::MidiMessage::controllerEvent (channel, number, value); }

// Both output channels of one render, of equal length. Some tests fill the left one alone, because
// levelRatio() reads nothing else.
struct Render
{
    std::vector<float> left, right;
};

/** Renders n samples; before sample i the script (if any) may send events. */
Render render (StrikeVoices& voices, int n, const std::function<void (int)>& script = {})
{
    // An event sent by the script at i is already in force for output sample i, so tests can use
    // the same number for sending an event and for reading the output.
    Render out;
    out.left.resize ((size_t) n);
    out.right.resize ((size_t) n);
    for (int i = 0; i < n; ++i)
    {
        // An empty std::function must be skipped: calling it would throw.
        if (script)
            script (i);
        voices.renderSample (out.left[(size_t) i], out.right[(size_t) i]);
    }
    return out;
}

// One playable set of voices with its settings. Strikes on the same instance share history, such
// as the last takes played, so tests that need independent strikes build a new one.
struct Instrument
{
    explicit Instrument (std::shared_ptr<const SampleBank> bank = steadyBank(), PerformanceSnapshot s = quietHands(),
                         double rate = outputRate)
        : voices (std::move (bank))
    {
        // Settings given before prepare() hold from the first sample. Settings given afterwards
        // glide in, as the impact test checks, so swapping these two calls would alter the start
        // of a render.
        voices.setSettings (s);
        voices.prepare (rate);
    }
    IntakeVoices voices;
};

// Returns 0 for an empty vector. A NaN is passed over, since std::max keeps p when the comparison
// fails, so finiteness has to be tested separately.
float peak (const std::vector<float>& x)
{
    float p = 0.0f;
    for (auto v : x)
        p = std::max (p, std::abs (v));
    return p;
}

// Index of the last sample that is not exactly zero, or −1 for silence. It measures a take's
// length because an ended voice leaves exact zeros behind.
int lastSounding (const std::vector<float>& x)
{
    for (int i = (int) x.size() - 1; i >= 0; --i)
        if (x[(size_t) i] != 0.0f)
            return i;
    return -1;
}

/** Upward zero crossings, at fractional sample positions, over [from, to). */
std::vector<double> crossings (const std::vector<float>& x, int from, int to)
{
    std::vector<double> result;
    // Starts at 1 at the earliest because sample i − 1 is read. The position is interpolated
    // linearly: −0.1 at sample 9 and 0.3 at sample 10 cross at 9 + 0.1 / 0.4 = 9.25. With < on one
    // side and >= on the other, a sample of exactly zero counts once and silence gives no
    // crossing.
    for (int i = std::max (from, 1); i < to; ++i)
        if (x[(size_t) i - 1] < 0.0f && x[(size_t) i] >= 0.0f)
            result.push_back (i - 1 + x[(size_t) i - 1] / (x[(size_t) i - 1] - x[(size_t) i]));
    return result;
}

// Averages over the whole periods between the first and last crossing, which is far finer than one
// period read in samples. Example: 11 crossings spanning 1088.435 samples at 48 kHz are 10
// periods, so 10 * 48000 / 1088.435 = 441 Hz.
double frequency (const std::vector<float>& x, int from, int to, double rate = outputRate)
{
    const auto c = crossings (x, from, to);
    // One crossing spans no period. Returning 0 makes a silent render miss the expected frequency
    // instead of dividing by zero.
    if (c.size() < 2)
        return 0.0;
    return (double) (c.size() - 1) * rate / (c.back() - c.front());
}

/** Level of a against the reference b in a window, as a ratio. */
double levelRatio (const Render& a, const Render& b, int from, int to) { return rms (a.left, from, to) / rms (b.left, from, to); }
} // namespace

//==============================================================================
TEST (StrikeVoices, NeverPlaysTheSameTakeTwiceInARow)
{
    // Field 0 has three takes told apart by their length, field 1 a single one.
    const std::array<double, 3> seconds { 0.05, 0.08, 0.11 };
    std::vector<std::pair<int, juce::MemoryBlock>> takes;
    for (auto s : seconds)
        takes.emplace_back (0, steadySine (441.0, s));
    takes.emplace_back (1, steadySine (441.0, 0.05));
    // One instrument serves all strikes of the test, since the choice of a take depends on the
    // strikes before it.
    Instrument pan (bankOf (takes));

    // Strikes once and measures how long it sounds. The 6000 samples are 125 ms, longer than the
    // longest take of 110 ms, so the voice has ended and the next strike starts from silence.
    auto playedLength = [&] (int field) {
        pan.voices.strike (field, 1.0f, 0);
        const auto out = render (pan.voices, 6000);
        EXPECT_EQ (pan.voices.sounding(), 0);
        return lastSounding (out.left) / outputRate;
    };

    std::vector<int> order;
    for (int i = 0; i < 30; ++i)
    {
        const double length = playedLength (0);
        int take = 0;
        // Picks the take whose length is nearest. The lengths lie 30 ms apart, so a reading that
        // is off by a few samples cannot be mistaken for another take.
        for (int t = 1; t < 3; ++t)
            if (std::abs (length - seconds[(size_t) t]) < std::abs (length - seconds[(size_t) take]))
                take = t;
        EXPECT_NEAR (length, seconds[(size_t) take], 0.001);
        order.push_back (take);
    }
    // Also covers the second strike, which the next loop leaves out because it has no strike two
    // places back.
    for (size_t i = 1; i < order.size(); ++i)
        EXPECT_NE (order[i], order[i - 1]) << "strike " << i;
    // With three takes this fixes the order once two have played: after takes 0 and 2 comes 1,
    // then 0 again, and so on.
    for (size_t i = 2; i < order.size(); ++i)
        EXPECT_NE (order[i], order[i - 2]) << "three takes: never one of the last two, strike " << i;
    for (int t = 0; t < 3; ++t)
        EXPECT_NE (std::find (order.begin(), order.end(), t), order.end()) << "take " << t << " never played";

    // A field with a single take has to repeat it; the rule against repetition must not leave the
    // strike silent.
    for (int i = 0; i < 5; ++i)
        EXPECT_NEAR (playedLength (1), 0.05, 0.001);
}

//==============================================================================
struct RetuneCase
{
    // Distance of the field's tuned note from the note it was recorded at.
    int semitones;
    double rate;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// struct. Without it a failure would print the raw bytes of the case.
void PrintTo (const RetuneCase& c, std::ostream* os) { *os << c.semitones << " semitones at " << c.rate << " Hz"; }

class Retuning : public ::testing::TestWithParam<RetuneCase>
{};

TEST_P (Retuning, ResamplesToTheNoteAtAnyOutputRate)
{
    const auto [semitones, rate] = GetParam();
    const double takeSeconds = 0.5;
    auto settings = quietHands();
    // Moves the note the field should sound while its take stays recorded at the old one, which
    // forces the voice to change its reading speed.
    settings.notes[4] += semitones;
    Instrument pan (bankOf ({ { 4, steadySine (441.0, takeSeconds) } }), settings, rate);

    pan.voices.strike (4, 1.0f, 0);
    // Room for the slowest case: an octave down stretches the half-second take to one second.
    const auto out = render (pan.voices, (int) (rate * 2.5));

    // Speed against the recording, which raises the pitch and shortens the take together. At −12
    // it is 0.5, giving 220.5 Hz for 1 s; at +12 it is 2, giving 882 Hz for 0.25 s.
    const double ratio = std::pow (2.0, semitones / 12.0);
    const double lasts = lastSounding (out.left) / rate;
    // Measures from sample 100 to 90 % of the length, away from both ends of the take. The
    // tolerance of 0.05 % is just under one cent.
    EXPECT_NEAR (frequency (out.left, 100, (int) (lasts * rate * 0.9), rate), 441.0 * ratio, 441.0 * ratio * 0.0005);
    EXPECT_NEAR (lasts, takeSeconds / ratio, 10.0 / rate);
    EXPECT_EQ (pan.voices.fieldActivity (4).note, recordedNotes[4] + semitones);
}

// The cases cover reading slower and faster than recorded. At +12 and 48 kHz the voice advances 2
// * 44100 / 48000 = 1.8375 recorded samples per output sample; at −12 and 44.1 kHz it advances
// 0.5.
INSTANTIATE_TEST_SUITE_P (StrikeVoices, Retuning,
                          ::testing::Values (RetuneCase { -12, 48000.0 }, RetuneCase { 0, 48000.0 }, RetuneCase { 7, 48000.0 },
                                             RetuneCase { 12, 48000.0 }, RetuneCase { -12, 44100.0 }, RetuneCase { 5, 96000.0 }));

//==============================================================================
TEST (StrikeVoices, VelocityCurvesSetTheLevelOfAStrike)
{
    for (const float exponent : { 0.65f, 1.0f, 1.65f })
    {
        auto settings = quietHands();
        settings.curveExponent = exponent;
        // Builds a new instrument for each velocity, so no earlier strike is still sounding in the
        // peak. The 100 ms rendered hold about 44 periods, enough to meet the crest of the sine
        // closely.
        auto peakAt = [&] (float velocity) {
            Instrument pan (steadyBank(), settings);
            pan.voices.strike (0, velocity, 0);
            return peak (render (pan.voices, 4800).left);
        };
        // An earlier archive's take, recorded at medium strength (0.55) and levelled by its peak,
        // sounds 1 / 0.55 times louder at full velocity, less the instrument's 1 dB trim.
        const float full = peakAt (1.0f);
        // 0.5 / 0.55 * 0.891 = 0.81.
        EXPECT_NEAR (full, 0.5f / 0.55f * 0.891f, 0.01f);
        // Dividing by the full level cancels the take's level and the trim, leaving the curve
        // alone. Velocity 0.5 gives about 0.637 with exponent 0.65 and about 0.319 with exponent
        // 1.65.
        for (const float velocity : { 0.25f, 0.5f, 0.8f })
            EXPECT_NEAR (peakAt (velocity) / full, std::pow (velocity, exponent), 1.0e-4) << exponent << " " << velocity;
    }

    // A MIDI note-on scales its velocity by the strike strength.
    auto settings = quietHands();
    // Full MIDI velocity times 0.5 must equal a direct strike at 0.5, because strike() itself is
    // not scaled by this setting.
    settings.strike = 0.5f;
    Instrument midi (steadyBank(), settings), direct (steadyBank(), settings);
    midi.voices.handleMidi (noteOn (1, 60, 127));
    direct.voices.strike (0, 0.5f, 0);
    // Exact equality, not a tolerance: key 60 has to reach field 0 with the same velocity and then
    // sound through the same steps.
    EXPECT_EQ (render (midi.voices, 2000).left, render (direct.voices, 2000).left);
}

TEST (StrikeVoices, LevelsTakesAndSpreadsHumanVariation)
{
    // A take sounds at the level it was recorded at (an earlier archive's, which tells no
    // loudness, by its peak): a layer is levelled as a whole, not to a common peak.
    std::vector<float> levels;
    // The first take is the reference for the other two: the expected ratios are 0.9 / 0.25 = 3.6
    // and 0.05 / 0.25 = 0.2. Levelling to a common peak would make both 1.
    for (const float takePeak : { 0.25f, 0.9f, 0.05f })
    {
        Instrument pan (bankOf ({ { 0, steadySine (441.0, 0.3, takePeak) } }));
        pan.voices.strike (0, 1.0f, 0);
        levels.push_back (peak (render (pan.voices, 4800).left));
    }
    EXPECT_NEAR (levels[1] / levels[0], 0.9f / 0.25f, 0.02f);
    EXPECT_NEAR (levels[2] / levels[0], 0.05f / 0.25f, 0.01f);

    // The gain is read after the onset's first 90 ms, where human brightness no longer acts.
    auto settings = quietHands();
    settings.human = 1.0f;
    // The 0.15 s take lasts 7200 output samples and 7500 are rendered, so no strike overlaps the
    // next. With a single take, the spread cannot come from switching recordings.
    Instrument pan (bankOf ({ { 0, steadySine (441.0, 0.15) } }), settings);
    float lowest = 10.0f, highest = 0.0f;
    Instrument plain (bankOf ({ { 0, steadySine (441.0, 0.15) } }), quietHands());
    plain.voices.strike (0, 1.0f, 0);
    auto steady = render (plain.voices, 7500).left;
    // Drops the first 100 ms. What remains is about 50 ms of steady sine, where the peak stands
    // for the gain.
    steady.erase (steady.begin(), steady.begin() + 4800);
    const float level = peak (steady);
    // Strikes the same instrument again and again, because the variation is drawn anew from strike
    // to strike.
    for (int i = 0; i < 60; ++i)
    {
        pan.voices.strike (0, 1.0f, 0);
        auto out = render (pan.voices, 7500).left;
        out.erase (out.begin(), out.begin() + 4800);
        // Divides by the level without variation, so 1 means an unchanged gain.
        const float p = peak (out) / level;
        lowest = std::min (lowest, p);
        highest = std::max (highest, p);
    }
    // At full human variation the gain stays within 15 % of its nominal value; the extra 0.01
    // allows for reading a peak from samples.
    EXPECT_GE (lowest, 0.85f - 0.01f);
    EXPECT_LE (highest, 1.15f + 0.01f);
    // Without a lower bound on the spread, a gain that did not vary at all would pass the two
    // limits above.
    EXPECT_GT (highest - lowest, 0.15f) << "human variation spreads the gain";
}

//==============================================================================
struct SettingsChange
{
    // Becomes part of the test's name, so it may hold letters, digits and underscores only.
    const char* name;
    std::function<void (PerformanceSnapshot&)> change;
    // True where the change alters which note a field sounds or which key strikes it, so the
    // voices that sound no longer fit and must be damped. False where they have to play on exactly
    // as before.
    bool damps;
};

void PrintTo (const SettingsChange& c, std::ostream* os) { *os << c.name; }

class MappingChange : public ::testing::TestWithParam<SettingsChange>
{};

TEST_P (MappingChange, DampsEverySoundingVoiceWithin25Ms)
{
    const auto& param = GetParam();
    // Both get the same two strikes, on different fields and channels, so that the damping is seen
    // to reach beyond one of either.
    Instrument changed, reference;
    for (auto* pan : { &changed, &reference })
    {
        pan->voices.strike (2, 1.0f, 0);
        pan->voices.strike (5, 1.0f, 2);
    }
    const int at = 4800, ms = 48;
    // Starts from the settings the instrument was built with. The case's change is then the sole
    // difference that setSettings() sees.
    auto settings = quietHands();
    param.change (settings);
    const auto out = render (changed.voices, at + 60 * ms, [&] (int i) {
        if (i == at)
            changed.voices.setSettings (settings);
    });
    const auto ref = render (reference.voices, at + 60 * ms);

    // The other changes must leave the sound identical to the last bit, not merely at a similar
    // level.
    if (! param.damps)
    {
        EXPECT_EQ (out.left, ref.left);
        return;
    }
    // Damping falls by 60 dB in 25 ms along an exponential. In the window from 12 to 13 ms,
    // centred on 12.5 ms, the level is 10 to the power −1.5, about 0.032 of the reference.
    EXPECT_NEAR (levelRatio ({ out.left, {} }, { ref.left, {} }, at + 12 * ms, at + 13 * ms), std::pow (10.0, -3.0 * 12.5 / 25.0),
                 0.01);
    // The window of 1 ms is centred on the end of the damping, where the level is 0.001; the bound
    // leaves a little room for its louder first half.
    EXPECT_LT (levelRatio ({ out.left, {} }, { ref.left, {} }, at + 25 * ms - 24, at + 25 * ms + 24), 0.0011);
    // 60 ms after the change the damped voices must have been given back, not just have become
    // inaudible.
    EXPECT_EQ (changed.voices.sounding(), 0);
}

// The tuning case changes field 3 while fields 2 and 5 sound: a new note on one field damps the
// voices of the others too.
INSTANTIATE_TEST_SUITE_P (
    StrikeVoices, MappingChange,
    ::testing::Values (SettingsChange { "tuning", [] (PerformanceSnapshot& s) { s.notes[3] = 66; }, true },
                       SettingsChange { "transpose", [] (PerformanceSnapshot& s) { s.transpose = -2; }, true },
                       SettingsChange { "mapping", [] (PerformanceSnapshot& s) { s.mapping = NoteMapping::instrumentNotes; },
                                        true },
                       SettingsChange { "base", [] (PerformanceSnapshot& s) { s.base = 48; }, true },
                       SettingsChange { "release", [] (PerformanceSnapshot& s) { s.releaseMs = 40.0f; }, false },
                       SettingsChange { "strength", [] (PerformanceSnapshot& s) { s.strike = 0.2f; }, false }),
    [] (const auto& testCase) { return std::string (testCase.param.name); });

TEST (StrikeVoices, AKeyReleasedAfterATuningChangeStaysDamped)
{
    auto settings = quietHands();
    settings.ring = false;
    // Far longer than the damping, so that a key-up which replaced the damping by the normal
    // release would leave the voice sounding at the end.
    settings.releaseMs = 2000.0f;
    Instrument pan (steadyBank(), settings);
    pan.voices.handleMidi (noteOn (1, 60));
    auto retuned = settings;
    retuned.notes[0] = 50;
    // The damping starts at sample 100 and takes 1200 samples, so the key-up at 200 falls in the
    // middle of it. The 3000 samples rendered, 62.5 ms, are enough for the damping but not for a
    // release of 2 s.
    render (pan.voices, 3000, [&] (int i) {
        if (i == 100)
            pan.voices.setSettings (retuned);
        if (i == 200)
            pan.voices.handleMidi (juce::MidiMessage::noteOff (1, 60));
    });
    EXPECT_EQ (pan.voices.sounding(), 0) << "the key-up must not stretch the damping to the release time";
}

//==============================================================================
struct ReleaseCase
{
    // Becomes part of the test's name, with the same limits on its characters as in
    // SettingsChange.
    const char* name;
    bool ring;
    float releaseMs;
    /** Events after the strike; returns the sample at which the release is expected to start
        (−1 = the voice keeps sounding). */
    std::function<int (IntakeVoices&, int sample, PerformanceSnapshot&)> events;
    // Time from the start of the release until the level has fallen to 0.001, that is by 60 dB.
    // Negative means that the voice must not decay at all.
    double expectedMs;
};

void PrintTo (const ReleaseCase& c, std::ostream* os) { *os << c.name; }

class ReleaseModes : public ::testing::TestWithParam<ReleaseCase>
{};

TEST_P (ReleaseModes, KeyUpRingAndPedalDecideWhenTheVoiceDecays)
{
    const auto& param = GetParam();
    auto settings = quietHands();
    settings.ring = param.ring;
    settings.releaseMs = param.releaseMs;
    // The reference gets the note-on and nothing else, so the ratio of the two shows the release
    // alone.
    Instrument pan (steadyBank(), settings), reference (steadyBank(), settings);
    pan.voices.handleMidi (noteOn (1, 61));
    reference.voices.handleMidi (noteOn (1, 61));

    int releaseAt = -1;
    const int n = 48000;
    // The case is asked before each sample and answers with a position once, when it sends the
    // event that starts the release. It gets the settings by reference, so it can change them and
    // pass them on.
    const auto out = render (pan.voices, n, [&] (int i) {
        const int r = param.events (pan.voices, i, settings);
        if (r >= 0)
            releaseAt = r;
    });
    const auto ref = render (reference.voices, n);

    if (param.expectedMs < 0.0)
    {
        EXPECT_EQ (out.left, ref.left);
        return;
    }
    // Stops here if no release was reported: −1 would put the windows below before the start of
    // the render.
    ASSERT_GE (releaseAt, 0);
    // The voice must be at full level right up to the event, so a release that began too early,
    // say at the key-up under a held pedal, fails here.
    EXPECT_NEAR (levelRatio ({ out.left, {} }, { ref.left, {} }, releaseAt - 200, releaseAt - 1), 1.0, 1.0e-6);
    // 48 samples per millisecond: a release of 100 ms starting at sample 4800 is read around
    // sample 9600.
    const int decayed = releaseAt + (int) std::lround (param.expectedMs * 48.0);
    EXPECT_NEAR (levelRatio ({ out.left, {} }, { ref.left, {} }, decayed - 24, decayed + 24), 0.001, 0.0002);
}

namespace
{
// Lifts key 61 at the given sample and returns that sample, otherwise −1. A case where the key-up
// should not start the release drops the result.
int noteOffAt (IntakeVoices& v, int i, int at)
{
    if (i != at)
        return -1;
    v.handleMidi (juce::MidiMessage::noteOff (1, 61));
    return at;
}
} // namespace

INSTANTIATE_TEST_SUITE_P (
    StrikeVoices, ReleaseModes,
    ::testing::Values (ReleaseCase { "KeyUpReleases", false, 100.0f,
                                     [] (IntakeVoices& v, int i, PerformanceSnapshot&) { return noteOffAt (v, i, 4800); },
                                     100.0 },
                       ReleaseCase { "LetRingKeepsSounding", true, 100.0f,
                                     [] (IntakeVoices& v, int i, PerformanceSnapshot&) {
                                         // The result is dropped on purpose: with ring on, the
                                         // key-up must change nothing.
                                         noteOffAt (v, i, 4800);
                                         return -1;
                                     },
                                     -1.0 },
                       ReleaseCase { "ReleaseNeverShorterThan10Ms", false, 1.0f,
                                     [] (IntakeVoices& v, int i, PerformanceSnapshot&) { return noteOffAt (v, i, 4800); }, 10.0 },
                       ReleaseCase { "PedalHoldsUntilLifted", false, 100.0f,
                                     [] (IntakeVoices& v, int i, PerformanceSnapshot&) {
                                         // The pedal goes down before the key-up, so the voice is
                                         // held by the pedal alone from sample 4800 on.
                                         if (i == 100)
                                             v.handleMidi (cc (1, 64, 127));
                                         noteOffAt (v, i, 4800);
                                         if (i != 9600)
                                             return -1;
                                         // Lifting the pedal starts the release of a key that went
                                         // up 100 ms earlier.
                                         v.handleMidi (cc (1, 64, 0));
                                         return 9600;
                                     },
                                     100.0 },
                       ReleaseCase { "PedalAloneKeepsSounding", false, 100.0f,
                                     [] (IntakeVoices& v, int i, PerformanceSnapshot&) {
                                         if (i == 100)
                                             v.handleMidi (cc (1, 64, 127));
                                         // The pedal is not lifted again, so the key-up leaves the
                                         // voice at full level to the end.
                                         noteOffAt (v, i, 4800);
                                         return -1;
                                     },
                                     -1.0 },
                       ReleaseCase { "RingOffReleasesWithThePreviousTime", true, 100.0f,
                                     [] (IntakeVoices& v, int i, PerformanceSnapshot& s) {
                                         // Ring keeps the voice sounding after this key-up, until
                                         // ring itself is switched off at sample 9600.
                                         noteOffAt (v, i, 4800);
                                         if (i != 9600)
                                             return -1;
                                         // Ring goes off and the release time changes in one call.
                                         // The voices let go by it must still use the earlier 100
                                         // ms, not the new 1000 ms.
                                         s.ring = false;
                                         s.releaseMs = 1000.0f;
                                         v.setSettings (s);
                                         return 9600;
                                     },
                                     100.0 },
                       ReleaseCase { "RingOffSparesAHeldKey", true, 100.0f,
                                     [] (IntakeVoices& v, int i, PerformanceSnapshot& s) {
                                         // Key 61 was not lifted here, so switching ring off finds
                                         // a held key and must leave its voice alone.
                                         if (i == 9600)
                                         {
                                             s.ring = false;
                                             v.setSettings (s);
                                         }
                                         return -1;
                                     },
                                     -1.0 },
                       ReleaseCase { "AllNotesOffReleasesEvenWithRingOn", true, 100.0f,
                                     [] (IntakeVoices& v, int i, PerformanceSnapshot&) {
                                         // The pedal is down and ring is on, so two reasons to
                                         // keep sounding are present when controller 123 arrives,
                                         // and it has to override both.
                                         if (i == 100)
                                             v.handleMidi (cc (1, 64, 127));
                                         if (i != 4800)
                                             return -1;
                                         v.handleMidi (cc (1, 123, 0));
                                         return 4800;
                                     },
                                     100.0 },
                       ReleaseCase { "ResetControllersLiftsThePedal", false, 100.0f,
                                     [] (IntakeVoices& v, int i, PerformanceSnapshot&) {
                                         if (i == 100)
                                             v.handleMidi (cc (1, 64, 127));
                                         noteOffAt (v, i, 4800);
                                         if (i != 9600)
                                             return -1;
                                         // Controller 121 has to act like a pedal lift, including
                                         // the release of keys that went up while the pedal was
                                         // down.
                                         v.handleMidi (cc (1, 121, 0));
                                         return 9600;
                                     },
                                     100.0 }),
    [] (const auto& testCase) { return std::string (testCase.param.name); });

TEST (StrikeVoices, AllSoundOffFadesOutWithin5Ms)
{
    Instrument pan;
    // Fields 0 and 3 sound on MIDI channel 1 and field 4 on MIDI channel 2, so silencing the first
    // channel must leave one voice.
    pan.voices.strike (0, 1.0f, 0);
    pan.voices.strike (3, 1.0f, 0);
    pan.voices.strike (4, 1.0f, 1);
    const auto out = render (pan.voices, 6400, [&] (int i) {
        if (i == 4800)
            pan.voices.handleMidi (cc (1, 120, 0));
        if (i == 5900)
            pan.voices.handleMidi (cc (2, 120, 0));
    });
    EXPECT_GT (std::abs (out.left[4800 + 10]), 0.0f);
    // Holds just the voice of the second channel. Once the first channel has faded, the mix must
    // equal it.
    Instrument channelTwo;
    channelTwo.voices.strike (4, 1.0f, 1);
    const auto alone = render (channelTwo.voices, 5900);
    const int fade = pan.voices.fadeLength();
    EXPECT_EQ (fade, 240) << "5 ms at 48 kHz";
    for (int i = 4800 + fade; i < 5900; ++i)
        ASSERT_FLOAT_EQ (out.left[(size_t) i], alone.left[(size_t) i]) << "only channel 1 is silenced, at " << i;
    // Exact zeros show that the voices have stopped, rather than being very quiet.
    for (int i = 5900 + fade; i < 6400; ++i)
        ASSERT_EQ (out.left[(size_t) i], 0.0f);
    EXPECT_EQ (pan.voices.sounding(), 0);
}

//==============================================================================
TEST (StrikeVoices, TheSixtyFifthStrikeStealsTheQuietestVoiceWithoutATick)
{
    // The oldest voice is the loudest; 63 quiet ones follow. The 65th strike comes on a muted
    // channel, so what changes in the mix is only the voice that gave way.
    Instrument pan;
    pan.voices.strike (0, 1.0f, 0);
    // Velocities rise from 0.004 to 0.00462, so these voices are ordered by level and far below
    // the first. Stealing the oldest voice instead would take away nearly the whole sound.
    for (int i = 0; i < 63; ++i)
        pan.voices.strike (1 + i % 8, 0.004f + 0.00001f * (float) i, 1);
    pan.voices.handleMidi (cc (3, 7, 0));
    // The voices are full from here on. With fewer sounding, the next strike would find a free one
    // and nothing would be stolen.
    ASSERT_EQ (pan.voices.sounding(), 64);

    const int at = 4800, fade = pan.voices.fadeLength();
    const auto out = render (pan.voices, at + 2400, [&] (int i) {
        if (i == at)
            pan.voices.strike (4, 1.0f, 2);
    });
    // The stolen voice is not counted beside its successor once it has faded, so the count stays
    // at the limit.
    EXPECT_EQ (pan.voices.sounding(), 64);

    // Compares 10 ms before the steal with 10 ms after the fade. Losing the loud voice would cost
    // far more than 3 dB.
    const double before = rms (out.left, at - 480, at), after = rms (out.left, at + fade, at + fade + 480);
    EXPECT_LT (std::abs (20.0 * std::log10 (after / before)), 3.0) << "the mix level at the steal";

    // Largest jump between neighbouring samples on either side of the stereo output; from must be
    // at least 1. A hard cut of a voice would show as one large jump.
    auto largestStep = [&] (int from, int to) {
        float step = 0.0f;
        for (int i = from; i < to; ++i)
            step = std::max ({ step, std::abs (out.left[(size_t) i] - out.left[(size_t) i - 1]),
                               std::abs (out.right[(size_t) i] - out.right[(size_t) i - 1]) });
        return step;
    };
    // The sine has steps of its own, so the limit is relative: twice the largest step found in the
    // 50 ms before the steal.
    EXPECT_LE (largestStep (at, at + 2 * fade), 2.0f * largestStep (at - 2400, at)) << "a click at the steal";
}

TEST (StrikeVoices, AStolenVoiceFadesOverFiveMillisecondsAReleasedOneFirst)
{
    // The voice that sounds is released; the 63 others are held but muted by volume, so they are
    // quieter, and still the released one gives way.
    auto settings = quietHands();
    settings.ring = false;
    // At 60 dB over 5 s the released voice loses about 0.5 dB in the first 2000 samples, so it is
    // still by far the loudest when a voice must give way.
    settings.releaseMs = 5000.0f;
    Instrument pan (steadyBank(), settings), alone (steadyBank(), settings);
    for (auto* p : { &pan, &alone })
    {
        p->voices.handleMidi (noteOn (1, 60));
        p->voices.handleMidi (juce::MidiMessage::noteOff (1, 60));
    }
    pan.voices.handleMidi (cc (2, 7, 0));
    for (int i = 0; i < 63; ++i)
        pan.voices.strike (1 + i % 8, 1.0f, 1);
    // Both instruments advance by the same number of samples, which keeps the released voice in
    // the same phase and at the same point of its release in both.
    render (pan.voices, 2000);
    render (alone.voices, 2000);

    // The new strike will be silent as well, so the output holds nothing but the voice that is
    // fading away.
    pan.voices.handleMidi (cc (3, 7, 0));
    pan.voices.strike (5, 1.0f, 2);
    const int fade = pan.voices.fadeLength();
    const auto out = render (pan.voices, fade + 100);
    const auto reference = render (alone.voices, fade + 100);
    for (int j = 0; j < fade + 100; ++j)
    {
        // Half a cosine period, from 1 at j = 0 to 0 at the end of the fade. With 240 samples, j =
        // 60 gives about 0.854 and j = 120 gives 0.5. The reference still carries the slow
        // release, so the product combines both decays.
        const float curve = j < fade ? 0.5f * (1.0f + std::cos (juce::MathConstants<float>::pi * (float) j / (float) fade))
                                     : 0.0f;
        ASSERT_NEAR (out.left[(size_t) j], reference.left[(size_t) j] * curve, 1.0e-5f) << j;
    }
}

//==============================================================================
struct WheelCase
{
    // A 14-bit wheel position, from 0 to 16383, with its centre at 8192.
    int value;
    double semitones;
};

void PrintTo (const WheelCase& c, std::ostream* os) { *os << "wheel " << c.value; }

class PitchWheel : public ::testing::TestWithParam<WheelCase>
{};

TEST_P (PitchWheel, BendsUpToTwoSemitones)
{
    Instrument pan;
    // Sent before the strike: a voice must start with the bend its channel already has. MIDI
    // channel 4 is index 3 in the strike below.
    pan.voices.handleMidi (juce::MidiMessage::pitchWheel (4, GetParam().value));
    pan.voices.strike (0, 1.0f, 3);
    const auto out = render (pan.voices, 24000);
    const double expected = 441.0 * std::pow (2.0, GetParam().semitones / 12.0);
    EXPECT_NEAR (frequency (out.left, 100, 24000), expected, expected * 0.0002);
}

// The bend is linear around the centre: (12288 − 8192) / 8192 * 2 = 1 semitone. The highest
// position is one step short of a full 2 semitones, since the centre leaves 8192 steps below it
// and 8191 above.
INSTANTIATE_TEST_SUITE_P (StrikeVoices, PitchWheel,
                          ::testing::Values (WheelCase { 0, -2.0 }, WheelCase { 8192, 0.0 },
                                             WheelCase { 16383, 2.0 * 8191.0 / 8192.0 }, WheelCase { 12288, 1.0 }));

TEST (StrikeVoices, PressureModWheelAndAftertouchAddVibrato)
{
    // Largest and smallest frequency over single periods of a 441 Hz take, in cents.
    auto swingCents = [] (const std::function<void (IntakeVoices&)>& controls) {
        Instrument pan;
        // The controls arrive before the note-on. Aftertouch of key 60 must therefore be
        // remembered and applied when that key strikes.
        controls (pan.voices);
        pan.voices.handleMidi (noteOn (1, 60));
        const auto out = render (pan.voices, 96000);
        // Leaves out the first 200 ms and the end of the take, and keeps about 1.7 s of it for
        // finding both extremes of the vibrato.
        const auto c = crossings (out.left, 9600, 90000);
        double lowest = 1.0e9, highest = 0.0;
        for (size_t i = 1; i < c.size(); ++i)
        {
            // Takes the frequency of one period at a time, since an average over many periods
            // would hide the swing.
            const double f = outputRate / (c[i] - c[i - 1]);
            lowest = std::min (lowest, f);
            highest = std::max (highest, f);
        }
        return 1200.0 * std::log2 (highest / lowest);
    };
    // Distance in cents between the fastest and slowest speed at a given depth: about 70 cents at
    // full depth and about 52.5 at depth 0.75.
    auto swingOf = [] (double depth) { return 1200.0 * std::log2 ((1.0 + 0.0202 * depth) / (1.0 - 0.0202 * depth)); };
    const double full = swingOf (1.0); // ±0.0202 of speed

    // Without a control the pitch must be steady; the 0.5 cent allows for the error of reading
    // single periods.
    EXPECT_LT (swingCents ([] (StrikeVoices&) {}), 0.5);
    EXPECT_NEAR (swingCents ([] (IntakeVoices& v) { v.handleMidi (juce::MidiMessage::channelPressureChange (1, 127)); }), full,
                 1.0);
    // The modulation wheel alone reaches three quarters of the full depth.
    EXPECT_NEAR (swingCents ([] (IntakeVoices& v) { v.handleMidi (cc (1, 1, 127)); }), swingOf (0.75), 1.0);
    EXPECT_NEAR (swingCents ([] (IntakeVoices& v) { v.handleMidi (juce::MidiMessage::aftertouchChange (1, 60, 127)); }), full,
                 1.0);
    EXPECT_LT (swingCents ([] (IntakeVoices& v) { v.handleMidi (juce::MidiMessage::aftertouchChange (1, 61, 127)); }), 0.5)
        << "aftertouch of another key";
    // 0.75 from the wheel plus 64 / 127 from the pressure is about 1.25, which has to end up as 1.
    EXPECT_NEAR (swingCents ([] (IntakeVoices& v) {
                     v.handleMidi (cc (1, 1, 127));
                     v.handleMidi (juce::MidiMessage::channelPressureChange (1, 64));
                 }),
                 full, 1.0)
        << "the sources add up and are clamped to full depth";
}

//==============================================================================
TEST (StrikeVoices, ChannelsKeepTheirOwnControllers)
{
    // Everything sent on channel 2 leaves a note on channel 1 untouched.
    const std::vector<juce::MidiMessage> elsewhere {
        juce::MidiMessage::noteOff (2, 60),
        juce::MidiMessage::pitchWheel (2, 0),
        cc (2, 7, 0),
        cc (2, 11, 0),
        cc (2, 1, 127),
        cc (2, 64, 127),
        juce::MidiMessage::channelPressureChange (2, 127),
        juce::MidiMessage::aftertouchChange (2, 60, 127),
        cc (2, 123, 0),
        cc (2, 120, 0),
        cc (2, 121, 0),
        cc (2, 64, 0),
    };
    auto settings = quietHands();
    // With ring off, a note-off taken for the wrong channel would release the note and show in the
    // comparison. Ring would hide it.
    settings.ring = false;
    Instrument pan (steadyBank(), settings), reference (steadyBank(), settings);
    pan.voices.handleMidi (noteOn (1, 60));
    reference.voices.handleMidi (noteOn (1, 60));
    const auto out = render (pan.voices, 24000, [&] (int i) {
        // Sends one message every 1000 samples, from sample 500 to 11500, so each has time to show
        // an effect before the next arrives.
        if (i % 1000 == 500 && (size_t) (i / 1000) < elsewhere.size())
            pan.voices.handleMidi (elsewhere[(size_t) (i / 1000)]);
    });
    // Any leak of a controller from channel 2 would change some sample, so the outputs are
    // compared exactly.
    EXPECT_EQ (out.left, render (reference.voices, 24000).left);

    // Volume and expression multiply on their own channel.
    Instrument scaled;
    // Both controllers scale the level linearly: 64 / 127 * 32 / 127 is about 0.127. Channel 16
    // also checks the upper end of the channel range.
    scaled.voices.handleMidi (cc (16, 7, 64));
    scaled.voices.handleMidi (cc (16, 11, 32));
    scaled.voices.handleMidi (noteOn (16, 60));
    Instrument plain;
    plain.voices.handleMidi (noteOn (16, 60));
    EXPECT_NEAR (peak (render (scaled.voices, 4800).left) / peak (render (plain.voices, 4800).left),
                 (64.0 / 127.0) * (32.0 / 127.0), 1.0e-4);
}

//==============================================================================
TEST (StrikeVoices, BadInputNeverSoundsAndNeverCrashes)
{
    // Field 1 has no takes.
    Instrument pan (bankOf ({ { 0, steadySine (441.0, 0.2) }, { 2, steadySine (441.0, 0.2) } }));
    // Raw bytes that are not well-formed three-byte messages: too long, cut short or without a
    // status byte. Others are messages that play nothing, and one has the bytes of a note-on
    // inside a system-exclusive message. Key 60 is used because field 0 has a take and would sound
    // if one were accepted.
    const juce::uint8 longNote[] { 0x90, 60, 100, 0 };
    const juce::uint8 truncated[] { 0x90, 60 };
    const juce::uint8 dataOnly[] { 0x40, 0x40, 0x40 };
    const juce::uint8 clock[] { 0xf8 };
    const juce::uint8 sysex[] { 0xf0, 0x7e, 0x7f, 0x09, 0x01, 0xf7 };
    const juce::uint8 bigSysexNote[] { 0xf0, 0x90, 0x3c, 0x7f, 0xf7 };
    const std::vector<juce::MidiMessage> messages {
        noteOn (1, 59),
        noteOn (1, 69),
        noteOn (1, 0),
        noteOn (1, 127), // outside the pads
        noteOn (1, 60, 0),
        juce::MidiMessage (0x90, 60, 0), // velocity 0 is a note-off
        cc (1, 2, 127),
        cc (1, 74, 127),
        cc (1, 127, 127),
        cc (1, 122, 0),
        juce::MidiMessage::programChange (1, 5),
        juce::MidiMessage (longNote, 4),
        juce::MidiMessage (truncated, 2),
        juce::MidiMessage (dataOnly, 3),
        juce::MidiMessage (clock, 1),
        juce::MidiMessage (sysex, 6),
        juce::MidiMessage (bigSysexNote, 5),
        juce::MidiMessage::createSysExMessage (longNote, 4),
    };
    for (const auto& m : messages)
        pan.voices.handleMidi (m);
    // Fields outside 0 to 8 and velocities that are zero, negative or NaN must be refused before
    // they occupy a voice.
    pan.voices.strike (-1, 1.0f, 0);
    pan.voices.strike (9, 1.0f, 0);
    pan.voices.strike (0, 0.0f, 0);
    pan.voices.strike (0, -0.5f, 0);
    pan.voices.strike (0, std::numeric_limits<float>::quiet_NaN(), 0);
    EXPECT_EQ (pan.voices.sounding(), 0);
    EXPECT_EQ (peak (render (pan.voices, 4800).left), 0.0f);

    // A field without recordings of its own plays the nearest recording of a tone field, retuned
    // (field 2's E4 for field 1's D4).
    pan.voices.strike (1, 1.0f, 0);
    EXPECT_EQ (pan.voices.sounding(), 1);
    // Two semitones below the take's 441 Hz is about 392.9 Hz.
    EXPECT_NEAR (frequency (render (pan.voices, 4800).left, 100, 4800), 441.0 * std::pow (2.0, -2.0 / 12.0), 0.5);
    // Clears the voices, since the counts that follow start from zero.
    pan.voices.stopAll();

    // Instrument notes: only the tuned notes (with transpose) strike.
    auto settings = quietHands();
    settings.mapping = NoteMapping::instrumentNotes;
    settings.transpose = 2;
    pan.voices.setSettings (settings);
    // 57 is field 0's note before the transpose of 2, so it must no longer strike; 57 + 2 = 59
    // does. Key 127 lies outside the tuned notes.
    for (int key : { 57, 62, 58, 127 })
        pan.voices.handleMidi (noteOn (1, key));
    EXPECT_EQ (pan.voices.sounding(), 0);
    pan.voices.handleMidi (noteOn (1, 59));
    EXPECT_EQ (pan.voices.sounding(), 1);
    EXPECT_EQ (pan.voices.fieldActivity (0).note, 59);
    pan.voices.stopAll();

    // Out-of-range channels are clamped to 0 and 15 (MIDI channels 1 and 16); odd notes still end.
    pan.voices.handleMidi (cc (1, 7, 0));
    // Both end channels are muted, so a strike that is clamped to one of them is silent, while one
    // that landed on another channel would be heard.
    pan.voices.handleMidi (cc (16, 7, 0));
    pan.voices.strike (0, 1.0f, -1);
    pan.voices.strike (2, 5.0f, 16);
    // The fifth argument sets the note to sound in place of the field's own. These two strikes use
    // the extremes 127 and 0, which retune the takes very far up and down.
    pan.voices.strike (0, 1.0f, 0, -1, 127);
    pan.voices.strike (2, 1.0f, 15, 300, 0);
    const auto out = render (pan.voices, 4800);
    EXPECT_EQ (peak (out.left), 0.0f);
    // Needed besides the peak, because peak() passes over a NaN.
    for (auto v : out.left)
        ASSERT_TRUE (std::isfinite (v));
    pan.voices.releaseKey (300, 99);
    pan.voices.releaseChord (5, -3, -1, 0.0f);
    // A null chord must give an empty result even though the count and the mask claim that there
    // are entries.
    EXPECT_EQ (pan.voices.carryChord (nullptr, 9, 0x1ff, 7, 0), 0u);
    EXPECT_EQ (pan.voices.fieldActivity (12).level, 0.0f);
}

//==============================================================================
TEST (StrikeVoices, ImpactShapesOnlyTheOnsetAndGlides)
{
    // A take with a real onset after 100 samples, rich enough for the 700 Hz smoother to matter.
    const auto take = makeFlac (2, 22050, recordingRate, [] (int, int i) {
        // Silence first, so that the tests can tell whether the impact is counted from the onset
        // or from the start of the take.
        if (i < 100)
            return 0.0f;
        const double t = (i - 100) / recordingRate;
        return (float) (0.4 * std::sin (pi2 * 220.0 * t) + 0.2 * std::sin (pi2 * 3300.0 * t));
    });
    const auto bank = bankOf ({ { 0, take } });
    // The impact is part of the settings at construction, so it is in full force from the first
    // sample, without a glide.
    auto withImpact = [&] (float impact) {
        auto settings = quietHands();
        settings.impact = impact;
        Instrument pan (bank, settings);
        pan.voices.strike (0, 1.0f, 0);
        return render (pan.voices, 12000);
    };
    const auto plain = withImpact (0.0f);
    // The onset moves with the resampling: 100 * 48000 / 44100 = 108.8, so sample 109 is the first
    // at or after it.
    const int onset = (int) std::ceil (100 * outputRate / recordingRate);
    const int after90ms = onset + (int) (0.09 * outputRate) + 10;

    const auto soft = withImpact (-1.0f);
    EXPECT_LT (rms (soft.left, onset, onset + 48), 1.0e-4 * rms (plain.left, onset, onset + 48)) << "the very onset is removed";
    const auto hard = withImpact (1.0f);
    EXPECT_GT (rms (hard.left, onset, onset + 480), 1.5 * rms (plain.left, onset, onset + 480));
    // Past the window both extremes must match the plain render, so impact may not change the body
    // of the sound.
    for (const auto* shaped : { &soft, &hard })
        for (int i = after90ms; i < 12000; ++i)
            ASSERT_FLOAT_EQ (shaped->left[(size_t) i], plain.left[(size_t) i]) << "impact ends 90 ms after the onset";

    // Glides: 0 → 100 % over 8 ms; the added knock grows linearly with the ramp.
    auto settings = quietHands();
    Instrument gliding (bank, settings);
    settings.impact = 1.0f;
    // Given after prepare(), so the impact starts to glide here, and the strike that follows meets
    // the ramp at its beginning.
    gliding.voices.setSettings (settings);
    gliding.voices.strike (0, 1.0f, 0);
    const auto glided = render (gliding.voices, 1200);
    const int ramp = (int) (0.008 * outputRate);
    // Samples 119, 192 and 300 lie within the ramp of 384 samples; 450 and 1000 lie after it,
    // where the share must stay at 1.
    for (int i : { onset + 10, ramp / 2, ramp - 84, ramp + 66, 1000 })
    {
        // The share of the full knock, read where the knock is largest near sample i.
        int k = i;
        // The added knock swings through zero, where dividing by it would magnify rounding errors.
        // The search takes its largest value within 8 samples of i.
        for (int j = i - 8; j <= i + 8; ++j)
            if (std::abs (hard.left[(size_t) j] - plain.left[(size_t) j])
                > std::abs (hard.left[(size_t) k] - plain.left[(size_t) k]))
                k = j;
        const double full = hard.left[(size_t) k] - plain.left[(size_t) k];
        ASSERT_GT (std::abs (full), 1.0e-3) << k;
        // The ramp has advanced k + 1 steps at sample k, so k = 191 gives 192 / 384 = 0.5.
        EXPECT_NEAR ((glided.left[(size_t) k] - plain.left[(size_t) k]) / full, std::min (1.0, (k + 1.0) / ramp), 1.0e-3) << k;
    }

    // 0 → −100 % glides over 32 ms: the onset is only partly removed while the ramp runs.
    settings.impact = 0.0f;
    Instrument softening (bank, settings);
    settings.impact = -1.0f;
    softening.voices.setSettings (settings);
    softening.voices.strike (0, 1.0f, 0);
    const auto softened = render (softening.voices, 3000);
    // At the onset about 7 % of the ramp of 1536 samples has passed, so the level must be lowered
    // a little but be far from removed.
    const double early = rms (softened.left, onset, onset + 48) / rms (plain.left, onset, onset + 48);
    EXPECT_GT (early, 0.5);
    EXPECT_LT (early, 0.97);
    const int end = (int) (0.032 * outputRate);
    // The ramp has ended while the 90 ms window is still open, so the softening is now at full
    // strength.
    EXPECT_LT (rms (softened.left, end, end + 24), rms (plain.left, end, end + 24) * 0.1);
}

TEST (StrikeVoices, FullDampingDecaysNineNepersPerSecondAndLowPasses)
{
    auto settings = quietHands();
    settings.damping = 1.0f;
    auto levels = [&] (double hz, const PerformanceSnapshot& s) {
        Instrument pan (bankOf ({ { 0, steadySine (hz, 2.0) } }), s);
        pan.voices.strike (0, 1.0f, 0);
        const auto out = render (pan.voices, 48000);
        // The two windows start 24000 samples apart, so their ratio shows the decay over half a
        // second.
        return std::pair { rms (out.left, 9600, 14400), rms (out.left, 33600, 38400) };
    };
    const auto [early, late] = levels (200.0, settings);
    // exp (−4.5) is about 0.011. 200 Hz is used because it lies far below the low-pass, leaving
    // the decay alone to lower the level.
    EXPECT_NEAR (late / early, std::exp (-9.0 * 0.5), 0.0005);

    // Against 200 Hz, 5 kHz loses about 7 dB more with the 2.5 kHz low-pass than with the open one.
    const auto open = quietHands();
    // Shows first that without damping 5 kHz passes almost as strongly as 200 Hz, so that the loss
    // found below belongs to the damping.
    const double openTilt = levels (5000.0, open).first / levels (200.0, open).first;
    // Both levels come from the same early window, so the decay they share cancels and the
    // low-pass remains. The expected 0.466 is about −6.6 dB.
    const double dampedTilt = levels (5000.0, settings).first / early;
    EXPECT_GT (openTilt, 0.9);
    EXPECT_NEAR (dampedTilt / openTilt, 0.466, 0.03);
}

//==============================================================================
TEST (StrikeVoices, ChordsCarryOverAndRelease)
{
    // A chord (tag 62) of fields 1, 3 and 5 on channel index 1; the next chord (tag 64) keeps field 5's note.
    Instrument pan, keptAlone;
    for (int field : { 1, 3, 5 })
        pan.voices.strike (field, 0.8f, 1, 62, -1, 62);
    // Holds just the voices that should survive the change of chord, struck at the same moments as
    // in the other instrument.
    keptAlone.voices.strike (5, 0.8f, 1, 62, -1, 62);
    pan.voices.strike (7, 0.8f, 0); // a single note on another channel is not touched
    keptAlone.voices.strike (7, 0.8f, 0);
    render (pan.voices, 2400);
    render (keptAlone.voices, 2400);

    const FieldNote next[] { { 2, 64 }, { 5, 69 }, { 8, 74 } };
    // The mask offers the three pairs, and the result has a bit for each pair that a sounding
    // voice took over: bit 1 is field 5 with note 69. The other two pairs start no voice here, as
    // the count of 2 below shows.
    EXPECT_EQ (pan.voices.carryChord (next, 3, 0b111, 64, 1), 0b010u);
    const auto out = render (pan.voices, 9600);
    const auto ref = render (keptAlone.voices, 9600);
    EXPECT_EQ (pan.voices.sounding(), 2);
    // Waits 100 ms for the dropped voices of fields 1 and 3 to fade; from then on the carried
    // voice must sound as if nothing had happened.
    for (int i = 4800; i < 9600; ++i)
        ASSERT_FLOAT_EQ (out.left[(size_t) i], ref.left[(size_t) i]) << i;

    // The carried voice now answers to its new chord; a released note of it leaves the rest.
    pan.voices.releaseChord (62, 1, -1, 0.0f);
    // The old tag 62 no longer matches a voice, so this release must leave the sound identical.
    EXPECT_EQ (render (pan.voices, 9600).left, render (keptAlone.voices, 9600).left);
    // No voice of chord 64 sounds note 70, so nothing is released. The next call names note 69,
    // which does match.
    pan.voices.releaseChord (64, 1, 70, 5.0f);
    EXPECT_EQ (pan.voices.sounding(), 2);
    pan.voices.releaseChord (64, 1, 69, 5.0f);
    render (pan.voices, 960);
    // Field 7's voice remains, since it was not part of the chord.
    EXPECT_EQ (pan.voices.sounding(), 1);

    // One voice carries at most one pair; a voice near the end of its take is not carried.
    const FieldNote same[] { { 5, 69 }, { 5, 69 } };
    Instrument fresh;
    fresh.voices.strike (5, 1.0f, 0, 70, -1, 70);
    // Two equal pairs compete for one voice: the first gets it and its bit, and the second stays
    // unset.
    EXPECT_EQ (fresh.voices.carryChord (same, 2, 0b11, 140, 0), 0b01u);
    Instrument late (bankOf ({ { 5, steadySine (441.0, 0.1) } }));
    late.voices.strike (5, 1.0f, 0, 70, -1, 70);
    // Leaves 10 ms of the 100 ms take, too little for the voice to serve another chord.
    render (late.voices, (int) (0.09 * outputRate));
    EXPECT_EQ (late.voices.carryChord (same, 2, 0b11, 140, 0), 0u);
}

TEST (StrikeVoices, PublishesFieldActivity)
{
    Instrument pan;
    pan.voices.strike (3, 0.6f, 0);
    pan.voices.strike (6, 1.0f, 0, -1, 80);
    // The level is published by the strike itself, before a sample has been rendered.
    EXPECT_FLOAT_EQ (pan.voices.fieldActivity (3).level, 0.6f);
    EXPECT_EQ (pan.voices.fieldActivity (3).note, 65);
    // The note given with the strike is shown instead of the field's own.
    EXPECT_EQ (pan.voices.fieldActivity (6).note, 80);
    render (pan.voices, (int) (0.14 * outputRate));
    // The level shown falls by a factor of e in 0.14 s, from 0.6 to about 0.221, although the take
    // itself does not decay.
    EXPECT_NEAR (pan.voices.fieldActivity (3).level, 0.6f * std::exp (-1.0f), 0.001f);

    auto settings = quietHands();
    settings.transpose = 3;
    pan.voices.setSettings (settings);
    pan.voices.stopAll();
    EXPECT_EQ (pan.voices.fieldActivity (3).level, 0.0f);
    // With no voice left, the field shows its tuned note again, including the transpose: 70 + 3 =
    // 73 and not the 80 that was struck.
    EXPECT_EQ (pan.voices.fieldActivity (6).note, 70 + 3);
    // stopAll() is immediate: the next sample is already zero, without a fade.
    EXPECT_EQ (peak (render (pan.voices, 480).left), 0.0f);
}

//==============================================================================
TEST (StrikeVoices, DenseMidiStreamNeverAllocates)
{
    // Three strength layers of two takes on every field, so strikes cross-fade layers.
    TestArchive archive;
    std::vector<TestArchive::ZonedEntry> entries;
    for (int field = 0; field < 9; ++field)
        for (int layer = 0; layer < 3; ++layer)
            for (int take = 0; take < 2; ++take)
            {
                const auto file = "samples/" + juce::String (field) + "_" + juce::String (layer) + "_" + juce::String (take)
                                  + ".flac";
                archive.add (file, handpan::testing::makeToneFlac (
                                       440.0 * std::pow (2.0, (recordedNotes[(size_t) field] - 69) / 12.0) * (1 + layer), 1.0,
                                       44100.0, 0, 0.3f + 0.1f * (float) take));
                entries.push_back ({ recordedNotes[(size_t) field], layer, field == 0, file });
            }
    archive.zonedManifest (entries);
    const auto zip = archive.build();
    auto bank = std::make_shared<const SampleBank> (zip.getData(), zip.getSize());
    auto settings = quietHands();
    // Variation, impact and damping are all switched on, so that their code runs under the guard
    // as well.
    settings.human = 0.3f;
    settings.impact = 0.5f;
    settings.damping = 0.2f;
    // At the recordings' own rate too, where strikes a little above their recording read faster
    // than recorded.
    for (const double rate : { outputRate, 44100.0 })
    {
        Instrument pan (bank, settings, rate);

        // Every message prepared beforehand: the guard watches the voices alone.
        std::vector<juce::MidiMessage> stream;
        // The remainders by 16, 9 and 97 keep channel, pad and velocity from repeating together.
        // Velocities run from 30 to 126, so no note-on turns into a note-off.
        for (int step = 0; step < 400; ++step)
        {
            const int channel = 1 + step % 16;
            stream.push_back (noteOn (channel, 60 + step % 9, 30 + step % 97));
            stream.push_back (juce::MidiMessage::pitchWheel (channel, (step * 997) % 16384));
            stream.push_back (cc (channel, 1, step % 128));
            stream.push_back (cc (channel, 7, 64 + step % 64));
            stream.push_back (cc (channel, 11, 90));
            // Presses or lifts the pedal in stretches of 7 steps, so notes are released both with
            // and without it.
            stream.push_back (cc (channel, 64, (step / 7) % 2 ? 127 : 0));
            stream.push_back (juce::MidiMessage::channelPressureChange (channel, step % 128));
            stream.push_back (juce::MidiMessage::aftertouchChange (channel, 60 + step % 9, 100));
            if (step % 13 == 0)
                stream.push_back (juce::MidiMessage::noteOff (channel, 60 + (step + 3) % 9));
            // At steps 49, 99, 149 and 199 this sends controllers 120, 121, 122 and 123, then
            // starts over.
            if (step % 50 == 49)
                stream.push_back (cc (channel, 120 + (step / 50) % 4, 0));
        }
        const FieldNote chord[] { { 0, 57 }, { 3, 65 }, { 5, 69 } };
        float left = 0.0f, right = 0.0f;
        // Allocated before the guard starts, as are the messages above.
        std::vector<float> runLeft (8), runRight (8);
        double energy = 0.0;
        int mostVoices = 0;

        // Counts from here to the end of the block, so the test's own code in the loop may not
        // allocate either. That is why it calls renderSample() directly instead of the helper
        // render(), which sizes vectors.
        AllocationGuard guard;
        for (size_t m = 0; m < stream.size(); ++m)
        {
            pan.voices.handleMidi (stream[m]);
            // Four more strikes on every third message fill the voices faster than they end. Those
            // sent at odd positions carry chord tag 60, which the release below refers to.
            if (m % 3 == 0)
                for (int k = 0; k < 4; ++k)
                    pan.voices.strike ((int) (m + (size_t) k) % 9, 0.7f, (int) m % 16, -1, -1, m % 2 ? 60 : -1);
            if (m % 40 == 0)
            {
                pan.voices.carryChord (chord, 3, 0b101, (int) m % 200, (int) m % 16);
                pan.voices.releaseChord (60, (int) m % 16, -1, 30.0f);
                // Flips the settings back and forth, so ring, impact glides and retuning start
                // while voices are sounding.
                settings.ring = ! settings.ring;
                settings.impact = -settings.impact;
                settings.concertPitch = settings.concertPitch == 440.0f ? 446.0f : 440.0f;
                settings.cents[3] = 30.0f - settings.cents[3];
                pan.voices.setSettings (settings);
            }
            for (int i = 0; i < 16; ++i)
            {
                pan.voices.renderSample (left, right);
                // Sums absolute values, so a NaN or an infinity in one of these samples stays in
                // the total and a single check at the end finds it.
                energy += std::abs (left) + std::abs (right);
            }
            // Renders by block as well as by sample, so both ways of rendering run under the guard
            // and continue from each other's state.
            pan.voices.render (runLeft.data(), runRight.data(), (int) runLeft.size());
            energy += std::abs (runLeft[3]) + std::abs (runRight[5]);
            mostVoices = std::max (mostVoices, pan.voices.sounding());
            (void) pan.voices.fieldActivity ((int) m % 9);
        }
        EXPECT_EQ (guard.allocations(), 0u);
        EXPECT_EQ (guard.deallocations(), 0u);
        // Reaching the limit shows that the strikes met a full set of voices, so stealing was part
        // of what the guard watched.
        EXPECT_EQ (mostVoices, StrikeVoices::maxVoices) << "the stream must steal voices";
        EXPECT_GT (energy, 0.0);
        EXPECT_TRUE (std::isfinite (energy));
    }
}
