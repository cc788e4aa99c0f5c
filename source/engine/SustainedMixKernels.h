#pragma once

#include "engine/SincResampler.h"

namespace handpan
{
/** What the sustained mix carries from one sample to the next, and the energy it added. */
struct SustainedMix
{
    float envelope, lowpassLeft, lowpassRight, energy;
};

#if TAVIK_SSE_KERNEL
/** Adds the sustained voice to the output four samples at a time from the start of the run,
    while the envelope stays audible (at or above `silence`) through the four; returns where it
    stopped. */
int mixSustained (const float* readLeft, const float* readRight, float* left, float* right, int count, float a, float decay,
                  float level, float silence, SustainedMix& mix) noexcept;
#endif

#if TAVIK_AVX2_KERNEL
/** mixSustained eight samples at a time with fused multiply-adds. */
__attribute__ ((target ("avx2,fma"))) int mixSustainedWide (const float* readLeft, const float* readRight, float* left,
                                                            float* right, int count, float a, float decay, float level,
                                                            float silence, SustainedMix& mix) noexcept;
#endif
} // namespace handpan
