/*
 * Plays chord keys through the performance engine one sample at a time and checks on which sample
 * each field is struck, how hard, and when voices fall silent. Apart from the event queue test and
 * the two processor tests at the end, each test builds a rig, changes its settings, sends them
 * with apply(), feeds MIDI and runs a number of samples while strikes and silences are logged
 * against the rig's clock. Expected times follow from the tempo at 48 kHz, where an eighth at 120
 * bpm is 12000 samples. Expected notes are either spelled out or asked of the chord library with
 * the rig's settings.
 */
#include "AllocationGuard.h"
#include "ProcessorHarness.h"
#include "TestArchive.h"
#include "engine/StrikeVoices.h"
#include "parameters/ParameterSnapshots.h"
#include "harmony/ChordLibrary.h"
#include "performance/PerformanceEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

using namespace handpan;
using handpan::testing::ProcessorHarness;

namespace
{
constexpr double rate = 48000.0;
// D4, whose pitch class 62 % 12 = 2 is the root handed to the chord library.
constexpr int dMinorKey = 62;

/** Nine fields of long tones, one take each: voices last for the whole of every test. */
std::shared_ptr<const SampleBank> toneBank()
{
    // Built on first use and then shared by all rigs, so the nine four-second tones are
    // synthesised and encoded only once. The bank is const, so one test cannot change it for the
    // next.
    static const auto bank = [] {
        const auto zip = handpan::testing::makeToneBank ({ 1, 1, 1, 1, 1, 1, 1, 1, 1 }, 4.0);
        return std::make_shared<const SampleBank> (zip.getData(), zip.getSize());
    }();
    return bank;
}

// Full velocity, so the expected strike levels can be written as fractions of 1.0.
juce::MidiMessage noteOn (int key, int channel = 1) { return juce::MidiMessage::noteOn (channel, key, (juce::uint8) 127); }
juce::MidiMessage noteOff (int key, int channel = 1) { return juce::MidiMessage::noteOff (channel, key, (juce::uint8) 0); }
juce::MidiMessage cc (int number, int value, int channel = 1)
{
    return juce::MidiMessage::controllerEvent (channel, number, value);
}

// A strike as the rig sees it. The time counts samples since the rig was made, the field runs from
// 0 to 8, and the velocity is the field's activity level just after the strike, not the MIDI
// value.
struct Hit
{
    std::int64_t time;
    int field;
    int note;
    float velocity;
};

/** The engine with real voices on a tone bank, and listeners on what the voices do: every strike
    (when, which field and note, how hard) and every voice that falls silent. */
struct ChordRig
{
    ChordRig()
    {
        settings.midiPlay = MidiPlay::chordKeys;
        // By default a D minor of five notes or more (chromatic resampling spells those on key D4
        // without moving them); triads() gives the instrument's own D4 F4 A4.
        settings.chordTuning = ChordTuning::chromaticResampling;
        // Takes the first voicing index that gives five notes or more, which the pattern cases
        // naming pair 4 depend on. It must come after the tuning is set, because voicing() reads
        // the settings as they stand.
        for (int index = 0; index < 2048; ++index)
        {
            settings.chordVoicing = index;
            if (voicing (dMinorKey).count >= 5)
                break;
        }
        settings.arpStrength = 1.0f;
        settings.tempo = 120.0;

        // Without human variation and at full strike strength, times and levels can be compared
        // exactly. The short release lets a test wait for silence in a few thousand samples.
        playing.human = 0.0f;
        playing.strike = 1.0f;
        playing.ring = true;
        playing.releaseMs = 10.0f;
        voices.setSettings (playing);
        voices.prepare (rate);
        engine.prepare (rate);
        apply();
    }

    /** Chords in the instrument's own notes, the best voicing: D minor on key D4 is D4 F4 A4. */
    void triads()
    {
        // This changes only the rig's copies: the engine follows at the next apply(), whereas
        // voicing() answers with the new settings at once.
        settings.chordTuning = ChordTuning::instrumentNotes;
        settings.chordVoicing = 0;
    }

    /** Sends the settings to voices and engine as the processor does at a block start. */
    void apply()
    {
        voices.setSettings (playing);
        engine.update (playing, settings);
    }

    // The reference for expected notes: the library is asked with the rig's current settings,
    // whether or not they have been applied. A test that changes a setting must therefore apply it
    // before comparing strikes with this answer.
    Voicing voicing (int key) const
    {
        return library->chooseVoicing (key % 12, settings.chordQuality, settings.chordVoicing, settings.chordBass,
                                       settings.chordTuning == ChordTuning::chromaticResampling, 0, settings.chordOctave, key,
                                       &playing.notes);
    }

    // One turn per sample: the engine ticks, strikes are looked for, the sample is rendered, ended
    // voices are counted, and the levels are kept for the next comparison. The clock moves on
    // last, so a strike caused by a message sent between two runs carries the time at which the
    // second run starts.
    void run (int samples)
    {
        for (int i = 0; i < samples; ++i, ++now)
        {
            engine.tick();
            // Between one rendered sample and the next tick only a strike changes a field's level.
            for (int f = 0; f < 9; ++f)
            {
                const auto a = voices.fieldActivity (f);
                if (a.level != levels[(size_t) f])
                    hits.push_back ({ now, f, a.note, a.level });
            }
            // Counted after the tick, so a voice struck on this very sample is included. Voices
            // that end together add one entry each, all with the same time.
            const int before = voices.sounding();
            float l = 0.0f, r = 0.0f;
            voices.renderSample (l, r);
            output.push_back (l);
            for (int n = voices.sounding(); n < before; ++n)
                silenced.push_back (now);
            for (int f = 0; f < 9; ++f)
                levels[(size_t) f] = voices.fieldActivity (f).level;
        }
    }

    void midi (const juce::MidiMessage& m) { engine.handleMidi (m); }

    // The given time is included, so a test that wants to leave out a strike at 36000 asks from
    // 36001.
    std::vector<Hit> hitsFrom (std::int64_t time) const
    {
        std::vector<Hit> out;
        for (const auto& h : hits)
            if (h.time >= time)
                out.push_back (h);
        return out;
    }

    // Members are built in this order, and the engine is constructed from the voices and the
    // library, so both must stay above it. The engine is also destroyed before them.
    std::shared_ptr<const ChordLibrary> library = sharedChordLibrary();
    StrikeVoices voices { toneBank() };
    PerformanceEngine engine { voices, *library };
    ChordSnapshot settings = newChordSnapshot();
    PerformanceSnapshot playing = newPerformanceSnapshot();

    std::int64_t now = 0;
    std::array<float, 9> levels {};
    std::vector<Hit> hits;
    std::vector<std::int64_t> silenced;
    std::vector<float> output;
};

/** The field of pair i of the chord on key. */
int fieldOf (const ChordRig& rig, int key, int pair) { return rig.voicing (key).notes[(size_t) pair].field; }

// Length in samples of one arpeggio step. Swing lengthens even steps by half its amount and
// shortens odd ones by the same, so each pair keeps its total: an eighth at 120 bpm is 12000
// samples, and swing 0.5 turns two of them into 12000 * 1.25 = 15000 and 12000 * 0.75 = 9000.
double stepOf (double tempo, double beats, double swing, int step)
{
    return (1.0 + swing * 0.5 * (step % 2 == 0 ? 1.0 : -1.0)) * rate * 60.0 / tempo * beats;
}
} // namespace

//==================================================================================================
TEST (ScheduledEventQueue, KeepsTimeOrderAndArrivalOrderAndDropsWhenFull)
{
    ScheduledEvents queue;
    auto event = [] (std::int64_t time, int note, int channel = 1) {
        ScheduledEvent e;
        e.time = time;
        e.note = note;
        e.channel = channel;
        return e;
    };

    EXPECT_TRUE (queue.schedule (event (10, 1)));
    EXPECT_TRUE (queue.schedule (event (5, 2)));
    EXPECT_TRUE (queue.schedule (event (10, 3))); // same time: behind the earlier one
    EXPECT_TRUE (queue.schedule (event (7, 4, 2)));

    ScheduledEvent out;
    // An event is due once the asked time reaches its own: the earliest one, at 5, is held back at
    // 4 and handed out at 5.
    EXPECT_FALSE (queue.popDue (4, out));
    ASSERT_TRUE (queue.popDue (5, out));
    EXPECT_EQ (out.note, 2);

    // Takes the event at 7 out from ahead of the two at 10, which must keep their order of
    // arrival, 1 before 3.
    queue.removeIf ([] (const ScheduledEvent& e) { return e.channel == 2; });
    ASSERT_EQ (queue.size(), 2);
    ASSERT_TRUE (queue.popDue (100, out));
    EXPECT_EQ (out.note, 1);
    ASSERT_TRUE (queue.popDue (100, out));
    EXPECT_EQ (out.note, 3);
    EXPECT_TRUE (queue.empty());

    // Full: the newest are dropped, whatever their time, and the queue still works after.
    for (int i = 0; i < ScheduledEvents::capacity; ++i)
        ASSERT_TRUE (queue.schedule (event (1000 - i, i)));
    // Time 0 would go to the very front, yet a full queue refuses it; the loop below makes sure
    // that note 999 did not push out another event.
    EXPECT_FALSE (queue.schedule (event (0, 999)));
    EXPECT_EQ (queue.size(), ScheduledEvents::capacity);
    // The events went in with falling times (1000, 999 and so on), so times that never fall here
    // come from the queue's ordering. 5000 lies after all of them, so each call hands out the
    // next.
    std::int64_t last = -1;
    int taken = 0;
    while (queue.popDue (5000, out))
    {
        EXPECT_NE (out.note, 999);
        EXPECT_GE (out.time, last);
        last = out.time;
        ++taken;
    }
    EXPECT_EQ (taken, ScheduledEvents::capacity);
    EXPECT_TRUE (queue.schedule (event (1, 7)));
}

//==================================================================================================
TEST (ChordKeys, VoicedChordOnKeyD4SoundsD4F4A4AndKeyUpReleasesIt)
{
    ChordRig rig;
    rig.triads();
    rig.settings.strumTimeMs = 0.0f;
    rig.playing.ring = false;
    rig.apply();

    rig.midi (noteOn (dMinorKey));
    EXPECT_EQ (rig.engine.lastChordKey(), dMinorKey);
    rig.run (100);

    // Without a strum time the three strikes fall on one sample and are logged by field number, so
    // a set is compared instead of a sequence.
    std::set<std::pair<int, int>> struck;
    for (const auto& h : rig.hits)
    {
        EXPECT_EQ (h.time, 0);
        struck.insert ({ h.field, h.note });
    }
    EXPECT_EQ (struck, (std::set<std::pair<int, int>> { { 1, 62 }, { 3, 65 }, { 5, 69 } }));
    EXPECT_EQ (rig.voices.sounding(), 3);

    rig.midi (noteOff (dMinorKey));
    EXPECT_EQ (rig.engine.lastChordKey(), -1);
    // 100 ms, ten times the rig's release time.
    rig.run (4800);
    EXPECT_EQ (rig.voices.sounding(), 0) << "the key-up releases the chord's voices";
}

struct StrokeCase
{
    ChordStroke stroke;
    float strumMs;
    float human;
};

class Strokes : public ::testing::TestWithParam<StrokeCase>
{};

TEST_P (Strokes, SpreadOverTheStrumTimeLastNoteEightPercentSofter)
{
    const auto param = GetParam();
    ChordRig rig;
    rig.settings.stroke = param.stroke;
    rig.settings.strumTimeMs = param.strumMs;
    rig.playing.human = param.human;
    rig.settings.voiceMask = 0x0fu; // the four lowest notes
    rig.apply();
    const auto chord = rig.voicing (dMinorKey);
    ASSERT_GE (chord.count, 4);

    rig.midi (noteOn (dMinorKey));
    // Half a second, longer than the widest strum among the cases (400 ms, or 19200 samples).
    rig.run (24000);
    ASSERT_EQ (rig.hits.size(), 4u);

    // The first and last note lie this far apart, with the others evenly between: 60 ms is 2880
    // samples, so the four notes fall at 0, 960, 1920 and 2880, with levels of 1.0, 0.973, 0.947
    // and 0.92.
    const double spread = param.strumMs * 0.001 * rate;
    std::int64_t previous = 0;
    for (int j = 0; j < 4; ++j)
    {
        // Strikes of one sample cannot be told apart by order, so each is found by its field.
        const int pair = param.stroke == ChordStroke::strikeDown ? j : 3 - j;
        const auto hit = *std::find_if (rig.hits.begin(), rig.hits.end(),
                                        [&] (const Hit& h) { return h.field == chord.notes[(size_t) pair].field; });
        const double f = j / 3.0;
        EXPECT_EQ (hit.note, chord.notes[(size_t) pair].note) << "note " << j;
        EXPECT_NEAR (hit.velocity, 1.0 - 0.08 * f, 1.0e-5) << "note " << j;
        if (param.human == 0.0f)
        {
            EXPECT_EQ (hit.time, std::llround (spread * f)) << "note " << j;
        }
        else
        {
            // Full human variation may move a strike by up to 4 ms, which is 192 samples, and one
            // more is allowed for rounding.
            EXPECT_LE (std::abs ((double) hit.time - spread * f), 0.004 * rate * param.human + 1.0) << "note " << j;
        }
        // This holds with human variation too: shifted strikes must not overtake each other. Notes
        // on the same sample pass, as in the cases without a strum time.
        EXPECT_GE (hit.time, previous);
        previous = hit.time;
    }
    // However the later notes are shifted, the first one answers the key press at once.
    EXPECT_EQ (rig.hits.front().time, 0);
}

constexpr auto down = ChordStroke::strikeDown, up = ChordStroke::strikeUp;
INSTANTIATE_TEST_SUITE_P (ChordKeys, Strokes,
                          ::testing::Values (StrokeCase { down, 60.0f, 0.0f }, StrokeCase { up, 60.0f, 0.0f },
                                             StrokeCase { down, 0.0f, 0.0f }, StrokeCase { down, 400.0f, 0.0f },
                                             StrokeCase { down, 60.0f, 1.0f }, StrokeCase { up, 0.0f, 1.0f }));

//==================================================================================================
struct RateCase
{
    ArpRate rate;
    // The step's length in quarter notes, written out here so that the expected times do not come
    // from the engine's own reading of the rate.
    double beats;
    float swing;
};

class ArpeggioRates : public ::testing::TestWithParam<RateCase>
{};

TEST_P (ArpeggioRates, StepsFallOnTheSampleWithSwing)
{
    const auto param = GetParam();
    ChordRig rig;
    rig.settings.stroke = ChordStroke::arpeggio;
    rig.settings.arp = true;
    rig.settings.arpRate = param.rate;
    rig.settings.swing = param.swing;
    rig.settings.voiceMask = 0x0fu;
    rig.apply();

    rig.midi (noteOn (dMinorKey));
    // The exact sum is carried on and only its copy is rounded, so small errors do not add up over
    // the steps. Eighth triplets with swing 0.7, for example, alternate between 10800 and 5200
    // samples.
    double due = 0.0;
    std::vector<std::int64_t> expected;
    for (int step = 0; step < 9; ++step)
    {
        expected.push_back (std::llround (due));
        due += stepOf (120.0, param.beats, param.swing, step);
    }
    // Stops shortly after the ninth step, before a tenth is due, so the count below also catches
    // strikes that should not be there.
    rig.run ((int) expected.back() + 10);

    ASSERT_EQ (rig.hits.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ (rig.hits[i].time, expected[i]) << "step " << i;
        // Four voices are switched on, so the pattern starts over at steps 4 and 8.
        EXPECT_EQ (rig.hits[i].field, fieldOf (rig, dMinorKey, (int) (i % 4))) << "step " << i;
    }
}

INSTANTIATE_TEST_SUITE_P (
    ChordKeys, ArpeggioRates,
    ::testing::Values (RateCase { ArpRate::quarter, 1.0, 0.0f }, RateCase { ArpRate::eighth, 0.5, 0.0f },
                       RateCase { ArpRate::sixteenth, 0.25, 0.0f }, RateCase { ArpRate::quarterTriplet, 2.0 / 3.0, 0.0f },
                       RateCase { ArpRate::eighthTriplet, 1.0 / 3.0, 0.0f },
                       RateCase { ArpRate::sixteenthTriplet, 1.0 / 6.0, 0.0f }, RateCase { ArpRate::eighthDotted, 0.75, 0.0f },
                       RateCase { ArpRate::eighth, 0.5, 0.5f }, RateCase { ArpRate::eighthTriplet, 1.0 / 3.0, 0.7f },
                       RateCase { ArpRate::sixteenthTriplet, 1.0 / 6.0, 0.3f }));

TEST (ChordKeys, EighthsAt120SwingHalfAlternate15000And9000)
{
    ChordRig rig;
    rig.settings.stroke = ChordStroke::arpeggio;
    rig.settings.arp = true;
    rig.settings.swing = 0.5f;
    rig.apply();
    rig.midi (noteOn (dMinorKey));
    // The clock starts at 0, so a strike at 48000 is only seen if 48001 samples are run.
    rig.run (48001);

    ASSERT_EQ (rig.hits.size(), 5u);
    const std::int64_t expected[] = { 0, 15000, 24000, 39000, 48000 };
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ (rig.hits[i].time, expected[i]);
}

/** Once-through arpeggio (auto arpeggio off): the gate releases each note 0.8 of its own step after
    its strike when ring is off; with ring on nothing is released. */
TEST (ChordKeys, GateReleasesEachArpeggioNoteWithinItsStep)
{
    // How long a voice takes to fall silent after its release: measured on the voices directly.
    std::int64_t silenceDelay = 0;
    {
        // One voice is struck and released by hand, with the same 5 passed to both calls. It is
        // released at sample 100, so the silence time less 100 is the length of the fade. Taking
        // that from each silence in the arpeggio below gives the sample of its release.
        ChordRig probe;
        probe.voices.strike (1, 1.0f, 0, 62, 62, 5);
        probe.run (100);
        probe.voices.releaseChord (5, 0, 62, 0.0f);
        probe.run (4800);
        ASSERT_EQ (probe.silenced.size(), 1u);
        silenceDelay = probe.silenced[0] - 100;
    }

    for (bool ring : { false, true })
    {
        ChordRig rig;
        rig.settings.stroke = ChordStroke::arpeggio;
        rig.settings.arp = false;
        rig.playing.ring = ring;
        rig.settings.gate = 0.8f;
        rig.settings.swing = 0.3f;
        rig.settings.voiceMask = 0x0fu;
        rig.apply();
        rig.midi (noteOn (dMinorKey));
        // The four steps fill 48000 samples, swing included; the rest leaves time for the last
        // release to fade out.
        rig.run (60000);

        ASSERT_EQ (rig.hits.size(), 4u);
        double t = 0.0;
        for (int i = 0; i < 4; ++i)
        {
            // The gate is a share of the swung length. Step 0 lasts 13800 samples and is released
            // at 11040; step 1 starts at 13800, lasts 10200 and is released at 13800 + 8160 =
            // 21960.
            const double length = stepOf (120.0, 0.5, 0.3, i);
            EXPECT_EQ (rig.hits[(size_t) i].time, std::llround (t)) << "step " << i;
            if (! ring)
            {
                ASSERT_EQ (rig.silenced.size(), 4u);
                EXPECT_EQ (rig.silenced[(size_t) i] - silenceDelay, std::llround (t + 0.8 * length)) << "step " << i;
            }
            t += length;
        }
        if (ring)
        {
            EXPECT_TRUE (rig.silenced.empty()) << "with Let ring on no release is scheduled";
        }
    }
}

TEST (ChordKeys, AutoArpeggioGateWithRingOff)
{
    ChordRig rig;
    std::int64_t silenceDelay = 0;
    {
        ChordRig probe;
        // Struck and released before the first sample is run, so the time of the silence is itself
        // the length of the fade.
        probe.voices.strike (1, 1.0f, 0, 62, 62, 5);
        probe.voices.releaseChord (5, 0, 62, 0.0f);
        probe.run (4800);
        ASSERT_EQ (probe.silenced.size(), 1u);
        silenceDelay = probe.silenced[0];
    }

    rig.settings.stroke = ChordStroke::arpeggio;
    rig.settings.arp = true;
    rig.playing.ring = false;
    rig.settings.gate = 0.05f;
    rig.settings.arpRate = ArpRate::sixteenth; // 6000 samples a step
    rig.apply();
    rig.midi (noteOn (dMinorKey));
    // Five steps start, at 0 to 24000; a sixth would fall on sample 30000, the first one not run.
    // A gate of 0.05 releases each note 300 samples after its strike.
    rig.run (6000 * 5);

    ASSERT_EQ (rig.hits.size(), 5u);
    ASSERT_GE (rig.silenced.size(), 4u);
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ (rig.silenced[i] - silenceDelay, (std::int64_t) (i * 6000 + 300)) << "step " << i;
}

TEST (ChordKeys, TempoChangeHalfwayTakesTheRestAtTheNewTempo)
{
    ChordRig rig;
    rig.settings.stroke = ChordStroke::arpeggio;
    rig.settings.arp = true;
    rig.apply();
    rig.midi (noteOn (dMinorKey));
    rig.run (6000); // halfway to the second step (12000 samples a step at 120)

    rig.settings.tempo = 60.0; // 24000 samples a step
    rig.apply();
    // Half a step is left when the tempo changes, and half a step at 60 bpm is 12000 samples. The
    // second strike therefore falls at 18000 and the third a full new step later, at 42000.
    rig.run (18000 + 24000 + 1);

    ASSERT_EQ (rig.hits.size(), 3u);
    EXPECT_EQ (rig.hits[0].time, 0);
    EXPECT_EQ (rig.hits[1].time, 6000 + 12000) << "the remaining half at half the speed";
    EXPECT_EQ (rig.hits[2].time, 18000 + 24000);
}

struct PatternCase
{
    ArpPattern pattern;
    unsigned mask;
    std::vector<int> order; // pair indices, one cycle
};

class ArpeggioPatterns : public ::testing::TestWithParam<PatternCase>
{};

TEST_P (ArpeggioPatterns, PlayTheirOrderAndRepeat)
{
    const auto& param = GetParam();
    ChordRig rig;
    rig.settings.stroke = ChordStroke::arpeggio;
    rig.settings.arp = true;
    rig.settings.arpRate = ArpRate::sixteenth;
    rig.settings.arpPattern = param.pattern;
    rig.settings.voiceMask = param.mask;
    rig.apply();
    // Some cases name pair 4, which only a chord of five notes or more has.
    ASSERT_GE (rig.voicing (dMinorKey).count, 5);

    rig.midi (noteOn (dMinorKey));
    const size_t steps = param.order.size() * 2;
    // The last step of the second cycle starts at (steps - 1) * 6000; one more sample makes it
    // visible without reaching the next step.
    rig.run ((int) (steps - 1) * 6000 + 1);
    ASSERT_EQ (rig.hits.size(), steps);
    for (size_t i = 0; i < steps; ++i)
        EXPECT_EQ (rig.hits[i].field, fieldOf (rig, dMinorKey, param.order[i % param.order.size()])) << "step " << i;
}

// Bit i of the mask switches pair i on, and the orders use the pairs' own numbers, so 0x1d leaves
// out pair 1 and plays 0, 2, 3, 4. The pendulum does not repeat its end notes, neither at the turn
// nor between cycles. With an even number of notes, inside out starts from the lower of the two
// middle ones.
INSTANTIATE_TEST_SUITE_P (ChordKeys, ArpeggioPatterns,
                          ::testing::Values (PatternCase { ArpPattern::ascending, 0x0fu, { 0, 1, 2, 3 } },
                                             PatternCase { ArpPattern::descending, 0x0fu, { 3, 2, 1, 0 } },
                                             PatternCase { ArpPattern::pendulum, 0x0fu, { 0, 1, 2, 3, 2, 1 } },
                                             PatternCase { ArpPattern::outsideIn, 0x1fu, { 0, 4, 1, 3, 2 } },
                                             PatternCase { ArpPattern::insideOut, 0x1fu, { 2, 3, 1, 4, 0 } },
                                             PatternCase { ArpPattern::insideOut, 0x0fu, { 1, 2, 0, 3 } },
                                             PatternCase { ArpPattern::pendulum, 0x1du, { 0, 2, 3, 4, 3, 2 } })); // voice 2 off

TEST (ChordKeys, RandomOrderIsAShuffleThatNeverRepeatsANoteAcrossCycles)
{
    for (unsigned mask : { 0x03u, 0x07u, 0x1fu })
    {
        ChordRig rig;
        rig.settings.stroke = ChordStroke::arpeggio;
        rig.settings.arp = true;
        rig.settings.arpRate = ArpRate::sixteenthTriplet;
        rig.settings.tempo = 400.0; // 1200 samples a step
        rig.settings.arpPattern = ArpPattern::random;
        rig.settings.voiceMask = mask;
        rig.apply();
        // The masks fill the low bits without gaps, so the notes in a cycle are pairs 0 to n - 1.
        const int n = juce::countNumberOfBits (mask);

        rig.midi (noteOn (dMinorKey));
        const int cycles = 60;
        // A step is a sixth of a beat, and a beat at 400 bpm is 7200 samples. The run covers
        // exactly 60 cycles, as the step after them would start on the first sample not run.
        rig.run (cycles * n * 1200);
        ASSERT_EQ ((int) rig.hits.size(), cycles * n);

        std::set<int> expectedFields;
        for (int p = 0; p < n; ++p)
            expectedFields.insert (fieldOf (rig, dMinorKey, p));

        std::set<std::vector<int>> orders;
        for (int cycle = 0; cycle < cycles; ++cycle)
        {
            std::vector<int> order;
            for (int i = 0; i < n; ++i)
                order.push_back (rig.hits[(size_t) (cycle * n + i)].field);
            // A cycle has n strikes, so matching the full set of n fields means that each was
            // struck once.
            EXPECT_EQ (std::set<int> (order.begin(), order.end()), expectedFields) << "cycle " << cycle;
            if (cycle > 0)
            {
                EXPECT_NE (order.front(), rig.hits[(size_t) (cycle * n - 1)].field) << "cycle " << cycle;
            }
            orders.insert (order);
        }
        // Two notes have only one possible order once a cycle may not open with the note that
        // ended the one before: after a, b the next must again be a, b.
        if (n > 2)
        {
            EXPECT_GT (orders.size(), 1u) << "the order changes from cycle to cycle";
        }
    }
}

//==================================================================================================
TEST (ChordKeys, MostRecentHeldKeyTakesOverWhenTheChordKeyComesUp)
{
    ChordRig rig;
    rig.triads();
    rig.settings.strumTimeMs = 0.0f;
    rig.playing.ring = false;
    rig.apply();

    const int gMinor = 67, aMinor = 69;
    rig.midi (noteOn (dMinorKey));
    rig.run (1000);
    rig.midi (noteOn (gMinor, 2));
    rig.run (1000);
    rig.midi (noteOn (aMinor));
    rig.run (1000);
    EXPECT_EQ (rig.engine.lastChordKey(), aMinor);

    // The latest key still held, on any channel, takes over: G minor on channel 2.
    rig.midi (noteOff (aMinor));
    // The hand-over happens while the note-off is handled, before another sample is run; the
    // strikes of the returning chord follow on the next sample, 3000.
    EXPECT_EQ (rig.engine.lastChordKey(), gMinor);
    rig.run (1000);
    const auto gHits = rig.hitsFrom (3000);
    const auto g = rig.voicing (gMinor);
    ASSERT_EQ ((int) gHits.size(), g.count);
    for (int i = 0; i < g.count; ++i)
    {
        EXPECT_EQ (gHits[(size_t) i].time, 3000);
        EXPECT_EQ (gHits[(size_t) i].note, g.notes[(size_t) i].note);
    }

    // A key that is not the chord's changes nothing; then D minor returns.
    rig.midi (noteOff (gMinor + 1, 2));
    EXPECT_EQ (rig.engine.lastChordKey(), gMinor);
    rig.midi (noteOff (gMinor, 2));
    EXPECT_EQ (rig.engine.lastChordKey(), dMinorKey);
    // Let ring is off, so the G minor voices are released when D minor returns, and these 50 ms
    // let them fade before the count.
    rig.run (2400);
    EXPECT_EQ (rig.voices.sounding(), rig.voicing (dMinorKey).count) << "only the returning chord sounds";

    rig.midi (noteOff (dMinorKey));
    EXPECT_EQ (rig.engine.lastChordKey(), -1);
    rig.run (4800);
    EXPECT_EQ (rig.voices.sounding(), 0);
}

TEST (ChordKeys, HoldKeepsTheArpeggioAfterAllKeysAreUpAndPedalHoldsTheChord)
{
    ChordRig rig;
    rig.settings.stroke = ChordStroke::arpeggio;
    rig.settings.arp = true;
    rig.settings.arpHold = true;
    rig.apply();
    rig.midi (noteOn (dMinorKey));
    rig.run (100);
    rig.midi (noteOff (dMinorKey));
    // Brings the clock to 48001, just far enough to see the step at 48000.
    rig.run (48000 - 100 + 1);
    EXPECT_EQ (rig.hits.size(), 5u) << "steps at 0, 12000, 24000, 36000 and 48000";
    EXPECT_EQ (rig.engine.lastChordKey(), dMinorKey);

    // Hold off: the arpeggio goes on while the pedal is down and stops when it comes up.
    rig.settings.arpHold = false;
    rig.apply();
    // No key is down any more, so the pedal takes over from the hold setting here, before another
    // sample is run.
    rig.midi (cc (64, 127));
    // Ends at 60001, so it contains just the step at 60000.
    rig.run (12000);
    EXPECT_EQ (rig.hits.size(), 6u);
    rig.midi (cc (64, 0));
    EXPECT_EQ (rig.engine.lastChordKey(), -1);
    rig.run (36000);
    EXPECT_EQ (rig.hits.size(), 6u) << "pedal up with no key held stops the arpeggio";
}

TEST (ChordKeys, AllNotesOffLetsThePedalsChordGoUntilThePedalMovesAgain)
{
    // The pedal stays down for the voices, but after an all-notes-off it no longer holds a chord:
    // a key let go ends its chord, until the pedal is pressed again.
    ChordRig rig;
    rig.midi (cc (64, 127));
    rig.midi (noteOn (dMinorKey));
    rig.run (100);
    rig.midi (noteOff (dMinorKey));
    EXPECT_EQ (rig.engine.lastChordKey(), dMinorKey) << "the pedal holds the chord";

    // Controller 123 is MIDI's all-notes-off and 64 the sustain pedal. No pedal message follows
    // before the next key, so whether that chord outlives its key depends on what the engine kept
    // of the earlier press.
    rig.midi (cc (123, 0));
    rig.midi (noteOn (dMinorKey));
    rig.run (100);
    rig.midi (noteOff (dMinorKey));
    EXPECT_EQ (rig.engine.lastChordKey(), -1);

    // The pedal never came up in between: a second message with the same value is enough to make
    // it hold chords again.
    rig.midi (cc (64, 127));
    rig.midi (noteOn (dMinorKey));
    rig.run (100);
    rig.midi (noteOff (dMinorKey));
    EXPECT_EQ (rig.engine.lastChordKey(), dMinorKey) << "pressed again, the pedal holds again";
}

TEST (ChordKeys, SmoothChangeKeepsTheArpeggioPulse)
{
    const int aMinor = 69;
    for (bool smooth : { true, false })
    {
        ChordRig rig;
        rig.settings.stroke = ChordStroke::arpeggio;
        rig.settings.arp = true;
        rig.settings.smoothChords = smooth;
        rig.triads();
        rig.apply();

        rig.midi (noteOn (dMinorKey));
        rig.run (36000 + 5000);     // steps at 0, 12000, 24000 and 36000; the next is 7000 samples away
        rig.midi (noteOn (aMinor)); // connected: the D minor key is still down
        // The new key arrives at 41000. With smoothing the next step stays on the grid at 48000;
        // without it the new chord starts at once. Both runs go on to 60001.
        rig.run (7000 + 12000 + 1);

        const auto after = rig.hitsFrom (36001);
        ASSERT_FALSE (after.empty());
        EXPECT_EQ (after[0].time, smooth ? 48000 : 41000) << (smooth ? "the step grid is kept" : "a new pulse");
        EXPECT_EQ (after[0].note, rig.voicing (aMinor).notes[0].note) << "the new chord's first step";
    }
}

/** Letting the chord key go while the arpeggio runs, then pressing a new key within 40 ms, still
    counts as a connected change: the step grid is kept. Later, the new chord starts its own. */
TEST (ChordKeys, NewKeyWithin40msOfTheReleaseKeepsThePulse)
{
    const int aMinor = 69;
    // 40 ms are 1920 samples at 48 kHz, so these are a gap well inside, the longest that still
    // counts as connected, and the first that does not.
    for (const auto& [gap, keeps] : { std::pair { 1000, true }, std::pair { 1920, true }, std::pair { 1921, false } })
    {
        ChordRig rig;
        rig.triads();
        rig.settings.stroke = ChordStroke::arpeggio;
        rig.settings.arp = true;
        rig.settings.smoothChords = true;
        rig.apply();

        rig.midi (noteOn (dMinorKey));
        rig.run (36000 + 3000);
        rig.midi (noteOff (dMinorKey));
        EXPECT_EQ (rig.engine.lastChordKey(), -1);
        rig.run (gap);
        rig.midi (noteOn (aMinor));
        // The key came up at 39000, and whatever the gap, the run ends at 48001, just after the
        // old grid's next step. A new pulse would start at the key press instead, for example at
        // 39000 + 1921 = 40921.
        rig.run (48000 - 39000 - gap + 1);

        const auto after = rig.hitsFrom (36001);
        ASSERT_FALSE (after.empty()) << "gap " << gap;
        EXPECT_EQ (after[0].time, keeps ? 48000 : 39000 + gap) << "gap " << gap;
    }
}

/** D minor (D4 F4 A4) and A minor on key 69 (A3 E4 A4 C5) share A4. */
TEST (ChordKeys, SmoothStrokeChangeStrikesOnlyTheNewNotes)
{
    const int aMinor = 69;
    for (bool smooth : { true, false })
    {
        ChordRig rig;
        rig.settings.smoothChords = smooth;
        rig.triads();
        rig.settings.strumTimeMs = 0.0f;
        rig.playing.ring = ! smooth; // without smoothing, Let ring keeps the old chord sounding
        rig.apply();
        const auto d = rig.voicing (dMinorKey);
        const auto a = rig.voicing (aMinor);

        // Fields of the new chord whose notes the old one lacks, and all of its fields. With A4
        // shared, the fresh ones are 0, 2 and 7 (A3, E4, C5), and field 5 is added in the full
        // set.
        std::set<int> fresh, all;
        int shared = 0;
        for (int i = 0; i < a.count; ++i)
        {
            bool common = false;
            for (int j = 0; j < d.count; ++j)
                common = common || a.notes[(size_t) i].note == d.notes[(size_t) j].note;
            all.insert (a.notes[(size_t) i].field);
            if (common)
                ++shared;
            else
                fresh.insert (a.notes[(size_t) i].field);
        }
        ASSERT_GT (shared, 0);

        rig.midi (noteOn (dMinorKey));
        rig.run (2400);
        rig.midi (noteOn (aMinor));
        rig.run (4800);

        std::set<int> struck;
        for (const auto& h : rig.hitsFrom (2400))
            struck.insert (h.field);
        if (smooth)
        {
            EXPECT_EQ (struck, fresh) << "shared notes ring on without a new strike";
            EXPECT_EQ (rig.voices.sounding(), a.count) << "the old chord's other notes faded within 25 ms";
        }
        else
        {
            EXPECT_EQ (struck, all);
            // Seven voices, four new and three old: A4 is struck again while its first voice still
            // sounds, so it counts twice.
            EXPECT_EQ (rig.voices.sounding(), a.count + d.count) << "with Let ring the old chord rings on";
        }
    }
}

TEST (ChordKeys, SwitchingAVoiceOffDampsItsNote)
{
    ChordRig rig;
    rig.triads();
    rig.settings.strumTimeMs = 0.0f;
    rig.apply();
    rig.midi (noteOn (dMinorKey));
    rig.run (1000);
    ASSERT_EQ (rig.voices.sounding(), 3);

    // Clears bit 1 alone, which is the middle note F4 of D4 F4 A4.
    rig.settings.voiceMask = 0x1ffu & ~2u;
    rig.apply();
    rig.run (2400);
    EXPECT_EQ (rig.voices.sounding(), 2);
    EXPECT_EQ (rig.hits.size(), 3u) << "a voice switch is no chord change";
}

TEST (ChordKeys, RetriggerRevoicesTheHeldChord)
{
    ChordRig rig;
    rig.triads();
    rig.settings.strumTimeMs = 0.0f;
    rig.playing.ring = false;
    rig.apply();
    rig.midi (noteOn (dMinorKey));
    rig.run (1000);

    rig.settings.chordQuality = 0; // D major: F#4 is no note of the instrument, so none in its tuning
    rig.settings.chordTuning = ChordTuning::chromaticResampling; // chromatic resampling spells it
    // Applying the changed quality and tuning is enough to play the held chord anew; no key
    // message is sent. The strikes are therefore expected on the next sample, 1000.
    rig.apply();
    rig.run (2400);
    const auto major = rig.voicing (dMinorKey);
    ASSERT_GT (major.count, 0);
    const auto after = rig.hitsFrom (1000);
    ASSERT_EQ ((int) after.size(), major.count);
    std::set<int> notes;
    for (const auto& h : after)
    {
        EXPECT_EQ (h.time, 1000);
        // Octaves are dropped, since the voicing may place a note in any of them; 2, 6 and 9 are
        // D, F# and A.
        notes.insert (h.note % 12);
    }
    EXPECT_EQ (notes, (std::set<int> { 2, 6, 9 }));
    EXPECT_EQ (rig.voices.sounding(), major.count) << "the minor chord gave way";
}

TEST (ChordKeys, TransportStopDampsTheChordWithin30msAndNotesRingOn)
{
    // Renders the same course of events with or without the chord. Strikes, stop and lengths are
    // otherwise equal, so the two outputs can be compared sample by sample.
    auto render = [] (bool withChord) {
        ChordRig rig;
        rig.triads();
        rig.settings.strumTimeMs = 0.0f;
        rig.apply();
        rig.voices.strike (8, 0.8f, 0); // a single note as Notes mode strikes it (D5, no chord)
        rig.run (480);
        if (withChord)
            rig.midi (noteOn (dMinorKey));
        rig.run (4800);
        rig.engine.transportStopped();
        EXPECT_EQ (rig.engine.lastChordKey(), -1);
        rig.run (9600);
        return rig.output;
    };

    const auto both = render (true);
    const auto single = render (false);
    ASSERT_EQ (both.size(), single.size());

    auto peak = [] (const std::vector<float>& x, size_t from, size_t to) {
        float p = 0.0f;
        for (size_t i = from; i < to; ++i)
            p = std::max (p, std::abs (x[i]));
        return p;
    };
    // Voices add up in the output, so taking the render of the single note from the one with both
    // leaves the chord alone, and its fade can be measured underneath a note that rings on.
    std::vector<float> chord (both.size());
    for (size_t i = 0; i < both.size(); ++i)
        chord[i] = both[i] - single[i];

    const size_t stop = 480 + 4800;
    const size_t thirty = (size_t) (0.030 * rate);
    // The loudest sample of the last 20 ms before the stop. The check after it makes sure there
    // was a chord to damp, as silence would pass the fade test too.
    const float before = peak (chord, stop - 960, stop);
    ASSERT_GT (before, 0.05f);
    // -60 dB is a factor of 0.001, and 0.0011 leaves a little room. The 10 ms from 1440 samples
    // after the stop are searched.
    EXPECT_LT (peak (chord, stop + thirty, stop + thirty + 480), before * 0.0011f) << "-60 dB after 30 ms";
    EXPECT_GT (peak (single, stop + 4800, stop + 9600), 0.01f) << "the single note rings on";
}

TEST (ChordKeys, AllNotesOffOnTheChordChannelStopsTheArpeggio)
{
    ChordRig rig;
    rig.settings.stroke = ChordStroke::arpeggio;
    rig.settings.arp = true;
    rig.settings.arpHold = true;
    rig.apply();
    rig.midi (noteOn (dMinorKey, 3));
    rig.run (100);
    rig.midi (cc (123, 0, 4)); // another channel: nothing changes
    // Long enough to see the step at 12000, which shows that the message on channel 4 left the
    // arpeggio running.
    rig.run (12000);
    EXPECT_EQ (rig.hits.size(), 2u);
    // The key is still down and hold is on, yet the message on the chord's own channel ends the
    // arpeggio; neither may bring it back during the next 36000 samples, which have room for three
    // steps.
    rig.midi (cc (123, 0, 3));
    EXPECT_EQ (rig.engine.lastChordKey(), -1);
    rig.run (36000);
    EXPECT_EQ (rig.hits.size(), 2u);
}

TEST (ChordKeys, ChordThatCannotBeVoicedPlaysNothing)
{
    ChordRig rig;
    rig.triads();
    rig.settings.stroke = ChordStroke::arpeggio;
    rig.settings.arp = true;
    rig.apply();
    rig.midi (noteOn (61)); // C# minor: not in the instrument's own notes
    // Steps would fall at 0, 12000 and 24000, so this covers the later ones as well as the first.
    rig.run (30000);
    EXPECT_TRUE (rig.hits.empty());

    rig.settings.voiceMask = 0; // every voice off: nothing either
    rig.settings.stroke = ChordStroke::strikeDown;
    rig.apply();
    rig.midi (noteOn (dMinorKey));
    rig.run (30000);
    EXPECT_TRUE (rig.hits.empty());
}

//==================================================================================================
TEST (ChordKeysInProcessor, ChordButtonsPlayTheBaseChordAndChordChangesNeverAllocate)
{
    ProcessorHarness h;
    auto& p = h.processor;
    p.setParameterValue ("chordTuning", 0.0f);
    p.setParameterValue ("strumTime", 0.0f);
    h.run (512);

    // An editor chord button: the base chord (D minor) from the editor, no key.
    ASSERT_TRUE (p.postUiEvent ({ UiEventKind::strokeDown, 0, 0, 0.0f, -1 }));
    EXPECT_EQ (h.run (512), 0u);
    // The chord sounds, but no MIDI key started it, so there is none to report.
    EXPECT_EQ (p.lastChordKey(), -1);
    for (int f : { 1, 3, 5 })
        EXPECT_GT (p.fieldActivity (f).level, 0.0f) << "field " << f;
    // Field 2 is E4, no note of D minor, so it must stay still while the chord's three fields are
    // active.
    EXPECT_EQ (p.fieldActivity (2).level, 0.0f);

    // Chord keys with arpeggios, smooth changes and retriggers: never an allocation.
    p.setParameterValue ("midiPlay", 1.0f);
    p.setParameterValue ("stroke", 2.0f);
    p.setParameterValue ("arp", 1.0f);
    p.setParameterValue ("smoothChords", 1.0f);
    p.setParameterValue ("arpRate", 5.0f);
    // The harness counts inside the audio callback only, and frees as well as allocations.
    // Parameter changes and building the MIDI buffer between blocks may allocate freely.
    size_t allocations = 0;
    float loudest = 0.0f;
    for (int block = 0; block < 200; ++block)
    {
        juce::MidiBuffer midi;
        // Ten blocks make one round: key a goes down, b five semitones above joins it, b comes up,
        // then a, with parameter changes in between. Key a rises by a semitone each round, so the
        // 20 rounds cover 50 to 69 and b covers 55 to 74, different chords each time.
        const int phase = block % 10, a = 50 + block / 10 % 20, b = a + 5;
        if (phase == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, a, (juce::uint8) 100), 100);
        if (phase == 2)
            midi.addEvent (juce::MidiMessage::noteOn (2, b, (juce::uint8) 90), 300); // a connected change
        if (phase == 4)
            p.setParameterValue ("chordQuality", (float) (block / 10 % 6)); // retriggers the held chord
        if (phase == 5)
            p.setParameterValue ("arpPattern", (float) (block / 10 % 6));
        if (phase == 6)
            midi.addEvent (juce::MidiMessage::noteOff (2, b), 7); // hands back to the first key
        if (phase == 7)
            p.setParameterValue ("tempo", 60.0f + 20.0f * (float) (block / 10 % 5));
        if (phase == 8)
            p.setParameterValue ("voice2", (float) (block / 10 % 2));
        if (phase == 9)
            midi.addEvent (juce::MidiMessage::noteOff (1, a), 400);
        // Falls at blocks 25, 75, 125 and 175, in the middle of a round while both keys are down,
        // and sets the stroke to 0, 1, 2 and 0.
        if (block % 50 == 25)
            p.setParameterValue ("stroke", (float) (block / 50 % 3));
        // 33 has no factor in common with the ten blocks of a round, so the editor's picks meet
        // the keys in a different phase each time.
        if (block % 33 == 0)
        {
            ASSERT_TRUE (p.postUiEvent ({ UiEventKind::strokePick, 0, 0, 0.0f, -1 }));
        }
        allocations += h.run (512, midi);
        loudest = std::max (loudest, h.buffer.getMagnitude (0, 512));
    }
    // Without this the allocation count could be zero merely because nothing was played.
    EXPECT_GT (loudest, 0.01f) << "chords sounded";
    EXPECT_EQ (allocations, 0u);
}

namespace
{
// A host transport under the test's control: it reports only whether it is playing and a tempo of
// 120, and clearing the flag between two blocks looks like the user pressing stop.
struct TestPlayHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (playing);
        info.setBpm (120.0);
        return info;
    }
    bool playing = true;
};
} // namespace

TEST (ChordKeysInProcessor, HostTransportStopEndsTheChord)
{
    ProcessorHarness h;
    TestPlayHead head;
    auto& p = h.processor;
    p.setPlayHead (&head);
    p.setParameterValue ("midiPlay", 1.0f);
    p.setParameterValue ("chordTuning", 0.0f);
    h.run (512);

    juce::MidiBuffer midi;
    midi.addEvent (noteOn (dMinorKey), 0);
    h.run (512, midi);
    EXPECT_EQ (p.lastChordKey(), dMinorKey);

    // The key is still down, so the chord can only end through the change from playing to stopped
    // that the next block sees.
    head.playing = false;
    h.run (512);
    EXPECT_EQ (p.lastChordKey(), -1);
    // The play head is declared after the harness and so destroyed before it; the processor must
    // not be left pointing at it.
    p.setPlayHead (nullptr);
}
