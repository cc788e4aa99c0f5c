// The output limiter: true peaks held at the ceiling, nothing touched below it, the release and
// the switch ramp as their parameters say, and the look-ahead reported as latency.

#include "AllocationGuard.h"
#include "Loudness.h"
#include "effects/EffectsRack.h"
#include "effects/TruePeakLimiter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>

namespace
{
using namespace handpan;
using handpan::testing::truePeakDb;
namespace row = handpan::effectRow;

constexpr double rate = 48000.0;
constexpr double twoPi = juce::MathConstants<double>::twoPi;

juce::AudioBuffer<float> signal (int length, const std::function<float (int, int)>& sample)
{
    juce::AudioBuffer<float> b (2, length);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < length; ++i)
            b.setSample (c, i, sample (c, i));
    return b;
}

juce::AudioBuffer<float> limit (TruePeakLimiter& limiter, juce::AudioBuffer<float> b, int blockSize = 480)
{
    for (int at = 0; at < b.getNumSamples(); at += blockSize)
        limiter.process (b.getWritePointer (0) + at, b.getWritePointer (1) + at, std::min (blockSize, b.getNumSamples() - at),
                         nullptr);
    return b;
}

TruePeakLimiter prepared (float ceiling, float releaseMs = 90.0f)
{
    TruePeakLimiter limiter;
    limiter.prepare (rate);
    limiter.setCeiling (ceiling);
    limiter.setRelease (releaseMs);
    return limiter;
}
} // namespace

TEST (LimiterStage, TruePeaksStayAtTheCeilingWhateverComesIn)
{
    std::mt19937 generator (11);
    std::normal_distribution<float> gauss (0.0f, 1.0f);
    // A quarter-rate sine sampled 45 degrees off its peaks: every sample reads 0.707 of a true
    // peak 3 dB higher. Loud noise, a square of clicks and a sine 20 dB over full scale.
    const int length = (int) rate;
    struct Case
    {
        const char* name;
        juce::AudioBuffer<float> input;
    };
    std::vector<Case> cases;
    cases.push_back ({ "inter-sample sine", signal (length, [] (int, int i) {
                           return (float) (2.0 * std::sin (twoPi * 0.25 * i + 0.25 * juce::MathConstants<double>::pi));
                       }) });
    cases.push_back ({ "loud noise", signal (length, [&] (int, int) { return 2.5f * gauss (generator); }) });
    cases.push_back ({ "clicks", signal (length, [] (int c, int i) { return i % 997 == 0 ? (c == 0 ? 8.0f : -3.0f) : 0.0f; }) });
    cases.push_back (
        { "very loud sine", signal (length, [] (int, int i) { return (float) (10.0 * std::sin (twoPi * 997.0 * i / rate)); }) });

    for (const float ceiling : { 0.0f, -0.7f, -6.0f, -12.0f })
        for (const auto& test : cases)
        {
            auto limiter = prepared (ceiling);
            const auto out = limit (limiter, test.input);
            const double peak = truePeakDb (out, rate);
            EXPECT_LE (peak, ceiling + 0.1) << test.name << " at " << ceiling << " dB";
            EXPECT_GT (peak, ceiling - 0.5) << test.name << " at " << ceiling << " dB: limited far more than needed";
        }
}

TEST (LimiterStage, BelowTheCeilingTheSignalPassesUntouchedOnlyDelayed)
{
    auto limiter = prepared (-0.7f);
    const int delay = limiter.latencySamples();
    EXPECT_GT (delay, TruePeakLimiter::interpolationDelay);
    EXPECT_LT (delay, (int) (0.003 * rate)); // a few milliseconds of look-ahead at most

    // Peaks 1 dB under the ceiling (true peaks too: a low sine has none between its samples).
    const auto input = signal (
        9600, [] (int c, int i) { return (float) ((c == 0 ? 0.82 : -0.6) * std::sin (twoPi * 220.0 * i / rate)); });
    const auto out = limit (limiter, input, 333);
    for (int c = 0; c < 2; ++c)
    {
        for (int i = 0; i < delay; ++i)
            ASSERT_EQ (out.getSample (c, i), 0.0f);
        for (int i = delay; i < input.getNumSamples(); ++i)
            ASSERT_EQ (out.getSample (c, i), input.getSample (c, i - delay)) << i;
    }
    EXPECT_EQ (limiter.currentGain(), 1.0f);

    // Bypassed, the same delay and nothing else.
    auto bypassed = prepared (-12.0f);
    auto loud = signal (2000, [] (int, int i) { return (float) (3.0 * std::sin (twoPi * 500.0 * i / rate)); });
    const auto original = loud;
    bypassed.bypass (loud.getWritePointer (0), loud.getWritePointer (1), loud.getNumSamples());
    for (int i = delay; i < loud.getNumSamples(); ++i)
        ASSERT_EQ (loud.getSample (0, i), original.getSample (0, i - delay));
}

TEST (LimiterStage, TheGainRecoversWithTheReleaseTime)
{
    // A burst 12 dB over the ceiling, then a quiet tone: after the look-ahead the gain climbs
    // back, and one release time later a third of the reduction (1 / e) is left.
    for (const float releaseMs : { 5.0f, 90.0f, 300.0f })
    {
        auto limiter = prepared (-12.0f, releaseMs);
        const int burst = 4800, length = burst + (int) (0.006 * releaseMs * rate) + 2000;
        const auto input = signal (
            length, [&] (int, int i) { return (float) ((i < burst ? 1.0 : 0.01) * std::sin (twoPi * 300.0 * i / rate)); });

        std::vector<float> gain ((size_t) length);
        auto b = input;
        for (int i = 0; i < length; ++i)
        {
            limiter.process (b.getWritePointer (0) + i, b.getWritePointer (1) + i, 1, nullptr);
            gain[(size_t) i] = limiter.currentGain();
        }
        const float held = gain[(size_t) burst - 10];
        EXPECT_NEAR (juce::Decibels::gainToDecibels (held), -12.0f, 0.3f);

        // The last loud sample leaves the look-ahead window, then the release runs freely.
        const int start = burst + limiter.latencySamples() - TruePeakLimiter::interpolationDelay + 2;
        const int oneRelease = start + (int) std::lround (releaseMs * 0.001 * rate);
        const double left = (1.0 - gain[(size_t) oneRelease]) / (1.0 - held);
        EXPECT_NEAR (left, std::exp (-1.0), 0.06) << releaseMs << " ms";
        EXPECT_GT (gain[(size_t) length - 1], 0.99f) << releaseMs << " ms";
    }
}

TEST (LimiterStage, SwitchingTheLimiterRampsItsGainInOver20Milliseconds)
{
    // A loud sine through a rack whose only active stage is the limiter (6 dB of reduction). The
    // limiter is switched on mid-way: the gain moves from 1 to the limited gain over 20 ms, in a
    // straight line and without a step.
    EffectSettings s;
    for (int r : { row::toneMix, row::compMix, row::driveMix, row::modMix, row::delayMix, row::reverbMix })
        s.values[(size_t) r] = 0.0f;
    s.values[(size_t) row::limiterCeiling] = -6.0f;
    s.enabled[(size_t) outputPage] = false;
    auto on = s;
    on.enabled[(size_t) outputPage] = true;

    EffectsRack rack;
    rack.prepare (rate, 256, s);
    const int length = 9600, switchAt = 2048, latency = rack.latencySamples();
    auto b = signal (length, [] (int, int i) { return (float) (0.99 * std::sin (twoPi * 1000.0 * i / rate)); });
    const auto input = b;
    rack.process (b, 0, switchAt);
    EXPECT_FALSE (rack.isPageRunning (outputPage));
    rack.update (on);
    rack.process (b, switchAt, length - switchAt);
    EXPECT_TRUE (rack.isPageRunning (outputPage));

    const int ramp = (int) (0.02 * rate);
    auto gainAt = [&] (int i) {
        // The DC blocker takes a hair off a 1 kHz tone; compare with the input at its peaks only.
        double num = 0.0, den = 0.0;
        for (int k = i - 24; k < i + 24; ++k)
        {
            num += (double) b.getSample (0, k) * input.getSample (0, k - latency);
            den += (double) input.getSample (0, k - latency) * input.getSample (0, k - latency);
        }
        return num / den;
    };
    const double limited = std::pow (10.0, -6.0 / 20.0) / 0.99;
    EXPECT_NEAR (gainAt (switchAt - 100), 1.0, 0.01);
    EXPECT_NEAR (gainAt (switchAt + ramp / 2), 0.5 * (1.0 + limited), 0.03);
    EXPECT_NEAR (gainAt (switchAt + ramp + 300), limited, 0.02);

    float largestStep = 0.0f;
    for (int i = switchAt; i < length; ++i)
        largestStep = std::max (largestStep, std::abs (b.getSample (0, i) - b.getSample (0, i - 1)));
    // A 1 kHz sine at 0.99 moves at most 0.13 per sample; a click would jump further.
    EXPECT_LT (largestStep, 0.14f);
}

TEST (LimiterStage, LimitingAllocatesNothing)
{
    auto limiter = prepared (-3.0f);
    auto b = signal (2048, [] (int, int i) { return (float) (4.0 * std::sin (twoPi * 440.0 * i / rate)); });
    std::vector<float> engaged (2048, 0.5f);
    handpan::testing::AllocationGuard guard;
    limiter.process (b.getWritePointer (0), b.getWritePointer (1), 1024, engaged.data());
    limiter.bypass (b.getWritePointer (0) + 1024, b.getWritePointer (1) + 1024, 1024);
    limiter.setCeiling (-6.0f);
    limiter.setRelease (200.0f);
    limiter.reset();
    limiter.process (b.getWritePointer (0), b.getWritePointer (1), 2048, nullptr);
    EXPECT_EQ (guard.allocations() + guard.deallocations(), 0u);
}

TEST (LimiterStage, TheLookAheadMinimumIsThatOfAPlainScan)
{
    // Windows of every size the limiter uses and smaller, values with runs of equal ones, and a
    // restart now and then, so that the window is seen filling up as well as full.
    std::mt19937 random (27);
    std::uniform_real_distribution<float> value (0.0f, 1.0f);
    for (const int window : { 1, 2, 7, 16, 62, 191 })
    {
        SlidingMinimum minimum;
        minimum.prepare (window);
        std::vector<float> pushed;
        for (int i = 0; i < 20000; ++i)
        {
            if (random() % 997 == 0)
            {
                minimum.clear();
                pushed.clear();
            }
            const float v = random() % 4 == 0 ? std::round (value (random) * 4.0f) / 4.0f : value (random);
            pushed.push_back (v);
            const auto from = pushed.end() - std::min ((std::ptrdiff_t) window, (std::ptrdiff_t) pushed.size());
            ASSERT_EQ (minimum.push (v), *std::min_element (from, pushed.end())) << "window " << window << ", value " << i;
        }
    }
}
