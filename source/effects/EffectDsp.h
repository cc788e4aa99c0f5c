#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <vector>

namespace handpan
{
/** Every smoother of the rack: linear ramps of a fixed number of steps. */
using LinearRamp = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;

/** The coefficient of a one-pole filter at f Hz: exp(-2 pi f' / rate), with f' held between 5 Hz
    and 0.45 x rate. A low pass computes y = (1 - c) x + c y_previous; a high pass is x minus it. */
inline float onePoleCoefficient (double frequency, double rate) noexcept
{
    const double f = frequency < 5.0 ? 5.0 : std::min (frequency, 0.45 * rate);
    return (float) std::exp (-juce::MathConstants<double>::twoPi * f / rate);
}

/** A circular delay line with a linear-interpolating read. Reading before writing in the same
    sample returns the sample written d samples earlier. Sized in prepare, never on the audio
    thread. */
class DelayRing
{
public:
    void setSize (int samples)
    {
        data.assign ((size_t) std::max (0, samples), 0.0f);
        position = 0;
    }

    void clear() noexcept
    {
        std::fill (data.begin(), data.end(), 0.0f);
        position = 0;
    }

    int size() const noexcept { return (int) data.size(); }

    void write (float x) noexcept
    {
        if (data.empty())
            return;
        data[(size_t) position] = x;
        if (++position >= (int) data.size())
            position = 0;
    }

    /** The value d samples back, d held between 1 and size - 2; 0 for an empty ring. */
    float read (double d) const noexcept
    {
        const int n = (int) data.size();
        if (n == 0)
            return 0.0f;
        d = juce::jlimit (1.0, (double) std::max (1, n - 2), d);
        double p = position - d;
        if (p < 0.0)
            p += n;
        const int i = (int) p;
        const float f = (float) (p - i);
        const float a = data[(size_t) i];
        const float b = data[(size_t) (i + 1 < n ? i + 1 : 0)];
        return a + (b - a) * f;
    }

    /** Moves the write position on by n samples without writing (the rack's idle path). */
    void advance (int n) noexcept
    {
        if (! data.empty())
            position = (int) ((position + (long long) n) % (long long) data.size());
    }

private:
    std::vector<float> data;
    int position = 0;
};

/** The dry and wet gains of a page whose wet signal is decorrelated from its dry one (the
    modulation voices, the echoes, the reverb): an equal-power crossfade, so moving the mix keeps
    the loudness instead of thinning the dry signal page after page. The gains are worked out
    again only when the amount moves. */
class EqualPowerMix
{
public:
    /** m in 0..1: 0 passes the dry signal only, 1 the wet one only. */
    void set (float m) noexcept
    {
        if (m == amount)
            return;
        amount = m;
        if (m <= 0.0f)
            dry = 1.0f, wet = 0.0f;
        else if (m >= 1.0f)
            dry = 0.0f, wet = 1.0f;
        else
        {
            const float angle = m * juce::MathConstants<float>::halfPi;
            dry = std::cos (angle);
            wet = std::sin (angle);
        }
    }

    float mix (float dryValue, float wetValue) const noexcept { return dryValue * dry + wetValue * wet; }

private:
    float amount = 0.0f, dry = 1.0f, wet = 0.0f;
};

/** The per-sample parameter values of the chunk being processed: row r holds effect parameter
    r (its lane value: a coefficient, a linear gain or the plain value). */
struct ParameterLanes
{
    const float* data = nullptr;
    int stride = 0;

    const float* row (int r) const noexcept { return data + (size_t) r * (size_t) stride; }
    float at (int r, int k) const noexcept { return data[(size_t) r * (size_t) stride + (size_t) k]; }
};
} // namespace handpan
