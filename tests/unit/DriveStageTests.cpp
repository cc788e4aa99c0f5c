#include "AllocationGuard.h"
#include "Signals.h"
#include "effects/DriveStage.h"
#include "effects/EffectsRack.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

using namespace handpan;
using handpan::testing::AllocationGuard;
using handpan::testing::sine;

namespace
{
constexpr double baseRate = 48000.0;
constexpr double overRate = DriveStage::oversampling * baseRate;
/** Oversampled lengths below are written for four times the base rate and scaled by this. */
constexpr int scale = DriveStage::oversampling / 4;
constexpr double twoPi = juce::MathConstants<double>::twoPi;
constexpr double pi = juce::MathConstants<double>::pi;

float decibelsToGain (float db) { return std::pow (10.0f, db / 20.0f); }
float toneLane (double hertz) { return onePoleCoefficient (hertz, overRate); }

// The three characters written out on their own.
double warm (double x) { return std::tanh (x); }
double overdriven (double x) { return 2.0 / pi * std::atan (1.8 * x); }
double fuzz (double x) { return juce::jlimit (-1.0, 1.0, 2.5 * x) / (1.0 + 0.15 * std::abs (x)); }
double expectedShape (double x, double t)
{
    return t <= 1.0 ? warm (x) + (overdriven (x) - warm (x)) * t : overdriven (x) + (fuzz (x) - overdriven (x)) * (t - 1.0);
}

EffectSettings withDriveType (int type)
{
    EffectSettings settings;
    settings.driveType = type;
    return settings;
}

/** The amplitude of the component at a frequency over [from, from + count). */
double amplitudeAt (const std::vector<float>& y, int from, int count, double frequency)
{
    double s = 0.0, c = 0.0;
    for (int i = from; i < from + count; ++i)
    {
        const double phase = twoPi * frequency * i / overRate;
        s += y[(size_t) i] * std::sin (phase);
        c += y[(size_t) i] * std::cos (phase);
    }
    return 2.0 * std::sqrt (s * s + c * c) / count;
}

double mean (const std::vector<float>& y, int from, int count)
{
    double sum = 0.0;
    for (int i = from; i < from + count; ++i)
        sum += y[(size_t) i];
    return sum / count;
}

/** A drive stage at 48 kHz with lanes of one chunk held at constant values: 0 dB drive, tone at
    16 kHz, no asymmetry, no cabinet, 0 dB level. */
class DriveStageTest : public ::testing::Test
{
protected:
    static constexpr int chunk = 256;

    void SetUp() override
    {
        setLane (effectRow::driveGain, 1.0f);
        setLane (effectRow::driveTone, toneLane (16000.0));
        setLane (effectRow::driveBias, 0.0f);
        setLane (effectRow::cabinet, 0.0f);
        setLane (effectRow::driveLevel, 1.0f);
        drive.prepare (baseRate, withDriveType (0));
    }

    void setLane (int row, float value)
    {
        std::fill (laneData.begin() + row * chunk, laneData.begin() + (row + 1) * chunk, value);
    }

    ParameterLanes lanes() const { return { laneData.data(), chunk }; }

    /** Runs the same oversampled signal through both channels, a chunk at a time; returns the
        left output and checks that the right one matches it. */
    std::vector<float> run (DriveStage& stage, std::vector<float> left)
    {
        auto right = left;
        const int total = (int) left.size();
        for (int position = 0; position < total; position += 4 * chunk)
            stage.process (left.data() + position, right.data() + position, std::min (4 * chunk, total - position), lanes());
        EXPECT_EQ (left, right);
        return left;
    }

    std::vector<float> run (std::vector<float> signal) { return run (drive, std::move (signal)); }

    DriveStage drive;
    std::vector<float> laneData = std::vector<float> ((size_t) numEffectParameters * chunk, 0.0f);
};
} // namespace

TEST (DriveShape, CharactersAndTheirCrossfades)
{
    for (double x : { -12.0, -3.0, -0.7, -0.05, 0.0, 0.05, 0.4, 1.0, 2.0, 10.0 })
        for (double t : { 0.0, 0.25, 0.5, 1.0, 1.5, 1.75, 2.0 })
            EXPECT_NEAR (DriveStage::driveShape ((float) x, (float) t), expectedShape (x, t), 2.0e-6) << "x " << x << ", t " << t;

    // Fuzz: a hard clip of 2.5 x softened by 1 + 0.15 |x|, bounded by it for any input.
    for (double x = -1000.0; x <= 1000.0; x += 0.37)
        ASSERT_LE (std::abs (DriveStage::driveShape ((float) x, 2.0f)), 1.0 / (1.0 + 0.15 * std::abs (x)) + 1.0e-6) << x;
    EXPECT_NEAR (DriveStage::driveShape (100.0f, 2.0f), 1.0 / 16.0, 1.0e-6);
    EXPECT_NEAR (DriveStage::driveShape (-100.0f, 2.0f), -1.0 / 16.0, 1.0e-6);
}

TEST_F (DriveStageTest, WarmAtUnityGainIsTanhOfTheInputLowPassed)
{
    const auto input = sine (200.0, 0.8, scale * 19200, overRate);
    const auto output = run (input);
    // The 16 kHz tone filter lags by rate / (2 pi 16 kHz) oversampled samples and the curve,
    // averaged over each step, by half a sample: allow for that lag only.
    const double lag = overRate / (twoPi * 16000.0) + 0.5;
    for (int i = 100 * scale; i < (int) input.size(); ++i)
        ASSERT_NEAR (output[(size_t) i], std::tanh (0.8 * std::sin (twoPi * 200.0 * (i - lag) / overRate)), 0.006) << i;
}

struct FilterCase
{
    double toneHz, cabinetPercent, levelDb, frequency, low, high;
};

TEST_F (DriveStageTest, ToneCabinetAndLevelShapeTheSmallSignalResponse)
{
    const FilterCase cases[] {
        // Tone low pass alone: flat below, -3 dB at its corner, falling above.
        { 2000.0, 0.0, 0.0, 200.0, 0.99, 1.001 },
        { 2000.0, 0.0, 0.0, 2000.0, 0.69, 0.72 },
        { 2000.0, 0.0, 0.0, 16000.0, 0.10, 0.15 },
        // Cabinet 100 %: only the band from about 90 Hz to 4.2 kHz is left.
        { 16000.0, 0.0, 0.0, 20.0, 0.99, 1.001 },
        { 16000.0, 100.0, 0.0, 20.0, 0.15, 0.30 },
        { 16000.0, 100.0, 0.0, 1000.0, 0.93, 1.0 },
        { 16000.0, 100.0, 0.0, 15000.0, 0.0, 0.30 },
        // Level scales the wet signal.
        { 16000.0, 0.0, -6.0, 1000.0, 0.49, 0.51 },
        { 16000.0, 0.0, 6.0, 1000.0, 1.97, 2.01 },
    };
    for (const auto& c : cases)
    {
        SetUp();
        setLane (effectRow::driveTone, toneLane (c.toneHz));
        setLane (effectRow::cabinet, (float) c.cabinetPercent);
        setLane (effectRow::driveLevel, decibelsToGain ((float) c.levelDb));
        const double amplitude = 0.001; // tanh is linear here
        const auto output = run (sine (c.frequency, amplitude, scale * (19200 + 96000), overRate));
        const double gain = amplitudeAt (output, scale * 19200, scale * 96000, c.frequency) / amplitude;
        EXPECT_GE (gain, c.low) << "tone " << c.toneHz << " cabinet " << c.cabinetPercent << " at " << c.frequency << " Hz";
        EXPECT_LE (gain, c.high) << "tone " << c.toneHz << " cabinet " << c.cabinetPercent << " at " << c.frequency << " Hz";
    }
}

TEST_F (DriveStageTest, CabinetRemovesASteadyOffset)
{
    setLane (effectRow::cabinet, 100.0f);
    const auto output = run (std::vector<float> (192000, 0.3f));
    EXPECT_NEAR (output.back(), 0.0f, 1.0e-4);
}

TEST_F (DriveStageTest, FuzzHoldsAHugeInputAtItsSoftenedBound)
{
    drive.prepare (baseRate, withDriveType (2));
    const auto output = run (std::vector<float> (4096, 10.0f));
    for (float y : output)
        ASSERT_LE (y, 0.4f + 1.0e-6f);
    EXPECT_NEAR (output.back(), 0.4f, 1.0e-5f);
}

TEST_F (DriveStageTest, WarmToFuzzMorphsThroughOverdriveIn50Milliseconds)
{
    constexpr float x = 2.0f;
    run (std::vector<float> (1024, x)); // settle the tone filter on warm saturation
    drive.update (withDriveType (2));
    constexpr int steps = DriveStage::oversampling * 2400; // 50 ms of oversampled steps
    const auto output = run (std::vector<float> (2 * steps, x));

    // t after step j + 1 is 2 (j + 1) / steps.
    for (int j : { 0, steps / 4 - 1, steps / 2 - 1, 3 * steps / 4 - 1, steps - 1, 5 * steps / 4, 2 * steps - 1 })
    {
        const double t = std::min (2.0, 2.0 * (j + 1) / steps);
        EXPECT_NEAR (output[(size_t) j], expectedShape (x, t), 1.0e-3) << "j " << j;
    }
    EXPECT_NEAR (output[(size_t) steps / 2 - 1], overdriven (x), 1.0e-3);
    EXPECT_NEAR (output[(size_t) steps - 1], fuzz (x), 1.0e-3);
    EXPECT_GT (output[0] - output[(size_t) steps - 1], 0.15f);
}

TEST_F (DriveStageTest, AsymmetryAddsEvenHarmonicsWithoutADcStep)
{
    for (int type : { 0, 1, 2 })
    {
        drive.prepare (baseRate, withDriveType (type));
        setLane (effectRow::driveBias, 100.0f);
        for (float y : run (std::vector<float> (4096, 0.0f)))
            ASSERT_EQ (y, 0.0f) << "type " << type;
    }

    drive.prepare (baseRate, withDriveType (0));
    const double f = 1000.0;
    for (float bias : { 0.0f, 100.0f })
    {
        drive.reset();
        setLane (effectRow::driveBias, bias);
        const auto output = run (sine (f, 0.5, 19200 + 96000, overRate));
        const double second = amplitudeAt (output, 19200, 96000, 2.0 * f) / amplitudeAt (output, 19200, 96000, f);
        if (bias == 0.0f)
        {
            EXPECT_LT (second, 1.0e-4);
            EXPECT_NEAR (mean (output, 19200, 96000), 0.0, 1.0e-5);
        }
        else
        {
            EXPECT_GT (second, 0.01);
            // Far below the 0.34 the offset alone would leave after the curve.
            EXPECT_LT (std::abs (mean (output, 19200, 96000)), 0.06);
        }
    }
}

TEST_F (DriveStageTest, ResetClearsTheFilters)
{
    setLane (effectRow::cabinet, 60.0f);
    setLane (effectRow::driveTone, toneLane (900.0));
    run (sine (150.0, 0.9, 8192, overRate));
    drive.reset();
    const auto probe = sine (700.0, 0.5, 4096, overRate);
    const auto afterReset = run (probe);

    DriveStage fresh;
    fresh.prepare (baseRate, withDriveType (0));
    EXPECT_EQ (afterReset, run (fresh, probe));
}

TEST_F (DriveStageTest, IdleSkipMovesTheTypeRampOneStepPerOversampledSample)
{
    DriveStage skipped;
    skipped.prepare (baseRate, withDriveType (0));
    drive.update (withDriveType (2));
    skipped.update (withDriveType (2));

    run (std::vector<float> (DriveStage::oversampling * 1200, 0.0f)); // 1200 base-rate samples of silence, processed
    skipped.skip (1200);                                              // the same, skipped

    const auto probe = sine (300.0, 1.5, 4 * 2400, overRate);
    const auto processed = run (probe);
    const auto afterSkip = run (skipped, probe);
    for (size_t i = 0; i < probe.size(); ++i)
        ASSERT_NEAR (afterSkip[i], processed[i], 1.0e-4) << i;
}

TEST_F (DriveStageTest, ProcessAndSkipDoNotAllocate)
{
    std::vector<float> left = sine (440.0, 0.7, 4 * chunk, overRate), right = left;
    drive.update (withDriveType (1));
    AllocationGuard guard;
    drive.process (left.data(), right.data(), 4 * chunk, lanes());
    drive.skip (chunk);
    drive.reset();
    EXPECT_EQ (guard.allocations(), 0u);
}

//==================================================================================================
// Through the rack, with its oversampler: what a listener hears of the curves' aliasing.

namespace
{
/** The strongest component of a 3.3 kHz sine driven through the rack that is not one of its
    harmonics, in dB against the fundamental (four-term Blackman-Harris window, so leakage sits
    below -90 dB). */
double aliasingDb (const EffectSettings& settings)
{
    constexpr int order = 15, size = 1 << order, settle = 9600;
    constexpr double hz = 3300.0;
    EffectsRack rack;
    rack.prepare (baseRate, 512, settings);
    juce::AudioBuffer<float> b (2, settle + size);
    for (int i = 0; i < b.getNumSamples(); ++i)
        for (int c = 0; c < 2; ++c)
            b.setSample (c, i, (float) (0.5 * std::sin (twoPi * hz * i / baseRate)));
    rack.process (b, 0, -1);

    std::vector<float> data ((size_t) size * 2, 0.0f);
    for (int i = 0; i < size; ++i)
    {
        const double x = twoPi * i / size;
        const double window = 0.35875 - 0.48829 * std::cos (x) + 0.14128 * std::cos (2.0 * x) - 0.01168 * std::cos (3.0 * x);
        data[(size_t) i] = (float) (b.getSample (0, settle + i) * window);
    }
    juce::dsp::FFT fft (order);
    fft.performFrequencyOnlyForwardTransform (data.data());

    const double binHz = baseRate / size;
    auto nearHarmonic = [&] (int bin) {
        const double f = bin * binHz;
        const double k = std::round (f / hz);
        return std::abs (f - k * hz) < 6.0 * binHz;
    };
    const int fundamentalBin = (int) std::lround (hz / binHz);
    float fundamental = 0.0f, alias = 0.0f;
    for (int bin = fundamentalBin - 4; bin <= fundamentalBin + 4; ++bin)
        fundamental = std::max (fundamental, data[(size_t) bin]);
    for (int bin = (int) (40.0 / binHz); bin < size / 2; ++bin)
        if (! nearHarmonic (bin))
            alias = std::max (alias, data[(size_t) bin]);
    return juce::Decibels::gainToDecibels (alias / fundamental, -300.0f);
}

/** The drive page alone, fully wet, with the limiter off. */
EffectSettings driveAlone (int type, float gain, float tone, float bias, float cabinet)
{
    EffectSettings s;
    for (int r : { effectRow::toneMix, effectRow::compMix, effectRow::modMix, effectRow::delayMix, effectRow::reverbMix })
        s.values[(size_t) r] = 0.0f;
    s.enabled[(size_t) outputPage] = false;
    s.driveType = type;
    s.values[(size_t) effectRow::driveMix] = 100.0f;
    s.values[(size_t) effectRow::driveGain] = gain;
    s.values[(size_t) effectRow::driveTone] = tone;
    s.values[(size_t) effectRow::driveBias] = bias;
    s.values[(size_t) effectRow::cabinet] = cabinet;
    s.values[(size_t) effectRow::driveLevel] = -6.0f;
    return s;
}
} // namespace

TEST (DriveStage, AliasingStaysSeventyDecibelsBelowTheFundamentalInEveryType)
{
    // "Vintage fuzz" as the presets set it, and each character flat out: full drive, the tone
    // open, no cabinet.
    struct Case
    {
        const char* name;
        EffectSettings settings;
    };
    const Case cases[] { { "Vintage fuzz", driveAlone (2, 30.0f, 2600.0f, 45.0f, 80.0f) },
                         // clang-format off
                         { "warm saturation at full drive", driveAlone (0, 36.0f, 16000.0f, 0.0f, 0.0f) },
                         { "overdrive at full drive", driveAlone (1, 36.0f, 16000.0f, 30.0f, 0.0f) },
                         { "fuzz at full drive", driveAlone (2, 36.0f, 16000.0f, 0.0f, 0.0f) },
                         // clang-format on
                         { "fuzz, asymmetric", driveAlone (2, 24.0f, 16000.0f, 100.0f, 0.0f) } };
    for (const auto& test : cases)
    {
        const double alias = aliasingDb (test.settings);
        std::cout << test.name << ": aliasing " << alias << " dB" << std::endl;
        EXPECT_LT (alias, -70.0) << test.name;
    }
}
