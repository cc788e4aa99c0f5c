// tavik_wav_pitches: checks a stereo WAV file that a DAW rendered from a row of evenly spaced
// single notes: every note sounds at its pitch, the file is not silent, and optionally the right
// channel is louder than the left by at least a given level.
//
//   tavik_wav_pitches <file.wav> --onset SECONDS --spacing SECONDS --notes N,N,...
//                     [--cents C] [--right-over-left DB]
//
// Note k is taken to start at onset + k * spacing. Its pitch is the strongest spectral peak
// within 1.5 semitones of the expected MIDI note (A4 = 440 Hz) over the stretch up to the next
// note; it must lie within C cents (5 unless told). Prints one line per note and the channel
// levels, and closes with "N passed, N failed".

#include "Signals.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <vector>

namespace
{
using handpan::testing::rms;

constexpr int fftOrder = 18;
constexpr double searchCents = 150.0;
constexpr double silentPeakDb = -40.0;

int passed = 0, failed = 0;

void check (bool condition, const juce::String& line)
{
    (condition ? passed : failed) += 1;
    std::cout << (condition ? "ok      " : "FAILED  ") << line << std::endl;
}

/** The strongest peak between two frequencies of a Hann-windowed, zero-padded stretch of both
    channels (power summed), refined by a parabola through the log magnitudes around it. */
double strongestPeakHz (const juce::AudioBuffer<float>& audio, int start, int count, double rate, double loHz, double hiHz)
{
    const int size = 1 << fftOrder;
    start = std::clamp (start, 0, audio.getNumSamples());
    count = std::clamp (count, 0, std::min (size, audio.getNumSamples() - start));
    std::vector<double> power ((size_t) size / 2 + 1, 0.0);
    juce::dsp::FFT fft (fftOrder);
    for (int channel = 0; channel < audio.getNumChannels(); ++channel)
    {
        std::vector<float> data ((size_t) size * 2, 0.0f);
        const auto* x = audio.getReadPointer (channel, start);
        for (int i = 0; i < count; ++i)
            data[(size_t) i] = x[i] * (float) (0.5 - 0.5 * std::cos (juce::MathConstants<double>::twoPi * (i + 0.5) / count));
        fft.performFrequencyOnlyForwardTransform (data.data(), true);
        for (size_t k = 0; k < power.size(); ++k)
            power[k] += (double) data[k] * data[k];
    }
    const double binHz = rate / size;
    const int lo = std::max (1, (int) std::ceil (loHz / binHz));
    const int hi = std::min ((int) power.size() - 2, (int) std::floor (hiHz / binHz));
    if (hi <= lo)
        return 0.0;
    int best = lo;
    for (int k = lo; k <= hi; ++k)
        if (power[(size_t) k] > power[(size_t) best])
            best = k;
    if (power[(size_t) best] <= 0.0)
        return 0.0;
    const auto db = [&] (int k) { return 10.0 * std::log10 (std::max (power[(size_t) k], 1.0e-30)); };
    const double a = db (best - 1), b = db (best), c = db (best + 1);
    const double denominator = a - 2.0 * b + c;
    const double delta = denominator < 0.0 ? std::clamp (0.5 * (a - c) / denominator, -0.5, 0.5) : 0.0;
    return (best + delta) * binHz;
}

int usage()
{
    std::cerr << "usage: tavik_wav_pitches <file.wav> --onset S --spacing S --notes N,N,... [--cents C] [--right-over-left DB]\n";
    return 2;
}
} // namespace

int main (int argc, char* argv[])
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (argv[i]);
    const auto option = [&] (const char* name) {
        const int at = args.indexOf (name);
        return at >= 0 && at + 1 < args.size() ? args[at + 1] : juce::String();
    };
    if (args.isEmpty() || option ("--onset").isEmpty() || option ("--spacing").isEmpty() || option ("--notes").isEmpty())
        return usage();

    const juce::File file (juce::File::getCurrentWorkingDirectory().getChildFile (args[0]));
    const double onset = option ("--onset").getDoubleValue(), spacing = option ("--spacing").getDoubleValue();
    const double tolerance = option ("--cents").isNotEmpty() ? option ("--cents").getDoubleValue() : 5.0;
    juce::StringArray notes;
    notes.addTokens (option ("--notes"), ",", "");
    if (spacing <= 0.0 || notes.isEmpty())
        return usage();

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader;
    if (auto stream = file.createInputStream())
        reader.reset (wav.createReaderFor (stream.release(), true));
    if (reader == nullptr)
    {
        std::cout << "FAILED  cannot read " << file.getFullPathName() << " as a WAV file\n0 passed, 1 failed" << std::endl;
        return 1;
    }
    const double rate = reader->sampleRate;
    juce::AudioBuffer<float> audio ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
    std::cout << file.getFileName() << ": " << audio.getNumChannels() << " channels, " << rate << " Hz, "
              << juce::String (audio.getNumSamples() / rate, 2) << " s" << std::endl;
    check (audio.getNumChannels() == 2, "two channels");

    const double peakDb = juce::Decibels::gainToDecibels ((double) audio.getMagnitude (0, audio.getNumSamples()), -200.0);
    check (peakDb > silentPeakDb, "peak level " + juce::String (peakDb, 1) + " dBFS (not silent)");

    for (int k = 0; k < notes.size(); ++k)
    {
        const int note = notes[k].getIntValue();
        const double expectedHz = 440.0 * std::pow (2.0, (note - 69) / 12.0);
        const int start = (int) std::lround ((onset + k * spacing + 0.02) * rate);
        const int count = (int) std::lround ((spacing - 0.04) * rate);
        const double spread = std::pow (2.0, searchCents / 1200.0);
        const double hz = strongestPeakHz (audio, start, count, rate, expectedHz / spread, expectedHz * spread);
        const auto what = "note " + juce::String (note) + ": ";
        if (hz <= 0.0)
        {
            check (false, what + "no pitch near " + juce::String (expectedHz, 2) + " Hz");
            continue;
        }
        const double cents = 1200.0 * std::log2 (hz / expectedHz);
        check (std::abs (cents) <= tolerance, what + juce::String (hz, 2) + " Hz, " + juce::String (cents, 2) + " cents from "
                                                  + juce::String (expectedHz, 2) + " Hz");
    }

    if (audio.getNumChannels() == 2)
    {
        const double leftDb = juce::Decibels::gainToDecibels (rms (audio, 0), -200.0);
        const double rightDb = juce::Decibels::gainToDecibels (rms (audio, 1), -200.0);
        const auto levels = "left " + juce::String (leftDb, 1) + " dB, right " + juce::String (rightDb, 1) + " dB RMS";
        if (option ("--right-over-left").isNotEmpty())
            check (rightDb - leftDb >= option ("--right-over-left").getDoubleValue(),
                   levels + " (right at least " + option ("--right-over-left") + " dB louder)");
        else
            std::cout << "        " << levels << std::endl;
    }

    std::cout << passed << " passed, " << failed << " failed" << std::endl;
    return failed == 0 ? 0 : 1;
}
