#include "effects/TruePeakLimiter.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>

namespace handpan
{
namespace
{
/** The modified Bessel function of the first kind, order 0 (the Kaiser window's shape), from
        its power series. */
double besselI0 (double x) noexcept
{
    double sum = 1.0, term = 1.0;
    for (int k = 1; k < 30; ++k)
    {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
    }
    return sum;
}
} // namespace

int TruePeakLimiter::lookAheadAt (double sampleRate) noexcept
{
    return std::max (16, (int) std::lround (0.0013 * (sampleRate > 0.0 ? sampleRate : 48000.0)));
}

void TruePeakLimiter::prepare (double sampleRate, int extraDelay)
{
    rate = sampleRate > 0.0 ? sampleRate : 48000.0;
    lookAhead = lookAheadAt (rate);

    int size = 1;
    while (size < lookAhead + taps + 2 + std::max (0, extraDelay))
        size *= 2;
    for (auto& channel : history)
        channel.assign ((size_t) size, 0.0f);
    historyMask = size - 1;

    hold.prepare (lookAhead);
    rampValues.assign ((size_t) lookAhead, 1.0f);

    // The three points between two samples, a quarter, a half and three quarters on, from a
    // Kaiser-windowed sinc over the twelve samples around them; each phase passes DC at unity.
    interpolatorGain = 1.0f;
    for (int phase = 1; phase < phases; ++phase)
    {
        const double fraction = phase / (double) phases;
        auto& h = interpolator[(size_t) phase - 1];
        double sum = 0.0;
        for (int i = 0; i < taps; ++i)
        {
            const double d = i - interpolationDelay + 1 - fraction;
            const double x = juce::MathConstants<double>::pi * d;
            const double sinc = std::abs (d) < 1.0e-9 ? 1.0 : std::sin (x) / x;
            const double w = d / (interpolationDelay + 0.5);
            const double window = besselI0 (6.0 * std::sqrt (std::max (0.0, 1.0 - w * w))) / besselI0 (6.0);
            h[(size_t) i] = (float) (sinc * window);
            sum += h[(size_t) i];
        }
        float absolute = 0.0f;
        for (auto& c : h)
        {
            c = (float) (c / sum);
            absolute += std::abs (c);
        }
        interpolatorGain = std::max (interpolatorGain, absolute);
    }
    for (int i = 0; i < taps; ++i)
        phaseTaps[(size_t) i] = { interpolator[0][(size_t) i], interpolator[1][(size_t) i], interpolator[2][(size_t) i], 0.0f };
    setCeiling (20.0f * std::log10 (ceiling) + 0.02f);
    reset();
}

void TruePeakLimiter::setCeiling (float decibels) noexcept
{
    // A hair under the ceiling, so that an estimate a little short of the true peak still lands
    // inside it.
    ceiling = std::pow (10.0f, (decibels - 0.02f) / 20.0f);
    interpolateAbove = ceiling / interpolatorGain;
}

void TruePeakLimiter::setRelease (float milliseconds) noexcept
{
    const double samples = std::max (1.0, 0.001 * milliseconds * rate);
    releaseCoefficient = (float) std::exp (-1.0 / samples);
}

void TruePeakLimiter::reset() noexcept
{
    for (auto& channel : history)
        std::fill (channel.begin(), channel.end(), 0.0f);
    position = 0;
    restartAnalysis();
    analysing = false;
}

void TruePeakLimiter::restartAnalysis() noexcept
{
    hold.clear();
    std::fill (rampValues.begin(), rampValues.end(), 1.0f);
    rampPosition = 0;
    rampSum = (double) lookAhead;
    released = lastGain = 1.0f;
    onesRun = 0;
    quietRun = 0;
    analysing = true;
}

float TruePeakLimiter::peakAt (int newest) const noexcept
{
    // The sample interpolationDelay back and the three points after it, for both channels.
    float peak = 0.0f;
    const int first = newest - taps + 1;
#if TAVIK_EFFECTS_SSE
    // The three points side by side, each summed over the taps in their order. The window
    // is copied out first where it wraps.
    const int start = first & historyMask;
    for (const auto& channel : history)
    {
        std::array<float, taps> wrapped;
        const float* window = channel.data() + start;
        if (start + taps > (int) channel.size())
        {
            for (int i = 0; i < taps; ++i)
                wrapped[(size_t) i] = channel[(size_t) ((first + i) & historyMask)];
            window = wrapped.data();
        }
        __m128 y = _mm_setzero_ps();
        for (int i = 0; i < taps; ++i)
            y = _mm_add_ps (y, _mm_mul_ps (_mm_load_ps (phaseTaps[(size_t) i].data()), _mm_set1_ps (window[i])));
        alignas (16) float points[4];
        _mm_store_ps (points, y);
        peak = std::max ({ peak, std::abs (channel[(size_t) ((newest - interpolationDelay) & historyMask)]), std::abs (points[0]),
                           std::abs (points[1]), std::abs (points[2]) });
    }
#else
    for (const auto& channel : history)
    {
        peak = std::max (peak, std::abs (channel[(size_t) ((newest - interpolationDelay) & historyMask)]));
        for (const auto& h : interpolator)
        {
            float y = 0.0f;
            for (int i = 0; i < taps; ++i)
                y += h[(size_t) i] * channel[(size_t) ((first + i) & historyMask)];
            peak = std::max (peak, std::abs (y));
        }
    }
#endif
    return peak;
}

float TruePeakLimiter::nextGain (float required) noexcept
{
    const float held = hold.push (required);

    // Recover exponentially, but never above what the window requires.
    released = std::min (held, 1.0f - (1.0f - released) * releaseCoefficient);

    // The mean of the last look-ahead released values: a straight ramp down that reaches every
    // required value by the time its sample leaves, because each of the values averaged already
    // holds it.
    rampSum += (double) released - (double) rampValues[(size_t) rampPosition];
    rampValues[(size_t) rampPosition] = released;
    if (++rampPosition == lookAhead)
        rampPosition = 0;
    onesRun = released == 1.0f ? std::min (onesRun + 1, lookAhead) : 0;
    return std::min (1.0f, (float) (rampSum / lookAhead));
}

void TruePeakLimiter::process (float* left, float* right, int n, const float* engaged) noexcept
{
    if (historyMask == 0 || left == nullptr || right == nullptr)
        return;
    if (! analysing)
        restartAnalysis();

    const int delay = latencySamples();
    auto& l = history[0];
    auto& r = history[1];
    for (int k = 0; k < n; ++k)
    {
        if (onesRun >= lookAhead && released == 1.0f && hold.holdsOnly (1.0f))
        {
            k = passSteady (left, right, k, n, engaged);
            if (k >= n)
                break;
        }
        const float xl = left[k], xr = right[k];
        l[(size_t) position] = xl;
        r[(size_t) position] = xr;
        quietRun = std::max (std::abs (xl), std::abs (xr)) > interpolateAbove ? 0 : quietRun + 1;

        // While every sample of the interpolator's window stays under interpolateAbove, no point
        // between them can reach the ceiling.
        float required = 1.0f;
        if (quietRun < taps)
        {
            const float peak = peakAt (position);
            if (peak > ceiling)
                required = ceiling / peak;
        }
        const float gain = nextGain (required);
        const float blend = engaged != nullptr ? engaged[k] : 1.0f;
        lastGain = 1.0f + (gain - 1.0f) * blend;

        const int out = (position - delay) & historyMask;
        left[k] = l[(size_t) out] * lastGain;
        right[k] = r[(size_t) out] * lastGain;
        position = (position + 1) & historyMask;
    }
}

int TruePeakLimiter::passSteady (float* left, float* right, int k, int n, const float* engaged) noexcept
{
    // Every required gain in the window and every released one in the ramp is one, so the
    // ramp's sum stands still and each sample whose true peak stays inside the ceiling leaves
    // at the gain it gives. A sample that needs limiting is left to the sample-by-sample path
    // (which writes it again where it is written here).
    const float gain = std::min (1.0f, (float) (rampSum / lookAhead));
    const int delay = latencySamples();
    float* const l = history[0].data();
    float* const r = history[1].data();
    const int start = k;
    for (; k < n; ++k)
    {
        const float xl = left[k], xr = right[k];
        l[position] = xl;
        r[position] = xr;
        const int quiet = std::max (std::abs (xl), std::abs (xr)) > interpolateAbove ? 0 : quietRun + 1;
        if (quiet < taps && peakAt (position) > ceiling)
            break;
        quietRun = quiet;
        const float blend = engaged != nullptr ? engaged[k] : 1.0f;
        lastGain = 1.0f + (gain - 1.0f) * blend;
        const int out = (position - delay) & historyMask;
        left[k] = l[out] * lastGain;
        right[k] = r[out] * lastGain;
        position = (position + 1) & historyMask;
    }
    const int passed = k - start;
    if (passed > 0)
    {
        hold.pushSteady (passed);
        rampPosition = (rampPosition + passed) % lookAhead;
    }
    return k;
}

void TruePeakLimiter::bypass (float* left, float* right, int n) noexcept { delayOnly (left, right, n, 0); }

void TruePeakLimiter::delayOnly (float* left, float* right, int n, int extra) noexcept
{
    if (historyMask == 0 || left == nullptr || right == nullptr)
        return;
    analysing = false;
    lastGain = 1.0f;
    const int delay = latencySamples() + extra;
    const int size = historyMask + 1;
    jassert (delay < size);
    float* const io[2] { left, right };
    for (int done = 0; done < n;)
    {
        // A piece in which neither position wraps and nothing read is written in it.
        const int read = (position - delay) & historyMask;
        const int m = std::min ({ n - done, delay, size - position, size - read });
        for (size_t c = 0; c < 2; ++c)
        {
            float* const line = history[c].data();
            float* const x = io[c] + done;
            for (int k = 0; k < m; ++k)
            {
                const float v = x[k];
                x[k] = line[read + k];
                line[position + k] = v;
            }
        }
        position = (position + m) & historyMask;
        done += m;
    }
}

void TruePeakLimiter::append (const float* left, const float* right, int n) noexcept
{
    if (historyMask == 0)
        return;
    for (int k = 0; k < n; ++k)
    {
        history[0][(size_t) position] = left[k];
        history[1][(size_t) position] = right[k];
        position = (position + 1) & historyMask;
    }
}

void TruePeakLimiter::takeBack (float* left, float* right, int n) noexcept
{
    if (historyMask == 0)
        return;
    position = (position - n) & historyMask;
    for (int k = 0; k < n; ++k)
    {
        left[k] = history[0][(size_t) ((position + k) & historyMask)];
        right[k] = history[1][(size_t) ((position + k) & historyMask)];
    }
}
} // namespace handpan
