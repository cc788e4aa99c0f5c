#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>
#include <array>
#include <cmath>

#if defined(__SSE2__) || defined(_M_X64)
 #include <immintrin.h>
 #define TAVIK_SSE_KERNEL 1
#else
 #define TAVIK_SSE_KERNEL 0
#endif

namespace handpan::sinc
{
/** The band-limited interpolation. Reading at the recording's rate or slower uses a
    Kaiser-windowed sinc of 16 taps with its cutoff at the recording's Nyquist frequency (exact at
    whole samples), tabulated at 256 phases per sample and read with linear interpolation between
    phases. Reading faster uses a sharper windowed sinc of 32 taps stretched by the speed and a
    little more (up to 19 %), so that its stop band begins at the output's Nyquist frequency and
    nothing above it folds back; it widens to 32 × that stretch taps. */
constexpr int kernelTaps = 16;
constexpr int kernelHalf = kernelTaps / 2;
constexpr int kernelPhases = 256;
constexpr double kaiserBeta = 10.0;        // about 100 dB of image rejection for the 16 taps
constexpr int wideHalf = 16;               // half the taps of the kernel for reading faster
constexpr double wideKaiserBeta = 8.0;     // about 80 dB of stop band for it
constexpr float wideMargin = 1.19f;        // how far below the output's Nyquist its cutoff lies
constexpr double pi = 3.14159265358979323846;

inline double besselI0 (double x)
{
    double sum = 1.0, term = 1.0;
    for (int k = 1; k < 40; ++k)
    {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
    }
    return sum;
}

inline double windowedSinc (double x, int half, double beta)
{
    if (std::abs (x) >= half)
        return 0.0;
    const double r = x / half;
    const double window = besselI0 (beta * std::sqrt (1.0 - r * r)) / besselI0 (beta);
    return (x == 0.0 ? 1.0 : std::sin (pi * x) / (pi * x)) * window;
}

struct KernelTable
{
    KernelTable()
    {
        for (int q = 0; q <= kernelPhases; ++q)
            for (int k = 0; k < kernelTaps; ++k)
                value[(size_t) q][(size_t) k] = (float) windowedSinc (k - kernelHalf + (double) q / kernelPhases, kernelHalf, kaiserBeta);
        for (int q = 0; q <= kernelPhases; ++q)
            for (int k = 0; k < kernelTaps; ++k)
                delta[(size_t) q][(size_t) k] = q < kernelPhases ? value[(size_t) q + 1][(size_t) k] - value[(size_t) q][(size_t) k] : 0.0f;
        for (size_t m = 0; m < wide.size(); ++m)
            wide[m] = (float) windowedSinc ((double) m / kernelPhases - wideHalf, wideHalf, wideKaiserBeta);
    }

    // value[q][k]: the kernel at tap k for a read position q / kernelPhases of a sample before
    // the tap's centre; delta is the step to the next phase.
    alignas (16) std::array<std::array<float, kernelTaps>, kernelPhases + 1> value {};
    alignas (16) std::array<std::array<float, kernelTaps>, kernelPhases + 1> delta {};
    // The kernel for reading faster over [-wideHalf, wideHalf] at kernelPhases points per sample
    // (and one zero).
    std::array<float, 2 * wideHalf * kernelPhases + 2> wide {};
};

/** The one table of the process, built on first use (StrikeVoices builds it at construction,
    off the audio thread). */
inline const KernelTable& kernelTable()
{
    static const KernelTable table;
    return table;
}

/** floor for read positions, without a library call. */
inline int wholeSamples (double position) noexcept
{
    const int i = (int) position;
    return position < (double) i ? i - 1 : i;
}

/** Copies data[start .. start + count) into out, zeros outside the buffer. */
inline void readGuarded (const float* data, int length, int start, int count, float* out) noexcept
{
    for (int k = 0; k < count; ++k)
    {
        const int index = start + k;
        out[k] = (index >= 0 && index < length) ? data[index] : 0.0f;
    }
}

/** One stereo sample of a recording at position i + f (0 ≤ f < 1) read at the recording's rate
    or slower. */
forcedinline void readUnity (const float* left, const float* right, int length, int i, float f, float& outLeft, float& outRight) noexcept
{
    if (f == 0.0f && i >= 0 && i < length)
    {
        outLeft = left[i];
        outRight = right[i];
        return;
    }

    const int first = i - (kernelHalf - 1);
    alignas (16) float l[kernelTaps], r[kernelTaps];
    const float* a = left + first;
    const float* b = right + first;
    if (first < 0 || first + kernelTaps > length)
    {
        readGuarded (left, length, first, kernelTaps, l);
        readGuarded (right, length, first, kernelTaps, r);
        a = l;
        b = r;
    }

    const auto& table = kernelTable();
    const float phase = (1.0f - f) * (float) kernelPhases;
    const int q = std::min ((int) phase, kernelPhases - 1);
    const float qf = phase - (float) q;
    const float* v = table.value[(size_t) q].data();
    const float* d = table.delta[(size_t) q].data();

#if TAVIK_SSE_KERNEL
    // Four taps per instruction: c = v + qf d, then both channels' products summed per lane.
    const __m128 fraction = _mm_set1_ps (qf);
    __m128 sumLeft = _mm_setzero_ps(), sumRight = _mm_setzero_ps();
    for (int k = 0; k < kernelTaps; k += 4)
    {
        const __m128 c = _mm_add_ps (_mm_load_ps (v + k), _mm_mul_ps (fraction, _mm_load_ps (d + k)));
        sumLeft = _mm_add_ps (sumLeft, _mm_mul_ps (c, _mm_loadu_ps (a + k)));
        sumRight = _mm_add_ps (sumRight, _mm_mul_ps (c, _mm_loadu_ps (b + k)));
    }
    // Lanes (0 + 2) + (1 + 3) of both sums at once.
    const __m128 pairs = _mm_add_ps (_mm_unpacklo_ps (sumLeft, sumRight), _mm_unpackhi_ps (sumLeft, sumRight));
    const __m128 total = _mm_add_ps (pairs, _mm_movehl_ps (pairs, pairs));
    outLeft = _mm_cvtss_f32 (total);
    outRight = _mm_cvtss_f32 (_mm_shuffle_ps (total, total, 1));
#else
    float sumLeft[4] = {}, sumRight[4] = {};
    for (int k = 0; k < kernelTaps; k += 4)
        for (int m = 0; m < 4; ++m)
        {
            const float c = v[k + m] + qf * d[k + m];
            sumLeft[m] += c * a[k + m];
            sumRight[m] += c * b[k + m];
        }
    outLeft = (sumLeft[0] + sumLeft[2]) + (sumLeft[1] + sumLeft[3]);
    outRight = (sumRight[0] + sumRight[2]) + (sumRight[1] + sumRight[3]);
#endif
}

/** readUnity over a run of positions: read[j] for positions[j], j < count. */
inline void readRunPortable (const float* left, const float* right, int length, const double* positions, int count,
                             float* readLeft, float* readRight) noexcept
{
    for (int j = 0; j < count; ++j)
    {
        const int i = wholeSamples (positions[j]);
        readUnity (left, right, length, i, (float) (positions[j] - i), readLeft[j], readRight[j]);
    }
}

#if TAVIK_SSE_KERNEL && defined(__GNUC__)
 #define TAVIK_AVX2_KERNEL 1
/** The same run read with eight taps per instruction and fused multiply-adds, for processors
    that have them (ask hasWideKernel()). */
__attribute__ ((target ("avx2,fma"))) inline void readRunWide (const float* left, const float* right, int length,
                                                                const double* positions, int count,
                                                                float* readLeft, float* readRight) noexcept
{
    const auto& table = kernelTable();
    for (int j = 0; j < count; ++j)
    {
        const int i = wholeSamples (positions[j]);
        const float f = (float) (positions[j] - i);
        const int first = i - (kernelHalf - 1);
        if (f == 0.0f || first < 0 || first + kernelTaps > length)
        {
            readUnity (left, right, length, i, f, readLeft[j], readRight[j]);
            continue;
        }
        const float phase = (1.0f - f) * (float) kernelPhases;
        const int q = std::min ((int) phase, kernelPhases - 1);
        const __m256 fraction = _mm256_set1_ps (phase - (float) q);
        const float* v = table.value[(size_t) q].data();
        const float* d = table.delta[(size_t) q].data();
        const __m256 c0 = _mm256_fmadd_ps (fraction, _mm256_loadu_ps (d), _mm256_loadu_ps (v));
        const __m256 c1 = _mm256_fmadd_ps (fraction, _mm256_loadu_ps (d + 8), _mm256_loadu_ps (v + 8));
        const __m256 sumLeft = _mm256_fmadd_ps (c1, _mm256_loadu_ps (left + first + 8), _mm256_mul_ps (c0, _mm256_loadu_ps (left + first)));
        const __m256 sumRight = _mm256_fmadd_ps (c1, _mm256_loadu_ps (right + first + 8), _mm256_mul_ps (c0, _mm256_loadu_ps (right + first)));
        // Pairs of both sums, then the two halves, then the last pairs: left and right totals.
        const __m256 pairs = _mm256_hadd_ps (sumLeft, sumRight);
        __m128 quads = _mm_add_ps (_mm256_castps256_ps128 (pairs), _mm256_extractf128_ps (pairs, 1));
        quads = _mm_hadd_ps (quads, quads);
        readLeft[j] = _mm_cvtss_f32 (quads);
        readRight[j] = _mm_cvtss_f32 (_mm_shuffle_ps (quads, quads, 1));
    }
}
#else
 #define TAVIK_AVX2_KERNEL 0
#endif

/** True when this processor runs readRunWide. */
inline bool hasWideKernel() noexcept
{
#if TAVIK_AVX2_KERNEL
    static const bool wide = __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");
    return wide;
#else
    return false;
#endif
}

/** One stereo sample read `speed` (> 1) times faster than the recording's rate. */
inline void readStretched (const float* left, const float* right, int length, double position, float speed,
                           float& outLeft, float& outRight) noexcept
{
    const auto& curve = kernelTable().wide;
    const float stretch = speed * std::min (speed, wideMargin);
    const int reach = (int) std::ceil (wideHalf * stretch);
    const int i = wholeSamples (position);
    const float scale = (float) kernelPhases / stretch;
    const float base = (float) (i - position) * scale + (float) (wideHalf * kernelPhases);
    const float lastIndex = (float) (2 * wideHalf * kernelPhases);
    float sumLeft = 0.0f, sumRight = 0.0f;
    for (int k = std::max (-reach + 1, -i); k <= std::min (reach, length - 1 - i); ++k)
    {
        const float m = base + (float) k * scale;
        if (m < 0.0f || m >= lastIndex)
            continue;
        const int mi = (int) m;
        const float c = curve[(size_t) mi] + (m - (float) mi) * (curve[(size_t) mi + 1] - curve[(size_t) mi]);
        sumLeft += c * left[i + k];
        sumRight += c * right[i + k];
    }
    outLeft = sumLeft / stretch;
    outRight = sumRight / stretch;
}

/** One stereo sample of a recording (two channels of `length` samples) at a fractional
    position, read `stretch` times faster than its rate (1 or less: at its rate or slower).
    Reads outside the recording count as silence. */
inline void readAt (const float* left, const float* right, int length, double position, float stretch,
                    float& outLeft, float& outRight) noexcept
{
    if (stretch > 1.0f)
        return readStretched (left, right, length, position, stretch, outLeft, outRight);
    const int whole = wholeSamples (position);
    readUnity (left, right, length, whole, (float) (position - whole), outLeft, outRight);
}
} // namespace handpan::sinc
