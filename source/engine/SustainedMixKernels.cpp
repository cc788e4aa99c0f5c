// The sustained mix's SIMD kernels: SSE four samples at a time and, where the processor has it,
// AVX2 with fused multiply-adds eight at a time.

#include "engine/SustainedMixKernels.h"

namespace handpan
{
#if TAVIK_SSE_KERNEL
/** Adds the sustained voice to the output four samples at a time from the start of the run,
    while the envelope stays audible through the four; returns where it stopped. The low-pass
    runs as a scan within the four (each sample adds a times the one before it, then a² times
    the one two before) plus the last output of the four before carried in by a .. a⁴; the
    envelope steps by powers of its decay. */
int mixSustained (const float* readLeft, const float* readRight, float* left, float* right, int count, float a, float decay,
                  float level, float silence, SustainedMix& mix) noexcept
{
    const float a2 = a * a, decay2 = decay * decay;
    const __m128 weight = _mm_set1_ps (1.0f - a), pole = _mm_set1_ps (a), pole2 = _mm_set1_ps (a2);
    const __m128 carry = _mm_setr_ps (a, a2, a2 * a, a2 * a2);
    const __m128 decays = _mm_setr_ps (1.0f, decay, decay2, decay2 * decay);
    const float decay3 = decay2 * decay, decay4 = decay2 * decay2;
    __m128 filteredLeft = _mm_set1_ps (mix.lowpassLeft), filteredRight = _mm_set1_ps (mix.lowpassRight);
    __m128 energies = _mm_setzero_ps();
    auto scan = [&] (__m128 x, __m128 previous) {
        __m128 u = _mm_mul_ps (weight, x);
        u = _mm_add_ps (u, _mm_mul_ps (pole, _mm_castsi128_ps (_mm_slli_si128 (_mm_castps_si128 (u), 4))));
        u = _mm_add_ps (u, _mm_mul_ps (pole2, _mm_castsi128_ps (_mm_slli_si128 (_mm_castps_si128 (u), 8))));
        return _mm_add_ps (u, _mm_mul_ps (carry, _mm_shuffle_ps (previous, previous, 0xff)));
    };
    float envelope = mix.envelope;
    int j = 0;
    for (; j + 4 <= count && envelope * decay3 >= silence; j += 4)
    {
        filteredLeft = scan (_mm_loadu_ps (readLeft + j), filteredLeft);
        filteredRight = scan (_mm_loadu_ps (readRight + j), filteredRight);
        const __m128 amp = _mm_mul_ps (_mm_set1_ps (envelope * level), decays);
        const __m128 outLeft = _mm_mul_ps (filteredLeft, amp), outRight = _mm_mul_ps (filteredRight, amp);
        _mm_storeu_ps (left + j, _mm_add_ps (_mm_loadu_ps (left + j), outLeft));
        _mm_storeu_ps (right + j, _mm_add_ps (_mm_loadu_ps (right + j), outRight));
        energies = _mm_add_ps (energies, _mm_add_ps (_mm_mul_ps (outLeft, outLeft), _mm_mul_ps (outRight, outRight)));
        envelope *= decay4;
    }
    mix.envelope = envelope;
    mix.lowpassLeft = _mm_cvtss_f32 (_mm_shuffle_ps (filteredLeft, filteredLeft, 0xff));
    mix.lowpassRight = _mm_cvtss_f32 (_mm_shuffle_ps (filteredRight, filteredRight, 0xff));
    alignas (16) float e[4];
    _mm_store_ps (e, energies);
    mix.energy = (e[0] + e[1]) + (e[2] + e[3]);
    return j;
}
#endif

#if TAVIK_AVX2_KERNEL
/** mixSustained eight samples at a time with fused multiply-adds (the scan takes one more
    step, by a⁴ over four samples). */
__attribute__ ((target ("avx2,fma"))) int mixSustainedWide (const float* readLeft, const float* readRight, float* left,
                                                            float* right, int count, float a, float decay, float level,
                                                            float silence, SustainedMix& mix) noexcept
{
    const float a2 = a * a, a4 = a2 * a2;
    const float d2 = decay * decay, d4 = d2 * d2;
    const __m256 weight = _mm256_set1_ps (1.0f - a), pole = _mm256_set1_ps (a), pole2 = _mm256_set1_ps (a2),
                 pole4 = _mm256_set1_ps (a4);
    const __m256 carry = _mm256_setr_ps (a, a2, a2 * a, a4, a4 * a, a4 * a2, a4 * a2 * a, a4 * a4);
    const __m256 decays = _mm256_setr_ps (1.0f, decay, d2, d2 * decay, d4, d4 * decay, d4 * d2, d4 * d2 * decay);
    const float decay7 = d4 * d2 * decay, decay8 = d4 * d4;
    const __m256i byOne = _mm256_setr_epi32 (0, 0, 1, 2, 3, 4, 5, 6), byTwo = _mm256_setr_epi32 (0, 0, 0, 1, 2, 3, 4, 5);
    const __m256i last = _mm256_set1_epi32 (7);
    const __m256 zero = _mm256_setzero_ps();
    auto scan = [&](__m256 x, __m256 previous) __attribute__ ((target ("avx2,fma")))
    {
        __m256 u = _mm256_mul_ps (weight, x);
        u = _mm256_fmadd_ps (pole, _mm256_blend_ps (_mm256_permutevar8x32_ps (u, byOne), zero, 0x01), u);
        u = _mm256_fmadd_ps (pole2, _mm256_blend_ps (_mm256_permutevar8x32_ps (u, byTwo), zero, 0x03), u);
        u = _mm256_fmadd_ps (pole4, _mm256_permute2f128_ps (u, u, 0x08), u);
        return _mm256_fmadd_ps (carry, _mm256_permutevar8x32_ps (previous, last), u);
    };
    __m256 filteredLeft = _mm256_set1_ps (mix.lowpassLeft), filteredRight = _mm256_set1_ps (mix.lowpassRight);
    // Each side's energy in its own sums, so that no chain of two multiply-adds runs through the loop.
    __m256 energies = _mm256_setzero_ps(), energiesRight = _mm256_setzero_ps();
    float envelope = mix.envelope;
    int j = 0;
    for (; j + 8 <= count && envelope * decay7 >= silence; j += 8)
    {
        filteredLeft = scan (_mm256_loadu_ps (readLeft + j), filteredLeft);
        filteredRight = scan (_mm256_loadu_ps (readRight + j), filteredRight);
        const __m256 amp = _mm256_mul_ps (_mm256_set1_ps (envelope * level), decays);
        const __m256 outLeft = _mm256_mul_ps (filteredLeft, amp), outRight = _mm256_mul_ps (filteredRight, amp);
        _mm256_storeu_ps (left + j, _mm256_add_ps (_mm256_loadu_ps (left + j), outLeft));
        _mm256_storeu_ps (right + j, _mm256_add_ps (_mm256_loadu_ps (right + j), outRight));
        energies = _mm256_fmadd_ps (outLeft, outLeft, energies);
        energiesRight = _mm256_fmadd_ps (outRight, outRight, energiesRight);
        envelope *= decay8;
    }
    energies = _mm256_add_ps (energies, energiesRight);
    mix.envelope = envelope;
    mix.lowpassLeft = _mm256_cvtss_f32 (_mm256_permutevar8x32_ps (filteredLeft, last));
    mix.lowpassRight = _mm256_cvtss_f32 (_mm256_permutevar8x32_ps (filteredRight, last));
    const __m128 e = _mm_add_ps (_mm256_castps256_ps128 (energies), _mm256_extractf128_ps (energies, 1));
    alignas (16) float sums[4];
    _mm_store_ps (sums, e);
    mix.energy = (sums[0] + sums[1]) + (sums[2] + sums[3]);
    return j;
}
#endif
} // namespace handpan
