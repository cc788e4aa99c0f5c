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

#if TAVIK_SSE_KERNEL && defined(__GNUC__)
#define TAVIK_AVX2_KERNEL 1
#define TAVIK_WIDE __attribute__ ((target ("avx2,fma")))
/** One sample of the run with eight taps per instruction: [left's lane sums | right's]. a and b
    are the recording's taps, v and d the kernel's phase row and its step to the next; e and h
    the blended layer's taps, added at its gain. */
template <bool blend>
TAVIK_WIDE inline __m256 wideSums (const float* a, const float* b, const float* e, const float* h, const float* v, const float* d,
                                   __m256 fraction, __m256 gain) noexcept
{
    const __m256 c0 = _mm256_fmadd_ps (fraction, _mm256_load_ps (d), _mm256_load_ps (v));
    const __m256 c1 = _mm256_fmadd_ps (fraction, _mm256_load_ps (d + 8), _mm256_load_ps (v + 8));
    __m256 l = _mm256_fmadd_ps (c1, _mm256_loadu_ps (a + 8), _mm256_mul_ps (c0, _mm256_loadu_ps (a)));
    __m256 r = _mm256_fmadd_ps (c1, _mm256_loadu_ps (b + 8), _mm256_mul_ps (c0, _mm256_loadu_ps (b)));
    if constexpr (blend)
    {
        l = _mm256_fmadd_ps (gain, _mm256_fmadd_ps (c1, _mm256_loadu_ps (e + 8), _mm256_mul_ps (c0, _mm256_loadu_ps (e))), l);
        r = _mm256_fmadd_ps (gain, _mm256_fmadd_ps (c1, _mm256_loadu_ps (h + 8), _mm256_mul_ps (c0, _mm256_loadu_ps (h))), r);
    }
    return _mm256_add_ps (_mm256_permute2f128_ps (l, r, 0x20), _mm256_permute2f128_ps (l, r, 0x31));
}

template <bool blend>
TAVIK_WIDE inline void readRunWideWith (const RunSource& s, const double* positions, int count, float* readLeft,
                                        float* readRight) noexcept
{
    const auto& table = kernelTable();
    const InsideRange inside (s);
    const float* const left = s.left;
    const float* const right = s.right;
    const float* const blendLeft = s.blendLeft;
    const float* const blendRight = s.blendRight;
    const __m256 gain = _mm256_set1_ps (s.blendGain);
    const __m256i blendOffset = _mm256_set1_epi64x (s.blendOffset);
    const char* const phases0 = reinterpret_cast<const char*> (table.phase.data());
    constexpr int rowShift = 7; // a phase's two rows of 16 floats are 128 bytes
    static_assert (sizeof (KernelTable::Phase) == (1u << rowShift)
                   && offsetof (KernelTable::Phase, delta) == sizeof (float) * kernelTaps);
    // The range as two bounds it must lie strictly between; an empty range admits nothing.
    const __m128i belowLowest = _mm_set1_epi32 (inside.lowest - 1);
    const __m128i aboveHighest = _mm_set1_epi32 (inside.empty ? inside.lowest - 1 : inside.lowest + (int) inside.span + 1);
    int j = 0;
    for (; j + 4 <= count; j += 4)
    {
        // The whole samples, fractions, phases and phase fractions of four positions at once,
        // and from them the first taps and phase rows as whole-width offsets, so that every
        // address below is one base plus one offset.
        const __m256d p = _mm256_loadu_pd (positions + j);
        const __m256d whole = _mm256_floor_pd (p);
        const __m128 f = _mm256_cvtpd_ps (_mm256_sub_pd (p, whole));
        const __m128 phase = _mm_mul_ps (f, _mm_set1_ps ((float) kernelPhases));
        const __m128i phases = _mm_min_epi32 (_mm_cvttps_epi32 (phase), _mm_set1_epi32 (kernelPhases - 1));
        const __m128i wholes = _mm256_cvttpd_epi32 (whole);
        const __m128i within = _mm_and_si128 (_mm_cmpgt_epi32 (wholes, belowLowest), _mm_cmpgt_epi32 (aboveHighest, wholes));
        if (_mm_movemask_ps (_mm_castsi128_ps (within)) != 0xf)
        {
            for (int m = 0; m < 4; ++m)
                readPairAt (s, positions[j + m], 1.0f, readLeft[j + m], readRight[j + m]);
            continue;
        }
        alignas (16) float fraction[4];
        alignas (32) long long first[4], blendFirst[4], row[4];
        _mm_store_ps (fraction, _mm_sub_ps (phase, _mm_cvtepi32_ps (phases)));
        const __m256i firsts = _mm256_cvtepi32_epi64 (_mm_sub_epi32 (wholes, _mm_set1_epi32 (kernelHalf - 1)));
        _mm256_store_si256 ((__m256i*) first, firsts);
        if constexpr (blend)
            _mm256_store_si256 ((__m256i*) blendFirst, _mm256_add_epi64 (firsts, blendOffset));
        _mm256_store_si256 ((__m256i*) row, _mm256_slli_epi64 (_mm256_cvtepi32_epi64 (phases), rowShift));

        __m256 w[4];
        for (int m = 0; m < 4; ++m)
            w[m] = wideSums<blend> (
                left + first[m], right + first[m], blend ? blendLeft + blendFirst[m] : nullptr,
                blend ? blendRight + blendFirst[m] : nullptr, reinterpret_cast<const float*> (phases0 + row[m]),
                reinterpret_cast<const float*> (phases0 + row[m]) + kernelTaps, _mm256_broadcast_ss (fraction + m), gain);
        // [left of the four samples | right of the four samples]
        const __m256 total = _mm256_hadd_ps (_mm256_hadd_ps (w[0], w[1]), _mm256_hadd_ps (w[2], w[3]));
        _mm_storeu_ps (readLeft + j, _mm256_castps256_ps128 (total));
        _mm_storeu_ps (readRight + j, _mm256_extractf128_ps (total, 1));
    }
    for (; j < count; ++j)
        readPairAt (s, positions[j], 1.0f, readLeft[j], readRight[j]);
}

/** readRun with eight taps per instruction and fused multiply-adds, for processors that have
    them (ask hasWideKernel()). */
TAVIK_WIDE inline void readRunWide (const RunSource& s, const double* positions, int count, float* readLeft,
                                    float* readRight) noexcept
{
    if (s.blendLeft != nullptr)
        readRunWideWith<true> (s, positions, count, readLeft, readRight);
    else
        readRunWideWith<false> (s, positions, count, readLeft, readRight);
}

/** Working memory of readRunPlanned, owned by its caller so that nothing is allocated: for each
    output sample of a run its first tap, the byte offset of its phase row and the fraction
    towards the next row, and the run's source (the recording with its blended layer mixed in)
    where it is read from a copy. */
struct RunScratch
{
    static constexpr int maxRun = 256; // a multiple of eight
    // Room for reading up to twice the recording's rate over a whole run.
    static constexpr int maxSpan = 2 * maxRun + 2 * kernelTaps;
    std::array<int, maxRun> first;
    std::array<int, maxRun> row;
    std::array<float, maxRun> fraction;
    std::array<float, maxSpan> left, right;
};

/** The taps, phase rows and fractions of positions[0 .. count) into the scratch, with the same
    arithmetic as readRunWideWith; lowest and highest are the first taps' extremes. */
TAVIK_WIDE inline void planRun (const double* positions, int count, RunScratch& scratch, int& lowest, int& highest) noexcept
{
    constexpr int rowShift = 7;
    __m128i low = _mm_set1_epi32 (std::numeric_limits<int>::max()), high = _mm_set1_epi32 (std::numeric_limits<int>::min());
    for (int j = 0; j < count; j += 4)
    {
        __m256d p;
        if (j + 4 <= count)
        {
            p = _mm256_loadu_pd (positions + j);
        }
        else
        {
            // The last few: the run's last position stands in for the missing ones.
            alignas (32) double rest[4];
            for (int m = 0; m < 4; ++m)
                rest[m] = positions[std::min (j + m, count - 1)];
            p = _mm256_load_pd (rest);
        }
        const __m256d whole = _mm256_floor_pd (p);
        const __m128 f = _mm256_cvtpd_ps (_mm256_sub_pd (p, whole));
        const __m128 phase = _mm_mul_ps (f, _mm_set1_ps ((float) kernelPhases));
        const __m128i phases = _mm_min_epi32 (_mm_cvttps_epi32 (phase), _mm_set1_epi32 (kernelPhases - 1));
        const __m128i firsts = _mm_sub_epi32 (_mm256_cvttpd_epi32 (whole), _mm_set1_epi32 (kernelHalf - 1));
        _mm_storeu_ps (scratch.fraction.data() + j, _mm_sub_ps (phase, _mm_cvtepi32_ps (phases)));
        _mm_storeu_si128 ((__m128i*) (scratch.first.data() + j), firsts);
        _mm_storeu_si128 ((__m128i*) (scratch.row.data() + j), _mm_slli_epi32 (phases, rowShift));
        low = _mm_min_epi32 (low, firsts);
        high = _mm_max_epi32 (high, firsts);
    }
    low = _mm_min_epi32 (low, _mm_shuffle_epi32 (low, 0x4e));
    low = _mm_min_epi32 (low, _mm_shuffle_epi32 (low, 0xb1));
    high = _mm_max_epi32 (high, _mm_shuffle_epi32 (high, 0x4e));
    high = _mm_max_epi32 (high, _mm_shuffle_epi32 (high, 0xb1));
    lowest = _mm_cvtsi128_si32 (low);
    highest = _mm_cvtsi128_si32 (high);
}

/** Reads one stereo pair of planes at the planned taps: every tap lies inside them. */
TAVIK_WIDE inline void readPlanned (const float* left, const float* right, const RunScratch& scratch, int count, float* readLeft,
                                    float* readRight) noexcept
{
    const char* const phases0 = reinterpret_cast<const char*> (kernelTable().phase.data());
    const __m256 unused = _mm256_setzero_ps();
    for (int j = 0; j < count; j += 4)
    {
        __m256 w[4];
        for (int m = 0; m < 4; ++m)
        {
            const auto* v = reinterpret_cast<const float*> (phases0 + scratch.row[(size_t) (j + m)]);
            const int first = scratch.first[(size_t) (j + m)];
            w[m] = wideSums<false> (left + first, right + first, nullptr, nullptr, v, v + kernelTaps,
                                    _mm256_broadcast_ss (scratch.fraction.data() + j + m), unused);
        }
        const __m256 total = _mm256_hadd_ps (_mm256_hadd_ps (w[0], w[1]), _mm256_hadd_ps (w[2], w[3]));
        if (j + 4 <= count)
        {
            _mm_storeu_ps (readLeft + j, _mm256_castps256_ps128 (total));
            _mm_storeu_ps (readRight + j, _mm256_extractf128_ps (total, 1));
        }
        else
        {
            alignas (32) float rest[8];
            _mm256_store_ps (rest, total);
            for (int m = 0; j + m < count; ++m)
            {
                readLeft[j + m] = rest[m];
                readRight[j + m] = rest[4 + m];
            }
        }
    }
}

/** The source's samples from .. from + span into the scratch's planes: the recording plus the
    blended layer at its gain, silence outside either. */
TAVIK_WIDE inline void copySource (const RunSource& s, int from, int span, RunScratch& scratch) noexcept
{
    float* const left = scratch.left.data();
    float* const right = scratch.right.data();
    const bool blend = s.blendLeft != nullptr;
    const int blendFrom = from + s.blendOffset;
    if (from >= 0 && from + span <= s.length && (! blend || (blendFrom >= 0 && blendFrom + span <= s.blendLength)))
    {
        const float* const a = s.left + from;
        const float* const b = s.right + from;
        if (blend)
        {
            const float* const e = s.blendLeft + blendFrom;
            const float* const h = s.blendRight + blendFrom;
            const float g = s.blendGain;
            for (int k = 0; k < span; ++k)
            {
                left[k] = a[k] + g * e[k];
                right[k] = b[k] + g * h[k];
            }
        }
        else
        {
            std::copy (a, a + span, left);
            std::copy (b, b + span, right);
        }
        return;
    }
    readGuarded (s.left, s.length, from, span, left);
    readGuarded (s.right, s.length, from, span, right);
    if (blend)
        for (int k = 0; k < span; ++k)
        {
            const int index = blendFrom + k;
            if (index >= 0 && index < s.blendLength)
            {
                left[k] += s.blendGain * s.blendLeft[index];
                right[k] += s.blendGain * s.blendRight[index];
            }
        }
}

/** Reads the planned run: straight from the recording where every tap lies inside it and
    nothing is blended; otherwise from a copy of the stretch of source it covers, the blended
    layer mixed in (both are read at the same positions with the same coefficients, so one
    kernel pass serves both) and silence beyond the recordings' ends. False when that stretch
    is longer than the scratch holds. */
TAVIK_WIDE inline bool readPlannedRun (const RunSource& s, int count, int lowest, int highest, RunScratch& scratch,
                                       float* readLeft, float* readRight) noexcept
{
    if (s.blendLeft == nullptr && lowest >= 0 && highest <= s.length - kernelTaps)
    {
        readPlanned (s.left, s.right, scratch, count, readLeft, readRight);
        return true;
    }
    if (lowest < std::numeric_limits<int>::min() / 2 || (long long) highest - lowest > RunScratch::maxSpan - kernelTaps)
        return false;
    copySource (s, lowest, highest - lowest + kernelTaps, scratch);
    const __m128i origin = _mm_set1_epi32 (lowest);
    for (int j = 0; j < count; j += 4)
    {
        auto* first = (__m128i*) (scratch.first.data() + j);
        _mm_storeu_si128 (first, _mm_sub_epi32 (_mm_loadu_si128 (first), origin));
    }
    readPlanned (scratch.left.data(), scratch.right.data(), scratch, count, readLeft, readRight);
    return true;
}

/** readRunWide in two passes: the taps, rows and fractions of the whole run first, then the
    products with nothing else in the loop (see readPlannedRun). */
TAVIK_WIDE inline void readRunPlanned (const RunSource& s, const double* positions, int count, float* readLeft, float* readRight,
                                       RunScratch& scratch) noexcept
{
    if (count <= 0)
        return;
    int lowest = 0, highest = 0;
    if (count > RunScratch::maxRun)
        return readRunWide (s, positions, count, readLeft, readRight);
    planRun (positions, count, scratch, lowest, highest);
    if (! readPlannedRun (s, count, lowest, highest, scratch, readLeft, readRight))
        readRunWide (s, positions, count, readLeft, readRight);
}

/** readRunPlanned for a run at one speed (0 < speed < 2), from start + j × speed, j < count.
    The positions advance in fixed point, 32 bits of whole samples and 32 of fraction, so the
    taps, rows and fractions come out of integer arithmetic; over a run the positions differ
    from the double ones by less than a float's rounding of the fraction. */
TAVIK_WIDE inline void readRunSteady (const RunSource& s, double start, double speed, int count, float* readLeft,
                                      float* readRight, RunScratch& scratch) noexcept
{
    if (count <= 0)
        return;
    constexpr double unit = 4294967296.0; // 2^32
    const double whole = std::floor (start);
    const auto step = (long long) std::llround (speed * unit);
    const long long first0 = (long long) whole * (1ll << 32) + (long long) ((start - whole) * unit);
    if (count > RunScratch::maxRun || ! (speed > 0.0 && speed < 2.0) || std::abs (whole) > 1.0e9)
    {
        for (int j = 0; j < count; ++j)
            readPairAt (s, start + j * speed, 1.0f, readLeft[j], readRight[j]);
        return;
    }

    // Eight positions at a time (the scratch holds whole groups of eight): the fractions' 32 bits
    // wrap by themselves; the whole samples are the upper halves of the 64-bit positions.
    const auto fractionStep = (unsigned) step;
    __m256i fractions = _mm256_setr_epi32 (0, 1, 2, 3, 4, 5, 6, 7);
    fractions = _mm256_add_epi32 (_mm256_set1_epi32 ((int) (unsigned) first0),
                                  _mm256_mullo_epi32 (fractions, _mm256_set1_epi32 ((int) fractionStep)));
    const __m256i fractionsStep = _mm256_set1_epi32 ((int) (8u * fractionStep));
    __m256i low4 = _mm256_setr_epi64x (first0, first0 + step, first0 + 2 * step, first0 + 3 * step);
    __m256i high4 = _mm256_add_epi64 (low4, _mm256_set1_epi64x (4 * step));
    const __m256i wholeStep = _mm256_set1_epi64x (8 * step);
    const __m256i tapOffset = _mm256_set1_epi32 (kernelHalf - 1);
    const __m256i fractionMask = _mm256_set1_epi32 ((1 << 24) - 1);
    const __m256 fractionScale = _mm256_set1_ps (1.0f / (float) (1 << 24));
    for (int j = 0; j < count; j += 8)
    {
        const __m256i wholes = _mm256_permute4x64_epi64 (
            _mm256_castps_si256 (_mm256_shuffle_ps (_mm256_castsi256_ps (low4), _mm256_castsi256_ps (high4), 0xdd)), 0xd8);
        const __m256 fraction = _mm256_mul_ps (_mm256_cvtepi32_ps (_mm256_and_si256 (fractions, fractionMask)), fractionScale);
        // The row of phase q lies q × 128 bytes in: the fraction's top 8 bits shifted by 7.
        const __m256i rows = _mm256_slli_epi32 (_mm256_srli_epi32 (fractions, 24), 7);
        _mm256_storeu_si256 ((__m256i*) (scratch.first.data() + j), _mm256_sub_epi32 (wholes, tapOffset));
        _mm256_storeu_si256 ((__m256i*) (scratch.row.data() + j), rows);
        _mm256_storeu_ps (scratch.fraction.data() + j, fraction);
        fractions = _mm256_add_epi32 (fractions, fractionsStep);
        low4 = _mm256_add_epi64 (low4, wholeStep);
        high4 = _mm256_add_epi64 (high4, wholeStep);
    }
    const int lowest = (int) (first0 >> 32) - (kernelHalf - 1);
    // The kernel reads groups of four, so the taps of the last group's spare positions count too.
    const int read = (count + 3) & ~3;
    const int highest = (int) ((first0 + (long long) (read - 1) * step) >> 32) - (kernelHalf - 1);
    if (! readPlannedRun (s, count, lowest, highest, scratch, readLeft, readRight))
        for (int j = 0; j < count; ++j)
            readPairAt (s, start + j * speed, 1.0f, readLeft[j], readRight[j]);
}
#undef TAVIK_WIDE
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
