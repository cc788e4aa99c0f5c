// The whole processor on a dense pattern, and FluidSynth on the same amount of work as a yardstick.
//
// The pattern: 20 s at 48 kHz in blocks of 512 samples; every 2 s, 32 notes struck together
// (the nine pads, 60..68, on channels 1 to 4, velocity 100) and released 1.9 s later. The
// instrument plays it as its default sound ships ("as shipped", "Let ring" on, so every take
// rings to its end, 2.7 to 6.4 s) and with every effect page switched off ("pages off").
// FluidSynth plays the General MIDI soundfont's steel drums, reverb and chorus off, whose voices
// stop by themselves after 0.5 to 0.85 s; so that both render about as many voice-samples, it
// plays 84 notes every 2 s (keys 60..71 on channels 1 to 7). Both are measured as CPU time of
// this thread; the counter "ratio" is FluidSynth's time over the instrument's, so above 1 the
// instrument is the cheaper of the two. The counters "tavik_voice_samples" and
// "fluidsynth_voice_samples" say how much each rendered: the voices sounding after each block
// times its length (counted outside the timing); "ratio_per_voice_sample" is the ratio of the
// two times per voice-sample.
//
// FluidSynth is optional: configure finds it with pkg-config (benchmarks/setup-fluidsynth.sh
// installs it and the soundfont); without it the comparison says so and only the instrument
// runs. One iteration is the whole pattern; for steadier figures add --benchmark_repetitions=5
// and take the minima.

#include "effects/EffectParameters.h"
#include "processor/HandpanProcessor.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <chrono>
#include <ctime>

#if TAVIK_HAVE_FLUIDSYNTH
#include <fluidsynth.h>
#endif

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;
constexpr int patternSeconds = 20;
constexpr int strikeEverySeconds = 2;
constexpr double heldSeconds = 1.9;
constexpr int notesPerStrike = 32;
constexpr int padsPerChannel = 9;
constexpr int fluidNotesPerStrike = 84;
constexpr int fluidKeysPerChannel = 12;
constexpr int firstPad = 60;
constexpr const char* soundFont = "/usr/share/sounds/sf2/FluidR3_GM.sf2";
constexpr int steelDrums = 114; // General MIDI program 115, counted from 0

/** CPU seconds this thread has used. */
double threadSeconds()
{
#if defined(CLOCK_THREAD_CPUTIME_ID)
    timespec now {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
    return (double) now.tv_sec + 1.0e-9 * (double) now.tv_nsec;
#else
    return std::chrono::duration<double> (std::chrono::steady_clock::now().time_since_epoch()).count();
#endif
}

/** One note of the pattern: its channel, key and the sample times of its start and end. */
struct PatternNote
{
    int channel, key;
    juce::int64 on, off;
};

/** Every 2 s, `perStrike` notes from key 60 up, `keysPerChannel` keys on each channel from 1 up. */
std::vector<PatternNote> pattern (int perStrike = notesPerStrike, int keysPerChannel = padsPerChannel)
{
    std::vector<PatternNote> notes;
    for (int second = 0; second < patternSeconds; second += strikeEverySeconds)
        for (int n = 0; n < perStrike; ++n)
            notes.push_back ({ 1 + n / keysPerChannel, firstPad + n % keysPerChannel, (juce::int64) (second * rate),
                               (juce::int64) ((second + heldSeconds) * rate) });
    return notes;
}

/** The MIDI of one block [start, start + blockSize) of the pattern. */
void patternBlock (const std::vector<PatternNote>& notes, juce::int64 start, juce::MidiBuffer& midi)
{
    midi.clear();
    for (const auto& n : notes)
    {
        if (n.on >= start && n.on < start + blockSize)
            midi.addEvent (juce::MidiMessage::noteOn (n.channel, n.key, (juce::uint8) 100), (int) (n.on - start));
        if (n.off >= start && n.off < start + blockSize)
            midi.addEvent (juce::MidiMessage::noteOff (n.channel, n.key), (int) (n.off - start));
    }
}

constexpr juce::int64 patternBlocks = (juce::int64) (patternSeconds * rate) / blockSize;

/** A processor prepared like a host's, optionally with every effect page off. */
struct Instrument
{
    explicit Instrument (bool pagesOff)
    {
        processor.setRateAndBufferSizeDetails (rate, blockSize);
        processor.setPreparedReading (true); // as in a host
        processor.prepareToPlay (rate, blockSize);
        if (pagesOff)
            for (int page = 0; page < handpan::numEffectPages; ++page)
                processor.setParameterValue (handpan::effectEnableId (page), 0.0f);

        // A first note asks for the prepared takes; the pattern starts once they are ready.
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, firstPad, (juce::uint8) 100), 0);
        processor.processBlock (buffer, midi);
        const auto& voices = processor.strikeVoices();
        voices.preparedTakes().waitUntilReady (voices.preparedKey(), 120000);
        processor.releaseResources();
        processor.prepareToPlay (rate, blockSize);
    }

    /** Plays the whole pattern; returns the CPU seconds it took. */
    double play (const std::vector<PatternNote>& notes)
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        midi.ensureSize (4096);
        double spent = 0.0;
        for (juce::int64 block = 0; block < patternBlocks; ++block)
        {
            patternBlock (notes, block * blockSize, midi);
            const double before = threadSeconds();
            processor.processBlock (buffer, midi);
            spent += threadSeconds() - before;
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
            voiceSamples += (double) processor.strikeVoices().sounding() * blockSize;
            preparedSamples += (double) processor.strikeVoices().preparedVoices() * blockSize;
        }
        return spent;
    }

    /** Voices sounding at the end of each block played, times the block's length; the same of
        the voices reading prepared takes. */
    double voiceSamples = 0.0, preparedSamples = 0.0;

    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    handpan::HandpanProcessor processor;
};

#if TAVIK_HAVE_FLUIDSYNTH
/** FluidSynth set up for the pattern; plays it and returns the CPU seconds it took. */
struct FluidSynth
{
    FluidSynth()
    {
        settings = new_fluid_settings();
        fluid_settings_setnum (settings, "synth.sample-rate", rate);
        fluid_settings_setint (settings, "synth.reverb.active", 0);
        fluid_settings_setint (settings, "synth.chorus.active", 0);
        fluid_settings_setint (settings, "synth.polyphony", 256);
        fluid_settings_setint (settings, "synth.cpu-cores", 1);
        synth = new_fluid_synth (settings);
        loaded = fluid_synth_sfload (synth, soundFont, 1) != FLUID_FAILED;
        for (int channel = 0; channel < 16; ++channel)
            fluid_synth_program_change (synth, channel, steelDrums);
    }

    ~FluidSynth()
    {
        delete_fluid_synth (synth);
        delete_fluid_settings (settings);
    }

    double play (const std::vector<PatternNote>& notes)
    {
        std::vector<float> left ((size_t) blockSize), right ((size_t) blockSize);
        double spent = 0.0;
        for (juce::int64 block = 0; block < patternBlocks; ++block)
        {
            const juce::int64 start = block * blockSize;
            const double before = threadSeconds();
            for (const auto& n : notes)
            {
                if (n.on >= start && n.on < start + blockSize)
                    fluid_synth_noteon (synth, n.channel - 1, n.key, 100);
                if (n.off >= start && n.off < start + blockSize)
                    fluid_synth_noteoff (synth, n.channel - 1, n.key);
            }
            fluid_synth_write_float (synth, blockSize, left.data(), 0, 1, right.data(), 0, 1);
            spent += threadSeconds() - before;
            benchmark::DoNotOptimize (left.data());
            voiceSamples += (double) fluid_synth_get_active_voice_count (synth) * blockSize;
        }
        fluid_synth_system_reset (synth);
        return spent;
    }

    fluid_settings_t* settings = nullptr;
    fluid_synth_t* synth = nullptr;
    bool loaded = false;
    /** As the instrument's: FluidSynth's active voices (one per sample it plays) after each block. */
    double voiceSamples = 0.0;
};
#endif

/** The whole processor on the pattern: one iteration is the 20 s pattern. */
void processorOnPattern (benchmark::State& state)
{
    Instrument instrument (state.range (0) != 0);
    const auto notes = pattern();
    double spent = 0.0;
    for (auto _ : state)
    {
        const double seconds = instrument.play (notes);
        spent += seconds;
        state.SetIterationTime (seconds);
    }
    state.counters["ns_per_voice_sample"] = 1.0e9 * spent / instrument.voiceSamples;
    state.counters["prepared_share"] = instrument.preparedSamples / instrument.voiceSamples;
    state.SetLabel (state.range (0) != 0 ? "pages off" : "as shipped");
}

/** The instrument and FluidSynth in turn on the same pattern; counters give both and the ratio. */
void againstFluidSynth (benchmark::State& state)
{
#if TAVIK_HAVE_FLUIDSYNTH
    FluidSynth fluid;
    if (! fluid.loaded)
    {
        state.SkipWithError ("the General MIDI soundfont is missing: run benchmarks/setup-fluidsynth.sh");
        return;
    }
    Instrument instrument (state.range (0) != 0);
    const auto notes = pattern();
    const auto fluidNotes = pattern (fluidNotesPerStrike, fluidKeysPerChannel);
    double ours = 0.0, theirs = 0.0;
    for (auto _ : state)
    {
        const double a = instrument.play (notes);
        const double b = fluid.play (fluidNotes);
        ours += a;
        theirs += b;
        state.SetIterationTime (a + b);
    }
    const auto iterations = (double) state.iterations();
    state.counters["tavik_s"] = ours / iterations;
    state.counters["fluidsynth_s"] = theirs / iterations;
    state.counters["ratio"] = theirs / ours;
    state.counters["tavik_voice_samples"] = instrument.voiceSamples / iterations;
    state.counters["fluidsynth_voice_samples"] = fluid.voiceSamples / iterations;
    state.counters["ratio_per_voice_sample"] = (theirs / fluid.voiceSamples) / (ours / instrument.voiceSamples);
    state.counters["tavik_ns_per_voice_sample"] = 1.0e9 * ours / instrument.voiceSamples;
    state.counters["prepared_share"] = instrument.preparedSamples / instrument.voiceSamples;
    state.SetLabel (state.range (0) != 0 ? "pages off" : "as shipped");
#else
    state.SkipWithError ("built without FluidSynth: run benchmarks/setup-fluidsynth.sh, then configure again");
    for (auto _ : state)
    {}
#endif
}
} // namespace

BENCHMARK (processorOnPattern)
    ->ArgName ("pages_off")
    ->Arg (1)
    ->Arg (0)
    ->UseManualTime()
    ->Iterations (1)
    ->Unit (benchmark::kMillisecond);
BENCHMARK (againstFluidSynth)
    ->ArgName ("pages_off")
    ->Arg (1)
    ->Arg (0)
    ->UseManualTime()
    ->Iterations (1)
    ->Unit (benchmark::kMillisecond);
