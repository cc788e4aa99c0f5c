#pragma once

// The band-limited reading with eight taps per instruction (AVX2 and FMA). Part of
// engine/SincResampler.h, which includes it after the four-tap kernels it builds on.

namespace handpan::sinc
{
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
/** Lane sums [left | right] of one sample read with the near kernel: a and b the recording's
    taps, e and h the blended layer's, added at its gain. */
template <bool blend>
TAVIK_WIDE inline __m256 nearSums (const float* a, const float* b, const float* e, const float* h, const float* v, const float* d,
                                   __m256 fraction, __m256 gain) noexcept
{
    __m256 l = _mm256_setzero_ps(), r = _mm256_setzero_ps(), bl = _mm256_setzero_ps(), br = _mm256_setzero_ps();
    for (int k = 0; k < nearTaps; k += 8)
    {
        const __m256 c = _mm256_fmadd_ps (fraction, _mm256_load_ps (d + k), _mm256_load_ps (v + k));
        l = _mm256_fmadd_ps (c, _mm256_loadu_ps (a + k), l);
        r = _mm256_fmadd_ps (c, _mm256_loadu_ps (b + k), r);
        if constexpr (blend)
        {
            bl = _mm256_fmadd_ps (c, _mm256_loadu_ps (e + k), bl);
            br = _mm256_fmadd_ps (c, _mm256_loadu_ps (h + k), br);
        }
    }
    if constexpr (blend)
    {
        l = _mm256_fmadd_ps (gain, bl, l);
        r = _mm256_fmadd_ps (gain, br, r);
    }
    return _mm256_add_ps (_mm256_permute2f128_ps (l, r, 0x20), _mm256_permute2f128_ps (l, r, 0x31));
}

/** One sample read with the near kernel where its taps reach past either recording's ends:
    from copies of the taps, silence outside. */
TAVIK_WIDE inline void readNearGuarded (const RunSource& s, int i, const float* v, const float* d, float fraction, float& outLeft,
                                        float& outRight) noexcept
{
    alignas (32) float a[nearTaps], b[nearTaps], e[nearTaps] {}, h[nearTaps] {};
    const int first = i - (nearHalf - 1);
    readGuarded (s.left, s.length, first, nearTaps, a);
    readGuarded (s.right, s.length, first, nearTaps, b);
    if (s.blendLeft != nullptr)
    {
        readGuarded (s.blendLeft, s.blendLength, first + s.blendOffset, nearTaps, e);
        readGuarded (s.blendRight, s.blendLength, first + s.blendOffset, nearTaps, h);
    }
    const __m256 w = nearSums<true> (a, b, e, h, v, d, _mm256_set1_ps (fraction), _mm256_set1_ps (s.blendGain));
    const __m256 pair = _mm256_hadd_ps (_mm256_hadd_ps (w, w), _mm256_hadd_ps (w, w));
    outLeft = _mm256_cvtss_f32 (pair);
    outRight = _mm_cvtss_f32 (_mm256_extractf128_ps (pair, 1));
}

template <bool blend>
TAVIK_WIDE inline void readRunNearWith (const RunSource& s, const double* positions, int count, float* readLeft,
                                        float* readRight) noexcept
{
    const auto& table = kernelTable();
    // The whole read positions whose taps all lie inside both recordings.
    int lowest = nearHalf - 1, highest = s.length - (nearHalf + 1);
    if constexpr (blend)
    {
        lowest = std::max (lowest, nearHalf - 1 - s.blendOffset);
        highest = std::min (highest, s.blendLength - (nearHalf + 1) - s.blendOffset);
    }
    const __m256 gain = _mm256_set1_ps (s.blendGain);
    int whole[4];
    float fraction[4];
    const float* rows[4];
    for (int j = 0; j < count; j += 4)
    {
        const int group = std::min (4, count - j);
        bool inside = group == 4;
        for (int m = 0; m < group; ++m)
        {
            const double p = positions[j + m];
            whole[m] = wholeSamples (p);
            const float phase = (float) (p - whole[m]) * (float) kernelPhases;
            const int q = std::min ((int) phase, kernelPhases - 1);
            fraction[m] = phase - (float) q;
            rows[m] = table.near[(size_t) q].value.data();
            inside = inside && whole[m] >= lowest && whole[m] <= highest;
        }
        if (! inside)
        {
            for (int m = 0; m < group; ++m)
                readNearGuarded (s, whole[m], rows[m], rows[m] + nearTaps, fraction[m], readLeft[j + m], readRight[j + m]);
            continue;
        }
        __m256 w[4];
        for (int m = 0; m < 4; ++m)
        {
            const int first = whole[m] - (nearHalf - 1);
            w[m] = nearSums<blend> (s.left + first, s.right + first, blend ? s.blendLeft + first + s.blendOffset : nullptr,
                                    blend ? s.blendRight + first + s.blendOffset : nullptr, rows[m], rows[m] + nearTaps,
                                    _mm256_set1_ps (fraction[m]), gain);
        }
        const __m256 total = _mm256_hadd_ps (_mm256_hadd_ps (w[0], w[1]), _mm256_hadd_ps (w[2], w[3]));
        _mm_storeu_ps (readLeft + j, _mm256_castps256_ps128 (total));
        _mm_storeu_ps (readRight + j, _mm256_extractf128_ps (total, 1));
    }
}

/** The source read at positions[j] into read[j], j < count, up to nearFastest times faster than
    the recording's rate, with the near kernel (for processors with the eight-tap
    instructions). Reads outside the recordings count as silence. */
TAVIK_WIDE inline void readRunNear (const RunSource& s, const double* positions, int count, float* readLeft,
                                    float* readRight) noexcept
{
    if (s.blendLeft != nullptr)
        readRunNearWith<true> (s, positions, count, readLeft, readRight);
    else
        readRunNearWith<false> (s, positions, count, readLeft, readRight);
}
#undef TAVIK_WIDE
#else
#define TAVIK_AVX2_KERNEL 0
#endif
} // namespace handpan::sinc
