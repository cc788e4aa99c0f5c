// What the strike voices sound like, measured: band-limited reading, strength layers, human
// variation and gliding controllers.

#include "TestArchive.h"
#include "engine/SincResampler.h"
#include "IntakeVoices.h"
#include "engine/StrikeVoices.h"
#include "parameters/ParameterSnapshots.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

using namespace handpan;
using handpan::testing::IntakeVoices;
using handpan::testing::makeFlac;
using handpan::testing::TestArchive;

namespace
{
constexpr double recordingRate = 44100.0;
constexpr double pi2 = juce::MathConstants<double>::twoPi;

/** A steady recording: the sum of (frequency, amplitude) partials, with no decay. */
juce::MemoryBlock partials (const std::vector<std::pair<double, double>>& list, double seconds)
{
    return makeFlac (2, (int) std::lround (seconds * recordingRate), recordingRate, [list] (int, int i) {
        double x = 0.0;
        for (const auto& [hz, amplitude] : list)
            x += amplitude * std::sin (pi2 * hz * i / recordingRate);
        return (float) x;
    });
}

/** A bank of zoned recordings: (note, layer, recording) on tone fields. */
std::shared_ptr<const SampleBank> zonedBank (const std::vector<std::tuple<int, int, juce::MemoryBlock>>& takes)
{
    TestArchive archive;
    std::vector<TestArchive::ZonedEntry> entries;
    for (size_t i = 0; i < takes.size(); ++i)
    {
        const auto file = "samples/take" + juce::String ((int) i) + ".flac";
        archive.add (file, std::get<2> (takes[i]));
        entries.push_back ({ std::get<0> (takes[i]), std::get<1> (takes[i]), false, file });
    }
    archive.zonedManifest (entries);
    const auto zip = archive.build();
    return std::make_shared<const SampleBank> (zip.getData(), zip.getSize());
}

struct Instrument
{
    Instrument (std::shared_ptr<const SampleBank> bank, PerformanceSnapshot s, double rate) : voices (std::move (bank))
    {
        voices.setSettings (s);
        voices.prepare (rate);
    }
    IntakeVoices voices;
};

PerformanceSnapshot quietHands()
{
    auto s = newPerformanceSnapshot();
    s.human = 0.0f;
    s.strike = 1.0f;
    return s;
}

std::vector<float> renderLeft (StrikeVoices& voices, int n, const std::function<void (int)>& script = {})
{
    std::vector<float> left ((size_t) n), right ((size_t) n);
    for (int i = 0; i < n;)
    {
        if (script)
            script (i);
        const int run = script ? 1 : n;
        voices.render (left.data() + i, right.data() + i, run);
        i += run;
    }
    return left;
}

/** Power spectrum (|X|², bins 0 .. size / 2) of x[from .. from + size) under a 4-term
    Blackman-Harris window, whose side lobes lie 92 dB down. */
std::vector<double> powerSpectrum (const std::vector<float>& x, int from, int order)
{
    const int size = 1 << order;
    std::vector<float> data ((size_t) size * 2, 0.0f);
    for (int i = 0; i < size; ++i)
    {
        const double t = pi2 * i / (size - 1);
        const double w = 0.35875 - 0.48829 * std::cos (t) + 0.14128 * std::cos (2 * t) - 0.01168 * std::cos (3 * t);
        data[(size_t) i] = (float) (w * x[(size_t) (from + i)]);
    }
    juce::dsp::FFT fft (order);
    fft.performFrequencyOnlyForwardTransform (data.data());
    std::vector<double> power ((size_t) size / 2 + 1);
    for (size_t k = 0; k < power.size(); ++k)
        power[k] = (double) data[k] * data[k];
    return power;
}

double centroid (const std::vector<double>& power, double binHz)
{
    double weighted = 0.0, total = 0.0;
    for (size_t k = 1; k < power.size(); ++k)
    {
        weighted += power[k] * (double) k * binHz;
        total += power[k];
    }
    return weighted / total;
}

double decibels (double powerRatio) { return 10.0 * std::log10 (powerRatio); }

/** Margin of huge values around a guarded recording: a read beyond its ends shows. */
constexpr int readGuard = 64;

/** A recording of `length` noise samples and its four zeros, inside readGuard huge values on
    either side; the recording starts at readGuard. */
std::vector<float> guardedNoise (int length, unsigned seed)
{
    std::vector<float> data ((size_t) (length + 4 + 2 * readGuard), 1.0e6f);
    for (int i = 0; i < length + 4; ++i)
    {
        seed = seed * 1664525u + 1013904223u;
        data[(size_t) (readGuard + i)] = i < length ? (float) (seed >> 8) / 16777216.0f - 0.5f : 0.0f;
    }
    return data;
}

/** The steady partials a resampler is held to: 441 Hz to 10 kHz. */
const std::vector<std::pair<double, double>> steadyPartials {
    { 441.0, 0.5 }, { 1323.0, 0.25 }, { 2700.0, 0.12 }, { 5300.0, 0.06 }, { 10000.0, 0.03 }
};

/** steadyPartials as one second of a recording at 44.1 kHz, its four zeros after it. */
std::vector<float> steadyRecording()
{
    std::vector<float> data ((size_t) recordingRate + 4, 0.0f);
    for (int i = 0; i < (int) recordingRate; ++i)
        for (const auto& [hz, amplitude] : steadyPartials)
            data[(size_t) i] += (float) (amplitude * std::sin (pi2 * hz * i / recordingRate));
    return data;
}

/** steadyPartials evaluated at a read position of the recording. */
double idealReading (double position)
{
    double ideal = 0.0;
    for (const auto& [hz, amplitude] : steadyPartials)
        ideal += amplitude * std::sin (pi2 * hz * position / recordingRate);
    return ideal;
}
} // namespace

//==============================================================================
TEST (StrikeVoicesSound, PitchingUpTwoOctavesFoldsNoEnergyBack)
{
    // A bright recording: partials of 300 Hz up to 21 kHz. Two octaves up at 44.1 kHz, the
    // partials above 5.5 kHz must go; folded back they would land between the true partials.
    std::vector<std::pair<double, double>> list;
    for (int k = 1; k <= 70; ++k)
        list.emplace_back (300.0 * k, 0.1 / k);
    auto settings = quietHands();
    settings.notes[3] += 24;
    Instrument pan (zonedBank ({ { recordedNotes[3], 1, partials (list, 2.0) } }), settings, recordingRate);
    pan.voices.strike (3, 1.0f, 0);
    const auto out = renderLeft (pan.voices, 22000);

    const int order = 14;
    const double binHz = recordingRate / (1 << order);
    const auto power = powerSpectrum (out, 4410, order);
    double total = 0.0, folded = 0.0;
    for (size_t k = 0; k < power.size(); ++k)
    {
        total += power[k];
        const double hz = (double) k * binHz;
        const double nearestPartial = std::round (hz / 1200.0) * 1200.0;
        if (std::abs (hz - nearestPartial) > 8.0 * binHz)
            folded += power[k];
    }
    EXPECT_LT (decibels (folded / total), -70.0);
}

TEST (StrikeVoicesSound, ReadingALittleFasterThanRecordedFoldsNoEnergyBack)
{
    // At the recordings' own rate, a field tuned a few cents up reads its recording a little
    // faster: partials of 300 Hz up to 21.9 kHz, the top ones above the output's Nyquist
    // frequency once raised, must go rather than fold back between the true partials.
    std::vector<std::pair<double, double>> list;
    for (int k = 1; k <= 73; ++k)
        list.emplace_back (300.0 * k, 0.1 / k);
    const auto bank = zonedBank ({ { recordedNotes[3], 1, partials (list, 1.0) } });
    for (const float cents : { 1.0f, 50.0f, 90.0f })
    {
        auto settings = quietHands();
        settings.cents[3] = cents;
        Instrument pan (bank, settings, recordingRate);
        pan.voices.strike (3, 1.0f, 0);
        const auto out = renderLeft (pan.voices, 22000);

        const int order = 14;
        const double binHz = recordingRate / (1 << order);
        const double spacing = 300.0 * std::exp2 (cents / 1200.0);
        const auto power = powerSpectrum (out, 4410, order);
        double total = 0.0, folded = 0.0;
        for (size_t k = 0; k < power.size(); ++k)
        {
            total += power[k];
            const double hz = (double) k * binHz;
            if (std::abs (hz - std::round (hz / spacing) * spacing) > 8.0 * binHz)
                folded += power[k];
        }
        EXPECT_LT (decibels (folded / total), -70.0) << cents << " cents up";
    }
}

#if TAVIK_AVX2_KERNEL
TEST (StrikeVoicesSound, ReadingALittleFasterMatchesAnIdealResamplerUpToItsEnds)
{
    if (! sinc::hasWideKernel())
        GTEST_SKIP() << "no eight-tap instructions on this processor";
    // Partials up to 10 kHz read 3 % fast (half a semitone) against the partials evaluated at
    // the read positions.
    const auto data = steadyRecording();
    const int length = (int) data.size() - 4;
    const double speed = 1.0293;
    std::vector<double> positions;
    for (int j = 0; j < 4000; ++j)
        positions.push_back (1000.0 + j * speed);
    std::vector<float> readLeft (positions.size()), readRight (positions.size());
    const sinc::RunSource source { data.data(), data.data(), length + 4 };
    sinc::readRunNear (source, positions.data(), (int) positions.size(), readLeft.data(), readRight.data());
    double error = 0.0, signal = 0.0;
    for (size_t j = 0; j < positions.size(); ++j)
    {
        const double ideal = idealReading (positions[j]);
        error += (readLeft[j] - ideal) * (readLeft[j] - ideal);
        signal += ideal * ideal;
        ASSERT_EQ (readLeft[j], readRight[j]);
    }
    EXPECT_LT (decibels (error / signal), -90.0);

    // Over both ends of two recordings, the second blended at an offset: huge values lie around
    // each, so a tap read past an end would show; runs read four samples at a time where every
    // tap lies inside, one at a time from guarded copies elsewhere, and both must agree with
    // summing the two recordings read alone.
    constexpr int guard = readGuard;
    const int shortLength = 300, blendLength = 260, offset = 25;
    const auto a = guardedNoise (shortLength, 1), b = guardedNoise (shortLength, 2), e = guardedNoise (blendLength, 3),
               h = guardedNoise (blendLength, 4);
    positions.clear();
    for (double p = -30.3; p < shortLength + 30.0; p += 1.0437)
        positions.push_back (p);
    const int count = (int) positions.size();
    auto read = [&] (const sinc::RunSource& s) {
        std::vector<float> l ((size_t) count), r ((size_t) count);
        sinc::readRunNear (s, positions.data(), count, l.data(), r.data());
        return std::pair { l, r };
    };
    const sinc::RunSource alone { a.data() + guard, b.data() + guard, shortLength + 4 };
    const sinc::RunSource other { e.data() + guard, h.data() + guard, blendLength + 4 };
    const sinc::RunSource both { a.data() + guard, b.data() + guard, shortLength + 4, e.data() + guard,
                                 h.data() + guard, blendLength + 4,  offset,          0.6f };
    const auto [aloneLeft, aloneRight] = read (alone);
    const auto [bothLeft, bothRight] = read (both);
    for (double& p : positions)
        p += offset;
    const auto [otherLeft, otherRight] = read (other);
    for (int j = 0; j < count; ++j)
    {
        ASSERT_LT (std::abs (aloneLeft[(size_t) j]), 4.0f) << "a tap past the ends at " << positions[(size_t) j] - offset;
        ASSERT_NEAR (bothLeft[(size_t) j], aloneLeft[(size_t) j] + 0.6f * otherLeft[(size_t) j], 2.0e-6f) << j;
        ASSERT_NEAR (bothRight[(size_t) j], aloneRight[(size_t) j] + 0.6f * otherRight[(size_t) j], 2.0e-6f) << j;
    }
    EXPECT_EQ (aloneLeft.front(), 0.0f) << "before the recording is silence";
    EXPECT_EQ (aloneLeft.back(), 0.0f) << "past its end too";
}
#endif

TEST (StrikeVoicesSound, ReadingAtTheRecordingsPitchMatchesAnIdealResampler)
{
    // 44.1 kHz read at 48 kHz, against the partials evaluated at the output's own instants.
    const auto data = steadyRecording();
    const int length = (int) data.size() - 4;

    double error = 0.0, signal = 0.0;
    const double step = recordingRate / 48000.0;
    for (int j = 2000; j < 40000; ++j)
    {
        const double position = j * step;
        float left = 0.0f, right = 0.0f;
        sinc::readAt (data.data(), data.data(), length + 4, position, 1.0f, left, right);
        const double ideal = idealReading (position);
        error += (left - ideal) * (left - ideal);
        signal += ideal * ideal;
        ASSERT_EQ (left, right);
    }
    EXPECT_LT (decibels (error / signal), -90.0);

    // Whole sample positions read the recording exactly; reads beyond its ends are silence.
    float left = 0.0f, right = 0.0f;
    sinc::readAt (data.data(), data.data(), length + 4, 1234.0, 1.0f, left, right);
    EXPECT_EQ (left, data[1234]);
    for (const double outside : { -8.5, -20.0, length + 12.0 })
    {
        sinc::readAt (data.data(), data.data(), length + 4, outside, 1.0f, left, right);
        EXPECT_EQ (left, 0.0f) << outside;
    }
    for (const double outside : { -58.5, length + 62.0 })
    {
        sinc::readAt (data.data(), data.data(), length + 4, outside, 3.0f, left, right);
        EXPECT_EQ (left, 0.0f) << outside;
    }
}

TEST (StrikeVoicesSound, ReadingARunMatchesReadingEachSample)
{
    // Two recordings read together as one run (the second at a whole-sample offset and a gain)
    // equal the two read sample by sample and summed, over both ends and whole positions, with
    // every kernel this processor has. Huge values lie around each recording: a read beyond its
    // ends would show.
    constexpr int guard = readGuard;
    const int length = 300, blendLength = 260;
    const auto leftData = guardedNoise (length, 1), rightData = guardedNoise (length, 2),
               blendLeftData = guardedNoise (blendLength, 3), blendRightData = guardedNoise (blendLength, 4);
    const float* const left = leftData.data() + guard;
    const float* const right = rightData.data() + guard;
    const float* const blendLeft = blendLeftData.data() + guard;
    const float* const blendRight = blendRightData.data() + guard;

    std::vector<double> positions;
    for (const double step : { 0.7312, 0.9187, 0.2413 })
        for (double p = -12.3; p < length + 12.0; p += step)
            positions.push_back (p);
    for (int i = 20; i < 40; ++i)
        positions.push_back (i);
    std::sort (positions.begin(), positions.end());
    const int count = (int) positions.size();

    std::vector<std::function<void (const sinc::RunSource&, float*, float*)>> kernels {
        [&] (const sinc::RunSource& source, float* l, float* r) { sinc::readRun (source, positions.data(), count, l, r); }
    };
#if TAVIK_AVX2_KERNEL
    static sinc::RunScratch scratch;
    if (sinc::hasWideKernel())
    {
        kernels.push_back ([&] (const sinc::RunSource& source, float* l, float* r) {
            sinc::readRunWide (source, positions.data(), count, l, r);
        });
        // In runs as the voices read them, so that some lie inside the recordings and some
        // reach past their ends.
        kernels.push_back ([&] (const sinc::RunSource& source, float* l, float* r) {
            for (int j = 0; j < count; j += sinc::RunScratch::maxRun)
            {
                const int n = std::min (count - j, sinc::RunScratch::maxRun);
                sinc::readRunPlanned (source, positions.data() + j, n, l + j, r + j, scratch);
            }
        });
    }
#endif
    for (const int offset : { -7, 0, 25 })
        for (const bool blended : { false, true })
            for (const auto& kernel : kernels)
            {
                const sinc::RunSource source { left,       right,           length + 4, blended ? blendLeft : nullptr,
                                               blendRight, blendLength + 4, offset,     0.6f };
                std::vector<float> runLeft ((size_t) count), runRight ((size_t) count);
                kernel (source, runLeft.data(), runRight.data());
                for (int j = 0; j < count; ++j)
                {
                    float l, r, bl = 0.0f, br = 0.0f;
                    sinc::readAt (left, right, length + 4, positions[(size_t) j], 1.0f, l, r);
                    if (blended)
                        sinc::readAt (blendLeft, blendRight, blendLength + 4, positions[(size_t) j] + offset, 1.0f, bl, br);
                    ASSERT_NEAR (runLeft[(size_t) j], l + 0.6f * bl, 2.0e-6f) << positions[(size_t) j] << " offset " << offset;
                    ASSERT_NEAR (runRight[(size_t) j], r + 0.6f * br, 2.0e-6f) << positions[(size_t) j] << " offset " << offset;
                }
            }

#if TAVIK_AVX2_KERNEL
    // Runs at one speed, their positions advanced in fixed point, from before the start to past
    // the end, alone and blended, as short runs and whole ones.
    if (! sinc::hasWideKernel())
        return;
    for (const double speed : { 0.2413, 0.9187, 1.0 })
        for (const int run : { 5, sinc::RunScratch::maxRun })
            for (const bool blended : { false, true })
            {
                const sinc::RunSource source { left,       right,           length + 4, blended ? blendLeft : nullptr,
                                               blendRight, blendLength + 4, 25,         0.6f };
                std::vector<float> runLeft ((size_t) run), runRight ((size_t) run);
                for (double start = -20.7; start < length + 4.0; start += run * speed)
                {
                    sinc::readRunSteady (source, start, speed, run, runLeft.data(), runRight.data(), scratch);
                    for (int j = 0; j < run; ++j)
                    {
                        const double p = start + j * speed;
                        float l, r, bl = 0.0f, br = 0.0f;
                        sinc::readAt (left, right, length + 4, p, 1.0f, l, r);
                        if (blended)
                            sinc::readAt (blendLeft, blendRight, blendLength + 4, p + 25, 1.0f, bl, br);
                        ASSERT_NEAR (runLeft[(size_t) j], l + 0.6f * bl, 2.0e-6f) << p << " speed " << speed;
                        ASSERT_NEAR (runRight[(size_t) j], r + 0.6f * br, 2.0e-6f) << p << " speed " << speed;
                    }
                }
            }
#endif
}

//==============================================================================
TEST (StrikeVoicesSound, StrengthLayersMakeHardStrikesBrighter)
{
    // Soft: the fundamental alone; medium: a few partials; hard: strong partials up to 4 kHz.
    const double f = 349.23;
    auto layer = [&] (int partialCount, double partialLevel) {
        std::vector<std::pair<double, double>> list { { f, 0.5 } };
        for (int k = 2; k <= partialCount; ++k)
            list.emplace_back (f * k * 1.003, 0.5 * partialLevel / k);
        return partials (list, 0.6);
    };
    const auto bank = zonedBank ({ { 65, 0, layer (1, 0.0) }, { 65, 1, layer (4, 1.0) }, { 65, 2, layer (12, 3.0) } });

    auto brightness = [&] (int velocity) {
        Instrument pan (bank, quietHands(), 48000.0);
        pan.voices.handleMidi (juce::MidiMessage::noteOn (1, 63, (juce::uint8) velocity));
        return centroid (powerSpectrum (renderLeft (pan.voices, 14000), 4800, 13), 48000.0 / 8192);
    };
    EXPECT_GE (brightness (120) / brightness (30), 1.5);

    // Each velocity plays its nearest layer: the brightness never falls, it rises in steps.
    double previous = brightness (1);
    for (int velocity = 8; velocity <= 127; velocity += 7)
    {
        const double now = brightness (velocity);
        EXPECT_GE (now, previous - 1.0) << velocity;
        previous = now;
    }
}

TEST (StrikeVoicesSound, SixteenEqualStrikesAreNeverSampleIdentical)
{
    // Four copies of one recording: only the take choice's order and human variation can tell
    // strikes apart, and human variation must.
    const auto recording = partials ({ { 441.0, 0.4 }, { 1500.0, 0.1 } }, 0.15);
    const auto bank = zonedBank ({ { 65, 1, recording }, { 65, 1, recording }, { 65, 1, recording }, { 65, 1, recording } });
    auto settings = newPerformanceSnapshot(); // the shipped human variation
    settings.strike = 1.0f;
    Instrument pan (bank, settings, 48000.0);

    std::vector<std::vector<float>> strikes;
    for (int i = 0; i < 16; ++i)
    {
        pan.voices.strike (3, 0.8f, 0);
        strikes.push_back (renderLeft (pan.voices, 7300));
        ASSERT_EQ (pan.voices.sounding(), 0);
    }
    for (size_t a = 0; a < strikes.size(); ++a)
        for (size_t b = a + 1; b < strikes.size(); ++b)
        {
            float largest = 0.0f;
            for (size_t i = 0; i < strikes[a].size(); ++i)
                largest = std::max (largest, std::abs (strikes[a][i] - strikes[b][i]));
            EXPECT_GT (largest, 1.0e-4f) << "strikes " << a << " and " << b;
        }
}

//==============================================================================
TEST (StrikeVoicesSound, ControllersGlideWithoutAddingHighContent)
{
    // A 441 Hz tone while the volume is swept down and up again in MIDI steps, and the bend
    // wheel with it.
    const auto bank = zonedBank ({ { 65, 1, partials ({ { 441.0, 0.5 } }, 2.0) } });
    for (const int controller : { 7, 11, -1 })
    {
        Instrument pan (bank, quietHands(), 48000.0);
        pan.voices.strike (3, 1.0f, 0);
        const auto out = renderLeft (pan.voices, 24000, [&] (int i) {
            if (i < 4000 || i % 96 != 0)
                return;
            const int step = (i - 4000) / 96;
            const int value = 127 - std::abs (step % 200 - 100);
            if (controller > 0)
                pan.voices.handleMidi (juce::MidiMessage::controllerEvent (1, controller, value));
            else
                pan.voices.handleMidi (juce::MidiMessage::pitchWheel (1, 8192 + value * 8));
        });
        const int order = 14;
        const auto power = powerSpectrum (out, 5000, order);
        const double binHz = 48000.0 / (1 << order);
        double total = 0.0, high = 0.0;
        for (size_t k = 0; k < power.size(); ++k)
        {
            total += power[k];
            if ((double) k * binHz > 3000.0)
                high += power[k];
        }
        EXPECT_LT (decibels (high / total), -80.0) << "controller " << controller;
    }
}
