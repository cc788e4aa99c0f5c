// Cost of the delay and the reverb stage per stereo sample at 48 kHz, with the lanes settled,
// beside a baseline that only walks the same samples and lanes.
//
// Counters: "realtime" is how many seconds of audio one second of one core processes through
// the stage; the ratio of a stage's time to the baseline's shows what the stage itself costs.

#include "effects/DelayStage.h"
#include "effects/ReverbStage.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
using namespace handpan;

constexpr double stageRate = 48000.0;
constexpr int chunk = 256;

struct StageBench
{
    EffectSettings settings;
    std::vector<float> laneData;
    std::vector<float> left, right;

    StageBench() : laneData ((size_t) numEffectParameters * chunk), left ((size_t) chunk), right ((size_t) chunk)
    {
        settings.values[effectRow::delayMix] = 40.0f;
        settings.values[effectRow::reverbMix] = 30.0f;
        for (int r = 0; r < numEffectParameters; ++r)
        {
            float v = settings.values[(size_t) r];
            if (r == effectRow::delayLow || r == effectRow::delayHigh || r == effectRow::reverbLow || r == effectRow::reverbHigh)
                v = onePoleCoefficient (v, stageRate);
            else if (r == effectRow::reverbDamping)
                v = onePoleCoefficient (16000.0 * std::pow (0.035, v / 100.0), stageRate);
            std::fill_n (laneData.begin() + (ptrdiff_t) r * chunk, chunk, v);
        }
        for (int i = 0; i < chunk; ++i)
        {
            left[(size_t) i] = 0.1f * (float) std::sin (0.05 * i);
            right[(size_t) i] = 0.1f * (float) std::cos (0.031 * i);
        }
    }

    ParameterLanes lanes() const { return { laneData.data(), chunk }; }
};

template <typename Stage>
void runStage (benchmark::State& state, Stage* stage)
{
    StageBench bench;
    if (stage != nullptr)
        stage->prepare (stageRate, bench.settings);
    const auto lanes = bench.lanes();
    const std::vector<float> switchedOn ((size_t) chunk, 1.0f);
    std::vector<float> left ((size_t) chunk), right ((size_t) chunk);
    for (auto _ : state)
    {
        std::copy (bench.left.begin(), bench.left.end(), left.begin());
        std::copy (bench.right.begin(), bench.right.end(), right.begin());
        if (stage != nullptr)
            stage->process ({ left.data(), right.data(), chunk, lanes, switchedOn.data() });
        else
            for (int k = 0; k < chunk; ++k)
            {
                left[(size_t) k] += lanes.at (effectRow::delayMix, k) * 1.0e-9f;
                right[(size_t) k] += lanes.at (effectRow::reverbMix, k) * 1.0e-9f;
            }
        benchmark::DoNotOptimize (left.data());
        benchmark::DoNotOptimize (right.data());
        benchmark::ClobberMemory();
    }
    state.counters["realtime"] = benchmark::Counter (chunk / stageRate, benchmark::Counter::kIsIterationInvariantRate);
}

void baselineWalk (benchmark::State& state) { runStage<DelayStage> (state, nullptr); }

void delayStage (benchmark::State& state)
{
    static DelayStage stage;
    runStage (state, &stage);
}

void reverbStage (benchmark::State& state)
{
    static ReverbStage stage;
    runStage (state, &stage);
}

/** What a resting page costs: its clocks and ramps move on, nothing is processed. */
template <typename Stage>
void restingStage (benchmark::State& state)
{
    StageBench bench;
    Stage stage;
    stage.prepare (stageRate, bench.settings);
    for (auto _ : state)
    {
        stage.skip (chunk);
        benchmark::ClobberMemory();
    }
    state.counters["realtime"] = benchmark::Counter (chunk / stageRate, benchmark::Counter::kIsIterationInvariantRate);
}

void delayStageResting (benchmark::State& state) { restingStage<DelayStage> (state); }
void reverbStageResting (benchmark::State& state) { restingStage<ReverbStage> (state); }

BENCHMARK (baselineWalk);
BENCHMARK (delayStage);
BENCHMARK (delayStageResting);
BENCHMARK (reverbStage);
BENCHMARK (reverbStageResting);
} // namespace
