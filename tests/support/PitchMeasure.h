#pragma once

#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <vector>

namespace handpan::testing
{
/** The frequency of the strongest spectral peak within a semitone and a half of `near`, in
    x[0 .. n): Hann window, zero padded to 2^order points, with the peak placed between bins by a
    parabola through the log magnitudes (well below a hundredth of a bin off for a ringing tone). */
inline double measureFrequency (const float* x, int n, double rate, double near, int order = 18)
{
    const int size = 1 << order;
    std::vector<float> data ((size_t) size * 2, 0.0f);
    const int used = std::min (n, size);
    for (int i = 0; i < used; ++i)
        data[(size_t) i] = x[i] * (float) (0.5 - 0.5 * std::cos (juce::MathConstants<double>::twoPi * i / (used - 1)));
    juce::dsp::FFT fft (order);
    fft.performFrequencyOnlyForwardTransform (data.data());

    const double binHz = rate / size;
    const int low = std::max (1, (int) std::floor (near * 0.917 / binHz));
    const int high = std::min (size / 2 - 2, (int) std::ceil (near * 1.091 / binHz));
    int best = low;
    for (int k = low; k <= high; ++k)
        if (data[(size_t) k] > data[(size_t) best])
            best = k;
    const double a = std::log (std::max (1.0e-30f, data[(size_t) best - 1]));
    const double b = std::log (std::max (1.0e-30f, data[(size_t) best]));
    const double c = std::log (std::max (1.0e-30f, data[(size_t) best + 1]));
    const double offset = 0.5 * (a - c) / (a - 2.0 * b + c);
    return (best + offset) * binHz;
}

/** Cents from `reference` to `hz`. */
inline double centsBetween (double hz, double reference) { return 1200.0 * std::log2 (hz / reference); }
} // namespace handpan::testing
