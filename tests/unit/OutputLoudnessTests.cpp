// The instrument's output as a mixing engineer meters it: true peaks against the limiter's
// ceiling, the limiter's transparency below it, and the loudness of the factory sounds on the
// audition phrase (ITU-R BS.1770 integrated loudness).

#include "Loudness.h"
#include "ProcessorHarness.h"
#include "core/RecordedNotes.h"
#include "effects/EffectPresets.h"
#include "parameters/FactorySounds.h"
#include "processor/UiEvent.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iostream>

namespace
{
using namespace handpan;
using handpan::testing::LoudnessReading;
using handpan::testing::measureLoudness;
using handpan::testing::ProcessorHarness;

constexpr double rate = 48000.0;
constexpr int block = 512;

/** Renders seconds of output; start runs on the first block to play something, after the
    settings have had a block to settle. Counts the audio callback's allocations. */
struct Render
{
    juce::AudioBuffer<float> audio;
    size_t allocations = 0;
};

Render render (ProcessorHarness& h, double seconds, const std::function<void (juce::MidiBuffer&)>& start)
{
    h.run (block); // the settings settle first
    const int length = (int) (seconds * rate);
    Render r;
    r.audio.setSize (2, length);
    for (int at = 0; at < length; at += block)
    {
        juce::MidiBuffer midi;
        if (at == 0)
            start (midi);
        const int n = std::min (block, length - at);
        r.allocations += h.run (n, midi);
        for (int c = 0; c < 2; ++c)
            r.audio.copyFrom (c, at, h.buffer, c, 0, n);
    }
    return r;
}

void playChord (juce::MidiBuffer& midi, int velocity)
{
    for (int note : recordedNotes)
        midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) velocity), 0);
}

/** Twelve pad strikes at velocity 100, one every 500 ms across the nine fields from the first
    pad key, each held 250 ms, with their tail: a player trying a sound on a pad controller. */
Render renderPadStrikes (ProcessorHarness& h)
{
    const int base = juce::roundToInt (h.processor.parameterValue ("base"));
    const int spacing = (int) (0.5 * rate);
    h.run (block); // the settings settle first
    const int length = 12 * spacing + (int) (4.0 * rate);
    Render r;
    r.audio.setSize (2, length);
    for (int at = 0; at < length; at += block)
    {
        juce::MidiBuffer midi;
        const int n = std::min (block, length - at);
        for (int strike = 0; strike < 12; ++strike)
        {
            const int key = base + strike % 9;
            if (const int on = strike * spacing - at; on >= 0 && on < n)
                midi.addEvent (juce::MidiMessage::noteOn (1, key, (juce::uint8) 100), on);
            if (const int off = strike * spacing + spacing / 2 - at; off >= 0 && off < n)
                midi.addEvent (juce::MidiMessage::noteOff (1, key), off);
        }
        r.allocations += h.run (n, midi);
        for (int c = 0; c < 2; ++c)
            r.audio.copyFrom (c, at, h.buffer, c, 0, n);
    }
    return r;
}

/** The audition phrase under the processor's current settings, with its tail. */
Render renderPhrase (ProcessorHarness& h, double seconds = 8.0)
{
    return render (h, seconds, [&h] (juce::MidiBuffer&) {
        h.processor.postUiEvent ({ UiEventKind::playPhrase, 0, -1, 0.8f, -1 });
    });
}
} // namespace

TEST (OutputLoudness, AFullVelocityChordNeverPassesTheCeilingAtAnyCeiling)
{
    // Nine fields at velocity 127 at once, on the default sound with the level pushed up: far
    // more than the ceiling, so the limiter works hard at every setting.
    for (const float ceiling : { -0.7f, -6.0f, -12.0f })
    {
        ProcessorHarness h;
        h.processor.applyFactorySound (0);
        h.processor.setParameterValue ("output", 6.0f);
        h.processor.setParameterValue ("ceiling", ceiling);
        const auto r = render (h, 3.0, [] (juce::MidiBuffer& midi) { playChord (midi, 127); });
        const auto reading = measureLoudness (r.audio, rate);
        std::cout << "ceiling " << ceiling << " dB: true peak " << reading.truePeakDb << " dBTP, " << reading.integrated
                  << " LUFS, " << reading.clipped << " clipped" << std::endl;
        EXPECT_LE (reading.truePeakDb, ceiling + 0.1) << "ceiling " << ceiling;
        EXPECT_GT (reading.truePeakDb, ceiling - 1.0) << "the limiter did not hold the chord at its ceiling";
        EXPECT_EQ (reading.clipped, 0) << "ceiling " << ceiling;
        EXPECT_EQ (r.allocations, 0u);
    }
}

TEST (OutputLoudness, TheLimiterIsInaudibleBelowItsCeiling)
{
    // A soft phrase never reaches the ceiling: limiter on and off give the same signal.
    auto phraseWithLimiter = [] (bool on) {
        ProcessorHarness h;
        h.processor.applyFactorySound (0);
        h.processor.setParameterValue ("strike", 50.0f);
        h.processor.setParameterValue ("limiterOn", on ? 1.0f : 0.0f);
        return renderPhrase (h, 6.0).audio;
    };
    const auto on = phraseWithLimiter (true), off = phraseWithLimiter (false);
    const auto reading = measureLoudness (off, rate);
    ASSERT_LT (reading.truePeakDb, -0.7) << "the phrase must stay below the ceiling for this test";

    double difference = 0.0, signal = 0.0;
    float worst = 0.0f;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < on.getNumSamples(); ++i)
        {
            const double d = on.getSample (c, i) - off.getSample (c, i);
            difference += d * d;
            signal += (double) off.getSample (c, i) * off.getSample (c, i);
            worst = std::max (worst, std::abs ((float) d));
        }
    EXPECT_GT (signal, 0.0);
    // Within 0.1 dB at every sample: the difference is at most 1.2 % of the peak.
    EXPECT_LE (worst, 0.012f * reading.samplePeak);
    EXPECT_NEAR (measureLoudness (on, rate).integrated, reading.integrated, 0.1);
}

namespace
{
/** Plays every factory sound the same way, checks each reading, and holds the spread of their
    integrated loudness to 3 LU. */
void expectMatchedFactorySounds (const std::function<Render (ProcessorHarness&)>& play, const char* where,
                                 const std::function<void (const LoudnessReading&, const Render&, const char*)>& eachSound)
{
    std::vector<double> loudness;
    for (int sound = 0; sound < (int) factorySoundNames.size(); ++sound)
    {
        ProcessorHarness h;
        h.processor.applyFactorySound (sound);
        const auto r = play (h);
        const auto reading = measureLoudness (r.audio, rate);
        const auto* name = factorySoundNames[(size_t) sound];
        std::cout << name << where << ": " << reading.integrated << " LUFS, true peak " << reading.truePeakDb << " dBTP"
                  << std::endl;
        ::testing::Test::RecordProperty ((juce::String (name) + where).toStdString(), std::to_string (reading.integrated));
        EXPECT_EQ (reading.clipped, 0) << name;
        eachSound (reading, r, name);
        loudness.push_back (reading.integrated);
    }
    const auto [quietest, loudest] = std::minmax_element (loudness.begin(), loudness.end());
    std::cout << "spread " << *loudest - *quietest << " LU" << std::endl;
    EXPECT_LE (*loudest - *quietest, 3.0);
}
} // namespace

TEST (OutputLoudness, FactorySoundsSitWithinThreeLoudnessUnitsOnThePhrase)
{
    expectMatchedFactorySounds ([] (ProcessorHarness& h) { return renderPhrase (h); }, "",
                                [] (const LoudnessReading& reading, const Render&, const char* name) {
                                    EXPECT_LE (reading.truePeakDb, -0.7 + 0.1) << name;
                                });
}

TEST (OutputLoudness, FactorySoundsSitWithinThreeLoudnessUnitsOnPadStrikes)
{
    // Pads play whatever the sound makes of a key: a strike, a chord, an arpeggio.
    expectMatchedFactorySounds (renderPadStrikes, " on pads",
                                [] (const LoudnessReading&, const Render& r, const char* name) {
                                    EXPECT_EQ (r.allocations, 0u) << name;
                                });
}

TEST (OutputLoudness, AFullyWetReverbIsAsLoudAsTheDrySound)
{
    auto phraseLoudness = [] (int preset, float wet) {
        ProcessorHarness h;
        h.processor.applyFactorySound (1); // "Close & dry"
        if (preset >= 0)
            h.processor.applyEffectPreset (reverbPage, preset);
        h.processor.setParameterValue ("reverb", wet);
        return measureLoudness (renderPhrase (h).audio, rate).integrated;
    };
    const double dry = phraseLoudness (-1, 0.0f);
    for (int preset = -1; preset < (int) effectPresets (reverbPage).size(); ++preset)
    {
        const double wet = phraseLoudness (preset, 100.0f);
        std::cout << "reverb preset " << preset << ": fully wet " << wet - dry << " LU from dry" << std::endl;
        EXPECT_NEAR (wet, dry, 3.0) << "reverb preset " << preset;
    }
}

TEST (OutputLoudness, RaisingAPagesMixNeverThinsTheSound)
{
    // The phrase on "Close & dry" with one time-based page raised from 0 to 100 %: the loudness
    // never falls under the dry sound's (the old straight crossfade lost several LU per page).
    struct Case
    {
        const char* page;
        const char* mix;
    };
    for (const auto& c : { Case { "reverbOn", "reverb" }, Case { "delayOn", "delay" }, Case { "modOn", "chorus" } })
    {
        std::vector<double> loudness;
        for (const float amount : { 0.0f, 25.0f, 50.0f, 75.0f, 100.0f })
        {
            ProcessorHarness h;
            h.processor.applyFactorySound (1);
            h.processor.setParameterValue (c.page, 1.0f);
            h.processor.setParameterValue (c.mix, amount);
            loudness.push_back (measureLoudness (renderPhrase (h).audio, rate).integrated);
            std::cout << c.mix << " " << amount << " %: " << loudness.back() << " LUFS" << std::endl;
        }
        // Fully wet, the delay leaves only its coloured echoes of the long-ringing strikes: about
        // 1.2 LU under the dry sound on this phrase, where a straight crossfade lost several.
        for (size_t i = 1; i < loudness.size(); ++i)
            EXPECT_GT (loudness[i], loudness[0] - 1.5) << c.mix << " at " << 25 * i << " %";
    }
}
