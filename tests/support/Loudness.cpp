/*
 * Measures the loudness and peaks of an audio buffer with libebur128, which reads interleaved
 * frames, so each path first weaves the buffer's separate channels together. The integrated and
 * true-peak readings share one helper that feeds the whole stretch in a single call. The momentary
 * reading feeds 10 ms at a time instead, because it needs an answer after each step. The mode
 * given when a state is created decides which readings it can answer, so a new query needs its
 * flag there too. At most two channels are read.
 */
#include "Loudness.h"

#include <ebur128.h>

#include <cmath>
#include <memory>
#include <vector>

namespace handpan::testing
{
namespace
{
struct MeterDeleter
{
    // The library takes the address of the pointer and sets it to null; that is this by-value
    // parameter, so the unique_ptr's own copy is not touched.
    void operator() (ebur128_state* state) const { ebur128_destroy (&state); }
};

std::unique_ptr<ebur128_state, MeterDeleter> meter (const juce::AudioBuffer<float>& buffer, double rate, int from, int mode)
{
    const int channels = std::min (2, buffer.getNumChannels());
    std::unique_ptr<ebur128_state, MeterDeleter> state (ebur128_init ((unsigned) channels, (unsigned long) rate, mode));
    // A start beyond the end gives zero frames instead of a negative size for the vector.
    const int frames = std::max (0, buffer.getNumSamples() - from);
    std::vector<float> interleaved ((size_t) frames * (size_t) channels);
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            interleaved[(size_t) (i * channels + c)] = buffer.getSample (c, from + i);
    // The length is counted in frames: a stereo pair of floats is one.
    ebur128_add_frames_float (state.get(), interleaved.data(), (size_t) frames);
    return state;
}

double largestTruePeak (ebur128_state* state, int channels)
{
    double peak = 0.0;
    for (int c = 0; c < channels; ++c)
    {
        double p = 0.0;
        ebur128_true_peak (state, (unsigned) c, &p);
        peak = std::max (peak, p);
    }
    // Silence has no finite decibel value, so a peak of zero reads as -300.
    return juce::Decibels::gainToDecibels (peak, -300.0);
}
} // namespace

LoudnessReading measureLoudness (const juce::AudioBuffer<float>& buffer, double sampleRate, int from)
{
    auto state = meter (buffer, sampleRate, from, EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK);
    LoudnessReading reading;
    ebur128_loudness_global (state.get(), &reading.integrated);
    const int channels = std::min (2, buffer.getNumChannels());
    reading.truePeakDb = largestTruePeak (state.get(), channels);
    for (int c = 0; c < channels; ++c)
        for (int i = from; i < buffer.getNumSamples(); ++i)
        {
            const float magnitude = std::abs (buffer.getSample (c, i));
            reading.samplePeak = std::max (reading.samplePeak, magnitude);
            if (magnitude >= 0.999999f)
                ++reading.clipped;
        }
    return reading;
}

double maxMomentaryLoudness (const juce::AudioBuffer<float>& buffer, double sampleRate)
{
    const int channels = std::min (2, buffer.getNumChannels());
    std::unique_ptr<ebur128_state, MeterDeleter> state (
        ebur128_init ((unsigned) channels, (unsigned long) sampleRate, EBUR128_MODE_M));
    // At 48 kHz a step is 480 frames and the window 19200, so the first reading comes after 40
    // steps.
    const int step = (int) std::lround (0.01 * sampleRate);
    const int window = (int) std::lround (0.4 * sampleRate);
    std::vector<float> interleaved ((size_t) step * (size_t) channels);
    double loudest = -HUGE_VAL;
    // A remainder at the end that is shorter than one step is not measured.
    for (int at = 0; at + step <= buffer.getNumSamples(); at += step)
    {
        for (int i = 0; i < step; ++i)
            for (int c = 0; c < channels; ++c)
                interleaved[(size_t) (i * channels + c)] = buffer.getSample (c, at + i);
        ebur128_add_frames_float (state.get(), interleaved.data(), (size_t) step);
        double momentary = -HUGE_VAL;
        // Before 400 ms have been fed the window is partly empty, so earlier steps are not read. A
        // buffer shorter than the window therefore answers -HUGE_VAL.
        if (at + step >= window && ebur128_loudness_momentary (state.get(), &momentary) == EBUR128_SUCCESS)
            loudest = std::max (loudest, momentary);
    }
    return loudest;
}

double truePeakDb (const juce::AudioBuffer<float>& buffer, double sampleRate, int from)
{
    auto state = meter (buffer, sampleRate, from, EBUR128_MODE_TRUE_PEAK);
    return largestTruePeak (state.get(), std::min (2, buffer.getNumChannels()));
}
} // namespace handpan::testing
