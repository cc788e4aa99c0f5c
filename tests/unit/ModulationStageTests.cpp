/*
 * Checks the modulation stage's chorus, flanger and phaser against results worked out by hand or
 * against a second stage. A fixture holds one value per effect parameter, and its run helpers send
 * whole signals through a stage one sample at a time, so a test writes its lanes first and then
 * runs. Straight ramps reveal delay times, impulses reveal feedback, and sines reveal phase shift
 * and blending. A stage carries its delay lines, filters and LFO phase from one run to the next,
 * so tests that need a known start call prepare or reset first.
 */
#include "AllocationGuard.h"
#include "Signals.h"
#include "effects/ModulationStage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace handpan;
using handpan::testing::AllocationGuard;
using handpan::testing::rms;
using handpan::testing::sine;
using handpan::testing::Stereo;

namespace
{
constexpr double rate = 48000.0;
constexpr double twoPi = juce::MathConstants<double>::twoPi;
constexpr double pi = juce::MathConstants<double>::pi;
// The slope cancels out in delayOfRamp; a small one keeps even 48000 samples of ramp below 4.8.
constexpr float rampSlope = 1.0e-4f;

EffectSettings withModType (int type)
{
    EffectSettings settings;
    settings.modType = type;
    return settings;
}

/** A straight line: a delay line read of it tells the exact delay in samples. */
std::vector<float> ramp (int samples)
{
    std::vector<float> out ((size_t) samples);
    for (int i = 0; i < samples; ++i)
        out[(size_t) i] = rampSlope * (float) i;
    return out;
}

// A read d samples late gives y[n] = slope * (n - d), so n minus y[n] / slope is d. At n = 2000 an
// output of 0.1256 means 2000 - 1256 = 744 samples, or 15.5 ms. This holds only for a fully wet
// output without feedback, and once n is larger than the delay.
double delayOfRamp (const std::vector<float>& y, int n) { return n - y[(size_t) n] / rampSlope; }

/** Normalised correlation of two signals over [from, end). */
double correlation (const std::vector<float>& a, const std::vector<float>& b, int from)
{
    // No mean is subtracted: 1 is the same shape, -1 the same shape inverted, whatever the gains.
    // b must be at least as long as a, and a silent signal gives 0 / 0, a NaN that fails the
    // comparisons made on it.
    double ab = 0.0, aa = 0.0, bb = 0.0;
    for (size_t i = (size_t) from; i < a.size(); ++i)
    {
        ab += (double) a[i] * b[i];
        aa += (double) a[i] * a[i];
        bb += (double) b[i] * b[i];
    }
    return ab / std::sqrt (aa * bb);
}

/** A modulation stage at 48 kHz with one-sample lanes (plain values) that a test may change
    between samples: fully wet chorus, 1 Hz, no depth, centre 50 %, no feedback, no stereo phase. */
class ModulationStageTest : public ::testing::Test
{
protected:
    // Some tests call this again inside their loops, to put back the lanes that the previous case
    // changed.
    void SetUp() override
    {
        lane (effectRow::modMix) = 100.0f;
        lane (effectRow::modRate) = 1.0f;
        lane (effectRow::modDepth) = 0.0f;
        lane (effectRow::modCentre) = 50.0f;
        lane (effectRow::modFeedback) = 0.0f;
        lane (effectRow::modWidth) = 0.0f;
        mod.prepare (rate, withModType (0));
    }

    float& lane (int row) { return laneData[(size_t) row]; }
    // Built anew for each sample from laneData, so a value written through lane() counts from the
    // next sample on.
    ParameterLanes lanes() const { return { laneData.data(), 1 }; }

    // The vectors are taken by value because the stage works in place: the caller's input stays
    // intact for comparison, and the processed copies move into the result. The right channel must
    // be at least as long as the left.
    Stereo run (ModulationStage& stage, std::vector<float> left, std::vector<float> right, float enable = 1.0f)
    {
        for (size_t i = 0; i < left.size(); ++i)
            stage.processSample (left[i], right[i], lanes(), 0, enable);
        return { std::move (left), std::move (right) };
    }

    Stereo run (ModulationStage& stage, const std::vector<float>& both, float enable = 1.0f)
    {
        return run (stage, both, both, enable);
    }

    Stereo run (const std::vector<float>& both, float enable = 1.0f) { return run (mod, both, enable); }

    ModulationStage mod;
    std::vector<float> laneData = std::vector<float> ((size_t) numEffectParameters, 0.0f);
};
} // namespace

TEST_F (ModulationStageTest, WithoutDepthChorusAndFlangerAreFixedDelays)
{
    struct Case
    {
        int type;
        float centre;
        double milliseconds;
    };
    // The centre runs linearly between the end points: 50 % of 0.5 to 30.5 ms is 15.5 ms, and 50 %
    // of 0.1 to 5.1 ms is 2.6 ms.
    const Case cases[] {
        // clang-format off
        { 0, 0.0f, 0.5 }, { 0, 50.0f, 15.5 }, { 0, 100.0f, 30.5 },
        { 1, 0.0f, 0.1 }, { 1, 50.0f, 2.6 },  { 1, 100.0f, 5.1 },
        // clang-format on
    };
    for (const auto& c : cases)
    {
        SetUp();
        mod.prepare (rate, withModType (c.type));
        lane (effectRow::modCentre) = c.centre;
        lane (effectRow::modRate) = 3.0f; // a moving LFO changes nothing without depth
        const auto out = run (ramp (6000));
        // The longest delay, 30.5 ms, is 1464 samples; before that the read would still fall ahead
        // of the ramp's start.
        for (int n = 2000; n < 6000; n += 97)
        {
            EXPECT_NEAR (delayOfRamp (out.left, n), c.milliseconds * 48.0, 0.01) << "type " << c.type << " centre " << c.centre;
            EXPECT_NEAR (delayOfRamp (out.right, n), c.milliseconds * 48.0, 0.01) << "type " << c.type << " centre " << c.centre;
        }
    }
}

TEST_F (ModulationStageTest, LfoSweepsTheDelayWithItsRateDepthAndStereoPhase)
{
    lane (effectRow::modRate) = 2.0f;
    lane (effectRow::modDepth) = 50.0f;
    for (float width : { 0.0f, 50.0f, 100.0f })
    {
        // The expected sine counts from sample 0 of each run, so the LFO has to start from phase 0
        // every time.
        mod.reset();
        lane (effectRow::modWidth) = width;
        const auto out = run (ramp (48000));
        for (int n = 2000; n < 48000; n += 13)
        {
            const double phase = twoPi * 2.0 * n / rate;
            // 15.5 ms at the centre, 8 ms x 50 % swing.
            const double left = 48.0 * (15.5 + 4.0 * std::sin (phase));
            // Full width puts the right LFO half a cycle ahead, so it swings against the left; 50
            // % is a quarter of a cycle.
            const double right = 48.0 * (15.5 + 4.0 * std::sin (phase + width / 100.0 * pi));
            ASSERT_NEAR (delayOfRamp (out.left, n), left, 0.05) << "width " << width << " at " << n;
            ASSERT_NEAR (delayOfRamp (out.right, n), right, 0.05) << "width " << width << " at " << n;
        }
    }
}

TEST_F (ModulationStageTest, FeedbackRepeatsTheEchoAndScalesTheDryWrite)
{
    lane (effectRow::modCentre) = 10.0f; // 3.5 ms: 168 samples
    constexpr int period = 168;
    for (float percent : { -90.0f, -50.0f, 0.0f, 90.0f })
    {
        mod.reset();
        lane (effectRow::modFeedback) = percent;
        std::vector<float> impulse (4 * period + 10, 0.0f);
        impulse[0] = 1.0f;
        const auto out = run (impulse);

        // Feedback lowers what is written to the line by half its amount, whatever its sign. At 90
        // % the first echo is 0.55, then 0.495 and 0.4455; at -50 % they are 0.75, -0.375 and
        // 0.1875.
        const double fb = percent / 100.0, dry = 1.0 - std::abs (fb) / 2.0;
        double expected = dry;
        for (int echo = 1; echo <= 3; ++echo, expected *= fb)
        {
            // Summing five samples around the echo measures its whole weight, even if an
            // interpolated read spreads it over neighbouring samples.
            double sum = 0.0;
            for (int i = echo * period - 2; i <= echo * period + 2; ++i)
                sum += out.left[(size_t) i];
            EXPECT_NEAR (sum, expected, 1.0e-5) << "feedback " << percent << " echo " << echo;
        }
        // Fully wet, neither the impulse itself nor anything between the echoes may come through.
        EXPECT_EQ (out.left[0], 0.0f);
        EXPECT_EQ (out.left[period / 2], 0.0f);
    }
}

TEST_F (ModulationStageTest, PhaserWithoutDepthIsAFixedCascadeAtTheCentreFrequency)
{
    // Six first-order all-passes turn a tone at their corner by 540 degrees: it comes out inverted.
    for (float centre : { 0.0f, 50.0f, 100.0f })
    {
        // Exponential from 100 Hz to 5 kHz: centre 50 % is about 707 Hz.
        const double corner = 100.0 * std::pow (50.0, centre / 100.0);
        for (double frequency : { corner, 0.5 * corner })
        {
            SetUp();
            mod.prepare (rate, withModType (2));
            lane (effectRow::modCentre) = centre;
            lane (effectRow::modRate) = 5.0f;
            const auto input = sine (frequency, 0.01, 48000, rate);
            const auto out = run (input);
            // The first half second is left out so that the filters' start-up does not count. An
            // octave below the corner each all-pass turns the tone by about 53 degrees, six by
            // about 319, so the result is close to the input again: the cosine is about 0.75.
            const double r = correlation (out.left, input, 24000);
            EXPECT_NEAR (rms (out.left, 24000) / rms (input, 24000), 1.0, 0.01) << frequency;
            if (frequency == corner)
                EXPECT_LT (r, -0.999) << "centre " << centre;
            else
                EXPECT_GT (r, 0.5) << "centre " << centre << ", an octave down";
        }
    }
}

TEST_F (ModulationStageTest, PhaserFrequencyIsHeldBetween40HzAndFourTenthsOfTheRate)
{
    lane (effectRow::modDepth) = 100.0f;
    lane (effectRow::modRate) = 0.0f; // hold the LFO where it stands

    // Top: centre 100 % is 5 kHz, and the right LFO at +1 (50 % stereo phase) would sweep it to
    // 20 kHz; it stays at 19.2 kHz.
    mod.prepare (rate, withModType (2));
    lane (effectRow::modCentre) = 100.0f;
    lane (effectRow::modWidth) = 50.0f;
    // The tone sits on the limit itself, 0.4 x 48000 Hz. It comes out inverted only if the corner
    // was really held there. Only the right channel is checked, as the left LFO stands at 0 and
    // leaves its corner at 5 kHz.
    const auto high = sine (19200.0, 0.01, 24000, rate);
    EXPECT_LT (correlation (run (high).right, high, 12000), -0.999);

    // Bottom: centre 0 % is 100 Hz, and the LFO at -1 would take it to 25 Hz; it stays at 40 Hz.
    mod.prepare (rate, withModType (2));
    // Current and target value are equal, so the ramp yields a constant 1 Hz. It is passed to skip
    // directly, which moves the phase although the rate lane is 0.
    LinearRamp oneHertz;
    oneHertz.reset (1);
    oneHertz.setCurrentAndTargetValue (1.0f);
    // 36000 / 48000 is 0.75 of a cycle, where the sine is -1; the run below then holds it there.
    mod.skip (36000, oneHertz); // three quarters of a cycle
    ASSERT_NEAR (mod.lfoPhase(), 1.5 * pi, 1.0e-6);
    lane (effectRow::modCentre) = 0.0f;
    lane (effectRow::modWidth) = 0.0f;
    const auto low = sine (40.0, 0.01, 96000, rate);
    EXPECT_LT (correlation (run (low).left, low, 48000), -0.999);
}

TEST_F (ModulationStageTest, TypeChangeMorphsChorusThroughFlangerToPhaserIn50Milliseconds)
{
    lane (effectRow::modDepth) = 30.0f;
    lane (effectRow::modRate) = 1.5f;
    lane (effectRow::modCentre) = 40.0f;
    lane (effectRow::modWidth) = 75.0f;
    // One stage per type, prepared with it from the start, so none of them morphs. They get the
    // same input and lanes as the morphing stage and serve as its three ingredients.
    std::array<ModulationStage, 3> pure;
    for (int type = 0; type < 3; ++type)
        pure[(size_t) type].prepare (rate, withModType (type));
    // The fixture prepared this stage as a chorus; update, unlike prepare, starts the ramp towards
    // the new type.
    mod.update (withModType (2));

    auto input = sine (300.0, 0.5, 3000, rate);
    const auto extra = sine (2100.0, 0.2, 3000, rate);
    for (size_t i = 0; i < input.size(); ++i)
        input[i] += extra[i];
    const auto morphed = run (input);
    Stereo voices[3];
    for (int type = 0; type < 3; ++type)
        voices[type] = run (pure[(size_t) type], input);

    // A 50 ms ramp: 2400 linear steps from 0 to 2.
    LinearRamp t;
    t.reset (2400);
    t.setCurrentAndTargetValue (0.0f);
    t.setTargetValue (2.0f);
    for (size_t k = 0; k < input.size(); ++k)
    {
        // The ramp steps before it returns, by 2 / 2400 each time: k = 0 already gives 1 / 1200, k
        // = 1199 gives 1 and k = 2399 gives 2.
        const float typeValue = t.getNextValue();
        if (k == 1199)
        {
            ASSERT_NEAR (typeValue, 1.0f, 1.0e-5) << "halfway: the flanger alone";
        }
        for (auto side : { &Stereo::left, &Stereo::right })
        {
            const float chorus = (voices[0].*side)[k], flanger = (voices[1].*side)[k], phaser = (voices[2].*side)[k];
            // Only two neighbouring types sound at once: at 0.25 it is three quarters chorus and
            // one quarter flanger, at 1.5 half flanger and half phaser.
            const float expected = typeValue <= 1.0f ? chorus + (flanger - chorus) * typeValue
                                                     : flanger + (phaser - flanger) * (typeValue - 1.0f);
            ASSERT_NEAR ((morphed.*side)[k], expected, 1.0e-5) << k;
        }
    }
    EXPECT_NEAR (morphed.left[1199], voices[1].left[1199], 1.0e-5);
    EXPECT_NEAR (morphed.left[2399], voices[2].left[2399], 1.0e-5);
}

TEST_F (ModulationStageTest, MixAndEnableBlendWhileTheLinesKeepRunning)
{
    lane (effectRow::modDepth) = 40.0f;
    lane (effectRow::modFeedback) = 50.0f;
    const auto input = sine (440.0, 0.5, 4000, rate);

    ModulationStage wet, half, off, late;
    for (auto* stage : { &wet, &half, &off, &late })
        stage->prepare (rate, withModType (0));
    // The lanes are shared by all four stages, so the fully wet reference has to run before the
    // mix is lowered.
    const auto full = run (wet, input);
    lane (effectRow::modMix) = 50.0f;
    const auto blended = run (half, input);
    const auto bypassed = run (off, input, 0.0f);
    for (size_t i = 0; i < input.size(); ++i)
    {
        // Half way, the equal-power crossfade gives dry and voice 1 / sqrt 2 each.
        ASSERT_NEAR (blended.left[i], std::sqrt (0.5f) * (input[i] + full.left[i]), 1.0e-6) << i;
        ASSERT_EQ (bypassed.left[i], input[i]) << i;
        ASSERT_EQ (bypassed.right[i], input[i]) << i;
    }

    // Switched on after 2000 samples off, the page sounds as if it had been on all along.
    lane (effectRow::modMix) = 100.0f;
    std::vector<float> first (input.begin(), input.begin() + 2000), second (input.begin() + 2000, input.end());
    // The output is dropped; the run only has to feed the lines and move the LFO while the stage
    // is disabled.
    run (late, first, 0.0f);
    const auto switchedOn = run (late, second, 1.0f);
    for (size_t i = 0; i < second.size(); ++i)
        ASSERT_EQ (switchedOn.left[i], full.left[i + 2000]) << i;
}

TEST_F (ModulationStageTest, IdleSkipKeepsTheLfoPhaseLinesAndTypeRampWhereTheyWouldHaveBeen)
{
    // Two identical rate ramps: one is read sample by sample into the lane, the other is handed to
    // skip. They last 1920 of the 5000 samples, so the skip covers both a moving and a settled
    // rate, and also the whole 2400-sample type ramp.
    LinearRamp processedRate, skippedRate;
    for (auto* r : { &processedRate, &skippedRate })
    {
        r->reset (1920);
        r->setCurrentAndTargetValue (0.5f);
        r->setTargetValue (6.0f);
    }
    ModulationStage skipped;
    skipped.prepare (rate, withModType (0));
    mod.update (withModType (1));
    skipped.update (withModType (1));

    float silenceLeft = 0.0f, silenceRight = 0.0f;
    for (int i = 0; i < 5000; ++i)
    {
        lane (effectRow::modRate) = processedRate.getNextValue();
        silenceLeft = silenceRight = 0.0f;
        mod.processSample (silenceLeft, silenceRight, lanes(), 0, 1.0f);
        ASSERT_EQ (silenceLeft, 0.0f);
    }
    skipped.skip (5000, skippedRate);
    EXPECT_NEAR (skipped.lfoPhase(), mod.lfoPhase(), 1.0e-9);
    // Guards the comparison above: two phases that never moved would agree as well.
    EXPECT_GT (mod.lfoPhase(), 0.0);

    // These settings come only now, to make any difference in phase, type or line contents audible
    // in the probe.
    lane (effectRow::modDepth) = 60.0f;
    lane (effectRow::modFeedback) = -40.0f;
    lane (effectRow::modWidth) = 100.0f;
    const auto probe = sine (250.0, 0.6, 3000, rate);
    const auto processed = run (probe);
    const auto afterSkip = run (skipped, probe);
    for (size_t i = 0; i < probe.size(); ++i)
    {
        ASSERT_NEAR (afterSkip.left[i], processed.left[i], 1.0e-5) << i;
        ASSERT_NEAR (afterSkip.right[i], processed.right[i], 1.0e-5) << i;
    }

    // A long pause at the fastest rate keeps the phase within one cycle.
    LinearRamp fastest;
    fastest.reset (1);
    fastest.setCurrentAndTargetValue (8.0f);
    // 480007 samples at 8 Hz are a little over 80 cycles, so an unwrapped phase would lie far
    // above two pi.
    skipped.skip (480007, fastest);
    EXPECT_GE (skipped.lfoPhase(), 0.0);
    EXPECT_LE (skipped.lfoPhase(), twoPi);
}

TEST_F (ModulationStageTest, ResetClearsLinesAllPassesFeedbackAndPhase)
{
    mod.prepare (rate, withModType (2));
    lane (effectRow::modDepth) = 70.0f;
    lane (effectRow::modFeedback) = 80.0f;
    // Leaves energy in the filters and the feedback path, and an LFO away from 0, so that the
    // reset has something to clear.
    run (sine (90.0, 0.9, 6000, rate));
    mod.reset();
    EXPECT_EQ (mod.lfoPhase(), 0.0);

    ModulationStage fresh;
    fresh.prepare (rate, withModType (2));
    const auto probe = sine (600.0, 0.4, 3000, rate);
    const auto afterReset = run (probe);
    const auto fromFresh = run (fresh, probe);
    // Compared bit for bit: any remainder of the loud tone would show.
    EXPECT_EQ (afterReset.left, fromFresh.left);
    EXPECT_EQ (afterReset.right, fromFresh.right);
}

TEST_F (ModulationStageTest, ProcessAndSkipDoNotAllocate)
{
    lane (effectRow::modDepth) = 50.0f;
    // The type ramp needs 2400 samples, so all 512 processed ones fall within the morph.
    mod.update (withModType (2));
    LinearRamp modRate;
    modRate.reset (100);
    modRate.setCurrentAndTargetValue (1.0f);
    float left = 0.3f, right = -0.2f;
    // Created last, after the setup, so that only the calls below are counted.
    AllocationGuard guard;
    for (int i = 0; i < 512; ++i)
        mod.processSample (left, right, lanes(), 0, 1.0f);
    mod.skip (512, modRate);
    mod.reset();
    EXPECT_EQ (guard.allocations(), 0u);
}
