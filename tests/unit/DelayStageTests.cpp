/*
 * Feeds impulses, steps and ramps into a DelayStage and compares the returned samples with closed
 * formulas, then compares DelayRing's block path with its sample-by-sample path. A stage test
 * builds settings with echoSettings, hands them to prepare before any rendering, and changes them
 * later through update. Mix and filter values reach the stage separately, through the lanes passed
 * with the samples, so a test can override a lane without touching the settings. The stage keeps
 * its lines and its gliding time between calls, so successive renders of one stage continue a
 * single timeline.
 */
#include "AllocationGuard.h"
#include "EffectLanes.h"
#include "Signals.h"

#include "effects/DelayStage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
using namespace handpan;
using handpan::testing::AllocationGuard;
using handpan::testing::energy;
using handpan::testing::Stereo;

// The sample positions written out in the tests, such as 4800 for 100 ms, hold only while this is
// 48 kHz.
constexpr double rate = handpan::testing::stageTestRate;
using Lanes = handpan::testing::StageLanes;

/** Delay settings: fully wet, no feedback, no crossfeed, full width, the cut filters wide open. */
EffectSettings echoSettings()
{
    // Sync and tempo keep their EffectSettings defaults here. Tests that use delayTime without
    // setting delaySync rely on that default being free time.
    EffectSettings s;
    s.values[effectRow::delayMix] = 100.0f;
    s.values[effectRow::delayFeedback] = 0.0f;
    s.values[effectRow::delayCrossfeed] = 0.0f;
    s.values[effectRow::delayLow] = 20.0f;
    s.values[effectRow::delayHigh] = 20000.0f;
    s.values[effectRow::delayColour] = 0.0f;
    s.values[effectRow::delayWidth] = 100.0f;
    s.values[effectRow::delayTime] = 100.0f;
    return s;
}

/** Renders n samples; the input is silent but for `impulse` on the left (and on the right when
    both is set) at sample 0. */
Stereo render (DelayStage& stage, const Lanes& lanes, int n, float impulse = 1.0f, bool both = false)
{
    // Nothing is reset here, so a second call carries on where the first ended. An impulse of 0
    // gives pure silence, which the tests use to move a stage on without adding a new echo.
    return handpan::testing::renderImpulse (stage, lanes, n, 0, impulse, both ? impulse : 0.0f, 1.0f);
}

// Returns the index of the largest magnitude in [from, to), where a negative `to` means the end of
// the vector. The first of equal peaks wins, and an empty range returns `from`.
int loudestSample (const std::vector<float>& x, int from = 0, int to = -1)
{
    if (to < 0)
        to = (int) x.size();
    int best = from;
    for (int i = from; i < to; ++i)
        if (std::abs (x[(size_t) i]) > std::abs (x[(size_t) best]))
            best = i;
    return best;
}

TEST (DelayStage, SyncedDivisionsFollowTheTempoWithinItsLimits)
{
    struct Case
    {
        // An index into the division list, with 0 for free time. The seconds follow from the held
        // tempo: index 6 is two beats, so 20 held at 30 gives 2 * 60 / 30 = 4 s.
        int sync;
        double tempo;
        double seconds;
    };
    const Case cases[] {
        // clang-format off
        { 4, 120.0, 0.5 },   // "1/4"
        { 6, 20.0, 4.0 },    // "1/2", tempo held at 30
        { 1, 400.0, 0.05 },  // "1/16", tempo held at 300
        { 2, 120.0, 0.25 },  // "1/8"
        { 3, 120.0, 0.375 }, // "1/8 dotted"
        { 5, 60.0, 1.5 },    // "1/4 dotted"
        { 0, 120.0, 0.1 },   // free time: delayTime 100 ms
        // clang-format on
    };
    for (const auto& c : cases)
    {
        auto s = echoSettings();
        s.delaySync = c.sync;
        s.tempo = c.tempo;
        EXPECT_NEAR (DelayStage::delaySeconds (s), c.seconds, 1e-9) << "sync " << c.sync << " tempo " << c.tempo;

        if (c.seconds > 1.0)
            continue; // the rendered check below keeps to short echoes
        DelayStage stage;
        stage.prepare (rate, s);
        // The 200 extra samples keep the peak inside the render even when the cast truncates the
        // product.
        const auto out = render (stage, Lanes (s), (int) (c.seconds * rate) + 200);
        EXPECT_EQ (loudestSample (out.left), (int) std::lround (c.seconds * rate)) << "sync " << c.sync;
    }
}

TEST (DelayStage, TempoAloneChangesNothingInFreeTimeButMovesSyncedEchoes)
{
    auto s = echoSettings();
    s.values[effectRow::delayTime] = 250.0f;
    s.tempo = 120.0;
    DelayStage steady, retimed;
    steady.prepare (rate, s);
    retimed.prepare (rate, s);

    auto faster = s;
    faster.tempo = 240.0;
    retimed.update (faster);
    const Lanes lanes (s);
    const auto a = render (steady, lanes, 14000);
    const auto b = render (retimed, lanes, 14000);
    // Exact equality is intended: in free time a tempo change must not alter a single sample, nor
    // start a glide.
    EXPECT_EQ (a.left, b.left);
    EXPECT_EQ (loudestSample (b.left), 12000);

    // Synced, the same tempo change halves the time (after the glide, for a fresh echo).
    auto synced = s;
    // A quarter note is 0.5 s at 120 and 0.25 s at 240, so the target moves from 24000 to 12000
    // samples.
    synced.delaySync = 4;
    DelayStage stage;
    stage.prepare (rate, synced);
    auto fasterSynced = synced;
    fasterSynced.tempo = 240.0;
    stage.update (fasterSynced);
    // 3000 silent samples outlast the 2400 samples of the 50 ms glide, so the next impulse enters
    // with the time settled. The peak index below counts from the start of that second render.
    render (stage, lanes, 3000, 0.0f);
    EXPECT_EQ (loudestSample (render (stage, lanes, 14000).left), 12000);
}

TEST (DelayStage, FullCrossfeedBouncesTheEchoesLeftRightLeft)
{
    auto s = echoSettings();
    s.values[effectRow::delayCrossfeed] = 100.0f;
    s.values[effectRow::delayFeedback] = 80.0f;
    DelayStage stage;
    stage.prepare (rate, s);
    const int t = 4800;
    const auto out = render (stage, Lanes (s), 4 * t);

    const bool expectLeft[] { true, false, true };
    for (int echo = 1; echo <= 3; ++echo)
    {
        // The window opens slightly before the echo and stays open for the filters' tail, yet is
        // far shorter than the 4800 samples between echoes, so neighbours cannot leak into it.
        const int from = echo * t - 50, to = echo * t + 400;
        const double l = energy (out.left, from, to), r = energy (out.right, from, to);
        const bool left = expectLeft[echo - 1];
        EXPECT_GT (left ? l : r, 1e-4) << "echo " << echo;
        // The limit is relative to the sounding side, because each repeat is weaker than the one
        // before.
        EXPECT_LT (left ? r : l, 1e-6 * (left ? l : r)) << "echo " << echo;
    }
    // The first echo comes from the mono sum: half the left impulse, through the filters and
    // the saturation, lifted by sqrt 2 because every echo sounds on one side only.
    const float y = 0.5f * (1.0f - onePoleCoefficient (20000.0, rate));
    // On its first sample the high cut passes (1 - its coefficient) of the input, giving y. The
    // low cut's low pass then takes its own share, which leaves the 20 Hz coefficient times y to
    // be saturated.
    EXPECT_NEAR (out.left[(size_t) t], std::sqrt (2.0f) * std::tanh (onePoleCoefficient (20.0, rate) * y), 1e-5f);
}

TEST (DelayStage, WidthSetsTheSideLevelOfTheEchoes)
{
    for (const float width : { 0.0f, 50.0f, 100.0f })
    {
        auto s = echoSettings();
        s.values[effectRow::delayWidth] = width;
        DelayStage stage;
        stage.prepare (rate, s);
        const auto out = render (stage, Lanes (s), 5200);
        // Only the left line carries an echo: eL = e, eR = 0; left = e (1 + w) / 2, right = e (1 - w) / 2.
        const float e = out.left[4800] + out.right[4800];
        // Without this check a silent stage would pass, since the comparisons below only relate
        // each side to the sum.
        ASSERT_GT (std::abs (e), 0.5f);
        const float w = width / 100.0f;
        for (int i = 4700; i < 5200; ++i)
        {
            const float sum = out.left[(size_t) i] + out.right[(size_t) i];
            // Width 50 gives w = 0.5, so the left side carries 0.75 of the sum and the right 0.25.
            // Width 0 puts half on each side.
            EXPECT_NEAR (out.left[(size_t) i], sum * (1.0f + w) / 2.0f, 1e-6f) << "width " << width;
            EXPECT_NEAR (out.right[(size_t) i], sum * (1.0f - w) / 2.0f, 1e-6f) << "width " << width;
        }
    }
}

TEST (DelayStage, ATimeBelowOneSampleIsReadAtOneSample)
{
    auto s = echoSettings();
    s.values[effectRow::delayTime] = 0.005f; // 0.24 samples
    DelayStage stage;
    stage.prepare (rate, s);
    Lanes lanes (s);
    // Lanes hold one-pole coefficients for the cut rows, not hertz. With 0 here and 1 below, both
    // filters pass the signal unchanged and an echo is just the tanh of its input. Later tests use
    // the same pair to take the filters out of their formulas.
    lanes.values[effectRow::delayHigh] = 0.0f; // no high cut smoothing
    lanes.values[effectRow::delayLow] = 1.0f;  // the low cut's low pass stays at 0
    const auto out = render (stage, lanes, 4, 0.2f);
    EXPECT_EQ (out.left[0], 0.0f);
    EXPECT_NEAR (out.left[1], std::tanh (0.2f), 1e-6f);
    EXPECT_EQ (out.left[2], 0.0f);
}

TEST (DelayStage, ANewTimeGlidesOverFiftyMilliseconds)
{
    auto s = echoSettings();
    DelayStage stage;
    stage.prepare (rate, s); // 100 ms = 4800 samples
    Lanes lanes (s);
    lanes.values[effectRow::delayHigh] = 0.0f;
    lanes.values[effectRow::delayLow] = 1.0f;
    const auto view = lanes.view();

    // A slow ramp in: the echo's value tells how far back it was read.
    constexpr double slope = 1.0e-6;
    // Undoes the saturation with atanh and divides by the slope to find which input sample was
    // read. At i = 9999 with a delay of 4800 the line returns tanh(0.005199), so the result is
    // 9999 - 5199 = 4800. Each call also advances the stage by one sample, so it must run once per
    // i, in order.
    auto readDelay = [&] (int i) {
        float l = (float) (slope * i), r = 0.0f;
        stage.processSample (l, r, view, 0, 1.0f);
        return i - std::atanh ((double) l) / slope;
    };
    int i = 0;
    // The first 4800 outputs are silence rather than ramp and give no meaningful delay, so only
    // the last call is checked.
    for (; i < 10000; ++i)
        if (i == 9999)
            EXPECT_NEAR (readDelay (i), 4800.0, 0.1);
        else
            readDelay (i);

    auto longer = s;
    longer.values[effectRow::delayTime] = 200.0f;
    stage.update (longer);
    const int start = i;
    // i carries on from the first loop, because a break in the ramp would make the recovered
    // delays wrong.
    for (; i < start + 4000; ++i)
    {
        const double d = readDelay (i);
        const int step = i - start + 1;
        // The glide is linear and its first step already shows on the first sample after update.
        // Halfway, at step 1200, the delay is 7200. At step 2400 the read point is sample 2799,
        // still on the ramp.
        const double expected = step >= 2400 ? 9600.0 : 4800.0 + 4800.0 * step / 2400.0;
        ASSERT_NEAR (d, expected, 0.1) << "sample " << step << " of the glide";
    }
}

TEST (DelayStage, RepeatsFallByTheFeedbackAndTapeColourSaturatesThem)
{
    struct Case
    {
        float feedback, colour, level;
    };
    // At level 0.01 with no colour tanh is nearly linear, so those cases show the plain feedback
    // ratio. The others drive the curve hard, and zero feedback must leave no second echo.
    const Case cases[] { { 50.0f, 0.0f, 0.01f }, { 85.0f, 0.0f, 0.01f }, { 50.0f, 100.0f, 0.5f }, { 0.0f, 40.0f, 0.8f } };
    for (const auto& c : cases)
    {
        auto s = echoSettings();
        s.values[effectRow::delayFeedback] = c.feedback;
        s.values[effectRow::delayColour] = c.colour;
        DelayStage stage;
        stage.prepare (rate, s);
        Lanes lanes (s);
        lanes.values[effectRow::delayHigh] = 0.0f;
        lanes.values[effectRow::delayLow] = 1.0f;
        const auto out = render (stage, lanes, 3 * 4800 + 10, c.level);

        // Colour raises the gain into tanh and divides it out again, so quiet echoes keep their
        // level. At colour 100, q is 4: an input of 0.5 gives tanh(2) / 4, about 0.241. At 50 %
        // feedback the second pass gives about 0.112.
        const float q = 1.0f + 0.03f * c.colour;
        const float first = std::tanh (c.level * q) / q;
        const float second = std::tanh (first * c.feedback / 100.0f * q) / q;
        EXPECT_NEAR (out.left[4800], first, 1e-6f) << c.feedback << " % feedback, " << c.colour << " % colour";
        EXPECT_NEAR (out.left[9600], second, 1e-6f) << c.feedback << " % feedback, " << c.colour << " % colour";
    }
}

TEST (DelayStage, TheCutFiltersShapeTheEchoes)
{
    for (const float lowCut : { 20.0f, 1500.0f })
    {
        // A step in: the echo is the step through the low cut's high pass, lc^(n + 1).
        auto s = echoSettings();
        s.values[effectRow::delayLow] = lowCut;
        DelayStage stage;
        stage.prepare (rate, s);
        Lanes lanes (s);
        lanes.values[effectRow::delayHigh] = 0.0f;
        const auto view = lanes.view();
        const double lc = onePoleCoefficient (lowCut, rate);
        for (int i = 0; i < 4800 + 400; ++i)
        {
            // processSample overwrites l with the echo, so the step value has to be set again for
            // every sample.
            float l = 0.1f, r = 0.0f;
            stage.processSample (l, r, view, 0, 1.0f);
            const int n = i - 4800;
            if (n >= 0 && n % 50 == 0)
            {
                EXPECT_NEAR (l, std::tanh (0.1 * std::pow (lc, n + 1)), 1e-6) << lowCut << " Hz, echo sample " << n;
            }
        }
    }

    // An impulse through the high cut at 500 Hz: the echo starts at (1 - hc) and decays by hc.
    auto s = echoSettings();
    s.values[effectRow::delayHigh] = 500.0f;
    DelayStage stage;
    stage.prepare (rate, s);
    Lanes lanes (s);
    lanes.values[effectRow::delayLow] = 1.0f;
    const auto out = render (stage, lanes, 4810, 0.5f);
    const float hc = onePoleCoefficient (500.0, rate);
    EXPECT_NEAR (out.left[4800], std::tanh (0.5f * (1.0f - hc)), 1e-6f);
    // Five samples into the tail the high cut has multiplied its starting value by hc five times.
    EXPECT_NEAR (out.left[4805], std::tanh (0.5f * (1.0f - hc) * std::pow (hc, 5.0f)), 1e-6f);
}

TEST (DelayStage, ResetClearsEchoesAndSkipMovesTheLinesOn)
{
    auto s = echoSettings();
    s.values[effectRow::delayFeedback] = 60.0f;
    const Lanes lanes (s);

    DelayStage cleared;
    cleared.prepare (rate, s);
    // The impulse is still inside the line after 1000 samples. Had clear left it there, it would
    // come out at sample 3800 of the next render.
    render (cleared, lanes, 1000);
    cleared.clear();
    const auto after = render (cleared, lanes, 20000, 0.0f);
    EXPECT_EQ (energy (after.left, 0, 20000) + energy (after.right, 0, 20000), 0.0);

    // Skipping silence leaves a pending echo and a gliding time where silence would have.
    DelayStage skipped, played;
    skipped.prepare (rate, s);
    played.prepare (rate, s);
    auto longer = s;
    longer.values[effectRow::delayTime] = 150.0f;
    for (auto* stage : { &skipped, &played })
    {
        // Both stages get the same impulse and the same new time, so the only difference left is
        // skip against rendered silence.
        render (*stage, lanes, 300, 0.7f, true);
        stage->update (longer);
    }
    // 3000 samples cover the whole glide to 7200 samples but end before the echo is due, so the
    // played stage writes nothing but silence meanwhile. The echo then falls at 7200 - 3300 = 3900
    // in the last render.
    skipped.skip (3000);
    render (played, lanes, 3000, 0.0f);
    const auto a = render (skipped, lanes, 20000, 0.0f);
    const auto b = render (played, lanes, 20000, 0.0f);
    // Two silent outputs would also be equal, so the echo must first be shown to exist.
    EXPECT_GT (energy (a.left, 0, 20000), 0.1);
    EXPECT_EQ (a.left, b.left);
    EXPECT_EQ (a.right, b.right);
}

TEST (DelayStage, TheWetAmountIsDryWetTimesTheEnableRamp)
{
    struct Case
    {
        float mix, enable;
    };
    for (const Case c : { Case { 100.0f, 1.0f }, Case { 100.0f, 0.25f }, Case { 40.0f, 0.5f }, Case { 70.0f, 0.0f } })
    {
        auto s = echoSettings();
        s.values[effectRow::delayMix] = c.mix;
        s.values[effectRow::delayTime] = 1000.0f / 48.0f; // 1000 samples
        DelayStage stage;
        stage.prepare (rate, s);
        Lanes lanes (s);
        lanes.values[effectRow::delayHigh] = 0.0f;
        lanes.values[effectRow::delayLow] = 1.0f;
        const auto view = lanes.view();
        // The echoes are decorrelated from the input: an equal-power crossfade keeps the level.
        const float angle = c.mix / 100.0f * c.enable * juce::MathConstants<float>::halfPi;
        // Mix and enable multiply into one angle before the sine and cosine: 40 % at 0.5 is 0.2 of
        // a quarter turn, or 18 degrees. Sample 0 holds only the dry part, as the line is empty,
        // and sample 1000 only the wet part, as the input is silent.
        for (int i = 0; i <= 1000; ++i)
        {
            float l = i == 0 ? 0.3f : 0.0f, r = 0.0f;
            stage.processSample (l, r, view, 0, c.enable);
            if (i == 0)
            {
                EXPECT_NEAR (l, 0.3f * std::cos (angle), 1e-6f) << c.mix << " % at enable " << c.enable;
            }
            if (i == 1000)
            {
                EXPECT_NEAR (l, std::tanh (0.3f) * std::sin (angle), 1e-6f) << c.mix << " % at enable " << c.enable;
            }
        }
    }
}

TEST (DelayStage, ATempoThatIsNotANumberKeepsTheEchoesWhereTheyAre)
{
    auto s = echoSettings();
    s.delaySync = 4;
    s.tempo = 120.0;
    DelayStage stage;
    stage.prepare (rate, s);
    auto broken = s;
    broken.tempo = std::numeric_limits<double>::quiet_NaN();
    stage.update (broken);
    const auto out = render (stage, Lanes (s), 24100);
    // 24000 samples is the 0.5 s set by prepare, so the update must have left the old time in
    // force.
    EXPECT_EQ (loudestSample (out.left), 24000);
    // loudestSample passes over NaN, because comparisons with it are false, so the peak check
    // alone would not notice one.
    for (const float x : out.left)
        ASSERT_TRUE (std::isfinite (x));
}

TEST (DelayStage, ProcessingSkippingAndUpdatingAllocateNothing)
{
    auto s = echoSettings();
    DelayStage stage;
    stage.prepare (rate, s);
    const Lanes lanes (s);
    const auto view = lanes.view();
    auto synced = s;
    synced.delaySync = 3;

    // Counting starts here, so the stage, its lanes and both settings are built beforehand.
    AllocationGuard guard;
    for (int i = 0; i < 2000; ++i)
    {
        float l = i % 100 == 0 ? 0.5f : 0.0f, r = l;
        stage.processSample (l, r, view, 0, 1.0f);
    }
    stage.update (synced);
    stage.skip (512);
    stage.clear();
    EXPECT_EQ (guard.allocations(), 0u);
}
} // namespace

TEST (DelayRing, ABlockThroughTheLineEqualsReadingThenWritingEachSample)
{
    // Rings of a few sizes, delays from one sample to beyond the longest the ring holds (held to
    // its size - 2), blocks shorter and longer than the ring, starting anywhere in it: the block
    // gives what reading d back and then writing, sample by sample, gives, and leaves the ring
    // in the same state (the next block shows it).
    for (const int size : { 4, 7, 16 })
        for (const int d : { 1, 2, size - 2, size - 1, size + 3 })
            for (const int start : { 0, 3, size - 1 })
                for (const int n : { 1, 5, 3 * size + 1 })
                {
                    DelayRing block, single;
                    block.setSize (size);
                    single.setSize (size);
                    // Writing start + size values fills every slot and leaves the write position
                    // at start, wrapped to the size. The values all differ, so a read from the
                    // wrong slot shows up.
                    for (int k = 0; k < start + size; ++k)
                    {
                        block.write ((float) k);
                        single.write ((float) k);
                    }
                    // The second pass starts from the ring state the first one left. Its inputs
                    // begin at 200 instead of 100, which tells old samples from new ones.
                    for (int pass = 0; pass < 2; ++pass)
                    {
                        std::vector<float> x ((size_t) n);
                        for (int k = 0; k < n; ++k)
                            x[(size_t) k] = 100.0f * (float) (pass + 1) + (float) k;
                        // delayBlock works in place, so the expected result is made from a copy
                        // before x is overwritten.
                        auto expected = x;
                        for (auto& v : expected)
                        {
                            // The input is saved first because v receives the delayed value, and
                            // the read comes before the write.
                            const float in = v;
                            v = single.read (d);
                            single.write (in);
                        }
                        block.delayBlock (x.data(), n, d);
                        ASSERT_EQ (x, expected) << "size " << size << " delay " << d << " start " << start << " n " << n;
                    }
                }

    // A ring whose size was never set must turn the block into silence, not leave the input in
    // place.
    DelayRing empty;
    std::vector<float> x { 1.0f, 2.0f };
    empty.delayBlock (x.data(), 2, 1);
    EXPECT_EQ (x, (std::vector<float> { 0.0f, 0.0f }));
}
