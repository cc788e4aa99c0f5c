// Render cost of the strike voices at 48 kHz: time per voice per output sample with 8, 32 and 64
// sounding voices, and the cost of a block with nothing sounding. "shipped_bank" 1 plays the
// instrument's own bank at the pattern benchmark's strength (velocity 100 at strike 110: 0.68,
// which cross-fades two strength layers), otherwise a stand-in bank of one layer; "rate" is the
// output rate in Hz.
//
// Counters: "per_voice_sample" is the time per voice and output sample; "realtime" is how many
// seconds of audio one second of one core renders (the goal for 64 voices is at least 20).

#include "engine/StrikeVoices.h"
#include "parameters/ParameterSnapshots.h"

#include <benchmark/benchmark.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>

namespace
{
using namespace handpan;

constexpr int blockSize = 512;
constexpr double warmUpSeconds = 0.2;

/** A stand-in bank: two slowly decaying tones of 12 s per field, so voices last through a run. */
std::shared_ptr<const SampleBank> benchmarkBank()
{
    static const auto bank = [] {
        static const char* const names[] { "A3", "D4", "E4", "F4", "G4", "A4", "Bb4", "C5", "D5" };
        juce::ZipFile::Builder builder;
        juce::Array<juce::var> manifest;
        for (int field = 0; field < numFields; ++field)
            for (int take = 1; take <= 2; ++take)
            {
                const double rate = 44100.0;
                const int length = (int) (12.0 * rate);
                const double hz = 440.0 * std::pow (2.0, (recordedNotes[(size_t) field] - 69) / 12.0);
                juce::AudioBuffer<float> audio (2, length);
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < length; ++i)
                    {
                        const double t = i / rate;
                        audio.setSample (c, i,
                                         (float) (0.5 * std::exp (-0.2 * t)
                                                  * (std::sin (juce::MathConstants<double>::twoPi * hz * t + c)
                                                     + 0.3 * std::sin (juce::MathConstants<double>::twoPi * 2.71 * hz * t))));
                    }
                juce::MemoryBlock flacData;
                {
                    juce::FlacAudioFormat flac;
                    std::unique_ptr<juce::AudioFormatWriter> writer (
                        flac.createWriterFor (new juce::MemoryOutputStream (flacData, false), rate, 2, 24, {}, 0));
                    writer->writeFromAudioSampleBuffer (audio, 0, length);
                }
                const auto file = juce::String ("samples/") + names[field] + "_0" + juce::String (take) + ".flac";
                builder.addEntry (new juce::MemoryInputStream (flacData, true), 0, file, juce::Time());
                auto* entry = new juce::DynamicObject();
                entry->setProperty ("note", recordedNotes[(size_t) field]);
                entry->setProperty ("file", file);
                manifest.add (juce::var (entry));
            }
        const auto json = juce::JSON::toString (juce::var (manifest));
        builder.addEntry (new juce::MemoryInputStream (json.toRawUTF8(), json.getNumBytesAsUTF8(), true), 0, "manifest.json",
                          juce::Time());
        juce::MemoryBlock zip;
        {
            juce::MemoryOutputStream out (zip, false);
            builder.writeToStream (out, nullptr);
        }
        return std::make_shared<const SampleBank> (zip.getData(), zip.getSize());
    }();
    return bank;
}

/** Keeps `count` voices sounding (ring on, no damping) and renders blocks. Second argument 1 adds
    the costly paths: impact running, full damping filter and vibrato on every voice. */
void renderVoices (benchmark::State& state)
{
    const int count = (int) state.range (0);
    const bool everything = state.range (1) != 0;
    const bool shipped = state.range (3) != 0;
    const double outputRate = (double) state.range (4);
    constexpr float patternStrength = (100.0f / 127.0f) * (110.0f / 127.0f);

    StrikeVoices voices (shipped ? sharedSampleBank() : benchmarkBank());
    auto settings = newPerformanceSnapshot();
    // Every field raised by this many semitones reads its recording that much faster.
    settings.transpose = (int) state.range (2);
    if (everything)
    {
        settings.impact = 0.6f;
        settings.damping = 0.05f;
    }
    voices.setSettings (settings);
    voices.prepare (outputRate);
    // With "prepared" 1 the voices read takes prepared for the settings and rate: a first strike
    // asks for them, and the loop starts once they are ready and adopted.
    const bool readPrepared = state.range (5) != 0;
    voices.setPreparedReading (readPrepared);
    if (readPrepared)
    {
        voices.strike (0, 0.5f, 0);
        voices.stopAll();
        if (! voices.preparedTakes().waitUntilReady (voices.preparedKey(), 120000))
            state.SkipWithError ("the prepared takes were not ready");
        float silence[2] {};
        voices.render (silence, silence + 1, 1);
    }
    if (everything)
        for (int channel = 0; channel < 16; ++channel)
            voices.setModWheel (channel, 100.0f / 127.0f);

    std::vector<float> left ((size_t) blockSize), right ((size_t) blockSize);
    int next = 0;
    auto refill = [&] {
        while (voices.sounding() < count)
        {
            voices.strike (next % numFields, shipped ? patternStrength : 0.8f, next % 16);
            ++next;
        }
    };
    refill();

    juce::ScopedNoDenormals noDenormals;
    // The voices first sound past their onsets (where impact and brightness shape them), so the
    // loop measures them sustained, and a single iteration under an instruction counter does too.
    for (int block = 0; block < (int) (warmUpSeconds * outputRate) / blockSize; ++block)
        voices.render (left.data(), right.data(), blockSize);
    for (auto _ : state)
    {
        refill();
        voices.render (left.data(), right.data(), blockSize);
        benchmark::DoNotOptimize (left.data());
        benchmark::DoNotOptimize (right.data());
        benchmark::ClobberMemory();
    }

    if (count > 0)
        state.counters["per_voice_sample"] = benchmark::Counter (
            (double) count * blockSize, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["realtime"] = benchmark::Counter (blockSize / outputRate, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["voices"] = (double) voices.sounding();
    state.counters["prepared_voices"] = (double) voices.preparedVoices();
    state.counters["prepared_bytes"] = (double) voices.preparedTakes().bytes();
}
} // namespace

BENCHMARK (renderVoices)
    ->ArgNames ({ "voices", "all_paths", "semitones_up", "shipped_bank", "rate", "prepared" })
    ->Args ({ 0, 0, 0, 0, 48000, 0 })
    ->Args ({ 8, 0, 0, 0, 48000, 0 })
    ->Args ({ 32, 0, 0, 0, 48000, 0 })
    ->Args ({ 64, 0, 0, 0, 48000, 0 })
    ->Args ({ 64, 1, 0, 0, 48000, 0 })
    // Read faster than recorded (1.5, 2, 3 and 4.2 times): the band-limited reading widens.
    ->Args ({ 64, 0, 7, 0, 48000, 0 })
    ->Args ({ 64, 0, 12, 0, 48000, 0 })
    ->Args ({ 64, 0, 19, 0, 48000, 0 })
    ->Args ({ 64, 0, 25, 0, 48000, 0 })
    // The shipped bank, its layers blended, at 48 kHz and at the recordings' own 44.1 kHz (where
    // any note above its recording reads faster than recorded), and a semitone up.
    ->Args ({ 64, 0, 0, 1, 48000, 0 })
    ->Args ({ 64, 0, 0, 1, 48000, 1 })
    ->Args ({ 64, 0, 0, 1, 44100, 0 })
    ->Args ({ 64, 0, 0, 1, 44100, 1 })
    ->Args ({ 64, 0, 1, 1, 44100, 0 })
    ->Unit (benchmark::kMicrosecond);
