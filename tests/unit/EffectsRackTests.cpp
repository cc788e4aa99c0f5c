#include "AllocationGuard.h"
#include "ProcessorHarness.h"
#include "Signals.h"
#include "effects/EffectsRack.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <random>

namespace
{
using namespace handpan;
using handpan::testing::AllocationGuard;
using handpan::testing::ProcessorHarness;
using handpan::testing::rms;
namespace row = handpan::effectRow;

constexpr double rate = 48000.0;

/** Every page's dry/wet at 0 %, the limiter off, the output stage neutral. */
EffectSettings allDry()
{
    EffectSettings s;
    for (int r : { row::toneMix, row::compMix, row::driveMix, row::modMix, row::delayMix, row::reverbMix })
        s.values[(size_t) r] = 0.0f;
    s.enabled[(size_t) outputPage] = false;
    s.values[(size_t) row::fxMix] = 100.0f;
    s.values[(size_t) row::outputWidth] = 100.0f;
    s.values[(size_t) row::balance] = 0.0f;
    s.values[(size_t) row::outputLevel] = 0.0f;
    return s;
}

/** Noise with a DC offset, loud enough to reach the clip. */
juce::AudioBuffer<float> noise (int length, float amplitude = 0.9f, float offset = 0.0f, unsigned seed = 7)
{
    std::mt19937 generator (seed);
    std::uniform_real_distribution<float> uniform (-1.0f, 1.0f);
    juce::AudioBuffer<float> b (2, length);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < length; ++i)
            b.setSample (c, i, offset + amplitude * uniform (generator));
    return b;
}

/** The DC blocker's output, computed from its equation. */
juce::AudioBuffer<float> dcBlocked (const juce::AudioBuffer<float>& in)
{
    juce::AudioBuffer<float> out (in);
    const float r = onePoleCoefficient (5.0, rate);
    for (int c = 0; c < 2; ++c)
    {
        float x1 = 0.0f, y1 = 0.0f;
        for (int i = 0; i < in.getNumSamples(); ++i)
        {
            const float x = in.getSample (c, i);
            const float y = x - x1 + r * y1;
            x1 = x;
            y1 = y;
            out.setSample (c, i, y);
        }
    }
    return out;
}

juce::AudioBuffer<float> render (EffectsRack& rack, juce::AudioBuffer<float> buffer)
{
    rack.process (buffer, 0, -1);
    return buffer;
}

float largestDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int from = 0)
{
    float worst = 0.0f;
    for (int c = 0; c < 2; ++c)
        for (int i = from; i < std::min (a.getNumSamples(), b.getNumSamples()); ++i)
            worst = std::max (worst, std::abs (a.getSample (c, i) - b.getSample (c, i)));
    return worst;
}

/** The gain in dB of the chain for a sine of hz, measured after it has settled. */
double sineGainDb (const EffectSettings& settings, double sampleRate, double hz)
{
    EffectsRack rack;
    const int length = (int) (0.6 * sampleRate);
    rack.prepare (sampleRate, 512, settings);
    juce::AudioBuffer<float> b (2, length);
    for (int i = 0; i < length; ++i)
        for (int c = 0; c < 2; ++c)
            b.setSample (c, i, 0.25f * (float) std::sin (juce::MathConstants<double>::twoPi * hz * i / sampleRate));
    const auto out = render (rack, b);
    const int from = length / 2;
    return juce::Decibels::gainToDecibels (rms (out, 0, from, length) / rms (b, 0, from, length));
}
} // namespace

//==================================================================================================
TEST (EffectsRack, LeavesAudioAloneWithoutTwoChannelsOrBeforePrepare)
{
    auto mono = noise (300);
    juce::AudioBuffer<float> monoBuffer (1, 300);
    monoBuffer.copyFrom (0, 0, mono, 0, 0, 300);
    const juce::AudioBuffer<float> original (monoBuffer);

    EffectsRack unprepared;
    auto stereo = noise (300);
    const auto stereoOriginal = stereo;
    unprepared.process (stereo, 0, -1);
    EXPECT_EQ (largestDifference (stereo, stereoOriginal), 0.0f);

    EffectsRack rack;
    rack.prepare (rate, 128, EffectSettings {});
    rack.process (monoBuffer, 0, -1);
    for (int i = 0; i < 300; ++i)
        ASSERT_EQ (monoBuffer.getSample (0, i), original.getSample (0, i));
}

TEST (EffectsRack, AllDryChainSettlesIntoTheInputDelayedByTheLatencyAndClipped)
{
    // Every dry/wet at 0 % with the pages on, or every page off at 100 %: either way nothing
    // runs from the first chunk on, so the bypass takes over at once, the DC blocker fading out
    // over 20 ms (the output between the DC-blocked input and the input itself), and from there
    // the output is the input itself, delayed by the latency and clipped. The compressor is set
    // hard, but must not be heard.
    auto zeroMix = allDry();
    zeroMix.values[(size_t) row::compThreshold] = -48.0f;
    zeroMix.values[(size_t) row::compRatio] = 12.0f;
    auto pagesOff = zeroMix;
    for (int r : { row::toneMix, row::compMix, row::driveMix, row::modMix, row::delayMix, row::reverbMix })
        pagesOff.values[(size_t) r] = 100.0f;
    pagesOff.enabled.fill (false);

    // A DC offset of 0.4 and peaks up to 1.6, so the clip acts.
    const auto input = noise (48000, 1.2f, 0.4f);
    const auto blocked = dcBlocked (input);
    const int fade = (int) (0.02 * rate);
    const auto clipped = [] (float x) { return juce::jlimit (-0.999999f, 0.999999f, x); };

    for (const auto& settings : { zeroMix, pagesOff })
    {
        EffectsRack rack;
        rack.prepare (rate, 256, settings);
        const int latency = rack.latencySamples();
        EXPECT_GE (latency, 1); // the oversampler always delays a little
        const auto out = render (rack, input);
        EXPECT_TRUE (rack.isBypassed());

        for (int c = 0; c < 2; ++c)
        {
            for (int i = 0; i < latency; ++i)
                ASSERT_EQ (out.getSample (c, i), 0.0f);
            for (int i = latency; i < fade + latency; ++i)
            {
                const float a = clipped (blocked.getSample (c, i - latency)), b = clipped (input.getSample (c, i - latency));
                ASSERT_GE (out.getSample (c, i), std::min (a, b) - 2.0e-6f) << "channel " << c << " sample " << i;
                ASSERT_LE (out.getSample (c, i), std::max (a, b) + 2.0e-6f) << "channel " << c << " sample " << i;
            }
            for (int i = fade + latency; i < input.getNumSamples(); ++i)
                ASSERT_EQ (out.getSample (c, i), clipped (input.getSample (c, i - latency))) << "channel " << c << " sample " << i;
        }
    }
}

TEST (EffectsRack, TheBypassComesAndGoesWithoutAStep)
{
    // A 100 Hz sine on an offset of 0.2, every page off: the bypass takes over, then the tone
    // page comes on (nearly flat) and goes off again. Neither the bypass's start, with the DC
    // blocker fading out, nor its end, with the dry line taking its samples back, may leave a
    // step: no sample moves from the one before by more than the sine itself does, 1.5 times.
    auto off = allDry();
    off.enabled.fill (false);
    off.values[(size_t) row::toneMix] = 100.0f;
    off.values[(size_t) row::highCut] = 100.0f;
    off.values[(size_t) row::lowCut] = 20.0f;
    auto toneOn = off;
    toneOn.enabled[(size_t) tonePage] = true;

    const int chunk = 128, chunks = 700;
    const double hz = 100.0;
    juce::AudioBuffer<float> input (2, chunk * chunks);
    for (int i = 0; i < input.getNumSamples(); ++i)
        for (int c = 0; c < 2; ++c)
            input.setSample (c, i, 0.2f + 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * hz * i / rate + c));
    const float sineStep = 0.5f * (float) (juce::MathConstants<double>::twoPi * hz / rate);

    EffectsRack rack;
    rack.prepare (rate, chunk, off);
    const int latency = rack.latencySamples();
    auto out = input;
    for (int n = 0; n < chunks; ++n)
    {
        if (n == 300)
            rack.update (toneOn);
        if (n == 500)
            rack.update (off);
        rack.process (out, n * chunk, chunk);
    }

    float largestStep = 0.0f;
    for (int c = 0; c < 2; ++c)
        for (int i = latency + 1; i < out.getNumSamples(); ++i)
            largestStep = std::max (largestStep, std::abs (out.getSample (c, i) - out.getSample (c, i - 1)));
    EXPECT_LT (largestStep, 1.5f * sineStep);

    // Long after the tone page went off again, the input passes as it came, only delayed.
    for (int c = 0; c < 2; ++c)
        for (int i = 650 * chunk; i < out.getNumSamples(); ++i)
            ASSERT_EQ (out.getSample (c, i), input.getSample (c, i - latency)) << "channel " << c << " sample " << i;
}

TEST (EffectsRack, ChainDryWetAtZeroIsTheDryInputThroughTheOutputStage)
{
    struct Case
    {
        float width, pan, outputDb;
    };
    // width 0 makes it mono, 200 doubles the side; +100 % balance silences the left.
    const Case cases[] {
        { 100.0f, 0.0f, 0.0f }, { 0.0f, 0.0f, -6.0f }, { 200.0f, 0.0f, 0.0f }, { 100.0f, 100.0f, 0.0f }, { 60.0f, -40.0f, 3.0f }
    };

    const auto input = noise (3000, 0.4f, 0.0f, 11);
    const auto dry = dcBlocked (input);

    for (const auto& test : cases)
    {
        SCOPED_TRACE (::testing::Message() << "width " << test.width << " pan " << test.pan << " output " << test.outputDb);
        EffectSettings s; // every page on at its defaults: none of it may reach the output
        s.values[(size_t) row::fxMix] = 0.0f;
        s.values[(size_t) row::driveMix] = 100.0f;
        s.values[(size_t) row::delayMix] = 50.0f;
        s.values[(size_t) row::outputWidth] = test.width;
        s.values[(size_t) row::balance] = test.pan;
        s.values[(size_t) row::outputLevel] = test.outputDb;
        s.enabled[(size_t) outputPage] = false;

        EffectsRack rack;
        rack.prepare (rate, 512, s);
        const int latency = rack.latencySamples();
        const auto out = render (rack, input);

        const float gain = juce::Decibels::decibelsToGain (test.outputDb);
        for (int i = latency; i < input.getNumSamples(); ++i)
        {
            const float l = dry.getSample (0, i - latency), r = dry.getSample (1, i - latency);
            const float mid = 0.5f * (l + r), side = test.width / 100.0f * 0.5f * (l - r);
            const float p = test.pan / 100.0f;
            const float wantL = (mid + side) * gain * (p > 0.0f ? 1.0f - p : 1.0f);
            const float wantR = (mid - side) * gain * (p < 0.0f ? 1.0f + p : 1.0f);
            ASSERT_NEAR (out.getSample (0, i), wantL, 3.0e-6f) << "sample " << i;
            ASSERT_NEAR (out.getSample (1, i), wantR, 3.0e-6f) << "sample " << i;
        }
    }
}

TEST (EffectsRack, TheOversampledDriveArrivesWithItsDryPath)
{
    // A nearly linear drive (no gain, no asymmetry, no cabinet, an open tone filter) on a quiet
    // 200 Hz sine: fully wet and fully dry must be in phase. A dry path off by one sample would
    // move the phase by more than half a sample.
    auto s = allDry();
    s.enabled[(size_t) outputPage] = true; // far above this sine: it keeps the dry chain out of its bypass
    s.values[(size_t) row::limiterCeiling] = 0.0f;
    s.values[(size_t) row::driveGain] = 0.0f;
    s.values[(size_t) row::driveBias] = 0.0f;
    s.values[(size_t) row::cabinet] = 0.0f;
    s.values[(size_t) row::driveLevel] = 0.0f;
    s.values[(size_t) row::driveTone] = 16000.0f;
    s.driveType = 0;

    const int length = 48000;
    const double hz = 200.0;
    juce::AudioBuffer<float> sine (2, length);
    for (int i = 0; i < length; ++i)
        for (int c = 0; c < 2; ++c)
            sine.setSample (c, i, 0.02f * (float) std::sin (juce::MathConstants<double>::twoPi * hz * i / rate));

    auto phaseAndLevel = [&] (float driveMix) {
        auto settings = s;
        settings.values[(size_t) row::driveMix] = driveMix;
        EffectsRack rack;
        rack.prepare (rate, 512, settings);
        const auto out = render (rack, sine);
        double sinPart = 0.0, cosPart = 0.0;
        for (int i = length / 2; i < length; ++i) // a whole number of cycles
        {
            const double w = juce::MathConstants<double>::twoPi * hz * i / rate;
            sinPart += out.getSample (0, i) * std::sin (w);
            cosPart += out.getSample (0, i) * std::cos (w);
        }
        return std::make_pair (std::atan2 (cosPart, sinPart), std::hypot (sinPart, cosPart));
    };
    const auto dry = phaseAndLevel (0.0f);
    const auto wet = phaseAndLevel (100.0f);
    const double lagSamples = (dry.first - wet.first) / (juce::MathConstants<double>::twoPi * hz / rate);
    EXPECT_LT (std::abs (lagSamples), 0.5);
    EXPECT_NEAR (wet.second / dry.second, 1.0, 0.01);
}

TEST (EffectsRack, TheDriveLeavesNoOffsetInAnyType)
{
    // A struck tone (three partials ringing down over three seconds, peak about 0.6) fully wet
    // through the drive at full asymmetry: the offset of the whole render stays under -60 dBFS
    // in every type, at the page's own gain and at the most.
    const int length = 3 * (int) rate;
    juce::AudioBuffer<float> strike (2, length);
    for (int i = 0; i < length; ++i)
    {
        const double t = i / rate, w = juce::MathConstants<double>::twoPi * 220.0 * t;
        const float x = (float) (std::exp (-t / 0.7) * (0.35 * std::sin (w) + 0.2 * std::sin (2.0 * w + 0.4) + 0.1 * std::sin (3.02 * w)));
        strike.setSample (0, i, x);
        strike.setSample (1, i, 0.9f * x);
    }
    struct Case
    {
        const char* type;
        int driveType;
        float gainDb;
    };
    for (const auto& c : { Case { "Warm", 0, 12.0f }, Case { "Warm", 0, 36.0f }, Case { "Overdrive", 1, 12.0f },
                           Case { "Overdrive", 1, 36.0f }, Case { "Fuzz", 2, 12.0f }, Case { "Fuzz", 2, 36.0f } })
    {
        auto s = allDry();
        s.values[(size_t) row::driveMix] = 100.0f;
        s.values[(size_t) row::driveBias] = 100.0f;
        s.values[(size_t) row::driveGain] = c.gainDb;
        s.driveType = c.driveType;
        EffectsRack rack;
        rack.prepare (rate, 512, s);
        const auto out = render (rack, strike);
        for (int ch = 0; ch < 2; ++ch)
        {
            double sum = 0.0;
            for (int i = 0; i < length; ++i)
                sum += out.getSample (ch, i);
            const double dcDb = juce::Decibels::gainToDecibels (std::abs (sum / length), -200.0);
            ::testing::Test::RecordProperty (std::string ("dc ") + c.type + " " + std::to_string ((int) c.gainDb) + " dB ch"
                                                 + std::to_string (ch),
                                             juce::String (dcDb, 1).toStdString());
            EXPECT_LT (dcDb, -60.0) << c.type << " at " << c.gainDb << " dB, channel " << ch;
        }
    }
}

TEST (EffectsRack, LimiterKeepsALoudChainBelowTheClip)
{
    EffectSettings s;
    s.values[(size_t) row::outputLevel] = 6.0f;
    EffectsRack rack;
    rack.prepare (rate, 512, s);
    const auto out = render (rack, noise (24000, 1.0f));
    EXPECT_LE (out.getMagnitude (0, 0, 24000), 0.999999f);
    EXPECT_LE (out.getMagnitude (1, 0, 24000), 0.999999f);
    EXPECT_GT (out.getMagnitude (0, 12000, 12000), 0.5f);
}

TEST (EffectsRack, TheBypassTakesOverAtTheSameSampleHoweverTheBlocksAreSplit)
{
    // Every page switched off while a 300 Hz sine plays on an offset, the rack prepared for
    // blocks of 512: called one sample at a time or a block at a time, the bypass must take
    // over (and the DC blocker fade out) at the same samples.
    auto off = EffectSettings {};
    off.enabled.fill (false);
    const int length = 4096;
    juce::AudioBuffer<float> input (2, length);
    for (int i = 0; i < length; ++i)
        for (int c = 0; c < 2; ++c)
            input.setSample (c, i, 0.1f + 0.4f * (float) std::sin (0.04 * i + c));

    auto play = [&] (int callLength) {
        EffectsRack rack;
        rack.prepare (rate, 512, EffectSettings {});
        rack.update (off);
        auto out = input;
        for (int at = 0; at < length; at += callLength)
            rack.process (out, at, callLength);
        EXPECT_TRUE (rack.isBypassed());
        return out;
    };
    EXPECT_LT (largestDifference (play (1), play (512)), 1.0e-6f);
}

TEST (EffectsRack, ChunksAndSplitCallsSoundLikeOneLongBlock)
{
    // Every page on, with ramps running through the calls.
    EffectSettings start;
    start.values[(size_t) row::driveMix] = 60.0f;
    start.values[(size_t) row::modMix] = 40.0f;
    start.values[(size_t) row::delayMix] = 30.0f;
    start.values[(size_t) row::reverbMix] = 30.0f;
    auto target = start;
    target.values[(size_t) row::highCut] = 30.0f;
    target.values[(size_t) row::outputLevel] = -4.0f;
    target.values[(size_t) row::outputWidth] = 150.0f;
    target.enabled[(size_t) compPage] = false;

    const int length = 9000;
    auto input = noise (length, 0.5f);
    for (int i = 3000; i < length; ++i) // sound, then a tail
        for (int c = 0; c < 2; ++c)
            input.setSample (c, i, 0.0f);

    EffectsRack whole, chunked, split;
    whole.prepare (rate, length, start);
    chunked.prepare (rate, 64, start);
    split.prepare (rate, 700, start);
    for (auto* rack : { &whole, &chunked, &split })
        rack->update (target);
    ASSERT_EQ (whole.latencySamples(), chunked.latencySamples());

    const auto reference = render (whole, input);
    const auto inChunks = render (chunked, input);
    auto inPieces = input;
    for (int at = 0, piece = 1; at < length; at += piece, piece = piece * 7 % 683 + 1)
        split.process (inPieces, at, std::min (piece, length - at));

    EXPECT_LT (largestDifference (reference, inChunks), 1.0e-5f);
    EXPECT_LT (largestDifference (reference, inPieces), 1.0e-5f);
    EXPECT_GT (reference.getMagnitude (0, 6000, 3000), 0.0f); // the delay and reverb ring on
}

TEST (EffectsRack, SilenceTakesTheIdlePathUntilSoundArrivesAndKeepsTime)
{
    // Ramps, line positions and the modulation's LFO must stand where full processing would
    // have left them: a rack that idled and one that processed tiny noise sound the same.
    EffectSettings start;
    start.values[(size_t) row::modMix] = 70.0f;
    start.values[(size_t) row::modRate] = 3.0f;
    start.values[(size_t) row::delayMix] = 40.0f;
    start.values[(size_t) row::reverbMix] = 40.0f;
    auto target = start;
    target.values[(size_t) row::outputLevel] = -10.0f;
    target.values[(size_t) row::highCut] = 20.0f;
    target.values[(size_t) row::modRate] = 6.0f;
    target.enabled[(size_t) modPage] = false;

    EffectsRack idling, working;
    idling.prepare (rate, 256, start);
    working.prepare (rate, 256, start);
    idling.update (target);
    working.update (target);

    juce::AudioBuffer<float> silence (2, 3000);
    silence.clear();
    auto almostSilence = silence;
    almostSilence.setSample (0, 0, 1.0e-12f);

    const auto quiet = render (idling, silence);
    EXPECT_TRUE (idling.isIdle());
    EXPECT_EQ (quiet.getMagnitude (0, 0, 3000) + quiet.getMagnitude (1, 0, 3000), 0.0f);
    render (working, almostSilence);
    EXPECT_FALSE (working.isIdle());

    const auto burst = noise (6000, 0.5f, 0.0f, 3);
    const auto a = render (idling, burst);
    const auto b = render (working, burst);
    EXPECT_FALSE (idling.isIdle());
    EXPECT_LT (largestDifference (a, b), 1.0e-4f);

    // Once sound has passed, silence is processed while the tails go on.
    const auto after = render (idling, silence);
    EXPECT_FALSE (idling.isIdle());
    EXPECT_GT (after.getMagnitude (0, 0, 3000), 0.0f);
}

TEST (EffectsRack, SwitchingAPageOffFadesItOutOver20Milliseconds)
{
    // The tone page alone, wet, with a 1.2 kHz high cut; the chain is linear here, so the share
    // of the page in the output is (switching - off) / (on - off) at every sample.
    auto on = allDry();
    on.enabled[(size_t) outputPage] = true; // never reached: it keeps the rack out of its bypass
    on.values[(size_t) row::limiterCeiling] = 0.0f;
    on.values[(size_t) row::toneMix] = 100.0f;
    on.values[(size_t) row::highCut] = 0.0f;
    auto off = on;
    off.enabled[(size_t) tonePage] = false;

    const int length = 4000, switchAt = 1024;
    const auto input = noise (length, 0.3f, 0.0f, 5);
    auto renderWith = [&] (bool switching, const EffectSettings& first) {
        EffectsRack rack;
        rack.prepare (rate, 512, first);
        auto buffer = input;
        rack.process (buffer, 0, switchAt);
        if (switching)
            rack.update (off);
        rack.process (buffer, switchAt, length - switchAt);
        return buffer;
    };
    const auto switched = renderWith (true, on), alwaysOn = renderWith (false, on), alwaysOff = renderWith (false, off);

    EffectsRack probe;
    probe.prepare (rate, 512, on);
    const int latency = probe.latencySamples();
    const int ramp = (int) (0.02 * rate);

    auto share = [&] (int from, int to) {
        double num = 0.0, den = 0.0;
        for (int i = from; i < to; ++i)
        {
            const double d = alwaysOn.getSample (0, i) - alwaysOff.getSample (0, i);
            num += (switched.getSample (0, i) - alwaysOff.getSample (0, i)) * d;
            den += d * d;
        }
        return num / den;
    };
    const int begin = switchAt + latency;
    EXPECT_NEAR (share (begin - 200, begin), 1.0, 1.0e-4);
    EXPECT_NEAR (share (begin + ramp / 4 - 20, begin + ramp / 4 + 20), 0.75, 0.03);
    EXPECT_NEAR (share (begin + ramp / 2 - 20, begin + ramp / 2 + 20), 0.5, 0.03);
    EXPECT_NEAR (share (begin + 3 * ramp / 4 - 20, begin + 3 * ramp / 4 + 20), 0.25, 0.03);
    EXPECT_LT (largestDifference (switched, alwaysOff, begin + ramp + 1), 1.0e-6f);
}

TEST (EffectsRack, ATempoChangeMattersOnlyToASyncedDelay)
{
    EffectSettings free;
    free.values[(size_t) row::delayMix] = 50.0f;
    free.values[(size_t) row::delayTime] = 500.0f;
    free.values[(size_t) row::delayFeedback] = 50.0f;
    free.enabled[(size_t) reverbPage] = false;
    auto freeFaster = free;
    freeFaster.tempo = 140.0;

    EffectsRack steady, retimed;
    steady.prepare (rate, 512, free);
    retimed.prepare (rate, 512, free);
    retimed.update (freeFaster);
    const auto input = noise (2000, 0.5f);
    EXPECT_EQ (largestDifference (render (steady, input), render (retimed, input)), 0.0f);
    EXPECT_DOUBLE_EQ (retimed.tailSeconds(), steady.tailSeconds());

    // Synced, the same change retimes the echoes and with them the tail.
    auto synced = free;
    synced.delaySync = 4;
    auto syncedFaster = synced;
    syncedFaster.tempo = 140.0;
    EffectsRack rack;
    rack.prepare (rate, 512, synced);
    const double before = rack.tailSeconds();
    rack.update (syncedFaster);
    EXPECT_NE (rack.tailSeconds(), before);
}

TEST (EffectsRack, OnceEveryTailHasDiedTheRackRestsAgainDroppingNothingAndWakesAsNew)
{
    // A rack that rests against one kept working by a speck of input (far below anything that
    // sounds): they must agree to within -120 dB throughout, a late echo included. Sound that
    // comes after the rest plays as in a rack prepared at the moment it rested.
    struct Case
    {
        const char* name;
        std::function<void (EffectSettings&)> set;
        double latestRestSeconds;
    };
    const Case cases[] {
        { "as shipped", [] (EffectSettings&) {}, 12.0 },
        { "one late echo",
          [] (EffectSettings& s) {
              s.values[(size_t) row::reverbMix] = 0.0f;
              s.values[(size_t) row::delayMix] = 50.0f;
              s.values[(size_t) row::delayTime] = 1500.0f;
              s.values[(size_t) row::delayFeedback] = 0.0f;
          },
          4.0 },
    };
    constexpr int block = 512;
    const auto burst = noise (4800, 0.5f);
    for (const auto& test : cases)
    {
        EffectSettings settings;
        test.set (settings);
        EffectsRack resting, working;
        for (auto* rack : { &resting, &working })
            rack->prepare (rate, block, settings);

        render (resting, burst);
        render (working, burst);
        juce::AudioBuffer<float> silence (2, block), speck (2, block);
        silence.clear();
        speck.clear();
        speck.setSample (0, 0, 1.0e-15f);
        float worst = 0.0f, loudestWorking = 0.0f;
        double restedAt = -1.0;
        std::unique_ptr<EffectsRack> fresh;
        // On past the latest moment it may rest, so that whatever comes out after it is compared.
        for (int b = 0; b < (int) ((test.latestRestSeconds + 2.0) * rate) / block; ++b)
        {
            const auto a = render (resting, silence);
            const auto w = render (working, speck);
            worst = std::max (worst, largestDifference (a, w));
            loudestWorking = std::max (loudestWorking, w.getMagnitude (0, block));
            if (fresh != nullptr)
                render (*fresh, silence);
            if (resting.isIdle() && restedAt < 0.0)
            {
                restedAt = (b + 1) * block / rate;
                fresh = std::make_unique<EffectsRack>();
                fresh->prepare (rate, block, settings);
            }
        }
        EXPECT_FALSE (working.isIdle()) << test.name;
        ASSERT_GT (restedAt, 0.0) << test.name << ": never rested";
        EXPECT_LT (restedAt, test.latestRestSeconds) << test.name;
        EXPECT_GT (loudestWorking, 0.01f) << test.name << ": the tail or the echo is missing";
        EXPECT_LT (worst, EffectsRack::quietLevel) << test.name;

        const auto again = render (resting, burst);
        const auto first = render (*fresh, burst);
        EXPECT_LT (largestDifference (again, first), 1.0e-6f) << test.name;
    }
}

TEST (EffectsRack, TailSecondsCoverTheReverbAndTheEchoes)
{
    struct Case
    {
        bool reverbOn, delayOn;
        float reverbAmount, decay, preDelayMs, delayAmount, delayMs, feedback;
        double expected;
    };
    // 50 % feedback needs 14 echoes to fall by 80 dB; no feedback leaves one echo.
    const Case cases[] {
        { false, false, 50.0f, 2.0f, 20.0f, 50.0f, 500.0f, 50.0f, 0.0 },
        { true, false, 50.0f, 2.0f, 20.0f, 50.0f, 500.0f, 50.0f, 3.02 },
        { true, true, 0.0f, 2.0f, 20.0f, 0.0f, 500.0f, 50.0f, 0.0 },
        { false, true, 50.0f, 2.0f, 20.0f, 50.0f, 500.0f, 50.0f, 7.0 },
        { false, true, 50.0f, 2.0f, 20.0f, 50.0f, 300.0f, 0.0f, 0.3 },
        { true, true, 50.0f, 4.0f, 100.0f, 50.0f, 1000.0f, 85.0f, 6.1 + 57.0 },
    };
    for (const auto& test : cases)
    {
        EffectSettings s;
        s.enabled[(size_t) reverbPage] = test.reverbOn;
        s.enabled[(size_t) delayPage] = test.delayOn;
        s.values[(size_t) row::reverbMix] = test.reverbAmount;
        s.values[(size_t) row::reverbDecay] = test.decay;
        s.values[(size_t) row::preDelay] = test.preDelayMs;
        s.values[(size_t) row::delayMix] = test.delayAmount;
        s.values[(size_t) row::delayTime] = test.delayMs;
        s.values[(size_t) row::delayFeedback] = test.feedback;
        EffectsRack rack;
        rack.prepare (rate, 256, s);
        EXPECT_NEAR (rack.tailSeconds(), test.expected, 1.0e-6) << "expected " << test.expected;
    }
}

TEST (EffectsRack, ResetSilencesEveryTailAtOnce)
{
    EffectSettings s;
    s.values[(size_t) row::delayMix] = 80.0f;
    s.values[(size_t) row::delayFeedback] = 80.0f;
    s.values[(size_t) row::reverbMix] = 80.0f;
    s.values[(size_t) row::reverbDecay] = 8.0f;
    s.values[(size_t) row::modMix] = 80.0f;
    EffectsRack rack;
    rack.prepare (rate, 512, s);

    render (rack, noise (4800, 0.5f));
    juce::AudioBuffer<float> silence (2, 9600);
    silence.clear();
    ASSERT_GT (render (rack, silence).getMagnitude (0, 0, 9600), 0.001f);

    rack.reset();
    const auto after = render (rack, silence);
    EXPECT_EQ (after.getMagnitude (0, 0, 9600) + after.getMagnitude (1, 0, 9600), 0.0f);
    EXPECT_TRUE (rack.isIdle());
}

TEST (EffectsRack, ProcessUpdateResetAndIdleAllocateNothing)
{
    EffectSettings a;
    a.values[(size_t) row::driveMix] = 50.0f;
    a.values[(size_t) row::modMix] = 50.0f;
    a.values[(size_t) row::delayMix] = 50.0f;
    auto b = a;
    b.values[(size_t) row::highCut] = 10.0f;
    b.driveType = 2;
    b.modType = 1;
    b.reverbType = 2;
    b.delaySync = 3;
    b.enabled[(size_t) outputPage] = false;

    EffectsRack rack;
    rack.prepare (rate, 256, a);
    auto sound = noise (1000, 0.5f);
    juce::AudioBuffer<float> silence (2, 1000);
    silence.clear();

    // Every page resting (its tail dropped) and coming back, the limiter engaged hard.
    auto resting = b;
    resting.enabled.fill (false);
    auto loud = a;
    loud.values[(size_t) row::outputLevel] = 6.0f;
    loud.values[(size_t) row::limiterCeiling] = -12.0f;

    AllocationGuard guard;
    rack.process (silence, 0, -1); // idle path
    rack.process (sound, 0, -1);
    rack.update (b);
    rack.process (sound, 0, -1);
    rack.update (resting);
    rack.process (sound, 0, -1);
    rack.process (sound, 0, -1);
    const bool bypassed = rack.isBypassed(); // and leaving the bypass below
    rack.update (loud);
    rack.process (sound, 0, -1);
    rack.update (a);
    rack.reset();
    rack.process (silence, 0, -1);
    rack.process (sound, 100, 333);
    EXPECT_EQ (guard.allocations() + guard.deallocations(), 0u);
    EXPECT_TRUE (bypassed);
    EXPECT_FALSE (rack.isIdle());
}

TEST (EffectsRack, ANumberThatIsNotANumberCannotPoisonTheChain)
{
    // Every parameter in turn, not a number or infinite either way, with every page wet so that
    // every stage reads its lanes, and a broken tempo with a synced delay. A value that is not a
    // finite number keeps the one before it, so the chain sounds exactly as if it had not come
    // (the final clip would hide a stage gone to NaN behind full-scale samples, so finite output
    // alone proves little).
    EffectSettings s;
    for (int r : { row::toneMix, row::compMix, row::driveMix, row::modMix, row::delayMix, row::reverbMix })
        s.values[(size_t) r] = 60.0f;
    s.delaySync = 3;
    const auto input = noise (1200, 0.5f);
    auto renderWith = [&] (const EffectSettings& settings) {
        EffectsRack rack;
        rack.prepare (rate, 512, s);
        rack.update (settings);
        auto out = render (rack, input);
        EXPECT_TRUE (std::isfinite (rack.tailSeconds()));
        return out;
    };
    const auto steady = renderWith (s);
    for (int r = 0; r < numEffectParameters; ++r)
        for (const float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                 -std::numeric_limits<float>::infinity() })
        {
            auto broken = s;
            broken.values[(size_t) r] = bad;
            broken.tempo = std::numeric_limits<double>::quiet_NaN();
            ASSERT_EQ (largestDifference (renderWith (broken), steady), 0.0f)
                << effectParameterTable()[(size_t) r].id << " = " << bad;
        }
}

TEST (EffectsRack, APageThatCannotBeHeardRestsAndComesBackFromSilence)
{
    EffectSettings wet;
    for (int r : { row::toneMix, row::compMix, row::driveMix, row::modMix, row::delayMix, row::reverbMix })
        wet.values[(size_t) r] = 50.0f;
    EffectsRack rack;
    rack.prepare (rate, 480, wet);
    render (rack, noise (4800, 0.5f));
    for (int page = 0; page < numEffectPages; ++page)
        EXPECT_TRUE (rack.isPageRunning (page)) << effectPageName (page);

    // Reverb and delay switched off, drive and modulation mixed out, the limiter off: once the
    // 20 ms ramps are done those stages do not run, and the chain is only the DC blocker, the
    // tone page, the compressor, the latency and the output stage.
    auto resting = wet;
    resting.enabled[(size_t) reverbPage] = resting.enabled[(size_t) delayPage] = false;
    resting.values[(size_t) row::driveMix] = resting.values[(size_t) row::modMix] = 0.0f;
    resting.enabled[(size_t) outputPage] = false;
    rack.update (resting);
    render (rack, noise (4800, 0.5f, 0.0f, 9));
    for (int page : { drivePage, modPage, delayPage, reverbPage, outputPage })
        EXPECT_FALSE (rack.isPageRunning (page)) << effectPageName (page);
    EXPECT_TRUE (rack.isPageRunning (tonePage));
    EXPECT_TRUE (rack.isPageRunning (compPage));

    // Back on over silence: what the reverb and the echoes held when they stopped is gone, so
    // nothing sounds but the last of the DC blocker and the tone filters (a reverb tail would be
    // some 20 dB down, not 100).
    juce::AudioBuffer<float> silence (2, 9600);
    silence.clear();
    render (rack, silence);
    rack.update (wet);
    const auto after = render (rack, silence);
    EXPECT_LT (after.getMagnitude (0, 0, 9600) + after.getMagnitude (1, 0, 9600), 1.0e-5f);
    for (int page = 0; page < numEffectPages; ++page)
        EXPECT_TRUE (rack.isPageRunning (page)) << effectPageName (page);

    // And over a tone, the pages fade in without a click: no step larger than the tone's own.
    rack.update (resting);
    auto tone = [] (int length) {
        juce::AudioBuffer<float> b (2, length);
        for (int i = 0; i < length; ++i)
            for (int c = 0; c < 2; ++c)
                b.setSample (c, i, (float) (0.3 * std::sin (juce::MathConstants<double>::twoPi * 220.0 * i / rate)));
        return b;
    };
    render (rack, tone (9600));
    rack.update (wet);
    const auto fadingIn = render (rack, tone (4800));
    float largestStep = 0.0f;
    for (int i = 1; i < 4800; ++i)
        largestStep = std::max (largestStep, std::abs (fadingIn.getSample (0, i) - fadingIn.getSample (0, i - 1)));
    EXPECT_LT (largestStep, 0.03f); // a 220 Hz tone at 0.3 moves by at most 0.009 a sample
}

//==================================================================================================
// The tone page: high cut, bass and air shelves, measured with sines.

TEST (ToneStage, HighCutCornerFollowsItsPosition)
{
    struct Case
    {
        double sampleRate;
        float position;
        double hz, expectedDb, tolerance;
    };
    // Position 0 is 1.2 kHz, 72 about 8.8 kHz, 100 is 19.2 kHz: -3 dB there (a one-pole near
    // Nyquist bends a little), nothing an octave below 1.2 kHz's corner, -12 dB two octaves above.
    const Case cases[] { { 48000.0, 0.0f, 1200.0, -3.0, 0.3 },
                         { 48000.0, 0.0f, 300.0, -0.25, 0.25 },
                         { 48000.0, 0.0f, 4800.0, -12.0, 1.0 },
                         { 48000.0, 72.0f, 8832.0, -3.0, 0.6 },
                         { 96000.0, 100.0f, 19200.0, -3.0, 0.6 } };
    for (const auto& test : cases)
    {
        auto s = allDry();
        s.values[(size_t) row::toneMix] = 100.0f;
        s.values[(size_t) row::highCut] = test.position;
        s.values[(size_t) row::lowCut] = 20.0f;
        EXPECT_NEAR (sineGainDb (s, test.sampleRate, test.hz), test.expectedDb, test.tolerance)
            << "position " << test.position << " at " << test.hz << " Hz";
    }

    // At a low rate the corner is held at 0.45 x the rate: 100 and 80 then sound alike.
    auto s = allDry();
    s.values[(size_t) row::toneMix] = 100.0f;
    s.values[(size_t) row::highCut] = 100.0f;
    const double top = sineGainDb (s, 22050.0, 6000.0);
    s.values[(size_t) row::highCut] = 80.0f;
    EXPECT_NEAR (sineGainDb (s, 22050.0, 6000.0), top, 1.0e-3);
}

TEST (ToneStage, BassAndAirShelvesActOnTheirOwnBands)
{
    auto flat = allDry();
    flat.values[(size_t) row::toneMix] = 100.0f;
    flat.values[(size_t) row::highCut] = 100.0f;
    flat.values[(size_t) row::lowCut] = 20.0f;
    auto bass = flat;
    bass.values[(size_t) row::bass] = 12.0f;
    bass.values[(size_t) row::bassFrequency] = 200.0f;
    auto air = flat;
    air.values[(size_t) row::air] = 12.0f;

    auto lift = [&] (const EffectSettings& s, double hz) { return sineGainDb (s, rate, hz) - sineGainDb (flat, rate, hz); };
    EXPECT_NEAR (lift (bass, 50.0), 12.0, 0.5);
    EXPECT_NEAR (lift (bass, 8000.0), 0.0, 0.5);
    EXPECT_NEAR (lift (air, 200.0), 0.0, 0.1);

    // Air reaches its full gain, either way, in the top octave, and leaves the middle alone.
    struct AirCase
    {
        float db;
        double hz, expected, tolerance;
    };
    for (const auto& c :
         { AirCase { 12.0f, 16000.0, 12.0, 0.5 }, AirCase { -12.0f, 16000.0, -12.0, 0.5 }, AirCase { 12.0f, 4500.0, 6.0, 1.0 },
           AirCase { -12.0f, 4500.0, -6.0, 1.0 }, AirCase { 12.0f, 800.0, 0.0, 0.5 }, AirCase { -6.0f, 12000.0, -5.8, 0.5 } })
    {
        auto shelf = flat;
        shelf.values[(size_t) row::air] = c.db;
        EXPECT_NEAR (lift (shelf, c.hz), c.expected, c.tolerance) << "air " << c.db << " dB at " << c.hz << " Hz";
    }

    // The low cut takes out what lies below it.
    auto cut = flat;
    cut.values[(size_t) row::lowCut] = 400.0f;
    EXPECT_LT (lift (cut, 50.0), -15.0);
}

TEST (CompStage, SquashesLoudPassagesOnlyWhenWet)
{
    auto s = allDry();
    s.values[(size_t) row::compThreshold] = -30.0f;
    s.values[(size_t) row::compRatio] = 8.0f;
    s.values[(size_t) row::compMakeup] = 0.0f;
    const double dryDb = sineGainDb (s, rate, 500.0);
    s.values[(size_t) row::compMix] = 100.0f;
    // A -12 dBFS sine is 18 dB over the threshold: at 8:1 it comes out about 15 dB quieter.
    EXPECT_LT (sineGainDb (s, rate, 500.0), dryDb - 10.0);
    s.values[(size_t) row::compMakeup] = 10.0f;
    const double withMakeup = sineGainDb (s, rate, 500.0);
    s.values[(size_t) row::compMakeup] = 0.0f;
    EXPECT_NEAR (withMakeup - sineGainDb (s, rate, 500.0), 10.0, 0.1);
}

TEST (CompStage, AttackAndReleaseTakeTheirSetTimes)
{
    // A 1 kHz tone steps from -40 dBFS (under the -30 dB threshold) to -6 dBFS and back. The gain
    // reduction, read per cycle, reaches 90 % of its settled depth within the attack time (but
    // not at once), and gives 90 % of it back within the release time (but not at once).
    struct Case
    {
        float attackMs, releaseMs;
    };
    for (const auto& c : { Case { 12.0f, 140.0f }, Case { 50.0f, 65.0f }, Case { 30.0f, 500.0f } })
    {
        auto s = allDry();
        s.values[(size_t) row::compMix] = 100.0f;
        s.values[(size_t) row::compThreshold] = -30.0f;
        s.values[(size_t) row::compRatio] = 8.0f;
        s.values[(size_t) row::compMakeup] = 0.0f;
        s.values[(size_t) row::compAttack] = c.attackMs;
        s.values[(size_t) row::compRelease] = c.releaseMs;
        EffectsRack rack;
        rack.prepare (rate, 512, s);

        const int up = 14400, down = 43200, length = 96000, cycle = 48;
        juce::AudioBuffer<float> b (2, length);
        for (int i = 0; i < length; ++i)
            for (int ch = 0; ch < 2; ++ch)
                b.setSample (
                    ch, i,
                    (float) ((i >= up && i < down ? 0.5 : 0.01) * std::sin (juce::MathConstants<double>::twoPi * i / cycle)));
        const auto input = b;
        rack.process (b, 0, -1);
        const int latency = rack.latencySamples();

        // The reduction in dB of the cycle that starts at input sample i.
        auto reduction = [&] (int i) {
            return juce::Decibels::gainToDecibels (rms (b, 0, i + latency, i + latency + cycle) / rms (input, 0, i, i + cycle));
        };
        const double settled = reduction (down - cycle);
        ASSERT_LT (settled, -15.0);
        auto firstCycle = [&] (int from, const std::function<bool (double)>& done) {
            for (int i = from; i + cycle < length - latency; i += cycle)
                if (done (reduction (i)))
                    return (i - from) / (rate / 1000.0);
            return 1.0e9;
        };
        const double attack = firstCycle (up, [&] (double db) { return db <= 0.9 * settled; });
        const double release = firstCycle (down, [&] (double db) { return db >= 0.1 * settled; });
        EXPECT_LE (attack, c.attackMs) << c.attackMs << " ms attack";
        EXPECT_GE (attack, c.attackMs / 20.0) << c.attackMs << " ms attack";
        EXPECT_LE (release, c.releaseMs) << c.releaseMs << " ms release";
        EXPECT_GE (release, c.releaseMs / 10.0) << c.releaseMs << " ms release";
    }
}

//==================================================================================================
// Through the processor.

TEST (ProcessorEffects, ReportsTheRackLatencyAndAddsTheEffectTailsToItsOwn)
{
    ProcessorHarness h;
    EffectsRack rack;
    rack.prepare (48000.0, 512, EffectSettings {});
    EXPECT_EQ (h.processor.getLatencySamples(), rack.latencySamples());
    ::testing::Test::RecordProperty ("latencySamples", rack.latencySamples());

    h.processor.setParameterValue ("reverbOn", 0.0f);
    h.processor.setParameterValue ("delayOn", 0.0f);
    const double voicesOnly = h.processor.getTailLengthSeconds();

    h.processor.setParameterValue ("reverbOn", 1.0f);
    h.processor.setParameterValue ("reverb", 40.0f);
    h.processor.setParameterValue ("reverbDecay", 3.0f);
    h.processor.setParameterValue ("preDelay", 50.0f);
    h.processor.setParameterValue ("delayOn", 1.0f);
    h.processor.setParameterValue ("delay", 30.0f);
    h.processor.setParameterValue ("delaySync", 0.0f);
    h.processor.setParameterValue ("delayTime", 400.0f);
    h.processor.setParameterValue ("feedback", 50.0f);
    EXPECT_NEAR (h.processor.getTailLengthSeconds() - voicesOnly, 0.05 + 4.5 + 0.4 * 14.0, 1.0e-3);
}

TEST (ProcessorEffects, StopClearsTheEffectTailsAndNothingAllocates)
{
    ProcessorHarness h;
    h.processor.setParameterValue ("delay", 60.0f);
    h.processor.setParameterValue ("feedback", 70.0f);
    h.processor.setParameterValue ("reverb", 60.0f);
    h.processor.setParameterValue ("reverbDecay", 6.0f);

    // Nothing played yet: the rack idles and the output is digital silence.
    for (int block = 0; block < 3; ++block)
        EXPECT_EQ (h.run (512), 0u);
    EXPECT_TRUE (h.processor.effectsRack().isIdle());
    EXPECT_EQ (h.buffer.getMagnitude (0, 0, 512) + h.buffer.getMagnitude (1, 0, 512), 0.0f);

    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 62, (juce::uint8) 110), 0);
    EXPECT_EQ (h.run (512, midi), 0u);
    EXPECT_FALSE (h.processor.effectsRack().isIdle());
    for (int block = 0; block < 20; ++block)
    {
        h.processor.setParameterValue ("tone", 30.0f + block);
        EXPECT_EQ (h.run (512), 0u);
    }
    EXPECT_GT (h.buffer.getMagnitude (0, 0, 512), 0.0f);

    h.processor.postUiEvent (UiEvent { UiEventKind::panic });
    EXPECT_EQ (h.run (512), 0u);
    EXPECT_TRUE (h.processor.effectsRack().isIdle());
    for (int block = 0; block < 4; ++block)
    {
        EXPECT_EQ (h.run (512), 0u);
        EXPECT_EQ (h.buffer.getMagnitude (0, 0, 512) + h.buffer.getMagnitude (1, 0, 512), 0.0f);
    }
}

TEST (EffectsRack, APageBeforeTheDriveComingBackFromEveryPageOffCarriesOnSeamlessly)
{
    // A compressor that never reaches its threshold, with no make-up, changes nothing: switched
    // on after every page has rested, for a chunk or for long enough that the drive's dry line
    // is no longer fed, the rack must go on exactly as if it had stayed off.
    auto off = allDry();
    off.enabled.fill (false);
    off.enabled[(size_t) outputPage] = true; // never reached: it keeps the rack out of its bypass
    off.values[(size_t) row::limiterCeiling] = 0.0f;
    off.values[(size_t) row::compMix] = 100.0f;
    off.values[(size_t) row::compThreshold] = 0.0f;
    off.values[(size_t) row::compRatio] = 1.0f;
    off.values[(size_t) row::compMakeup] = 0.0f;
    auto neutralComp = off;
    neutralComp.enabled[(size_t) compPage] = true;

    const int chunk = 64, chunks = 60;
    juce::AudioBuffer<float> input (2, chunk * chunks);
    for (int i = 0; i < input.getNumSamples(); ++i)
        for (int c = 0; c < 2; ++c)
            input.setSample (c, i, 0.4f * (float) std::sin (0.05 * i + c));

    for (const int switchAt : { 1, 2, 30 })
    {
        EffectsRack stayingOff, switching;
        stayingOff.prepare (rate, chunk, off);
        switching.prepare (rate, chunk, off);
        auto a = input, b = input;
        bool compRan = false;
        for (int n = 0; n < chunks; ++n)
        {
            if (n == switchAt)
                switching.update (neutralComp);
            if (n == switchAt + 10)
                switching.update (off);
            stayingOff.process (a, n * chunk, chunk);
            switching.process (b, n * chunk, chunk);
            compRan = compRan || switching.isPageRunning (compPage);
        }
        EXPECT_TRUE (compRan);
        EXPECT_FALSE (switching.isPageRunning (compPage)) << "and rests again";
        EXPECT_EQ (largestDifference (a, b), 0.0f) << "switched on in chunk " << switchAt;
        EXPECT_GT (a.getMagnitude (0, 0, a.getNumSamples()), 0.3f);
    }
}
