// The strokes as a host hears them through the loaded bundle, measured: per field the slap, mute
// and harmonic against the tone at the same velocity, Gu and the two knocks, the key switches
// (at their sample, silent) and chord keys with a stroke, measured by the recordings' own
// analysis against the recordings' targets. Every render is a fresh instance with human
// variation and the time effects off, so that two renders of the same strikes are the same.

#include "MeasuringInstances.h"
#include "RecordingAnalysis.h"
#include "RecordingsHostChecks.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <cmath>
#include <functional>
#include <iostream>
#include <vector>

namespace
{
using measuring::SetUp;

constexpr double rate = 48000.0;
constexpr int blockSize = 512;
const int midiPlayIndex = measuring::hostIndex ("midiPlay"), strokeIndex = measuring::hostIndex ("fieldStroke");
constexpr int firstPad = 60, guPad = 69, rimKnockPad = 70, shoulderKnockPad = 71, slapSwitch = 25;
constexpr std::array<int, 9> fieldNotes { 57, 62, 64, 65, 67, 69, 70, 72, 74 };

struct Event
{
    int sample;
    juce::MidiMessage message;
};

SetUp stroke (int index)
{
    return
        [index] (juce::AudioPluginInstance& p) { p.getParameters()[strokeIndex]->setValueNotifyingHost ((float) index / 3.0f); };
}

SetUp chordKeys (const SetUp& then = {})
{
    return [then] (juce::AudioPluginInstance& p) {
        p.getParameters()[midiPlayIndex]->setValueNotifyingHost (1.0f);
        if (then)
            then (p);
    };
}

/** `seconds` of a fresh instance's output with the events at their samples; empty when the
    bundle does not load. */
juce::AudioBuffer<float> render (const juce::File& bundle, const SetUp& setUp, const std::vector<Event>& events,
                                 double seconds = 3.0)
{
    auto plugin = measuring::prepared (bundle, rate, blockSize, setUp);
    if (plugin == nullptr)
        return {};
    const int length = (int) std::lround (seconds * rate);
    juce::AudioBuffer<float> out (2, length);
    juce::AudioBuffer<float> buffer (2, blockSize);
    for (int start = 0; start < length; start += blockSize)
    {
        const int n = std::min (blockSize, length - start);
        juce::MidiBuffer midi;
        for (const auto& e : events)
            if (e.sample >= start && e.sample < start + n)
                midi.addEvent (e.message, e.sample - start);
        buffer.setSize (2, n, false, false, true);
        buffer.clear();
        plugin->processBlock (buffer, midi);
        for (int channel = 0; channel < 2; ++channel)
            out.copyFrom (channel, start, buffer, channel, 0, n);
    }
    plugin->releaseResources();
    return out;
}

std::vector<Event> strike (int key, int at = 0, int velocity = 100)
{
    return { { at, juce::MidiMessage::noteOn (1, key, (juce::uint8) velocity) } };
}

handpan::analysis::StrokeFigures analyse (const juce::AudioBuffer<float>& x, int note = 69)
{
    return handpan::analysis::analyseStroke (x.getReadPointer (0), x.getReadPointer (1), x.getNumSamples(), rate, note);
}

/** Two renders count as the same strikes when they differ by less than this (-120 dBFS): a
    render split into runs at another sample rounds differently in the last bits. */
constexpr float sameRender = 1.0e-6f;

float largestDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    float largest = 0.0f;
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < std::min (a.getNumSamples(), b.getNumSamples()); ++i)
            largest = std::max (largest, std::abs (a.getSample (channel, i) - b.getSample (channel, i)));
    return largest;
}

juce::String fixed (double v, int places = 2) { return juce::String (v, places); }

/** A level difference as the report shows it, saying so when the fall reaches digital silence. */
juce::String dbText (double db) { return fixed (db, 1) + (db > 150.0 ? " dB, to digital silence" : " dB"); }

/** Slap, mute and harmonic of one field against its tone, measured as the recordings are. */
void checkField (const juce::File& bundle, const HostCheck& check, int field)
{
    using namespace handpan::analysis::targets;
    const int note = fieldNotes[(size_t) field];
    std::array<handpan::analysis::StrokeFigures, 4> figures;
    for (int s = 0; s < 4; ++s)
        figures[(size_t) s] = analyse (render (bundle, stroke (s), strike (firstPad + field)), note);
    const auto& [tone, slap, mute, harmonic] = figures;
    const juce::String name = "field " + juce::String (field) + " (MIDI " + juce::String (note) + ")";

    const double centroidRatio = slap.earlyCentroidHz / std::max (1.0, tone.earlyCentroidHz);
    const double t60Ratio = slap.fundamentalT60Seconds / std::max (1.0e-3, tone.fundamentalT60Seconds);
    std::cout << "  " << name << ": slap centroid " << fixed (centroidRatio)
              << "x the tone's (goal >= " << fixed (minSlapCentroidRatio, 0) << "; " << fixed (slap.earlyCentroidHz, 0) << " / "
              << fixed (tone.earlyCentroidHz, 0) << " Hz), fundamental T60 " << fixed (slap.fundamentalT60Seconds)
              << " s against " << fixed (tone.fundamentalT60Seconds) << " s = " << fixed (t60Ratio)
              << " (goal <= " << fixed (maxSlapT60Share, 1) << "); mute fundamental down " << dbText (mute.fundamentalDropDb)
              << " at 0.5 s (goal >= " << fixed (minMuteDropDb, 0) << "); harmonic octave "
              << fixed (harmonic.octaveOverFundamentalDb, 1)
              << " dB above its fundamental (goal >= " << fixed (minHarmonicOctaveDb, 0) << ")" << std::endl;

    check (centroidRatio >= minSlapCentroidRatio,
           name + ": the slap's early centroid is at least twice the tone's (" + fixed (centroidRatio) + "x)");
    check (t60Ratio <= maxSlapT60Share,
           name + ": the slap's fundamental T60 is at most half the tone's (" + fixed (t60Ratio) + ")");
    check (mute.fundamentalDropDb >= minMuteDropDb,
           name + ": the mute's fundamental is 40 dB down within 0.5 s (" + dbText (mute.fundamentalDropDb) + ")");
    check (harmonic.octaveOverFundamentalDb >= minHarmonicOctaveDb,
           name + ": the harmonic's octave is at least 10 dB above its fundamental ("
               + fixed (harmonic.octaveOverFundamentalDb, 1) + " dB)");
}

/** Gu and the two knocks, each on the first key above the pads that plays it. */
void checkShell (const juce::File& bundle, const HostCheck& check)
{
    using namespace handpan::analysis::targets;
    const auto gu = analyse (render (bundle, {}, strike (guPad), 1.0));
    std::cout << "  Gu: strongest component " << fixed (gu.strongestHz, 1) << " Hz (goal " << fixed (minGuHz, 0) << "-"
              << fixed (maxGuHz, 0) << "), " << fixed (gu.marginAbove200HzDb, 1)
              << " dB above everything above 200 Hz (goal >= " << fixed (minGuMarginDb, 0) << ")" << std::endl;
    check (gu.strongestHz >= minGuHz && gu.strongestHz <= maxGuHz,
           "Gu's strongest component lies between 65 and 100 Hz (" + fixed (gu.strongestHz, 1) + " Hz)");
    check (gu.marginAbove200HzDb >= minGuMarginDb,
           "Gu is 20 dB above everything above 200 Hz (" + fixed (gu.marginAbove200HzDb, 1) + " dB)");

    for (const auto& [key, name] :
         { std::pair { rimKnockPad, "the knock near the rim" }, { shoulderKnockPad, "the knock between the fields" } })
    {
        const auto knock = analyse (render (bundle, {}, strike (key), 1.0));
        std::cout << "  " << name << ": strongest component " << fixed (knock.strongestHz, 0) << " Hz, every tuned field partial "
                  << fixed (knock.tunedPartialMarginDb, 1) << " dB or more below it (goal >= " << fixed (minKnockTunedMarginDb, 0)
                  << ")" << std::endl;
        check (knock.tunedPartialMarginDb >= minKnockTunedMarginDb,
               juce::String (name) + " has no tuned field partial within 20 dB of its strongest component ("
                   + fixed (knock.tunedPartialMarginDb, 1) + " dB)");
    }
}

void checkKeySwitches (const juce::File& bundle, const HostCheck& check)
{
    const int at = 1000;
    const auto keySwitch = juce::MidiMessage::noteOn (1, slapSwitch, (juce::uint8) 100);
    auto with = [] (std::vector<Event> a, const std::vector<Event>& b) {
        a.insert (a.end(), b.begin(), b.end());
        return a;
    };

    // The switch and a strike on the same sample: the strike is the slap the parameter plays.
    const auto switched = render (bundle, {}, with ({ { at, keySwitch } }, strike (firstPad, at)), 1.0);
    const auto slap = render (bundle, stroke (1), strike (firstPad, at), 1.0);
    const auto tone = render (bundle, {}, strike (firstPad, at), 1.0);
    check (largestDifference (switched, slap) < sameRender && largestDifference (tone, slap) > 0.05f,
           "a key switch makes a strike on its own sample a slap (" + juce::String (largestDifference (switched, slap))
               + " from the slap, " + juce::String (largestDifference (tone, slap)) + " between slap and tone)");

    // A strike one sample before the switch stays a tone.
    const auto before = render (bundle, {}, with (strike (firstPad, at - 1), { { at, keySwitch } }), 1.0);
    const float beforeDifference = largestDifference (before, render (bundle, {}, strike (firstPad, at - 1), 1.0));
    check (beforeDifference < sameRender,
           "a strike one sample before the key switch is the tone (" + juce::String (beforeDifference) + " from it)");

    // The four switches themselves, pressed and let go: silence.
    std::vector<Event> switches;
    for (int k = 0; k < 4; ++k)
    {
        switches.push_back ({ at + 2000 * k, juce::MidiMessage::noteOn (1, 24 + k, (juce::uint8) 127) });
        switches.push_back ({ at + 2000 * k + 900, juce::MidiMessage::noteOff (1, 24 + k) });
    }
    const auto silent = render (bundle, {}, switches, 1.0);
    const float loudest = std::max (silent.getMagnitude (0, 0, silent.getNumSamples()),
                                    silent.getMagnitude (1, 0, silent.getNumSamples()));
    check (loudest == 0.0f, "the key switches make no sound (peak " + juce::String (loudest) + ")");

    // Chord keys: the switch plays no chord and the chord after it is struck as slaps, exactly
    // as with the parameter on Slap; the slap chord is brighter than the tone chord.
    const auto chordSwitched = render (bundle, chordKeys(), with ({ { at, keySwitch } }, strike (62, at)));
    const auto chordSlap = render (bundle, chordKeys (stroke (1)), strike (62, at));
    const auto chordTone = render (bundle, chordKeys(), strike (62, at));
    const double ratio = analyse (chordSlap).earlyCentroidHz / std::max (1.0, analyse (chordTone).earlyCentroidHz);
    std::cout << "  chord key D4 with Slap: early centroid " << fixed (ratio) << "x the tone chord's" << std::endl;
    check (largestDifference (chordSwitched, chordSlap) < sameRender,
           "with chord keys the key switch strikes the chord as the Slap parameter does");
    // (1.8 since the recordings were made at five strengths: the tone chord plays a brighter layer)
    check (ratio >= 1.7, "chord keys with Slap strike slaps (early centroid " + fixed (ratio) + "x the tone chord's)");
}
} // namespace

void checkStrokesThroughBundle (const juce::File& bundle, const HostCheck& check)
{
    const auto holder = measuring::holdForChecks (bundle, rate, blockSize, check, "stroke checks");
    if (holder == nullptr)
        return;
    check (holder->getParameters()[strokeIndex]->getName (64) == "Stroke",
           "parameter " + juce::String (strokeIndex) + " is \"Stroke\"");

    std::cout << "Strokes through the bundle, velocity 100:" << std::endl;
    for (int field = 0; field < 9; ++field)
        checkField (bundle, check, field);
    checkShell (bundle, check);
    checkKeySwitches (bundle, check);
}
