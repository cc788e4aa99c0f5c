// Cost of the whole instrument per 512-sample block at 48 kHz, as shipped: the factory sound
// "Natural bronze", a nine-note chord struck every second (so every field keeps sounding), and,
// as the baseline of the same run, the same processor with nothing playing: never played, and
// silent again after a chord whose voices and tails have all died away; and a busy groove of
// sixteenths ("Ghost river", from its groove key) playing on.
//
// Counters: "realtime" is how many seconds of audio one second of one core renders.
//
// A burst of strikes: 64 note-ons in one 32-sample block, into a pool whose 64 voices all sound
// (each strike steals one) or into a silent one (none steals). One iteration times that single
// block; "block_us_min" and "block_us_max" are its cheapest and dearest over the iterations.
// The goal: the stealing burst at most 1.5 times the other, and under 100 us.

#include "processor/HandpanProcessor.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <chrono>
#include <limits>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

enum class Scene
{
    neverPlayed,
    tailsDone,
    playing,
    groove
};

void runProcessor (benchmark::State& state, Scene scene)
{
    const bool playing = scene == Scene::playing;
    juce::ScopedJuceInitialiser_GUI juce;
    handpan::HandpanProcessor processor;
    processor.setRateAndBufferSizeDetails (rate, blockSize);
    processor.setPreparedReading (true); // as in a host
    processor.prepareToPlay (rate, blockSize);
    juce::AudioBuffer<float> buffer (2, blockSize);
    const int blocksPerChord = (int) (rate / blockSize);
    int block = 0;

    if (scene == Scene::tailsDone)
    {
        // One chord, then long enough for its takes to end and every effect's tail to fade.
        constexpr double fadeSeconds = 30.0;
        juce::MidiBuffer chord;
        for (int note : handpan::recordedNotes)
            chord.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0);
        for (int b = 0; b < (int) (fadeSeconds * rate) / blockSize; ++b)
        {
            buffer.clear();
            processor.processBlock (buffer, chord);
            chord.clear();
        }
    }

    for (auto _ : state)
    {
        juce::MidiBuffer midi;
        if (scene == Scene::groove && block == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, 12 + 6, (juce::uint8) 100), 0);
        if (playing && block % blocksPerChord == 0)
            for (int note : handpan::recordedNotes) // all nine fields
                midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0);
        ++block;
        buffer.clear();
        processor.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        benchmark::ClobberMemory();
    }
    processor.releaseResources();
    state.counters["realtime"] = benchmark::Counter ((double) state.iterations() * blockSize / rate, benchmark::Counter::kIsRate);
}

/** Chord keys flooded: 2000 note-ons spread over every block, in a tuning where choosing a
    voicing is dearest (a custom tuning, chords resampled where the fields lack a note). */
void processorChordKeyFlood (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    handpan::HandpanProcessor processor;
    processor.setParameterValue ("midiPlay", 1.0f);
    processor.setParameterValue ("chordTuning", 1.0f);
    const int custom[] { 50, 57, 58, 60, 62, 64, 65, 67, 69 };
    for (int field = 0; field < 9; ++field)
        processor.setParameterValue (field == 0 ? juce::String ("tuneDing") : "tuneField" + juce::String (field), (float) custom[field]);
    processor.setRateAndBufferSizeDetails (rate, blockSize);
    processor.setPreparedReading (true); // as in a host
    processor.prepareToPlay (rate, blockSize);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::Random random (25);

    for (auto _ : state)
    {
        state.PauseTiming();
        juce::MidiBuffer midi;
        for (int i = 0; i < 2000; ++i)
            midi.addEvent (juce::MidiMessage::noteOn (1, 24 + random.nextInt (80), (juce::uint8) 100), random.nextInt (blockSize));
        state.ResumeTiming();
        buffer.clear();
        processor.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        benchmark::ClobberMemory();
    }
    processor.releaseResources();
    state.counters["realtime"] = benchmark::Counter ((double) state.iterations() * blockSize / rate, benchmark::Counter::kIsRate);
}

/** The burst: 64 note-ons at the block's start, the nine pads on channels 1 to 8. */
juce::MidiBuffer strikeBurst (juce::uint8 velocity)
{
    juce::MidiBuffer midi;
    for (int n = 0; n < handpan::StrikeVoices::maxVoices; ++n)
        midi.addEvent (juce::MidiMessage::noteOn (1 + n / 9, 60 + n % 9, velocity), 0);
    return midi;
}

void strikeBurstBlock (benchmark::State& state)
{
    const bool steals = state.range (0) != 0;
    constexpr int burstBlock = 32;
    juce::ScopedJuceInitialiser_GUI juce;
    handpan::HandpanProcessor processor;
    processor.setRateAndBufferSizeDetails (rate, burstBlock);
    juce::AudioBuffer<float> buffer (2, burstBlock);
    const auto burst = strikeBurst (100);
    double fastest = std::numeric_limits<double>::max(), slowest = 0.0;
    for (auto _ : state)
    {
        processor.setPreparedReading (true); // as in a host
        processor.prepareToPlay (rate, burstBlock);
        juce::MidiBuffer none;
        if (steals)
        {
            // The pool filled and sounding for 0.1 s, past every onset.
            auto fill = burst;
            for (int b = 0; b < (int) (0.1 * rate) / burstBlock; ++b)
            {
                buffer.clear();
                processor.processBlock (buffer, b == 0 ? fill : none);
            }
        }
        buffer.clear();
        processor.processBlock (buffer, none);
        auto midi = burst;
        buffer.clear();
        const auto before = std::chrono::steady_clock::now();
        processor.processBlock (buffer, midi);
        const double spent = std::chrono::duration<double> (std::chrono::steady_clock::now() - before).count();
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        state.SetIterationTime (spent);
        fastest = std::min (fastest, spent);
        slowest = std::max (slowest, spent);
    }
    state.counters["block_us_min"] = fastest * 1.0e6;
    state.counters["block_us_max"] = slowest * 1.0e6;
    state.counters["voices"] = processor.strikeVoices().sounding();
    processor.releaseResources();
    state.SetLabel (steals ? "steals 64" : "steals none");
}

void processorDefaultSoundSilentBaseline (benchmark::State& state) { runProcessor (state, Scene::neverPlayed); }
void processorDefaultSoundTailsDone (benchmark::State& state) { runProcessor (state, Scene::tailsDone); }
void processorDefaultSoundPlaying (benchmark::State& state) { runProcessor (state, Scene::playing); }
void processorGroovePlaying (benchmark::State& state) { runProcessor (state, Scene::groove); }
} // namespace

BENCHMARK (processorDefaultSoundSilentBaseline);
BENCHMARK (processorDefaultSoundTailsDone);
BENCHMARK (processorDefaultSoundPlaying);
BENCHMARK (processorGroovePlaying);
BENCHMARK (processorChordKeyFlood)->Unit (benchmark::kMillisecond);
BENCHMARK (strikeBurstBlock)
    ->ArgName ("steals")
    ->Arg (1)
    ->Arg (0)
    ->UseManualTime()
    ->Iterations (40)
    ->Unit (benchmark::kMicrosecond);
