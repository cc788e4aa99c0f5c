// Dynamics and variation through the processor, measured on its output: harder is louder and
// brighter at every step of the velocity, no two strikes of a roll alike, the room's floor under
// every tail, the Ding in the middle of the image.

#include "Loudness.h"
#include "ProcessorHarness.h"
#include "SanitizedBuild.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <map>

using handpan::testing::ProcessorHarness;

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 480;
constexpr int firstKey = 60; // the first field's pad key in the default pad mapping

/** A processor that plays its voices bare: every effect and the limiter off. */
struct BareInstrument
{
    explicit BareInstrument (float human, float stroke = 0.0f, bool preparedReading = false)
    {
        if (preparedReading) // as in a host: steady voices read takes prepared at their pitch
        {
            h.processor.setPreparedReading (true);
            h.processor.prepareToPlay (rate, block);
            // prepareToPlay waits half a minute at most; a sanitised build may need longer
            const auto& voices = h.processor.strikeVoices();
            EXPECT_TRUE (voices.preparedTakes().waitUntilReady (voices.preparedKey(), 600000));
        }
        h.processor.setParameterValue ("human", human);
        h.processor.setParameterValue ("fieldStroke", stroke);
        for (const auto* off : { "reverbOn", "delayOn", "modOn", "driveOn", "compOn", "limiterOn" })
            h.processor.setParameterValue (off, 0.0f);
        h.run (block); // the settings settle first
    }

    /** Plays the strikes (key, velocity, at sample), each released `hold` samples later when
        that is positive, and records `length` samples. */
    juce::AudioBuffer<float> play (const std::vector<std::array<int, 3>>& strikes, int length, int hold = 0)
    {
        juce::AudioBuffer<float> out (2, length);
        for (int at = 0; at < length; at += block)
        {
            const int n = std::min (block, length - at);
            juce::MidiBuffer midi;
            for (const auto& [key, velocity, when] : strikes)
            {
                if (when >= at && when < at + n)
                    midi.addEvent (juce::MidiMessage::noteOn (1, key, (juce::uint8) velocity), when - at);
                if (hold > 0 && when + hold >= at && when + hold < at + n)
                    midi.addEvent (juce::MidiMessage::noteOff (1, key), when + hold - at);
            }
            allocations += h.run (n, midi);
            for (int c = 0; c < 2; ++c)
                out.copyFrom (c, at, h.buffer, c, 0, n);
        }
        return out;
    }

    ProcessorHarness h { rate, block };
    size_t allocations = 0;
};

int onsetOf (const juce::AudioBuffer<float>& audio)
{
    const float threshold = 0.02f * audio.getMagnitude (0, audio.getNumSamples());
    for (int i = 0; i < audio.getNumSamples(); ++i)
        if (std::abs (audio.getSample (0, i)) > threshold || std::abs (audio.getSample (1, i)) > threshold)
            return i;
    return 0;
}

/** The spectral centroid of both channels over `seconds` from the onset, under a window that
    falls from the onset on (half a Hann window), so that the attack counts in full. */
double centroidHz (const juce::AudioBuffer<float>& audio, int onset, double seconds)
{
    constexpr int order = 13;
    constexpr int size = 1 << order;
    const int count = std::min ({ (int) std::lround (seconds * rate), size, audio.getNumSamples() - onset });
    juce::dsp::FFT fft (order);
    std::vector<double> power (size / 2 + 1, 0.0);
    for (int c = 0; c < 2; ++c)
    {
        std::vector<float> data (2 * size, 0.0f);
        for (int i = 0; i < count; ++i)
            data[(size_t) i] = audio.getSample (c, onset + i)
                               * (float) (0.5 + 0.5 * std::cos (juce::MathConstants<double>::pi * i / count));
        fft.performFrequencyOnlyForwardTransform (data.data(), true);
        for (int k = 0; k <= size / 2; ++k)
            power[(size_t) k] += (double) data[(size_t) k] * data[(size_t) k];
    }
    double weighted = 0.0, total = 0.0;
    for (int k = 1; k <= size / 2; ++k)
    {
        weighted += power[(size_t) k] * k * rate / size;
        total += power[(size_t) k];
    }
    return total > 0.0 ? weighted / total : 0.0;
}

/** What a velocity measures: the momentary loudness over the 400 ms from the onset and the
    centroids of the first 5 and 50 ms, each the mean of a few strikes (each plays other takes). */
struct StrikeFigures
{
    double m400 = 0.0, centroid5 = 0.0, centroid50 = 0.0;
};

/** Every fourth velocity from 4 to 124, and 127, on every field as a tone and as a slap, each
    struck `repeats` times (released after 450 ms, so that strikes do not overlap): measured once
    for the tests that read them. */
struct VelocitySweep
{
    static constexpr int repeats = 16;
    static constexpr int spacing = (int) (0.5 * rate), measured = (int) (0.4 * rate);

    static std::vector<int> velocities()
    {
        std::vector<int> v;
        for (int velocity = 4; velocity <= 124; velocity += 4)
            v.push_back (velocity);
        v.push_back (127);
        return v;
    }

    VelocitySweep()
    {
        const auto bank = handpan::sharedSampleBank(); // decoded once for every instrument here
        // (Under a sanitizer the lowest, the middle and the highest field.)
        const int fieldStep = handpan::testing::sanitizedBuild ? 4 : 1;
        for (const float stroke : { 0.0f, 1.0f })
            for (int field = 0; field < 9; field += fieldStep)
            {
                BareInstrument pan (0.0f, stroke);
                pan.h.processor.setParameterValue ("ring", 0.0f);
                pan.h.processor.setParameterValue ("release", 10.0f);
                const auto list = velocities();
                std::vector<std::array<int, 3>> strikes, releases;
                for (size_t v = 0; v < list.size(); ++v)
                    for (int r = 0; r < repeats; ++r)
                        strikes.push_back ({ firstKey + field, list[v], (int) (v * repeats + (size_t) r) * spacing });
                const auto audio = pan.play (strikes, (int) strikes.size() * spacing, (int) (0.45 * rate));
                allocations += pan.allocations;

                auto& out = figures[{ stroke > 0.0f, field }];
                for (size_t v = 0; v < list.size(); ++v)
                {
                    StrikeFigures mean;
                    double power = 0.0;
                    for (int r = 0; r < repeats; ++r)
                    {
                        juce::AudioBuffer<float> one (2, spacing);
                        for (int c = 0; c < 2; ++c)
                            one.copyFrom (c, 0, audio, c, (int) (v * repeats + (size_t) r) * spacing, spacing);
                        const int onset = onsetOf (one);
                        juce::AudioBuffer<float> window (2, measured);
                        for (int c = 0; c < 2; ++c)
                            window.copyFrom (c, 0, one, c, onset, std::min (measured, spacing - onset));
                        power += std::pow (10.0, handpan::testing::maxMomentaryLoudness (window, rate) / 10.0) / repeats;
                        mean.centroid5 += centroidHz (one, onset, 0.005) / repeats;
                        mean.centroid50 += centroidHz (one, onset, 0.05) / repeats;
                    }
                    mean.m400 = 10.0 * std::log10 (power);
                    out.push_back (mean);
                }
            }
    }

    /** (slap, field) -> the figures at each of velocities(). */
    std::map<std::pair<bool, int>, std::vector<StrikeFigures>> figures;
    size_t allocations = 0;
};

const VelocitySweep& sweep()
{
    static const VelocitySweep shared;
    return shared;
}

juce::String placeName (const std::pair<bool, int>& place)
{
    return juce::String (place.first ? "slap" : "tone") + " on field " + juce::String (place.second);
}
} // namespace

TEST (Dynamics, EveryHarderStrikeIsLouderOnEveryFieldAndTheSlap)
{
    EXPECT_EQ (sweep().allocations, 0u);
    const auto velocities = VelocitySweep::velocities();
    for (const auto& [place, figures] : sweep().figures)
    {
        SCOPED_TRACE (placeName (place).toStdString());
        for (size_t i = 1; i < figures.size(); ++i)
            EXPECT_GE (figures[i].m400, figures[i - 1].m400) << "velocity " << velocities[i - 1] << " to " << velocities[i];
        for (size_t i = 2; i < figures.size(); ++i)
            EXPECT_GE (figures[i].m400 - figures[i - 2].m400, 0.3) << "velocity " << velocities[i - 2] << " to " << velocities[i];
        // Velocity 20 is the fifth of the sweep.
        const double range = figures.back().m400 - figures[4].m400;
        std::cout << "  " << placeName (place) << ": velocity 20 to 127 spans " << juce::String (range, 1) << " LU (M400 "
                  << juce::String (figures[4].m400, 1) << " to " << juce::String (figures.back().m400, 1) << " LUFS)"
                  << std::endl;
        EXPECT_GE (range, 24.0);
    }
}

TEST (Dynamics, EveryHarderStrikeIsBrighterAtItsStartAndOverItsFirst50Ms)
{
    const auto velocities = VelocitySweep::velocities();
    for (const auto& [place, figures] : sweep().figures)
    {
        SCOPED_TRACE (placeName (place).toStdString());
        double worst5 = 1.0, worst50 = 1.0;
        for (size_t i = 2; i < figures.size(); ++i)
        {
            const double fall5 = figures[i].centroid5 / figures[i - 2].centroid5;
            const double fall50 = figures[i].centroid50 / figures[i - 2].centroid50;
            worst5 = std::min (worst5, fall5);
            worst50 = std::min (worst50, fall50);
            EXPECT_GE (fall5, 0.95) << "5 ms centroid, velocity " << velocities[i - 2] << " to " << velocities[i];
            EXPECT_GE (fall50, 0.95) << "50 ms centroid, velocity " << velocities[i - 2] << " to " << velocities[i];
        }
        if (std::getenv ("TAVIK_DYNAMICS_TABLE") != nullptr)
            for (size_t i = 0; i < figures.size(); ++i)
                std::cout << "    " << velocities[i] << " " << figures[i].m400 << " " << figures[i].centroid5 << " "
                          << figures[i].centroid50 << std::endl;
        const double rise = figures.back().centroid50 / figures[4].centroid50;
        std::cout << "  " << placeName (place) << ": 50 ms centroid " << juce::String (figures[4].centroid50, 0) << " Hz at 20, "
                  << juce::String (figures.back().centroid50, 0) << " Hz at 127 (" << juce::String (rise, 2)
                  << " x); worst step of +8: 5 ms " << juce::String (worst5, 3) << ", 50 ms " << juce::String (worst50, 3)
                  << std::endl;
        EXPECT_GE (rise, 1.6);
    }
}

namespace
{
/** The mono sum of both channels over `length` samples from `from`. */
std::vector<double> monoOf (const juce::AudioBuffer<float>& audio, int from, int length)
{
    std::vector<double> x ((size_t) length);
    for (int i = 0; i < length; ++i)
        x[(size_t) i] = (double) audio.getSample (0, from + i) + audio.getSample (1, from + i);
    return x;
}

/** The largest normalised correlation of two signals within `maxLag` samples either way. */
double correlationWithin (const std::vector<double>& a, const std::vector<double>& b, int maxLag)
{
    double best = -1.0;
    for (int lag = -maxLag; lag <= maxLag; ++lag)
    {
        double ab = 0.0, aa = 0.0, bb = 0.0;
        for (int i = std::max (0, -lag); i < (int) a.size() && i + lag < (int) b.size(); ++i)
        {
            ab += a[(size_t) i] * b[(size_t) (i + lag)];
            aa += a[(size_t) i] * a[(size_t) i];
            bb += b[(size_t) (i + lag)] * b[(size_t) (i + lag)];
        }
        if (aa > 0.0 && bb > 0.0)
            best = std::max (best, ab / std::sqrt (aa * bb));
    }
    return best;
}

/** Each of `count` equal strikes on G4 at velocity 100, 0.5 s apart, alone: the first 200 ms of
    strike k, taken from a render of k strikes less the same render of k - 1 (the voices draw the
    same variation for the strikes they share). */
std::vector<std::vector<double>> isolatedRoll (int count, float human, bool preparedReading = false)
{
    const auto bank = handpan::sharedSampleBank();
    const int spacing = (int) (0.5 * rate), window = (int) (0.2 * rate);
    std::vector<std::vector<double>> strikes;
    juce::AudioBuffer<float> previous;
    for (int k = 1; k <= count; ++k)
    {
        BareInstrument pan (human, 0.0f, preparedReading);
        std::vector<std::array<int, 3>> roll;
        for (int s = 0; s < k; ++s)
            roll.push_back ({ firstKey + 4, 100, s * spacing });
        const auto audio = pan.play (roll, (k - 1) * spacing + window);
        EXPECT_EQ (pan.allocations, 0u);
        juce::AudioBuffer<float> alone (2, window);
        for (int c = 0; c < 2; ++c)
        {
            alone.copyFrom (c, 0, audio, c, (k - 1) * spacing, window);
            if (k > 1)
                alone.addFrom (c, 0, previous, c, (k - 1) * spacing, window, -1.0f);
        }
        strikes.push_back (monoOf (alone, 0, window));
        previous.makeCopyOf (audio);
        previous.setSize (2, k * spacing + window, true, true);
    }
    return strikes;
}
} // namespace

// Both ways a voice can read: through the kernel, and from takes prepared at the field's pitch
// (without the human variation's few cents). The median is set by how alike a layer's four takes
// are; the closest pair is a take played again, apart by the variation alone.
TEST (Dynamics, SixteenEqualStrikesAllSoundDifferent)
{
    for (const bool preparedReading : { false, true })
    {
        SCOPED_TRACE (preparedReading ? "prepared takes" : "kernel");
        const auto roll = isolatedRoll (16, 12.0f, preparedReading);
        std::vector<double> correlations;
        double highest = 0.0;
        for (size_t a = 0; a < roll.size(); ++a)
            for (size_t b = a + 1; b < roll.size(); ++b)
            {
                const double c = correlationWithin (roll[a], roll[b], (int) (0.001 * rate));
                correlations.push_back (c);
                highest = std::max (highest, c);
                EXPECT_LT (c, 0.999) << "strikes " << a << " and " << b;
            }
        std::sort (correlations.begin(), correlations.end());
        const double median = correlations[correlations.size() / 2];
        std::cout << "  16 strikes at human variation 12: " << correlations.size() << " pairs, highest correlation "
                  << juce::String (highest, 4) << ", median " << juce::String (median, 3) << " (within 1 ms)"
                  << (preparedReading ? ", prepared takes" : "") << std::endl;
        EXPECT_LE (median, 0.90);
    }
}

TEST (Dynamics, WithoutHumanVariationEveryTakePlaysOnceARoundAndNoneTwiceWithinThreeStrikes)
{
    // Twelve strikes on G4, each let go before the next: without variation a take played again
    // sounds exactly as before, so strikes that correlate above 0.999 are the same take
    // (different takes of a layer lie near 0.9).
    const auto bank = handpan::sharedSampleBank();
    BareInstrument pan (0.0f);
    pan.h.processor.setParameterValue ("ring", 0.0f);
    pan.h.processor.setParameterValue ("release", 10.0f);
    const int spacing = (int) (0.5 * rate), window = (int) (0.2 * rate);
    std::vector<std::array<int, 3>> strikes;
    for (int s = 0; s < 12; ++s)
        strikes.push_back ({ firstKey + 4, 100, s * spacing });
    const auto audio = pan.play (strikes, 12 * spacing, (int) (0.45 * rate));
    EXPECT_EQ (pan.allocations, 0u);
    std::vector<std::vector<double>> roll;
    for (int s = 0; s < 12; ++s)
        roll.push_back (monoOf (audio, s * spacing, window));

    std::vector<int> takeOf (roll.size(), -1);
    int takes = 0;
    for (size_t a = 0; a < roll.size(); ++a)
    {
        for (size_t b = 0; b < a && takeOf[a] < 0; ++b)
            if (correlationWithin (roll[a], roll[b], 0) > 0.999)
                takeOf[a] = takeOf[b];
        if (takeOf[a] < 0)
            takeOf[a] = takes++;
    }
    EXPECT_EQ (takes, 4) << "the layer's four takes";
    for (size_t a = 0; a < roll.size(); ++a)
    {
        for (size_t b = a + 1; b < std::min (a + 3, roll.size()); ++b)
            EXPECT_NE (takeOf[a], takeOf[b]) << "strikes " << a << " and " << b;
        // Each round of four strikes plays the four takes.
        if (a % 4 == 0)
        {
            for (size_t b = a + 1; b < a + 4; ++b)
                for (size_t c = a; c < b; ++c)
                    EXPECT_NE (takeOf[b], takeOf[c]) << "round from strike " << a;
        }
    }
}

TEST (Dynamics, TheDingSitsInTheMiddleAndTheFieldsAroundIt)
{
    const auto bank = handpan::sharedSampleBank();
    auto image = [] (int field) {
        BareInstrument pan (0.0f);
        const auto audio = pan.play ({ { firstKey + field, 100, 0 } }, (int) (1.0 * rate));
        double ll = 0.0, rr = 0.0;
        for (int i = 0; i < audio.getNumSamples(); ++i)
        {
            ll += (double) audio.getSample (0, i) * audio.getSample (0, i);
            rr += (double) audio.getSample (1, i) * audio.getSample (1, i);
        }
        // The lag of the right channel against the left where they correlate best.
        std::vector<double> left ((size_t) audio.getNumSamples()), right ((size_t) audio.getNumSamples());
        for (int i = 0; i < audio.getNumSamples(); ++i)
        {
            left[(size_t) i] = audio.getSample (0, i);
            right[(size_t) i] = audio.getSample (1, i);
        }
        int bestLag = 0;
        double best = -2.0;
        const int maxLag = (int) (0.001 * rate);
        for (int lag = -maxLag; lag <= maxLag; ++lag)
        {
            std::vector<double> shifted ((size_t) audio.getNumSamples(), 0.0);
            double ab = 0.0;
            for (int i = std::max (0, -lag); i < audio.getNumSamples() && i + lag < audio.getNumSamples(); ++i)
                ab += left[(size_t) i] * right[(size_t) (i + lag)];
            if (ab > best)
            {
                best = ab;
                bestLag = lag;
            }
        }
        return std::pair { 10.0 * std::log10 (ll / rr), 1.0e6 * bestLag / rate };
    };
    const auto [dingIld, dingItd] = image (0);
    const auto [sideIld, sideItd] = image (5); // A4, off to the right microphone's side
    std::cout << "  Ding: ILD " << juce::String (dingIld, 2) << " dB, ITD " << juce::String (dingItd, 1) << " us; A4: ILD "
              << juce::String (sideIld, 2) << " dB, ITD " << juce::String (sideItd, 1) << " us" << std::endl;
    EXPECT_LE (std::abs (dingIld), 0.5);
    EXPECT_LE (std::abs (dingItd), 50.0);
    EXPECT_GE (std::abs (sideIld), 1.0) << "a field to one side stays there";
}

TEST (Dynamics, TheRoomsHissNeverDropsAwayWhileTheAuditionPhraseSounds)
{
    // Above 5 kHz, in 10 ms windows: while anything still sounds, no window lies more than 6 dB
    // below the quietest of the 200 ms before it (a strike's contact dies away into the room; a
    // voice ending under others leaves their room, it does not take it away).
    const auto bank = handpan::sharedSampleBank();
    BareInstrument pan (12.0f);
    pan.h.processor.postUiEvent ({ handpan::UiEventKind::playPhrase, 0, -1, 0.8f, -1 });
    auto audio = pan.play ({}, (int) (14.0 * rate));
    EXPECT_EQ (pan.allocations, 0u);

    juce::dsp::IIR::Filter<float> first[2], second[2];
    for (int c = 0; c < 2; ++c)
    {
        first[c].coefficients = juce::dsp::IIR::Coefficients<float>::makeHighPass (rate, 5000.0);
        second[c].coefficients = juce::dsp::IIR::Coefficients<float>::makeHighPass (rate, 5000.0);
        auto* x = audio.getWritePointer (c);
        for (int i = 0; i < audio.getNumSamples(); ++i)
            x[i] = second[c].processSample (first[c].processSample (x[i]));
    }
    const int window = (int) (0.01 * rate);
    std::vector<double> levels;
    for (int at = 0; at + window <= audio.getNumSamples(); at += window)
    {
        double power = 0.0;
        for (int c = 0; c < 2; ++c)
            for (int i = at; i < at + window; ++i)
                power += (double) audio.getSample (c, i) * audio.getSample (c, i);
        levels.push_back (10.0 * std::log10 (std::max (power / (2.0 * window), 1.0e-30)));
    }
    double deepest = 0.0;
    int sounding = 0;
    for (size_t i = 20; i + 1 < levels.size(); ++i)
    {
        if (levels[i + 1] < -200.0)
            continue; // the last voice has ended (its own room with it)
        ++sounding;
        const double before = *std::min_element (levels.begin() + (long) i - 20, levels.begin() + (long) i);
        deepest = std::max (deepest, before - levels[i]);
        EXPECT_LE (before - levels[i], 6.0) << "at " << (double) i * 0.01 << " s";
    }
    std::cout << "  audition phrase: hiss above 5 kHz falls by at most " << juce::String (deepest, 1) << " dB in 10 ms over "
              << sounding << " windows that sound" << std::endl;
    EXPECT_GT (sounding, 300);
}
