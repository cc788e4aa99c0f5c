#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <array>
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

    /** A block through the line at a whole delay: x[k] is written and replaced by the value
        written d samples before it, as read (d) then write (x[k]) for each k in turn would
        (d held between 1 and size - 2; an empty ring gives zeros). */
    void delayBlock (float* x, int n, int d) noexcept
    {
        const int size = (int) data.size();
        if (size == 0)
        {
            std::fill (x, x + std::max (0, n), 0.0f);
            return;
        }
        d = juce::jlimit (1, std::max (1, size - 2), d);
        float* const ring = data.data();
        int w = position, r = position - d < 0 ? position - d + size : position - d;
        for (int k = 0; k < n; ++k)
        {
            const float v = x[k];
            x[k] = ring[r];
            ring[w] = v;
            r = r + 1 < size ? r + 1 : 0;
            w = w + 1 < size ? w + 1 : 0;
        }
        position = w;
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

/** A second-order high shelf for two channels (the cookbook shelf of slope 1), its half-gain
    point at a fixed corner, so its full gain is reached an octave or so above it. The gain may
    move every sample; the coefficients are worked out again only when it does. At a gain of
    exactly one the shelf passes the signal untouched and costs nothing. */
class HighShelf
{
public:
    void prepare (double corner, double rate) noexcept
    {
        const double w = juce::MathConstants<double>::twoPi * std::min (corner, 0.45 * rate) / rate;
        cosW = std::cos (w);
        alpha = std::sin (w) / std::sqrt (2.0);
        gain = -1.0f;
        setGain (1.0f);
        reset();
    }

    void reset() noexcept { state = {}; }

    /** The linear gain of the shelf (the top of it). */
    void setGain (float linear) noexcept
    {
        if (linear == gain)
            return;
        gain = linear;
        if (linear == 1.0f || ! (linear > 0.0f))
        {
            b = { 1.0f, 0.0f, 0.0f };
            a = { 0.0f, 0.0f };
            state = {};
            return;
        }
        const double A = std::sqrt ((double) linear), rootA = std::sqrt (A);
        const double a0 = (A + 1.0) - (A - 1.0) * cosW + 2.0 * rootA * alpha;
        b = { (float) (A * ((A + 1.0) + (A - 1.0) * cosW + 2.0 * rootA * alpha) / a0),
              (float) (-2.0 * A * ((A - 1.0) + (A + 1.0) * cosW) / a0),
              (float) (A * ((A + 1.0) + (A - 1.0) * cosW - 2.0 * rootA * alpha) / a0) };
        a = { (float) (2.0 * ((A - 1.0) - (A + 1.0) * cosW) / a0),
              (float) (((A + 1.0) - (A - 1.0) * cosW - 2.0 * rootA * alpha) / a0) };
    }

    float process (float x, int channel) noexcept
    {
        if (gain == 1.0f)
            return x;
        auto& z = state[(size_t) channel];
        const float y = b[0] * x + z[0];
        z[0] = b[1] * x - a[0] * y + z[1];
        z[1] = b[2] * x - a[1] * y;
        return y;
    }

private:
    double cosW = 1.0, alpha = 0.0;
    float gain = 1.0f;
    std::array<float, 3> b { 1.0f, 0.0f, 0.0f };
    std::array<float, 2> a {};
    std::array<std::array<float, 2>, 2> state {};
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

/** The smallest of the last `window` values pushed, in constant time per value: a queue of
    rising values whose front is the minimum, each value entering and leaving it once. Sized in
    prepare, never on the audio thread; until `window` values have come, the minimum of those
    that have. */
class SlidingMinimum
{
public:
    void prepare (int windowLength)
    {
        window = std::max (1, windowLength);
        values.assign ((size_t) window + 1, 0.0f);
        times.assign ((size_t) window + 1, 0);
        clear();
    }

    void clear() noexcept { head = size = clock = 0; }

    /** Takes in the newest value and returns the minimum of the window ending with it. */
    float push (float value) noexcept
    {
        const int capacity = (int) values.size();
        const auto wrap = [capacity] (int i) { return i >= capacity ? i - capacity : i; };
        while (size > 0 && values[(size_t) wrap (head + size - 1)] >= value)
            --size;
        const int slot = wrap (head + size);
        values[(size_t) slot] = value;
        times[(size_t) slot] = clock;
        ++size;
        while ((unsigned) clock - (unsigned) times[(size_t) head] >= (unsigned) window)
        {
            head = wrap (head + 1);
            --size;
        }
        ++clock;
        return values[(size_t) head];
    }

private:
    std::vector<float> values;
    std::vector<int> times;
    int window = 1, head = 0, size = 0, clock = 0;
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
