#pragma once

#include "core/DspBlocks.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#if defined(__SSE2__) || defined(_M_X64)
#include <immintrin.h>
#define TAVIK_EFFECTS_SSE 1
#else
#define TAVIK_EFFECTS_SSE 0
#endif

namespace handpan
{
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
    /** Where the next sample goes, and the samples themselves (for reads of several lines
        that are written together). */
    int writePosition() const noexcept { return position; }
    const float* samples() const noexcept { return data.data(); }

    /** Takes another ring's samples and position; both rings must have the same size. */
    void copyFrom (const DelayRing& other) noexcept
    {
        jassert (other.data.size() == data.size());
        std::copy_n (other.data.begin(), std::min (data.size(), other.data.size()), data.begin());
        position = other.position;
    }

    void write (float x) noexcept
    {
        if (data.empty())
            return;
        data[(size_t) position] = x;
        if (++position >= (int) data.size())
            position = 0;
    }

    /** The value d samples back, d held between 1 and size - 2; 0 for an empty ring. */
    float read (double d) const noexcept { return readAhead (0, d); }

    /** What read (d) will give once `ahead` more samples have been written, for a d larger
        than ahead + 1, so that none of those samples is read: a block reads its whole run
        before it writes it. */
    float readAhead (int ahead, double d) const noexcept
    {
        const int n = (int) data.size();
        if (n == 0)
            return 0.0f;
        d = juce::jlimit (1.0, (double) std::max (1, n - 2), d);
        const int at = position + ahead < n ? position + ahead : position + ahead - n;
        double p = at - d;
        if (p < 0.0)
            p += n;
        const int i = (int) p;
        const float f = (float) (p - i);
        const float a = data[(size_t) i];
        const float b = data[(size_t) (i + 1 < n ? i + 1 : 0)];
        return a + (b - a) * f;
    }

    /** The longest run that readRun (d) may read before the run is written: every sample it
        reads was written before the run starts. */
    static int runBefore (double d) noexcept { return std::max (1, (int) d - 1); }

    /** out[k] = readAhead (k, d) for k < m, for m no longer than runBefore (d): a whole run of
        reads at one delay, before the run is written. */
    void readRun (double d, float* out, int m) const noexcept
    {
        const int n = (int) data.size();
        if (n == 0)
        {
            std::fill (out, out + std::max (0, m), 0.0f);
            return;
        }
        d = juce::jlimit (1.0, (double) std::max (1, n - 2), d);
        int k = 0;
#if TAVIK_EFFECTS_SSE
        const float* const ring = data.data();
        // Two reads at a time: the same double arithmetic as readAhead, lane by lane.
        const __m128d delay = _mm_set1_pd (d), size = _mm_set1_pd ((double) n);
        for (; k + 2 <= m; k += 2)
        {
            const int first = position + k < n ? position + k : position + k - n;
            const int second = position + k + 1 < n ? position + k + 1 : position + k + 1 - n;
            __m128d p = _mm_sub_pd (_mm_setr_pd ((double) first, (double) second), delay);
            p = _mm_add_pd (p, _mm_and_pd (_mm_cmplt_pd (p, _mm_setzero_pd()), size));
            const __m128i whole = _mm_cvttpd_epi32 (p);
            alignas (16) float fraction[4];
            _mm_store_ps (fraction, _mm_cvtpd_ps (_mm_sub_pd (p, _mm_cvtepi32_pd (whole))));
            const int i0 = _mm_cvtsi128_si32 (whole), i1 = _mm_cvtsi128_si32 (_mm_shuffle_epi32 (whole, 1));
            const float a0 = ring[i0], b0 = ring[i0 + 1 < n ? i0 + 1 : 0];
            const float a1 = ring[i1], b1 = ring[i1 + 1 < n ? i1 + 1 : 0];
            out[k] = a0 + (b0 - a0) * fraction[0];
            out[k + 1] = a1 + (b1 - a1) * fraction[1];
        }
#endif
        for (; k < m; ++k)
            out[k] = readAhead (k, d);
    }

    /** n samples written in turn, as n calls of write() would (n no longer than the line). */
    void writeBlock (const float* x, int n) noexcept
    {
        const int size = (int) data.size();
        if (size == 0 || n <= 0)
            return;
        const int first = std::min (n, size - position);
        std::copy (x, x + first, data.data() + position);
        std::copy (x + first, x + n, data.data());
        position += n;
        if (position >= size)
            position -= size;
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
        constexpr int shortDelay = 32;
        if (n >= size && d <= shortDelay)
        {
            // A block longer than the line: the d samples it still holds come first, then the
            // block moves on by d, and the line keeps the block's last samples, oldest first.
            std::array<float, shortDelay> held;
            for (int k = 0; k < d; ++k)
                held[(size_t) k] = ring[r + k < size ? r + k : r + k - size];
            std::copy (x + n - size, x + n, ring);
            std::copy_backward (x, x + n - d, x + n);
            std::copy_n (held.data(), d, x);
            position = 0;
            return;
        }
        for (int done = 0; done < n;)
        {
            // A run in which neither the read nor the write position wraps.
            const int run = std::min ({ n - done, size - r, size - w });
            float* const in = x + done;
            for (int k = 0; k < run; ++k)
            {
                const float v = in[k];
                in[k] = ring[r + k];
                ring[w + k] = v;
            }
            done += run;
            r = r + run < size ? r + run : 0;
            w = w + run < size ? w + run : 0;
        }
        position = w;
    }

    /** The last `count` samples written, oldest first (count no longer than the line). */
    void latest (float* out, int count) const noexcept
    {
        const int size = (int) data.size();
        for (int k = 0; k < count; ++k)
        {
            const int at = position - count + k;
            out[k] = data[(size_t) (at < 0 ? at + size : at)];
        }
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

    /** True when every value in the window is v (and at least one has come). */
    bool holdsOnly (float v) const noexcept { return size == 1 && values[(size_t) head] == v; }

    /** As `count` pushes of the one value the window holds (see holdsOnly), in constant time. */
    void pushSteady (int count) noexcept
    {
        jassert (size == 1);
        times[(size_t) head] = clock + count - 1;
        clock += count;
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
