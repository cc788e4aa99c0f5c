// Cost of the effects rack per 512-sample block at 48 kHz: every page on and wet, the default
// settings, the shipped default sound (tone and a 12 % room reverb, every switch on), every page
// off, and, as the baseline of the same run, an idle rack (silence after a reset, which skips the
// signal work). A ramp run changes settings every block so the lanes convert per sample.
//
// Counters: "realtime" is how many seconds of audio one second of one core processes;
// "per_sample" is the time per stereo output sample.

#include "effects/EffectsRack.h"
#include "effects/TruePeakLimiter.h"

#include <benchmark/benchmark.h>

#include <random>

namespace
{
using namespace handpan;
namespace row = handpan::effectRow;

constexpr double rate = 48000.0;
constexpr int blockSize = 512;

EffectSettings everyPageWet()
{
    EffectSettings s;
    for (int r : { row::toneMix, row::compMix, row::driveMix, row::modMix, row::delayMix, row::reverbMix })
        s.values[(size_t) r] = 100.0f;
    s.driveType = 1;
    s.modType = 0;
    s.reverbType = 1;
    return s;
}

/** The effect settings of the factory sound "Natural bronze": the table defaults with the sound's
    compressor, high cut and reverb, and every switch on. */
EffectSettings defaultSound()
{
    EffectSettings s;
    s.values[(size_t) row::compMix] = 0.0f;
    s.values[(size_t) row::highCut] = 88.0f;
    s.values[(size_t) row::reverbMix] = 12.0f;
    s.values[(size_t) row::reverbDecay] = 1.2f;
    s.values[(size_t) row::preDelay] = 8.0f;
    return s;
}

EffectSettings everyPageOff()
{
    EffectSettings s = everyPageWet();
    s.enabled.fill (false);
    return s;
}

/** One page on and fully wet, every other page off: that stage's running cost over the cost of
    every page off. */
EffectSettings pageAlone (int page)
{
    EffectSettings s = everyPageOff();
    s.enabled[(size_t) page] = true;
    return s;
}

juce::AudioBuffer<float> noiseBlock()
{
    std::mt19937 generator (1);
    std::uniform_real_distribution<float> uniform (-0.5f, 0.5f);
    juce::AudioBuffer<float> b (2, blockSize);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < blockSize; ++i)
            b.setSample (c, i, uniform (generator));
    return b;
}

void report (benchmark::State& state)
{
    const double samples = (double) state.iterations() * blockSize;
    state.counters["realtime"] = benchmark::Counter (samples / rate, benchmark::Counter::kIsRate);
    state.counters["per_sample"] = benchmark::Counter (samples, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void runRack (benchmark::State& state, const EffectSettings& settings, bool silent, bool ramping)
{
    EffectsRack rack;
    rack.prepare (rate, blockSize, settings);
    const auto source = noiseBlock();
    juce::AudioBuffer<float> buffer (2, blockSize);
    auto moving = settings;
    int block = 0;

    for (auto _ : state)
    {
        if (silent)
            buffer.clear();
        else
            buffer.makeCopyOf (source, true);
        if (ramping)
        {
            moving.values[(size_t) row::highCut] = (float) (block % 2 == 0 ? 40 : 60);
            moving.values[(size_t) row::reverbDamping] = (float) (block % 2 == 0 ? 30 : 70);
            moving.values[(size_t) row::outputLevel] = (float) (block % 2 == 0 ? -3 : 0);
            ++block;
        }
        rack.update (moving);
        rack.process (buffer, 0, -1);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        benchmark::ClobberMemory();
    }
    report (state);
}

void effectsRackIdleBaseline (benchmark::State& state) { runRack (state, everyPageWet(), true, false); }
void effectsRackDefaults (benchmark::State& state) { runRack (state, EffectSettings {}, false, false); }
void effectsRackDefaultSound (benchmark::State& state) { runRack (state, defaultSound(), false, false); }
void effectsRackEveryPageOff (benchmark::State& state) { runRack (state, everyPageOff(), false, false); }
void effectsRackEveryPageWet (benchmark::State& state) { runRack (state, everyPageWet(), false, false); }
void effectsRackPageAlone (benchmark::State& state) { runRack (state, pageAlone ((int) state.range (0)), false, false); }
void effectsRackEveryPageWetRamping (benchmark::State& state) { runRack (state, everyPageWet(), false, true); }
/** The limiter's look-ahead minimum of the required gain (62 samples at 48 kHz) over a loud
    block's gains: the running queue it uses, against a plain scan of the window per sample (the
    reference, same result). The ratio of the two per_sample figures is the saving. */
std::vector<float> requiredGains()
{
    std::mt19937 generator (3);
    std::uniform_real_distribution<float> uniform (0.3f, 1.0f);
    std::vector<float> gains (blockSize);
    for (auto& g : gains)
        g = generator() % 3 == 0 ? uniform (generator) : 1.0f;
    return gains;
}

void limiterWindowMinimumQueue (benchmark::State& state)
{
    const auto gains = requiredGains();
    SlidingMinimum minimum;
    minimum.prepare (TruePeakLimiter::lookAheadAt (rate));
    for (auto _ : state)
        for (const float g : gains)
            benchmark::DoNotOptimize (minimum.push (g));
    report (state);
}

void limiterWindowMinimumScan (benchmark::State& state)
{
    const auto gains = requiredGains();
    const int window = TruePeakLimiter::lookAheadAt (rate);
    std::vector<float> line ((size_t) window, 1.0f);
    int at = 0;
    for (auto _ : state)
        for (const float g : gains)
        {
            line[(size_t) at] = g;
            at = at + 1 == window ? 0 : at + 1;
            benchmark::DoNotOptimize (*std::min_element (line.begin(), line.end()));
        }
    report (state);
}

/** The whole limiter engaged on loud noise (every sample analysed). */
void limiterLoud (benchmark::State& state)
{
    auto block = noiseBlock();
    block.applyGain (2.5f);
    const auto input = block;
    TruePeakLimiter limiter;
    limiter.prepare (rate);
    limiter.setCeiling (-1.0f);
    limiter.setRelease (90.0f);
    for (auto _ : state)
    {
        block.makeCopyOf (input, true);
        limiter.process (block.getWritePointer (0), block.getWritePointer (1), blockSize, nullptr);
        benchmark::DoNotOptimize (block.getReadPointer (0));
    }
    report (state);
}

} // namespace

BENCHMARK (limiterWindowMinimumQueue);
BENCHMARK (limiterWindowMinimumScan);
BENCHMARK (limiterLoud);
BENCHMARK (effectsRackIdleBaseline);
BENCHMARK (effectsRackDefaults);
BENCHMARK (effectsRackDefaultSound);
BENCHMARK (effectsRackEveryPageOff);
BENCHMARK (effectsRackEveryPageWet);
// Pages 0 tone, 1 comp, 2 drive, 3 mod, 4 delay, 5 reverb, 6 limiter.
BENCHMARK (effectsRackPageAlone)->DenseRange (0, 6);
BENCHMARK (effectsRackEveryPageWetRamping);
