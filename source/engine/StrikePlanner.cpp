// The strike planner: which layers of a zone a velocity plays, how loud it sounds and how fast a
// take is read to sound a note. Pure functions of their arguments.

#include "engine/StrikePlanner.h"

#include <algorithm>
#include <cmath>

namespace handpan
{
namespace
{
/** The strongest strike, curved velocity 1, lies a little above the hardest layer recorded; the
    whole instrument is played this much below the recordings' own level, so that it peaks
    some 4 dB under full scale there. */
constexpr float outputTrimDb = -1.0f;
/** Outside the layers recorded the loudness goes on as between the nearest two: at least as
    steeply as the amplitude alone (20 dB for a tenth of the strength), at most this steeply. */
constexpr float amplitudeSlope = 20.0f, steepestSlope = 60.0f;

bool hasLayer (const Zone& zone, int l) noexcept { return zone.layerEnd[(size_t) l] > zone.layerBegin[(size_t) l]; }

} // namespace

LayerBlend chooseLayers (const Zone& zone, float curved) noexcept
{
    LayerBlend b;
    for (int l = 0; l < numLayers; ++l)
    {
        if (! hasLayer (zone, l))
            continue;
        const float centre = zone.layerStrength[(size_t) l];
        if (centre <= curved || b.lower < 0)
            b.lower = l;
        if (b.upper < 0 && centre >= curved)
            b.upper = l;
    }
    if (b.lower < 0)
        return b;
    if (b.upper < 0 || zone.layerStrength[(size_t) b.lower] > curved)
        b.upper = b.lower;

    float mix = 0.0f; // share of the upper layer
    if (b.upper != b.lower)
        mix = (curved - zone.layerStrength[(size_t) b.lower])
              / std::max (zone.layerStrength[(size_t) b.upper] - zone.layerStrength[(size_t) b.lower], 1.0e-6f);
    // The nearer layer plays alone: two takes of neighbouring layers blended would add their
    // partials in amplitude but their contacts' noise in power, so that mid-way the attack would
    // dull; alone, levelled to the velocity's loudness, the attack brightens in steps.
    b.leading = mix >= 0.5f ? b.upper : b.lower;
    return b;
}

Levelling levellingFor (const Zone& zone, float curved) noexcept
{
    // The layers present, in rising strength (one out of order is left out).
    std::array<int, numLayers> layers {};
    int count = 0;
    for (int l = 0; l < numLayers; ++l)
        if (hasLayer (zone, l) && (count == 0 || zone.layerStrength[(size_t) l] > zone.layerStrength[(size_t) layers[(size_t) count - 1]]))
            layers[(size_t) count++] = l;
    if (count == 0)
        return {};

    // Loudness runs in straight lines over the logarithm of the strength (as the amplitude of a
    // strike grows as a power of its strength), from the softest layer's own: each line rises as
    // the recordings do from one layer to the next, but never less steeply than the amplitude
    // alone (a bank whose layers were levelled alike still plays louder with velocity); outside
    // the layers, on at the nearest line's slope.
    const auto logStrength = [] (float s) { return std::log10 (std::max (s, 1.0e-4f)); };
    const auto strengthOf = [&] (int i) { return logStrength (zone.layerStrength[(size_t) layers[(size_t) i]]); };
    const auto recordedOf = [&] (int i) { return zone.layerLoudness[(size_t) layers[(size_t) i]]; };
    const float x = logStrength (curved);
    if (count == 1)
        return { recordedOf (0) + amplitudeSlope * (x - strengthOf (0)) + outputTrimDb };

    float level = recordedOf (0);
    int segment = 0;
    auto slopeOf = [&] (int i) {
        return std::clamp ((recordedOf (i + 1) - recordedOf (i)) / std::max (strengthOf (i + 1) - strengthOf (i), 1.0e-6f),
                           amplitudeSlope, steepestSlope);
    };
    while (segment + 2 < count && x > strengthOf (segment + 1))
    {
        level += slopeOf (segment) * (strengthOf (segment + 1) - strengthOf (segment));
        ++segment;
    }
    level += slopeOf (segment) * (x - strengthOf (segment));
    return { level + outputTrimDb };
}

float Levelling::gainFor (const Take& take) const noexcept { return std::pow (10.0f, (loudness - take.loudness) / 20.0f); }

double readIncrement (const Take& take, int zoneNote, int soundNote, float humanCents, double detuneOctaves,
                      double concertOctaves, double outputRate) noexcept
{
    return std::pow (2.0, (soundNote - zoneNote) / 12.0 + humanCents / 1200.0 + detuneOctaves + concertOctaves) * take.sampleRate
           / outputRate;
}
} // namespace handpan
