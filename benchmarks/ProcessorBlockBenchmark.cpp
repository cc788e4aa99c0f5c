// Cost of the whole instrument per 512-sample block at 48 kHz, as shipped: the factory sound
// "Natural bronze", a nine-note chord struck every second (so every field keeps sounding), and,
// as the baseline of the same run, the same processor with nothing playing: never played, and
// silent again after a chord whose voices and tails have all died away; and a busy groove of
// sixteenths ("Ghost river", from its groove key) playing on.
//
// Counters: "realtime" is how many seconds of audio one second of one core renders.

#include "processor/HandpanProcessor.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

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
