#pragma once

#include "performance/Groove.h"

#include <array>
#include <cstdint>

namespace handpan
{
/** What "Generate" writes a groove from. */
struct GrooveRecipe
{
    std::uint32_t seed = 1;
    int bars = 1;
    int stepsPerBar = 8;
    GrooveGrid grid = GrooveGrid::eighth;
    float density = 0.5f;    // 0 sparse .. 1 busy
    float complexity = 0.3f; // 0 straight .. 1 syncopated (offbeats, chances, flams, rolls)
    float strokeMix = 0.3f;  // 0 tones only .. 1 slaps, ghosts, mutes, Gu and knocks
};

/** A new groove: the metre's strong steps carry the Ding and the low fields, the weak ones the
    ring, ghosts and slaps; density fills, complexity moves strikes off the beat. The same recipe
    and tuning give the same groove. */
Groove generateGroove (const GrooveRecipe& recipe, const std::array<int, 9>& tuning);

/** Changes a few steps of a groove and keeps its metre, its first step and its feel: a weak
    strike dropped or moved to a neighbouring field, a tone turned ghost or back, an empty weak
    step filled. The same groove and seed give the same result. */
Groove varyGroove (const Groove& groove, std::uint32_t seed, float amount = 0.15f);

/** How strong each step of a bar is in its metre, 0..1: the bar's first step 1, each beat's
    first step 0.75, the rest less (5/8 and 7/8 group their eighths 2+3 and 2+2+3, 6/8, 9/8 and
    12/8 by three). */
float metricWeight (const Groove& groove, int stepInBar) noexcept;
} // namespace handpan
