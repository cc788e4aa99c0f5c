// Cost of the drive and modulation stages on one 512-sample block at 48 kHz, both channels.
//
// Counter "realtime": how many seconds of audio one second of one core processes through the
// stage alone. The drive runs at four times the rate (2048 oversampled samples per block); its
// morphing variant keeps the type ramp moving, which evaluates two curves per sample.

#include "effects/DriveStage.h"
#include "effects/ModulationStage.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace
{
using namespace handpan;

constexpr double rate = 48000.0;
constexpr int blockSize = 512;

std::vector<float> laneValues()
{
    std::vector<float> data ((size_t) numEffectParameters * blockSize, 0.0f);
    const auto set = [&] (int row, float v) {
        std::fill (data.begin() + row * blockSize, data.begin() + (row + 1) * blockSize, v);
    };
    set (effectRow::driveGain, std::pow (10.0f, 12.0f / 20.0f));
    set (effectRow::driveTone, onePoleCoefficient (6000.0, 4.0 * rate));
    set (effectRow::driveBias, 10.0f);
    set (effectRow::cabinet, 35.0f);
    set (effectRow::driveLevel, std::pow (10.0f, -6.0f / 20.0f));
    set (effectRow::modMix, 50.0f);
    set (effectRow::modRate, 0.32f);
    set (effectRow::modDepth, 30.0f);
    set (effectRow::modCentre, 40.0f);
    set (effectRow::modFeedback, 8.0f);
    set (effectRow::modWidth, 75.0f);
    return data;
}

std::vector<float> tone (int samples, double frequency)
{
    std::vector<float> out ((size_t) samples);
    for (int i = 0; i < samples; ++i)
        out[(size_t) i] = (float) (0.5 * std::sin (juce::MathConstants<double>::twoPi * frequency * i / rate));
    return out;
}

void reportRealtime (benchmark::State& state)
{
    state.counters["realtime"] = benchmark::Counter ((double) blockSize / rate, benchmark::Counter::kIsIterationInvariantRate);
}

void driveBlock (benchmark::State& state, bool morphing)
{
    const auto lanesData = laneValues();
    const ParameterLanes lanes { lanesData.data(), blockSize };
    const auto input = tone (DriveStage::oversampling * blockSize, 110.0);
    auto left = input, right = input;
    DriveStage drive;
    EffectSettings settings;
    drive.prepare (rate, settings);
    int type = 0;
    for (auto _ : state)
    {
        if (morphing)
        {
            type = type == 0 ? 2 : 0; // a 50 ms ramp is longer than the block: always moving
            settings.driveType = type;
            drive.update (settings);
        }
        std::copy (input.begin(), input.end(), left.begin());
        std::copy (input.begin(), input.end(), right.begin());
        drive.process (left.data(), right.data(), DriveStage::oversampling * blockSize, lanes);
        benchmark::DoNotOptimize (left.data());
        benchmark::DoNotOptimize (right.data());
    }
    reportRealtime (state);
}

void driveBlock (benchmark::State& state) { driveBlock (state, false); }

/** What a resting drive page costs: its clocks move on, nothing is processed. */
void driveResting (benchmark::State& state)
{
    DriveStage drive;
    drive.prepare (rate, EffectSettings {});
    for (auto _ : state)
    {
        drive.skip (blockSize);
        benchmark::ClobberMemory();
    }
    reportRealtime (state);
}
void driveMorphingBlock (benchmark::State& state) { driveBlock (state, true); }

void modulationBlock (benchmark::State& state)
{
    const auto lanesData = laneValues();
    const ParameterLanes lanes { lanesData.data(), blockSize };
    const auto input = tone (blockSize, 220.0);
    auto left = input, right = input;
    ModulationStage mod;
    mod.prepare (rate, EffectSettings {});
    for (auto _ : state)
    {
        for (int k = 0; k < blockSize; ++k)
        {
            left[(size_t) k] = input[(size_t) k];
            right[(size_t) k] = input[(size_t) k];
            mod.processSample (left[(size_t) k], right[(size_t) k], lanes, k, 1.0f);
        }
        benchmark::DoNotOptimize (left.data());
        benchmark::DoNotOptimize (right.data());
    }
    reportRealtime (state);
}

void modulationIdleSkip (benchmark::State& state)
{
    ModulationStage mod;
    mod.prepare (rate, EffectSettings {});
    LinearRamp modRate;
    modRate.reset (1920);
    modRate.setCurrentAndTargetValue (0.32f);
    for (auto _ : state)
    {
        mod.skip (blockSize, modRate);
        benchmark::DoNotOptimize (mod.lfoPhase());
    }
    reportRealtime (state);
}
} // namespace

BENCHMARK (driveBlock);
BENCHMARK (driveResting);
BENCHMARK (driveMorphingBlock);
BENCHMARK (modulationBlock);
BENCHMARK (modulationIdleSkip);
