#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>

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
constexpr double kaiserBeta = 10.0;    // about 100 dB of image rejection for the 16 taps
constexpr int wideHalf = 16;           // half the taps of the kernel for reading faster
constexpr double wideKaiserBeta = 8.0; // about 80 dB of stop band for it
constexpr float wideMargin = 1.19f;    // how far below the output's Nyquist its cutoff lies
constexpr double pi = 3.14159265358979323846;
/** Reading a little faster than recorded, up to a semitone, uses the kernel for reading faster
    at the one stretch a semitone needs (the semitone times the margin), tabulated like the 16
    taps: its cutoff lies 21 % below the recording's Nyquist frequency (17.5 kHz for a 44.1 kHz
    recording) and nothing above the output's folds back, so a note a cent above its recording
    at the recording's own rate costs a table's taps, not a stretched kernel's. */
constexpr float nearFastest = 1.0594631f;
constexpr double nearStretch = (double) nearFastest * wideMargin;
constexpr int nearTaps = 48; // 2 × wideHalf × nearStretch (40.3) rounded up to whole groups of eight
constexpr int nearHalf = nearTaps / 2;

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
            {
                // Tap k lies k - (kernelHalf - 1) - q / kernelPhases samples from the read position;
                // at whole positions every tap but the centre's is exactly zero.
                const double distance = k - (kernelHalf - 1) - (double) q / kernelPhases;
                phase[(size_t) q].value[(size_t) k] = q % kernelPhases == 0 && distance != 0.0
                                                          ? 0.0f
                                                          : (float) windowedSinc (distance, kernelHalf, kaiserBeta);
            }
        for (int q = 0; q <= kernelPhases; ++q)
            for (int k = 0; k < kernelTaps; ++k)
                phase[(size_t) q].delta[(size_t) k] = q < kernelPhases ? phase[(size_t) q + 1].value[(size_t) k]
                                                                             - phase[(size_t) q].value[(size_t) k]
                                                                       : 0.0f;
        for (size_t m = 0; m < wide.size(); ++m)
            wide[m] = (float) windowedSinc ((double) m / kernelPhases - wideHalf, wideHalf, wideKaiserBeta);
        for (int q = 0; q <= kernelPhases; ++q)
            for (int k = 0; k < nearTaps; ++k)
            {
                const double distance = k - (nearHalf - 1) - (double) q / kernelPhases;
                near[(size_t) q].value[(size_t) k] = (float) (windowedSinc (distance / nearStretch, wideHalf, wideKaiserBeta)
                                                              / nearStretch);
            }
        for (int q = 0; q <= kernelPhases; ++q)
            for (int k = 0; k < nearTaps; ++k)
                near[(size_t) q].delta[(size_t) k] = q < kernelPhases ? near[(size_t) q + 1].value[(size_t) k]
                                                                            - near[(size_t) q].value[(size_t) k]
                                                                      : 0.0f;
    }

    // phase[q].value[k]: the kernel at tap k (centred on sample i + k - (kernelHalf - 1)) for the
    // read position i + q / kernelPhases; delta is the step to the next phase. A phase's two rows
    // lie side by side, two cache lines that one address reaches.
    struct alignas (64) Phase
    {
        std::array<float, kernelTaps> value, delta;
    };
    std::array<Phase, kernelPhases + 1> phase {};
    // The kernel for reading faster over [-wideHalf, wideHalf] at kernelPhases points per sample
    // (and one zero).
    std::array<float, 2 * wideHalf * kernelPhases + 2> wide {};
    // The kernel for reading up to nearFastest faster, as phase: tap k centred on sample
    // i + k - (nearHalf - 1).
    struct alignas (64) NearPhase
    {
        std::array<float, nearTaps> value, delta;
    };
    std::array<NearPhase, kernelPhases + 1> near {};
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
forcedinline void readUnity (const float* left, const float* right, int length, int i, float f, float& outLeft,
                             float& outRight) noexcept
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
    const float phase = f * (float) kernelPhases;
    const int q = std::min ((int) phase, kernelPhases - 1);
    const float qf = phase - (float) q;
    const float* v = table.phase[(size_t) q].value.data();
    const float* d = table.phase[(size_t) q].delta.data();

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

/** What a run reads: a recording and, optionally, a second one (a neighbouring strength layer)
    at a whole-sample offset from it, scaled by blendGain and summed with it. Both share the
    read positions and so every interpolation coefficient. */
struct RunSource
{
    const float* left = nullptr;
    const float* right = nullptr;
    int length = 0;
    const float* blendLeft = nullptr; // nullptr: the recording alone
    const float* blendRight = nullptr;
    int blendLength = 0;
    int blendOffset = 0;
    float blendGain = 0.0f;
};

inline void readPairAt (const RunSource& s, double position, float stretch, float& outLeft, float& outRight) noexcept;

/** The whole read positions i whose 16 taps lie inside both recordings: lowest .. lowest + span. */
struct InsideRange
{
    explicit InsideRange (const RunSource& s) noexcept
    {
        lowest = kernelHalf - 1;
        int highest = s.length - (kernelHalf + 1);
        if (s.blendLeft != nullptr)
        {
            lowest = std::max (lowest, kernelHalf - 1 - s.blendOffset);
            highest = std::min (highest, s.blendLength - (kernelHalf + 1) - s.blendOffset);
        }
        span = highest >= lowest ? (unsigned) (highest - lowest) : 0u;
        empty = highest < lowest;
    }
    bool holds (int i) const noexcept { return ! empty && (unsigned) (i - lowest) <= span; }

    int lowest = 0;
    unsigned span = 0;
    bool empty = true;
};

#if TAVIK_SSE_KERNEL
/** Lane sums (four lanes each) of one sample of the run, left and right. */
template <bool blend>
forcedinline void laneSums (const RunSource& s, const KernelTable& table, int i, float f, __m128& sumLeft,
                            __m128& sumRight) noexcept
{
    const int first = i - (kernelHalf - 1);
    const float phase = f * (float) kernelPhases;
    const int q = std::min ((int) phase, kernelPhases - 1);
    const __m128 fraction = _mm_set1_ps (phase - (float) q);
    const float* v = table.phase[(size_t) q].value.data();
    const float* d = table.phase[(size_t) q].delta.data();
    const float* a = s.left + first;
    const float* b = s.right + first;
    __m128 l = _mm_setzero_ps(), r = _mm_setzero_ps(), bl = _mm_setzero_ps(), br = _mm_setzero_ps();
    for (int k = 0; k < kernelTaps; k += 4)
    {
        const __m128 c = _mm_add_ps (_mm_load_ps (v + k), _mm_mul_ps (fraction, _mm_load_ps (d + k)));
        l = _mm_add_ps (l, _mm_mul_ps (c, _mm_loadu_ps (a + k)));
        r = _mm_add_ps (r, _mm_mul_ps (c, _mm_loadu_ps (b + k)));
        if constexpr (blend)
        {
            bl = _mm_add_ps (bl, _mm_mul_ps (c, _mm_loadu_ps (s.blendLeft + first + s.blendOffset + k)));
            br = _mm_add_ps (br, _mm_mul_ps (c, _mm_loadu_ps (s.blendRight + first + s.blendOffset + k)));
        }
    }
    if constexpr (blend)
    {
        const __m128 g = _mm_set1_ps (s.blendGain);
        l = _mm_add_ps (l, _mm_mul_ps (g, bl));
        r = _mm_add_ps (r, _mm_mul_ps (g, br));
    }
    sumLeft = l;
    sumRight = r;
}

/** [s0 s1 s2 s3]: the lane sums of four vectors. */
forcedinline __m128 foldFour (__m128 s0, __m128 s1, __m128 s2, __m128 s3) noexcept
{
    const __m128 a = _mm_add_ps (_mm_unpacklo_ps (s0, s1), _mm_unpackhi_ps (s0, s1));
    const __m128 b = _mm_add_ps (_mm_unpacklo_ps (s2, s3), _mm_unpackhi_ps (s2, s3));
    return _mm_add_ps (_mm_movelh_ps (a, b), _mm_movehl_ps (b, a));
}

template <bool blend>
inline void readRunWith (const RunSource& s, const double* positions, int count, float* readLeft, float* readRight) noexcept
{
    const auto& table = kernelTable();
    const InsideRange inside (s);
    int j = 0;
    for (; j + 4 <= count; j += 4)
    {
        int i[4];
        float f[4];
        for (int m = 0; m < 4; ++m)
        {
            i[m] = wholeSamples (positions[j + m]);
            f[m] = (float) (positions[j + m] - i[m]);
        }
        if (! (inside.holds (i[0]) && inside.holds (i[1]) && inside.holds (i[2]) && inside.holds (i[3])))
        {
            for (int m = 0; m < 4; ++m)
                readPairAt (s, positions[j + m], 1.0f, readLeft[j + m], readRight[j + m]);
            continue;
        }
        __m128 l0, l1, l2, l3, r0, r1, r2, r3;
        laneSums<blend> (s, table, i[0], f[0], l0, r0);
        laneSums<blend> (s, table, i[1], f[1], l1, r1);
        laneSums<blend> (s, table, i[2], f[2], l2, r2);
        laneSums<blend> (s, table, i[3], f[3], l3, r3);
        _mm_storeu_ps (readLeft + j, foldFour (l0, l1, l2, l3));
        _mm_storeu_ps (readRight + j, foldFour (r0, r1, r2, r3));
    }
    for (; j < count; ++j)
        readPairAt (s, positions[j], 1.0f, readLeft[j], readRight[j]);
}
#endif

/** The recording (and the blended one) read at positions[j] into read[j], j < count, at the
    recording's rate or slower. Reads outside the recordings count as silence. */
inline void readRun (const RunSource& s, const double* positions, int count, float* readLeft, float* readRight) noexcept
{
#if TAVIK_SSE_KERNEL
    if (s.blendLeft != nullptr)
        readRunWith<true> (s, positions, count, readLeft, readRight);
    else
        readRunWith<false> (s, positions, count, readLeft, readRight);
#else
    for (int j = 0; j < count; ++j)
        readPairAt (s, positions[j], 1.0f, readLeft[j], readRight[j]);
#endif
}

} // namespace handpan::sinc

// The kernels with eight taps per instruction (AVX2), where the compiler can build them.
#include "engine/SincResamplerWide.h"

namespace handpan::sinc
{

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
inline void readStretched (const float* left, const float* right, int length, double position, float speed, float& outLeft,
                           float& outRight) noexcept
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
inline void readAt (const float* left, const float* right, int length, double position, float stretch, float& outLeft,
                    float& outRight) noexcept
{
    if (stretch > 1.0f)
        return readStretched (left, right, length, position, stretch, outLeft, outRight);
    const int whole = wholeSamples (position);
    readUnity (left, right, length, whole, (float) (position - whole), outLeft, outRight);
}

/** One stereo sample of the source (the recording plus its blended layer) at a fractional
    position, read `stretch` times faster than the recording's rate (1 or less: at its rate or
    slower). */
inline void readPairAt (const RunSource& s, double position, float stretch, float& outLeft, float& outRight) noexcept
{
    readAt (s.left, s.right, s.length, position, stretch, outLeft, outRight);
    if (s.blendLeft != nullptr)
    {
        float bl, br;
        readAt (s.blendLeft, s.blendRight, s.blendLength, position + s.blendOffset, stretch, bl, br);
        outLeft += s.blendGain * bl;
        outRight += s.blendGain * br;
    }
}
} // namespace handpan::sinc
