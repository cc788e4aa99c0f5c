// Creating instances: the first processor of a process decodes every recording; a second one
// created while the first lives shares the bank and should cost almost nothing.
#include "processor/HandpanProcessor.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

namespace
{
void firstProcessor (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    for (auto _ : state)
    {
        auto processor = std::make_unique<handpan::HandpanProcessor>();
        benchmark::DoNotOptimize (processor.get());
    }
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
