// The strokes as the voices play them: which key plays which stroke, the key switches, what is
// retuned and what is not, take choice per stroke, chord keys, and the allocation guard. The
// bank here is made in memory, each stroke a sine of its own frequency, so a measured pitch
// names the stroke that sounded.

#include "AllocationGuard.h"
#include "Loudness.h"
#include "ProcessorHarness.h"
#include "TestArchive.h"
#include "IntakeVoices.h"
#include "engine/StrikeVoices.h"
#include "parameters/ParameterSnapshots.h"
#include "harmony/ChordLibrary.h"
#include "performance/PerformanceEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <iostream>

using namespace handpan;
using handpan::testing::IntakeVoices;
using handpan::testing::AllocationGuard;
using handpan::testing::makeFlac;
using handpan::testing::ProcessorHarness;
using handpan::testing::TestArchive;

namespace
{
constexpr double recordingRate = 44100.0;
constexpr double outputRate = 48000.0;
constexpr int window = 6000; // samples between two strikes: every take is over by then

// The frequency each stroke's takes are recorded at, whatever the field.
constexpr double toneHz = 400.0, slapHz = 800.0, muteHz = 1200.0, harmonicHz = 1600.0;
constexpr double guHz = 85.0, rimKnockHz = 3000.0, shoulderKnockHz = 2000.0;

juce::MemoryBlock sine (double frequency, double seconds, float amplitude = 0.5f, double phase = 0.0)
{
    return makeFlac (2, (int) std::lround (seconds * recordingRate), recordingRate, [=] (int, int i) {
        return (float) (amplitude * std::sin (juce::MathConstants<double>::twoPi * frequency * i / recordingRate + phase));
    });
}

using Entry = TestArchive::StrokeEntry;

/** Every field: a tone (medium layer) and slap, mute and harmonic (soft and hard layers, the hard
    a quarter period apart so that a cross-fade of the two adds power, not amplitude; three slap
    takes of different lengths on the Ding); Gu twice and a knock at each position. */
std::shared_ptr<const SampleBank> strokeBank()
{
    static const auto bank = [] {
        TestArchive archive;
        std::vector<Entry> entries;
        int n = 0;
        auto add = [&] (Entry e, const juce::MemoryBlock& audio) {
            e.file = "samples/" + juce::String (n++) + ".flac";
            archive.add (e.file, audio);
            entries.push_back (e);
        };
        for (int field = 0; field < numFields; ++field)
        {
            const int note = recordedNotes[(size_t) field];
            const bool ding = field == 0;
            add ({ "tone", note, 1, ding, {}, {} }, sine (toneHz, 0.1));
            for (const auto& [name, hz] : { std::pair { "slap", slapHz }, { "mute", muteHz }, { "harmonic", harmonicHz } })
                for (int layer : { 0, 2 })
                {
                    const int takes = ding && juce::String (name) == "slap" ? 3 : 1;
                    for (int t = 0; t < takes; ++t)
                        add ({ name, note, layer, ding, {}, {} }, sine (hz, 0.05 + 0.02 * t, 0.5f, layer == 2 ? 1.5707963 : 0.0));
                }
        }
        add ({ "gu", {}, 1, {}, {}, {} }, sine (guHz, 0.1));
        add ({ "gu", {}, 1, {}, {}, {} }, sine (guHz, 0.1, 0.4f));
        add ({ "knock", {}, 1, {}, 0, {} }, sine (rimKnockHz, 0.1));
        add ({ "knock", {}, 1, {}, 1, {} }, sine (shoulderKnockHz, 0.1));
        archive.strokeManifest (entries);
        const auto zip = archive.build();
        return std::make_shared<const SampleBank> (zip.getData(), zip.getSize());
    }();
    return bank;
}

PerformanceSnapshot quietHands()
{
    auto s = newPerformanceSnapshot();
    s.human = 0.0f;
    s.strike = 1.0f;
    return s;
}

juce::MidiMessage noteOn (int key, int channel = 1, int velocity = 100)
{
    return juce::MidiMessage::noteOn (channel, key, (juce::uint8) velocity);
}

std::vector<float> render (StrikeVoices& voices, int n, const std::function<void (int)>& script = {})
{
    std::vector<float> left ((size_t) n), right ((size_t) n);
    for (int i = 0; i < n; ++i)
    {
        if (script)
            script (i);
        voices.renderSample (left[(size_t) i], right[(size_t) i]);
    }
    return left;
}

/** Pitch by upward zero crossings over [from, to); 0 for silence. */
double pitchOf (const std::vector<float>& x, int from, int to)
{
    std::vector<double> c;
    for (int i = std::max (from, 1); i < std::min (to, (int) x.size()); ++i)
        if (x[(size_t) i - 1] < 0.0f && x[(size_t) i] >= 0.0f)
            c.push_back (i - 1 + x[(size_t) i - 1] / (x[(size_t) i - 1] - x[(size_t) i]));
    return c.size() < 3 ? 0.0 : (double) (c.size() - 1) * outputRate / (c.back() - c.front());
}

float peakOf (const std::vector<float>& x, int from, int to)
{
    float p = 0.0f;
    for (int i = from; i < std::min (to, (int) x.size()); ++i)
        p = std::max (p, std::abs (x[(size_t) i]));
    return p;
}

/** The pitch a strike made at `at` sounds while it lasts (its level above a tenth of its peak,
    the first 2 ms left out). */
double struckPitch (const std::vector<float>& x, int at)
{
    const int end = std::min (at + window, (int) x.size());
    const float threshold = 0.1f * peakOf (x, at, end);
    int last = at;
    for (int i = at; i < end; ++i)
        if (std::abs (x[(size_t) i]) > threshold)
            last = i;
    return pitchOf (x, at + 100, last - 50);
}

struct Voices
{
    explicit Voices (PerformanceSnapshot s = quietHands()) : settings (s)
    {
        voices.setSettings (settings);
        voices.prepare (outputRate);
    }
    PerformanceSnapshot settings;
    IntakeVoices voices { strokeBank() };
};
} // namespace

//==============================================================================
struct KeyCase
{
    const char* name;
    NoteMapping mapping;
    std::function<void (PerformanceSnapshot&)> change;
    int key;
    double hz; // 0: silent
};

class StrokeKeyCase : public ::testing::TestWithParam<KeyCase>
{};

TEST_P (StrokeKeyCase, EachKeyPlaysItsStrokeOrNothing)
{
    const auto& c = GetParam();
    auto s = quietHands();
    s.mapping = c.mapping;
    if (c.change)
        c.change (s);
    Voices pan (s);
    const auto out = render (pan.voices, window, [&] (int i) {
        if (i == 0)
            pan.voices.handleMidi (noteOn (c.key));
    });
    if (c.hz == 0.0)
        EXPECT_EQ (peakOf (out, 0, window), 0.0f);
    else
        EXPECT_NEAR (struckPitch (out, 0), c.hz, c.hz * 0.002);
}

INSTANTIATE_TEST_SUITE_P (
    Strokes, StrokeKeyCase,
    ::testing::Values (KeyCase { "PadPlaysTheTone", NoteMapping::pads, {}, 60, toneHz },
                       KeyCase { "FirstKeyAbovePadsIsGu", NoteMapping::pads, {}, 69, guHz },
                       KeyCase { "SecondKeyAbovePadsIsTheRimKnock", NoteMapping::pads, {}, 70, rimKnockHz },
                       KeyCase { "ThirdKeyAbovePadsIsTheShoulderKnock", NoteMapping::pads, {}, 71, shoulderKnockHz },
                       KeyCase { "FourthKeyAbovePadsIsNothing", NoteMapping::pads, {}, 72, 0.0 },
                       KeyCase { "KeySwitchNeverSounds", NoteMapping::pads, {}, 25, 0.0 },
                       KeyCase { "KeySwitchBeatsAPad", NoteMapping::pads, [] (auto& s) { s.base = 20; }, 24, 0.0 },
                       KeyCase { "KnocksEndAtTheTopKey", NoteMapping::pads, [] (auto& s) { s.base = 117; }, 127, rimKnockHz },
                       KeyCase { "FieldNotePlaysTheTone", NoteMapping::instrumentNotes, {}, 57, toneHz },
                       KeyCase { "GuKey", NoteMapping::instrumentNotes, {}, 28, guHz },
                       KeyCase { "KnockKeyIsTheRimKnock", NoteMapping::instrumentNotes, {}, 29, rimKnockHz },
                       KeyCase { "MovedGuKey", NoteMapping::instrumentNotes, [] (auto& s) { s.guKey = 100; }, 100, guHz },
                       KeyCase { "AFieldKeepsItsNoteWhenTheGuKeyIsOnIt", NoteMapping::instrumentNotes,
                                 [] (auto& s) { s.guKey = 64; }, 64, toneHz },
                       KeyCase { "MovedKeySwitches", NoteMapping::instrumentNotes, [] (auto& s) { s.strokeSwitchKey = 40; }, 41,
                                 0.0 },
                       KeyCase { "TheOldSwitchKeyIsFreeAgain", NoteMapping::instrumentNotes,
                                 [] (auto& s) {
                                     s.strokeSwitchKey = 40;
                                     s.guKey = 24;
                                 },
                                 24, guHz }),
    [] (const auto& testCase) { return std::string (testCase.param.name); });

TEST (Strokes, AKeySwitchChangesTheStrokeAtItsSampleUntilTheParameterMoves)
{
    Voices pan;
    EXPECT_EQ (pan.voices.currentStroke(), Stroke::tone);

    // Script: (sample, message) in order; a strike on the switch's own sample after it plays the
    // new stroke, one the sample before the old.
    auto script = [&] (int i) {
        if (i == window - 1)
            pan.voices.handleMidi (noteOn (60));
        if (i == 2 * window)
        {
            pan.voices.handleMidi (noteOn (25));
            pan.voices.handleMidi (noteOn (61));
        }
        if (i == 3 * window)
            pan.voices.handleMidi (juce::MidiMessage::noteOff (1, 25));
        if (i == 3 * window + 10)
            pan.voices.handleMidi (noteOn (26, 5, 1)); // any channel, any velocity
        if (i == 4 * window)
            pan.voices.handleMidi (noteOn (62));
        if (i == 5 * window)
        {
            pan.settings.stroke = 3;
            pan.voices.setSettings (pan.settings);
            pan.voices.handleMidi (noteOn (63));
        }
        if (i == 6 * window)
        {
            pan.voices.handleMidi (noteOn (24));
            pan.voices.setSettings (pan.settings);
            pan.voices.handleMidi (noteOn (64));
        }
    };
    const auto out = render (pan.voices, 7 * window, script);

    EXPECT_NEAR (struckPitch (out, window - 1), toneHz, 1.0);
    EXPECT_NEAR (struckPitch (out, 2 * window), slapHz, 2.0);
    // The key switches themselves: nothing from the switch's note-off or the quiet mute switch.
    EXPECT_EQ (peakOf (out, 3 * window - 100, 4 * window), 0.0f);
    EXPECT_NEAR (struckPitch (out, 4 * window), muteHz, 3.0) << "the note-off changed nothing, the quiet switch did";
    EXPECT_NEAR (struckPitch (out, 5 * window), harmonicHz, 3.0) << "the parameter's change wins";
    EXPECT_NEAR (struckPitch (out, 6 * window), toneHz, 1.0) << "an unchanged parameter keeps the switch's stroke";
    EXPECT_EQ (pan.voices.currentStroke(), Stroke::tone);

    // A panic (stopAll) returns to the parameter's stroke.
    pan.voices.handleMidi (noteOn (25));
    pan.voices.stopAll();
    EXPECT_EQ (pan.voices.currentStroke(), Stroke::harmonic);
}

TEST (Strokes, FieldStrokesFollowTheTuningAndMpeWhileTheShellIsNeverRetuned)
{
    auto s = quietHands();
    s.transpose = 5;
    s.concertPitch = 466.0f;
    s.cents.fill (30.0f);
    s.base = 60;
    Voices pan (s);
    // Field 3 sounds 70, field 6's recorded note; field 8 sounds 79, five above its own.
    const double retuned = std::pow (2.0, 30 / 1200.0) * 466.0 / 440.0;

    const auto out = render (pan.voices, 5 * window, [&] (int i) {
        if (i == 0)
            pan.voices.strikeStroke (Stroke::slap, 3, 0.8f, 0);
        if (i == window)
            pan.voices.strikeStroke (Stroke::harmonic, 8, 0.8f, 0);
        if (i == 2 * window)
            pan.voices.handleMidi (noteOn (69)); // Gu
        if (i == 3 * window)
            pan.voices.strikeStroke (Stroke::knock, 1, 0.8f, 0);
    });
    EXPECT_NEAR (struckPitch (out, 0) / (slapHz * retuned), 1.0, 0.002);
    EXPECT_NEAR (struckPitch (out, window) / (harmonicHz * retuned * std::pow (2.0, 5 / 12.0)), 1.0, 0.002);
    EXPECT_NEAR (struckPitch (out, 2 * window) / guHz, 1.0, 0.002);
    EXPECT_NEAR (struckPitch (out, 3 * window) / shoulderKnockHz, 1.0, 0.002);

    // MPE: a member channel's own bend moves its slap.
    auto m = quietHands();
    m.mpe = true;
    Voices mpe (m);
    const auto bent = render (mpe.voices, window, [&] (int i) {
        if (i == 0)
        {
            mpe.voices.handleMidi (noteOn (25));
            mpe.voices.handleMidi (juce::MidiMessage::pitchWheel (2, 8192 + 2048)); // +12 of 48 semitones
            mpe.voices.handleMidi (noteOn (60, 2));
        }
    });
    EXPECT_NEAR (struckPitch (bent, 0) / (2.0 * slapHz), 1.0, 0.003);
}

TEST (Strokes, StrokeTakesAvoidTheLastTwoPlayedWhateverCameBetween)
{
    // The Ding's hard slaps are three takes of 50, 70 and 90 ms; tones struck in between must
    // not make the slaps forget their own last takes.
    auto s = quietHands();
    s.human = 1.0f;
    Voices pan (s);
    std::vector<int> lengths;
    for (int strike = 0; strike < 12; ++strike)
    {
        pan.voices.strikeStroke (Stroke::slap, 0, 1.0f, 0);
        const auto out = render (pan.voices, window);
        int last = 0;
        for (int i = 0; i < window; ++i)
            if (out[(size_t) i] != 0.0f)
                last = i;
        lengths.push_back ((int) std::lround ((last / outputRate * 1000.0 - 50.0) / 20.0)); // 0, 1, 2
        pan.voices.strike (0, 1.0f, 0);
        render (pan.voices, window);
    }
    for (size_t i = 2; i < lengths.size(); ++i)
    {
        EXPECT_NE (lengths[i], lengths[i - 1]) << i;
        EXPECT_NE (lengths[i], lengths[i - 2]) << i;
    }
}

TEST (Strokes, TwoLayerStrokesGrowSmoothlyAcrossTheMissingMiddle)
{
    // Slaps, mutes and harmonics have a soft and a hard layer only: every velocity sounds,
    // louder with velocity.
    Voices pan;
    float previous = 0.0f;
    for (float velocity : { 0.1f, 0.2f, 0.35f, 0.5f, 0.65f, 0.8f, 1.0f })
    {
        pan.voices.strikeStroke (Stroke::mute, 4, velocity, 0);
        const auto out = render (pan.voices, window);
        const float p = peakOf (out, 0, window);
        EXPECT_GT (p, previous * 1.05f) << velocity;
        if (previous > 0.0f)
        {
            EXPECT_LT (p, previous * 2.5f) << velocity;
        }
        EXPECT_NEAR (struckPitch (out, 0), muteHz, 3.0);
        previous = p;
    }
}

//==============================================================================
namespace
{
struct ChordRig
{
    ChordRig()
    {
        chordSettings.midiPlay = MidiPlay::chordKeys;
        chordSettings.strumTimeMs = 0.0f;
        chordSettings.chordTuning = ChordTuning::instrumentNotes; // the fields' own notes: every voice at its stroke's frequency
        pan.voices.prepare (outputRate);
        engine.prepare (outputRate);
        engine.update (pan.settings, chordSettings);
    }
    Voices pan;
    ChordSnapshot chordSettings = newChordSnapshot();
    std::shared_ptr<const ChordLibrary> chords = sharedChordLibrary();
    PerformanceEngine engine { pan.voices, *chords };

    std::vector<float> play (int n, const std::function<void (int)>& script)
    {
        return render (pan.voices, n, [&] (int i) {
            script (i);
            engine.tick();
        });
    }
};
} // namespace

TEST (Strokes, ChordKeysTakeTheKeySwitchAndStrikeWithTheCurrentStroke)
{
    ChordRig rig;
    const auto out = rig.play (3 * window, [&] (int i) {
        if (i == 0)
            rig.engine.handleMidi (noteOn (25));
        if (i == 100)
            rig.engine.handleMidi (juce::MidiMessage::noteOff (1, 25));
        if (i == window)
            rig.engine.handleMidi (noteOn (62));
    });
    EXPECT_EQ (peakOf (out, 0, window), 0.0f) << "a key switch plays no chord";
    EXPECT_EQ (rig.pan.voices.currentStroke(), Stroke::slap);
    EXPECT_NEAR (struckPitch (out, window), slapHz, 2.0) << "every note of the chord a slap";
    EXPECT_GT (peakOf (out, window, 2 * window), 0.5f) << "several slaps together";

    // The arpeggiator's steps, too, strike with the stroke of the moment.
    rig.chordSettings.stroke = ChordStroke::arpeggio;
    rig.chordSettings.arp = true;
    rig.chordSettings.arpHold = true;
    rig.chordSettings.tempo = 120.0;
    rig.chordSettings.arpRate = ArpRate::quarter; // a step every 0.5 s
    rig.engine.update (rig.pan.settings, rig.chordSettings);
    const auto arp = rig.play (3 * 24000, [&] (int i) {
        if (i == 0)
            rig.engine.handleMidi (noteOn (62));
        if (i == 30000)
            rig.engine.handleMidi (noteOn (26));
    });
    EXPECT_NEAR (struckPitch (arp, 0), slapHz, 2.0);
    EXPECT_NEAR (struckPitch (arp, 48000), muteHz, 3.0);
}

TEST (Strokes, KeySwitchesShellKeysAndStrokesNeverAllocate)
{
    ChordRig rig;
    std::vector<juce::MidiMessage> stream;
    for (int step = 0; step < 300; ++step)
    {
        const int channel = 1 + step % 16;
        stream.push_back (noteOn (24 + step % 4, channel, 1 + step % 127));
        stream.push_back (noteOn (60 + step % 12, channel, 30 + step % 97)); // pads, Gu and knocks
        stream.push_back (noteOn (28 + step % 3, channel));
        stream.push_back (juce::MidiMessage::noteOff (channel, 24 + step % 4));
        stream.push_back (juce::MidiMessage::noteOff (channel, 60 + (step + 5) % 12));
    }
    std::vector<float> left (64), right (64);
    double energy = 0.0;

    AllocationGuard guard;
    for (size_t m = 0; m < stream.size(); ++m)
    {
        if (m % 200 == 0)
        {
            rig.chordSettings.midiPlay = rig.chordSettings.midiPlay == MidiPlay::notes ? MidiPlay::chordKeys : MidiPlay::notes;
            rig.pan.settings.mapping = rig.pan.settings.mapping == NoteMapping::pads ? NoteMapping::instrumentNotes
                                                                                     : NoteMapping::pads;
            rig.pan.settings.stroke = (int) (m / 200) % numFieldStrokes;
            rig.pan.voices.setSettings (rig.pan.settings);
            rig.engine.update (rig.pan.settings, rig.chordSettings);
        }
        rig.engine.handleMidi (stream[m]);
        rig.pan.voices.strikeStroke ((Stroke) (m % numStrokes), (int) m % 9, 0.7f, 0);
        rig.engine.tick();
        rig.pan.voices.render (left.data(), right.data(), (int) left.size());
        energy += std::abs (left[7]) + std::abs (right[31]);
    }
    EXPECT_EQ (guard.allocations(), 0u);
    EXPECT_EQ (guard.deallocations(), 0u);
    EXPECT_GT (energy, 0.0);
}

//==============================================================================
// Through the processor, with the instrument's own recordings.
namespace
{
/** A fresh processor's left channel over `blocks` blocks of 512, human variation off; `script`
    runs before each block with its MIDI. */
std::vector<float> play (const std::function<void (HandpanProcessor&, int, juce::MidiBuffer&)>& script, int blocks = 40)
{
    ProcessorHarness h;
    h.processor.setParameterValue ("human", 0.0f);
    std::vector<float> left;
    for (int block = 0; block < blocks; ++block)
    {
        juce::MidiBuffer midi;
        script (h.processor, block, midi);
        h.run (512, midi);
        left.insert (left.end(), h.buffer.getReadPointer (0), h.buffer.getReadPointer (0) + 512);
    }
    return left;
}

float largestDifference (const std::vector<float>& a, const std::vector<float>& b)
{
    float d = 0.0f;
    for (size_t i = 0; i < std::min (a.size(), b.size()); ++i)
        d = std::max (d, std::abs (a[i] - b[i]));
    return d;
}
} // namespace

TEST (StrokesInTheProcessor, TheEditorStrikesAStrokeOfItsOwnAndTheShell)
{
    // A field struck with the harmonic is what the Harmonic parameter plays, whatever the
    // current stroke; a plain strike plays the current stroke.
    auto strikeAt = [] (UiEvent event, float strokeParameter = 0.0f) {
        return play ([=] (HandpanProcessor& p, int block, juce::MidiBuffer&) {
            if (block == 0)
                p.setParameterValue ("fieldStroke", strokeParameter);
            if (block == 1)
                p.postUiEvent (event);
        });
    };
    const auto own = strikeAt (UiEvent::fieldStroke (3, 65, 0.8f, Stroke::harmonic), 1.0f);
    const auto byParameter = strikeAt ({ UiEventKind::strikeField, 3, 65, 0.8f, 65 }, 3.0f);
    const auto tone = strikeAt ({ UiEventKind::strikeField, 3, 65, 0.8f, 65 });
    EXPECT_EQ (largestDifference (own, byParameter), 0.0f);
    EXPECT_GT (largestDifference (own, tone), 0.01f);

    for (const auto& [event, name] : { std::pair { UiEvent::shellStroke (Stroke::gu, 0, 0.8f), "Gu" },
                                       { UiEvent::shellStroke (Stroke::knock, 0, 0.8f), "rim knock" },
                                       { UiEvent::shellStroke (Stroke::knock, 1, 0.8f), "shoulder knock" } })
    {
        const auto shell = strikeAt (event);
        float loudest = 0.0f;
        for (auto v : shell)
            loudest = std::max (loudest, std::abs (v));
        EXPECT_GT (loudest, 0.01f) << name;
    }
    // A shell event naming a field stroke plays nothing.
    const auto wrong = strikeAt ({ UiEventKind::strikeShell, 0, -1, 0.8f, -1, Stroke::slap, true });
    EXPECT_EQ (largestDifference (wrong, std::vector<float> (wrong.size())), 0.0f);
}

TEST (StrokesInTheProcessor, KeySwitchesShellKeysAndEditorStrokesNeverAllocate)
{
    ProcessorHarness h;
    h.run (512);
    size_t allocations = 0;
    float loudest = 0.0f;
    for (int block = 0; block < 120; ++block)
    {
        if (block % 30 == 0)
        {
            h.processor.setParameterValue ("midiPlay", (float) ((block / 30) % 2));
            h.processor.setParameterValue ("mapping", (float) ((block / 60) % 2));
            h.processor.setParameterValue ("fieldStroke", (float) ((block / 30) % 4));
        }
        h.processor.postUiEvent (UiEvent::fieldStroke (block % 9, -1, 0.7f, (Stroke) (block % numFieldStrokes)));
        h.processor.postUiEvent (UiEvent::shellStroke (block % 3 == 0 ? Stroke::gu : Stroke::knock, block % 2, 0.7f));
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1 + block % 16, 24 + block % 4, (juce::uint8) 90), 3);
        midi.addEvent (juce::MidiMessage::noteOn (1, 60 + block % 12, (juce::uint8) 100), 40);
        midi.addEvent (juce::MidiMessage::noteOn (1, 28 + block % 2, (juce::uint8) 100), 41);
        midi.addEvent (juce::MidiMessage::noteOff (1 + block % 16, 24 + block % 4), 300);
        midi.addEvent (juce::MidiMessage::noteOff (1, 60 + (block + 6) % 12), 301);
        allocations += h.run (512, midi);
        loudest = std::max (loudest, h.buffer.getMagnitude (0, 0, 512));
    }
    EXPECT_EQ (allocations, 0u);
    EXPECT_GT (loudest, 0.01f);
    EXPECT_TRUE (std::isfinite (loudest));
}

TEST (StrokesInTheProcessor, ASlapIsAsLoudAsTheToneAtTheSameVelocityWithoutAHigherPeak)
{
    // A player's accent: on every field a slap at velocity 100 reaches the tone's momentary
    // loudness within 4.5 LU below to 1 LU above, and its peak stands at most 2 dB above the
    // tone's, so that chords of slaps meet the limiter no harder than tones. Each the mean of four
    // strikes (one round of the layer's takes, which peak differently for their loudness),
    // measured with the limiter and the time effects off, so that the voices' own levels are heard.
    constexpr double rate = 48000.0;
    constexpr int strikes = 4, blocks = 190;
    auto strike = [] (int field, float stroke) {
        ProcessorHarness h { rate, 512 };
        h.processor.setParameterValue ("human", 0.0f);
        for (const auto* off : { "reverbOn", "delayOn", "modOn", "driveOn", "compOn", "limiterOn" })
            h.processor.setParameterValue (off, 0.0f);
        h.processor.setParameterValue ("fieldStroke", stroke);
        h.processor.setParameterValue ("ring", 0.0f);
        h.processor.setParameterValue ("release", 10.0f);
        h.run (512);
        double loudness = 0.0, peak = 0.0;
        size_t allocations = 0;
        for (int s = 0; s < strikes; ++s)
        {
            juce::AudioBuffer<float> out (2, 512 * blocks);
            for (int block = 0; block < blocks; ++block)
            {
                juce::MidiBuffer midi;
                if (block == 0)
                    midi.addEvent (juce::MidiMessage::noteOn (1, 60 + field, (juce::uint8) 100), 0);
                if (block == blocks - 20)
                    midi.addEvent (juce::MidiMessage::noteOff (1, 60 + field), 0);
                allocations += h.run (512, midi);
                for (int c = 0; c < 2; ++c)
                    out.copyFrom (c, block * 512, h.buffer, c, 0, 512);
            }
            loudness += handpan::testing::maxMomentaryLoudness (out, rate) / strikes;
            peak += juce::Decibels::gainToDecibels (handpan::testing::measureLoudness (out, rate).samplePeak) / strikes;
        }
        EXPECT_EQ (allocations, 0u);
        return std::pair { loudness, peak };
    };
    for (int field = 0; field < numFields; ++field)
    {
        const auto tone = strike (field, 0.0f), slap = strike (field, 1.0f);
        const double louder = slap.first - tone.first, peakAbove = slap.second - tone.second;
        std::cout << "  field " << field << ": slap " << juce::String (louder, 1) << " LU against the tone, peak "
                  << juce::String (peakAbove, 1) << " dB" << std::endl;
        EXPECT_GE (louder, -4.5) << "field " << field;
        EXPECT_LE (louder, 1.0) << "field " << field;
        EXPECT_LE (peakAbove, 2.0) << "field " << field;
    }
}
