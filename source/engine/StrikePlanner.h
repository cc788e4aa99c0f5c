#pragma once

#include "engine/SampleBank.h"

namespace handpan
{
/** The strength layers around a curved velocity and the one it plays. A blend of two (a weight
    for the other layer's take, added in amplitude at the onsets) is never chosen by the planner
    but still understood by the voices. */
struct LayerBlend
{
    int lower = -1, upper = -1;
    /** The layer whose take leads and its weight; the other's weight, 0 when one layer plays
        alone. */
    int leading = -1;
    float leadWeight = 1.0f, blendWeight = 0.0f;

    bool blends() const noexcept { return upper != lower && blendWeight > 0.0f; }
    int other() const noexcept { return leading == upper ? lower : upper; }
};

/** The layers of `zone` for a curved velocity 0..1, which is the strength of the strike: the
    layer recorded at or below it and the one at or above it (by their takes' mean strength); the
    nearer of the two leads and plays alone. A zone with one layer plays it at every velocity. */
LayerBlend chooseLayers (const Zone& zone, float curved) noexcept;

/** How loud a strike of a curved velocity sounds on a zone, and the gain that brings a take there.
    At a layer's strength the loudness is the one its takes were recorded at; between two layers
    it runs in a straight line over the logarithm of the strength (in dB), and outside them on at
    the nearest two's slope, never less steep than the amplitude alone. A zone of one layer
    follows the amplitude. */
struct Levelling
{
    /** In the unit of the takes' loudness. */
    float loudness = 0.0f;

    /** The gain that plays a take at the loudness. */
    float gainFor (const Take& take) const noexcept;
};

/** The levelling of a strike on `zone`. A stroke recorded at fewer strengths than the tone may
    follow `shape`, the tone's zone of its field: its loudness then rises with strength as the
    tone's does, through its own hardest layer as recorded. Without `shape`, or when it has no
    more layers than `zone`, the zone's own. */
Levelling levellingFor (const Zone& zone, float curved, const Zone* shape = nullptr) noexcept;

/** Where a curved velocity lies in the range of strengths its leading layer plays: -1 at the
    switch from the layer below, 0 at the layer's own strength, 1 at the switch to the layer
    above (past the softest and the hardest layer it goes on over as wide a span, up to ±1). 0
    when one layer plays everything. */
float placeInLayer (const Zone& zone, const LayerBlend& layers, float curved) noexcept;

/** The extra contact knock of a strike's onset (the voices' `brightness`) in the layer it plays,
    at its place there: taken away below the layer's strength, added above, by as much as makes
    the layer's brightest strike meet the next one's darkest at the switch, so that the onset
    brightens all through a layer; and a little more the stronger the strike (curved velocity),
    whatever its layer. */
float onsetBrightness (const Zone& zone, int layer, float place, float curved) noexcept;

/** The gain that keeps a strike of `layer` with extra knock `brightness` at the loudness of
    one without. */
float knockCompensation (const Zone& zone, int layer, float brightness) noexcept;

/** Measures how bright the onsets of each layer of `zone` sound (their spectral centroids over
    the first 5 and 50 ms, as extra knock shapes them) and sets the zone's `layerSwing` and
    `knockEnergy` from it. Takes time: for loading, never for the audio thread. */
void measureLayerBrightness (Zone& zone);

/** The read speed of a take that sounds `soundNote` at the output rate: resampled from the
    zone's note, off by the human variation's cents and the tuning's detune (in octaves), at a
    concert pitch `concertOctaves` from A4 = 440 Hz. */
double readIncrement (const Take& take, int zoneNote, int soundNote, float humanCents, double detuneOctaves,
                      double concertOctaves, double outputRate) noexcept;
} // namespace handpan
