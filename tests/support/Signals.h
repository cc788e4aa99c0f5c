#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace handpan::testing
{
/** The two channels of a stage's output, sample by sample. */
struct Stereo
{
    std::vector<float> left, right;
};

/** The sum of the squares of x[from, to). */
inline double energy (const std::vector<float>& x, int from, int to)
{
    double e = 0.0;
    for (int i = from; i < to; ++i)
        e += (double) x[(size_t) i] * x[(size_t) i];
    return e;
}

/** The root mean square of samples[from, to); 0 for an empty stretch. */
inline double rms (const float* samples, int from, int to)
{
    double sum = 0.0;
    for (int i = from; i < to; ++i)
        sum += (double) samples[i] * samples[i];
    return std::sqrt (sum / std::max (1, to - from));
}

inline double rms (const std::vector<float>& x, int from, int to) { return rms (x.data(), from, to); }

/** From `from` to the end. */
inline double rms (const std::vector<float>& x, int from) { return rms (x, from, (int) x.size()); }

inline double rms (const juce::AudioBuffer<float>& b, int channel, int from, int to)
{
    return rms (b.getReadPointer (channel), from, to);
}

/** The whole channel. */
inline double rms (const juce::AudioBuffer<float>& b, int channel) { return rms (b, channel, 0, b.getNumSamples()); }

/** samples of a sine of the given frequency and amplitude at the given sample rate, phase 0. */
inline std::vector<float> sine (double frequency, double amplitude, int samples, double sampleRate)
{
    std::vector<float> out ((size_t) samples);
    for (int i = 0; i < samples; ++i)
        out[(size_t) i] = (float) (amplitude * std::sin (juce::MathConstants<double>::twoPi * frequency * i / sampleRate));
    return out;
}
} // namespace handpan::testing
