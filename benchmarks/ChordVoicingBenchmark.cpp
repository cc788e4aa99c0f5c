// Cost of chord voicing: building the chord library with every precomputed voicing (the goal is
// under 50 ms on one core), and one chooseVoicing as the audio thread calls it when a chord is
// struck (the goal in a custom tuning is under 20 us).
//
// chooseVoicingRecorded is the baseline: a pick from the precomputed lists. The custom-tuning
// runs search the 511 subsets of the fields on every call; "worstCase" is a tuning of only D and
// A, on which the power fifth is spelled by 465 subsets that all have to be sorted.

#include "harmony/ChordLibrary.h"

#include <benchmark/benchmark.h>

namespace
{
using namespace handpan;

const ChordLibrary& library()
{
    static const auto held = sharedChordLibrary();
    return *held;
}

constexpr std::array<int, 9> dKurd9 { 50, 57, 58, 60, 62, 64, 65, 67, 69 };
constexpr std::array<int, 9> onlyDAndA { 50, 57, 62, 69, 74, 81, 86, 45, 38 };

void buildChordLibrary (benchmark::State& state)
{
    for (auto _ : state)
    {
        ChordLibrary chords;
        benchmark::DoNotOptimize (&chords);
    }
}
BENCHMARK (buildChordLibrary)->Unit (benchmark::kMillisecond);

/** Cycles through every quality and root, as changing chords would. */
void chooseVoicing (benchmark::State& state, bool chromatic, const std::array<int, 9>* tuning)
{
    const auto& chords = library();
    int step = 0;
    for (auto _ : state)
    {
        const int quality = step % chords.count();
        const int root = (step / chords.count()) % 12;
        const int key = step % 3 == 0 ? 62 + root : -1;
        benchmark::DoNotOptimize (chords.chooseVoicing (root, quality, 1, -1, chromatic, 0, 4, key, tuning));
        ++step;
    }
}
BENCHMARK_CAPTURE (chooseVoicing, recorded, false, nullptr)->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (chooseVoicing, recordedChromatic, true, nullptr)->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (chooseVoicing, customTuning, false, &dKurd9)->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (chooseVoicing, customTuningChromatic, true, &dKurd9)->Unit (benchmark::kMicrosecond);

void chooseVoicingWorstCase (benchmark::State& state)
{
    const auto& chords = library();
    int powerFifth = 0;
    while (chords.name (powerFifth) != "Power fifth")
        ++powerFifth;
    int index = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize (chords.chooseVoicing (2, powerFifth, index, -1, false, 0, 4, 74, &onlyDAndA));
        index = (index + 37) % 465;
    }
}
BENCHMARK (chooseVoicingWorstCase)->Unit (benchmark::kMicrosecond);
} // namespace
