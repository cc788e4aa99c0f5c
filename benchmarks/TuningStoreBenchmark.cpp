// Reading the shared custom tunings file when an instance starts: a file at its limit of 1 000
// tunings (the goal is well under 50 ms) against a store with no custom file at all.
#include "tunings/TuningStore.h"

#include <benchmark/benchmark.h>

namespace
{
/** A temporary tunings file with this many distinct custom tunings, as the store writes them. */
struct TuningsFile
{
    explicit TuningsFile (int count)
    {
        juce::Array<juce::var> entries;
        for (int i = 0; i < count; ++i)
        {
            auto entry = std::make_unique<juce::DynamicObject>();
            entry->setProperty ("name", "My tuning number " + juce::String (i));
            entry->setProperty ("notes", juce::Array<juce::var> { 50, 57, 58, 60, 62, 64, 65, 67, 69 });
            entries.add (juce::var (entry.release()));
        }
        file.getFile().replaceWithText (juce::JSON::toString (juce::var (entries), false, 15), false, false, "\r\n");
    }

    juce::TemporaryFile file { ".json" };
};

void loadNoCustomTunings (benchmark::State& state)
{
    const juce::TemporaryFile missing (".json");
    for (auto _ : state)
    {
        handpan::TuningStore store (missing.getFile());
        benchmark::DoNotOptimize (store.tunings().size());
    }
}

void load1000CustomTunings (benchmark::State& state)
{
    const TuningsFile tunings (handpan::maximumCustomTunings);
    for (auto _ : state)
    {
        handpan::TuningStore store (tunings.file.getFile());
        if (! store.lastError().isEmpty())
            state.SkipWithError (store.lastError().toRawUTF8());
        benchmark::DoNotOptimize (store.tunings().size());
    }
}
} // namespace

BENCHMARK (loadNoCustomTunings)->Unit (benchmark::kMillisecond);
BENCHMARK (load1000CustomTunings)->Unit (benchmark::kMillisecond);
