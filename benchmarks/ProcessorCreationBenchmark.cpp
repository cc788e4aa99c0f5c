// Creating instances: the first processor of a process decodes every recording; a second one
// created while the first lives shares the bank and should cost almost nothing. The first reports
// the decoded bank's memory and the embedded archive's size (MB = 10^6 bytes) as counters.
#include "processor/HandpanProcessor.h"

#include "engine/EmbeddedArchive.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

namespace
{
void firstProcessor (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    double bankBytes = 0.0;
    for (auto _ : state)
    {
        auto processor = std::make_unique<handpan::HandpanProcessor>();
        benchmark::DoNotOptimize (processor.get());
        bankBytes = (double) processor->sampleBank().audioBytes();
    }
    std::size_t archiveBytes = 0;
    handpan::embeddedArchive (archiveBytes);
    state.counters["bankMB"] = bankBytes / 1.0e6;
    state.counters["archiveMB"] = (double) archiveBytes / 1.0e6;
}

void secondProcessor (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const auto first = std::make_unique<handpan::HandpanProcessor>();
    for (auto _ : state)
    {
        auto second = std::make_unique<handpan::HandpanProcessor>();
        benchmark::DoNotOptimize (second.get());
    }
}
} // namespace

BENCHMARK (firstProcessor)->Unit (benchmark::kMillisecond);
BENCHMARK (secondProcessor)->Unit (benchmark::kMillisecond);
