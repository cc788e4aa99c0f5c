#pragma once

#include "engine/SampleBank.h"

namespace handpan
{
/** The strength layers a curved velocity plays: one, or two neighbours cross-faded at equal
    power. */
struct LayerBlend
{
    int lower = -1, upper = -1;
    /** The layer whose take leads (its gain carries the levelling) and its weight; the other's
        weight, 0 when one layer plays alone. */
    int leading = -1;
    float leadWeight = 1.0f, blendWeight = 0.0f;

    bool blends() const noexcept { return upper != lower && blendWeight > 0.0f; }
    int other() const noexcept { return leading == upper ? lower : upper; }
};

/** The layers of `zone` for a curved velocity 0..1: the layer centred at or below it and the one
    at or above it (a zone with one layer plays it at every velocity). */
LayerBlend chooseLayers (const Zone& zone, float curved) noexcept;

/** How a zone's takes are levelled to a common peak at a curved velocity. */
struct Levelling
{
    float peak = 0.0f;
    /** The most a soft take is raised; a slap's soft takes, standing in for the missing medium
        layer above the soft one, may be raised further as the velocity grows. */
    float softLimit = 0.0f;

    /** The gain that brings a take to the peak, within its limit. */
    float gainFor (const Take& take) const noexcept;
};

Levelling levellingFor (const Zone& zone, float curved) noexcept;

/** The read speed of a take that sounds `soundNote` at the output rate: resampled from the
    zone's note, off by the human variation's cents and the tuning's detune (in octaves), at a
    concert pitch `concertOctaves` from A4 = 440 Hz. */
double readIncrement (const Take& take, int zoneNote, int soundNote, float humanCents, double detuneOctaves,
                      double concertOctaves, double outputRate) noexcept;
} // namespace handpan
