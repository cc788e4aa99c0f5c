#include "AllocationGuard.h"
#include "EffectLanes.h"
#include "Signals.h"

#include "effects/ReverbStage.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace
{
using namespace handpan;
using handpan::testing::AllocationGuard;
using handpan::testing::energy;
using handpan::testing::Stereo;

constexpr double rate = handpan::testing::stageTestRate;
using Lanes = handpan::testing::StageLanes;

/** Reverb settings: fully wet, no pre-delay, no damping, full width, the cut filters wide open. */
EffectSettings roomSettings (int type = 0, float size = 40.0f)
{
    EffectSettings s;
    s.reverbType = type;
    s.values[effectRow::reverbSize] = size;
    s.values[effectRow::reverbMix] = 100.0f;
    s.values[effectRow::preDelay] = 0.0f;
    s.values[effectRow::reverbDamping] = 0.0f;
    s.values[effectRow::reverbWidth] = 100.0f;
    s.values[effectRow::reverbLow] = 20.0f;
    s.values[effectRow::reverbHigh] = 20000.0f;
    s.values[effectRow::reverbDecay] = 1.8f;
    return s;
}

/** Renders n samples of an impulse in both channels at sample `at` (none when at < 0). */
Stereo render (ReverbStage& stage, const Lanes& lanes, int n, int at = 0, float enable = 1.0f)
{
    return handpan::testing::renderImpulse (stage, lanes, n, at, 1.0f, 1.0f, enable);
}

int firstSound (const std::vector<float>& x, int from = 0)
{
    for (int i = from; i < (int) x.size(); ++i)
        if (x[(size_t) i] != 0.0f)
            return i;
    return -1;
}

/** The first sample an interpolated read of d samples can reach: the sample before d. */
int firstReach (double d) { return (int) std::ceil (d) - 1; }

TEST (ReverbStage, APreDelayBelowOneSamplePassesStraightOn)
{
    // The same as an impulse that arrives that much later without a pre-delay.
    const auto reference = [] (int shift) {
        ReverbStage stage;
        const auto s = roomSettings();
        stage.prepare (rate, s);
        return render (stage, Lanes (s), 6000, shift);
    };

    struct Case
    {
        float ms;
        int shift;
    };
    for (const Case c : { Case { 0.01f, 0 }, Case { 2000.0f / 48000.0f, 2 }, Case { 50.0f, 2400 } })
    {
        const auto later = reference (c.shift);
        auto s = roomSettings();
        s.values[effectRow::preDelay] = c.ms;
        ReverbStage stage;
        stage.prepare (rate, s);
        const auto out = render (stage, Lanes (s), 6000);
        for (int i = 0; i < 6000; ++i)
        {
            ASSERT_NEAR (out.left[(size_t) i], later.left[(size_t) i], 1e-5f) << c.ms << " ms, sample " << i;
        }
    }
}

TEST (ReverbStage, TypeAndSizeScaleTheLineLengths)
{
    // The first sound on the left comes through line 0, on the right through line 1.
    struct Case
    {
        int type;
        float size;
        double scale;
    };
    const Case cases[] {
        // clang-format off
        { 0, 40.0f, 0.99 * 0.7 },   // room at 40 %: line 0 about 20.6 ms
        { 1, 100.0f, 1.8 * 1.25 },  // hall at 100 %: line 0 about 66.8 ms
        { 2, 0.0f, 0.45 * 0.9 },    // plate at 0 %
        { 7, 40.0f, 0.99 * 0.7 },   // an unknown type counts as a room
        // clang-format on
    };
    for (const auto& c : cases)
    {
        const auto s = roomSettings (c.type, c.size);
        ReverbStage stage;
        stage.prepare (rate, s);
        const auto out = render (stage, Lanes (s), 8000);
        // Within a sample: the lines sway by a fraction of one this early.
        EXPECT_NEAR (firstSound (out.left), firstReach (0.0297 * c.scale * rate), 1) << "type " << c.type << " size " << c.size;
        EXPECT_NEAR (firstSound (out.right), firstReach (0.0371 * c.scale * rate), 1) << "type " << c.type << " size " << c.size;
    }
    EXPECT_NEAR (0.0297 * 0.99 * 0.7, 0.0206, 0.0001);

    // The longest line, hall at 100 %: 1.8 x 0.0713 x 1.25 = 160.4 ms. Its first arrival is the
    // strongest spike on the right between the second-order arrivals of lines 0 + 1 (150.3 ms)
    // and lines 0 + 3 (165.1 ms).
    const auto hall = roomSettings (1, 100.0f);
    ReverbStage stage;
    stage.prepare (rate, hall);
    Lanes lanes (hall);
    lanes.values[effectRow::reverbHigh] = 0.0f;
    lanes.values[effectRow::reverbLow] = 1.0f;
    const auto out = render (stage, lanes, 8000);
    int loudest = (int) (0.155 * rate);
    for (int i = loudest; i < (int) (0.164 * rate); ++i)
        if (std::abs (out.right[(size_t) i]) > std::abs (out.right[(size_t) loudest]))
            loudest = i;
    const double line7 = 1.8 * 0.0713 * 1.25 * rate;
    EXPECT_NEAR (loudest, line7, 1.0);
    EXPECT_NEAR (line7 / rate, 0.160, 0.001);
}

/** T60 of the mono sum: twice the time from 10 dB to 40 dB below the loudest 20 ms window. */
double measureT60 (const Stereo& out)
{
    const int window = (int) (0.02 * rate);
    std::vector<double> level;
    for (int from = 0; from + window <= (int) out.left.size(); from += window)
        level.push_back (10.0
                         * std::log10 (energy (out.left, from, from + window) + energy (out.right, from, from + window) + 1e-30));
    const auto peak = std::max_element (level.begin(), level.end());
    auto crossing = [&] (double below) {
        for (auto it = peak; it != level.end(); ++it)
            if (*it < *peak - below)
                return (double) (it - level.begin()) * 0.02;
        return -1.0;
    };
    return 2.0 * (crossing (40.0) - crossing (10.0));
}

TEST (ReverbStage, AnImpulseTailDecaysAtTheSetDecay)
{
    for (const float decay : { 0.8f, 2.0f, 4.0f })
    {
        auto s = roomSettings (1, 60.0f);
        s.values[effectRow::reverbDecay] = decay;
        ReverbStage stage;
        stage.prepare (rate, s);
        const auto out = render (stage, Lanes (s), (int) ((decay + 0.5) * rate));
        EXPECT_NEAR (measureT60 (out), decay, 0.2 * decay) << "decay " << decay;
    }
}

/** The share of the high end in a stretch of sound: energy of the first difference over energy. */
double brightness (const Stereo& out, int from, int to)
{
    double d = 0.0;
    for (int i = from + 1; i < to; ++i)
    {
        const double x = (double) out.left[(size_t) i] - out.left[(size_t) i - 1];
        d += x * x;
    }
    return d / energy (out.left, from, to);
}

TEST (ReverbStage, DampingDarkensTheTail)
{
    std::array<double, 2> earlyShare {}, lateShare {};
    for (int k = 0; k < 2; ++k)
    {
        auto s = roomSettings (1, 60.0f);
        s.values[effectRow::reverbDecay] = 3.0f;
        s.values[effectRow::reverbDamping] = k == 0 ? 0.0f : 100.0f; // 16 kHz or 560 Hz in every line
        ReverbStage stage;
        stage.prepare (rate, s);
        const auto out = render (stage, Lanes (s), (int) (1.2 * rate));
        earlyShare[(size_t) k] = brightness (out, (int) (0.05 * rate), (int) (0.25 * rate));
        lateShare[(size_t) k] = brightness (out, (int) (0.9 * rate), (int) (1.2 * rate));
    }
    // Undamped, the lines still lose a little at the very top (16 kHz); at 560 Hz the high
    // end dies far sooner than the body of the tail.
    EXPECT_GT (lateShare[0], 0.1 * earlyShare[0]);
    EXPECT_LT (lateShare[1], 0.03 * earlyShare[1]);
    EXPECT_LT (lateShare[1], 0.02 * lateShare[0]);
}

TEST (ReverbStage, WidthSetsTheSideLevelAndAnOffPageStillBuildsItsTail)
{
    const auto s100 = roomSettings (2, 50.0f);
    ReverbStage full;
    full.prepare (rate, s100);
    const auto wide = render (full, Lanes (s100), 6000);
    ASSERT_GT (energy (wide.left, 0, 6000), 1e-3);

    for (const float width : { 0.0f, 50.0f })
    {
        auto s = s100;
        s.values[effectRow::reverbWidth] = width;
        ReverbStage stage;
        stage.prepare (rate, s);
        const auto out = render (stage, Lanes (s), 6000);
        for (int i = 0; i < 6000; ++i)
        {
            const size_t n = (size_t) i;
            ASSERT_NEAR (out.left[n] + out.right[n], wide.left[n] + wide.right[n], 1e-6f);
            ASSERT_NEAR (out.left[n] - out.right[n], width / 100.0f * (wide.left[n] - wide.right[n]), 1e-6f);
            if (width == 0.0f)
            {
                ASSERT_EQ (out.left[n], out.right[n]);
            }
        }
    }

    // Switched off, the input passes untouched while the network fills.
    ReverbStage off;
    off.prepare (rate, s100);
    const Lanes lanes (s100);
    const auto dry = render (off, lanes, 100, 0, 0.0f);
    EXPECT_EQ (dry.left[0], 1.0f);
    EXPECT_EQ (energy (dry.left, 1, 100), 0.0);
    const auto tail = render (off, lanes, 6000 - 100, -1);
    for (int i = 0; i < 5900; ++i)
        ASSERT_EQ (tail.left[(size_t) i], wide.left[(size_t) i + 100]);
}

TEST (ReverbStage, ChangingTheTypeMorphsDiffusionOverFiftyAndLengthsOverEightyMilliseconds)
{
    // Room at 100 % and plate at 70.37 % have the same line lengths, so only the diffusion
    // moves. Line 0's first arrival carries 0.23 x (1 + (0.36 - 1) a) / 2 of a fresh impulse
    // (the diffusers turn a unit impulse into 0.36), which tells the diffusion amount a.
    const float plateSize = (float) ((1.26 / 0.9 - 0.45) / 0.0135);
    struct Case
    {
        int after;
        double diffusion;
    };
    for (const Case c : { Case { 0, 0.25 }, Case { 599, 0.25 + 0.5 * 0.5 }, Case { 1199, 0.75 }, Case { 1799, 0.875 },
                          Case { 2399, 1.0 }, Case { 4000, 1.0 } })
    {
        const auto room = roomSettings (0, 100.0f);
        ReverbStage stage;
        stage.prepare (rate, room);
        Lanes lanes (room);
        lanes.values[effectRow::reverbHigh] = 0.0f;
        lanes.values[effectRow::reverbLow] = 1.0f;
        lanes.values[effectRow::reverbDamping] = 0.0f;
        if (c.after > 0 || c.diffusion > 0.25)
            stage.update (roomSettings (2, plateSize));
        const auto out = render (stage, lanes, c.after + 3000, c.after);

        const int first = firstSound (out.left, c.after);
        const double line0 = 0.0297 * 1.26 * rate;
        ASSERT_NEAR (first - c.after, line0, 1.0);
        // Same lengths and decay, so the wet level stays put while the diffusion moves.
        const double arrival = (out.left[(size_t) first] + out.left[(size_t) first + 1]) / stage.wetLevel();
        const double a = (1.0 - arrival / 0.115) / 0.64;
        EXPECT_NEAR (a, c.diffusion, 0.01) << c.after << " samples after the change";
    }

    // Room to plate at 40 %: lengths glide over 3840 samples from scale 0.7 to 0.9. An impulse
    // at the change meets line 0 while it is growing; one after the glide meets the plate line.
    const double roomLine = 0.0297 * 0.99 * 0.7 * rate, plateLine = 0.0297 * 0.99 * 0.9 * rate;
    for (const int after : { 0, 4000 })
    {
        ReverbStage stage;
        stage.prepare (rate, roomSettings (0, 40.0f));
        stage.update (roomSettings (2, 40.0f));
        const auto out = render (stage, Lanes (roomSettings (2, 40.0f)), after + 3000, after);
        int expected = after;
        while (true)
        {
            const int step = std::min (expected + 1, 3840);
            const double length = roomLine + (plateLine - roomLine) * step / 3840.0;
            if (expected - after > length - 1.0)
                break;
            ++expected;
        }
        EXPECT_NEAR (firstSound (out.left, after), expected, 1) << after;
        if (after == 0)
        {
            EXPECT_GT (firstSound (out.left) - after, (int) roomLine + 50);
        }
    }
}

TEST (ReverbStage, ResetClearsTailsAndSkipKeepsRingsAndGlidesInStep)
{
    auto s = roomSettings (1, 80.0f);
    s.values[effectRow::preDelay] = 200.0f; // 9600 samples
    const Lanes lanes (s);

    ReverbStage cleared;
    cleared.prepare (rate, s);
    render (cleared, lanes, 20000);
    cleared.clear();
    const auto after = render (cleared, lanes, 20000, -1);
    EXPECT_EQ (energy (after.left, 0, 20000) + energy (after.right, 0, 20000), 0.0);

    // An impulse waits in the pre-delay while the type and size glide and the stage skips.
    ReverbStage skipped, played;
    auto changed = s;
    changed.reverbType = 2;
    changed.values[effectRow::reverbSize] = 30.0f;
    for (auto* stage : { &skipped, &played })
    {
        stage->prepare (rate, s);
        render (*stage, lanes, 100);
        stage->update (changed);
    }
    skipped.skip (5000);
    render (played, lanes, 5000, -1);
    const auto a = render (skipped, lanes, 30000, -1);
    const auto b = render (played, lanes, 30000, -1);
    EXPECT_GT (energy (a.left, 0, 30000), 1e-3);
    EXPECT_NEAR (firstSound (a.left), 9600 - 5100 + firstReach (0.0297 * (0.45 + 0.0135 * 30.0) * 0.9 * rate), 1);
    for (size_t i = 0; i < a.left.size(); ++i)
    {
        ASSERT_NEAR (a.left[i], b.left[i], 1e-6f) << i;
        ASSERT_NEAR (a.right[i], b.right[i], 1e-6f) << i;
    }
}

TEST (ReverbStage, ASizeOrDecayThatIsNotANumberLeavesTheNetworkAsItWas)
{
    const auto s = roomSettings (1, 50.0f);
    ReverbStage reference, stage;
    reference.prepare (rate, s);
    stage.prepare (rate, s);
    for (const int row : { (int) effectRow::reverbSize, (int) effectRow::reverbDecay })
    {
        auto broken = s;
        broken.values[(size_t) row] = std::numeric_limits<float>::quiet_NaN();
        stage.update (broken);
    }
    const Lanes lanes (s);
    EXPECT_EQ (render (stage, lanes, 20000).left, render (reference, lanes, 20000).left);
}

TEST (ReverbStage, ProcessingSkippingAndUpdatingAllocateNothing)
{
    auto s = roomSettings();
    ReverbStage stage;
    stage.prepare (rate, s);
    const Lanes lanes (s);
    const auto view = lanes.view();
    auto hall = roomSettings (1, 90.0f);

    AllocationGuard guard;
    for (int i = 0; i < 2000; ++i)
    {
        float l = i % 100 == 0 ? 0.5f : 0.0f, r = l;
        const float on = 1.0f;
        stage.process ({ &l, &r, 1, view, &on });
    }
    stage.update (hall);
    stage.skip (512);
    stage.clear();
    EXPECT_EQ (guard.allocations(), 0u);
}
} // namespace

namespace
{
/** The share of a 12 s tail's energy (0.5 s to 1.2 s after an impulse) that sits in its
    strongest 1 % of spectrum bins: about 6 % for noise, far more for a tail that rings at fixed
    pitches. */
double ringing (int type, float size)
{
    auto s = roomSettings (type, size);
    s.values[effectRow::reverbDecay] = 12.0f;
    ReverbStage stage;
    stage.prepare (rate, s);
    constexpr int order = 15, length = 1 << order, from = 24000;
    const auto out = render (stage, Lanes (s), from + length);

    std::vector<float> data ((size_t) length * 2, 0.0f);
    for (int i = 0; i < length; ++i)
        data[(size_t) i] = out.left[(size_t) (from + i)]
                           * (float) (0.5 - 0.5 * std::cos (juce::MathConstants<double>::twoPi * i / length));
    juce::dsp::FFT (order).performFrequencyOnlyForwardTransform (data.data());
    // Each bin against the mean of the 128 bins around it, so that the tail's falling slope
    // towards the treble does not count as ringing; white noise then puts about 6 % of its
    // energy into its strongest 1 % of bins.
    std::vector<double> raw ((size_t) length / 2), power;
    for (size_t i = 0; i < raw.size(); ++i)
        raw[i] = (double) data[i] * data[i];
    constexpr int half = 64;
    for (int i = half; i + half < (int) raw.size(); ++i)
    {
        double local = 0.0;
        for (int k = i - half; k <= i + half; ++k)
            local += raw[(size_t) k];
        power.push_back (raw[(size_t) i] / (local / (2 * half + 1) + 1.0e-30));
    }
    std::sort (power.begin(), power.end(), std::greater<> {});
    double top = 0.0, total = 0.0;
    for (size_t i = 0; i < power.size(); ++i)
    {
        total += power[i];
        if (i < power.size() / 100)
            top += power[i];
    }
    return top / total;
}
} // namespace

TEST (ReverbStage, ALongTailHasNoDominantRingsInAnyType)
{
    for (const int type : { 0, 1, 2 })
        for (const float size : { 0.0f, 40.0f, 100.0f })
        {
            const double share = ringing (type, size);
            std::cout << "type " << type << " size " << size << ": " << 100.0 * share << " % in 1 % of the bins" << std::endl;
            EXPECT_LT (share, 0.15) << "type " << type << ", size " << size;
        }
}

namespace
{
/** The reverb's output for a burst of noise and its tail, handed to the stage in blocks of
    `block` samples, with the mix and pre-delay lanes moving every sample and the size, type and
    decay changed part way through. */
std::vector<float> renderInBlocks (double sampleRate, int block)
{
    auto settings = roomSettings (0, 0.0f); // the shortest lines the settings allow
    settings.values[effectRow::preDelay] = 3.0f;
    settings.values[effectRow::reverbDamping] = 40.0f;
    ReverbStage stage;
    stage.prepare (sampleRate, settings);

    const int length = (int) (0.5 * sampleRate);
    std::vector<float> laneData ((size_t) numEffectParameters * (size_t) length);
    for (int r = 0; r < numEffectParameters; ++r)
        std::fill_n (laneData.begin() + (ptrdiff_t) r * length, length,
                     handpan::testing::laneValue (r, settings.values[(size_t) r], sampleRate));
    for (int i = 0; i < length; ++i)
    {
        laneData[(size_t) (effectRow::reverbMix * length + i)] = 50.0f + 50.0f * (float) std::sin (i * 0.01);
        laneData[(size_t) (effectRow::preDelay * length + i)] = 3.0f + 2.0f * (float) std::sin (i * 0.003);
    }
    const std::vector<float> switchedOn ((size_t) length, 1.0f);

    std::vector<float> left ((size_t) length), right ((size_t) length);
    std::uint32_t noise = 1;
    for (int i = 0; i < length / 5; ++i)
    {
        noise = noise * 1664525u + 1013904223u;
        left[(size_t) i] = (float) (noise >> 8) / 16777216.0f - 0.5f;
        right[(size_t) i] = 0.5f * left[(size_t) i];
    }

    auto larger = roomSettings (2, 80.0f);
    larger.values[effectRow::reverbDecay] = 4.0f;
    const auto run = [&] (int from, int to)
    {
        for (int at = from; at < to; at += block)
        {
            const int n = std::min (block, to - at);
            stage.process ({ left.data() + at, right.data() + at, n, ParameterLanes { laneData.data() + at, length },
                             switchedOn.data() + at });
        }
    };
    run (0, length / 3);
    stage.update (larger);
    run (length / 3, length);
    left.insert (left.end(), right.begin(), right.end());
    return left;
}
} // namespace

TEST (ReverbStage, BlocksOfAnyLengthSoundAsSampleBySample)
{
    // The network reads each line for a whole run before writing it: a run as long as the
    // shortest line or a block that splits a run differently would read samples not yet there.
    for (const double sampleRate : { 8000.0, 44100.0, 96000.0 })
    {
        ReverbStage probe;
        probe.prepare (sampleRate, roomSettings());
        const int run = probe.runLength();
        EXPECT_LT (run, (int) (0.45 * 0.7 * 0.0297 * sampleRate)) << "shorter than the shortest line";

        const auto reference = renderInBlocks (sampleRate, 1);
        for (const int block : { 7, run, run + 1, 3 * run - 1, 512 })
        {
            const auto blocks = renderInBlocks (sampleRate, block);
            ASSERT_EQ (blocks.size(), reference.size());
            size_t differing = 0;
            for (size_t i = 0; i < blocks.size(); ++i)
                differing += blocks[i] == reference[i] ? 0u : 1u;
            EXPECT_EQ (differing, 0u) << sampleRate << " Hz in blocks of " << block;
        }
        EXPECT_GT (*std::max_element (reference.begin(), reference.end()), 0.01f);
    }
}
