// The strike planner: which layers of a zone a velocity plays, how its takes are levelled and
// how fast a take is read to sound a note. Pure functions of their arguments.

#include "engine/StrikePlanner.h"
#include "engine/SincResampler.h"

#include <cmath>

namespace handpan
{
namespace
{
/** Centres of the strength layers on the curved velocity; between two the layers cross-fade. */
constexpr std::array<float, numLayers> layerCentre { 0.2f, 0.5f, 0.8f };
constexpr float levellingPeak = 0.55f;    // every take is levelled to this peak ...
constexpr float levellingLimit = 3.0f;    // ... raised by at most this much ...
constexpr float levellingFloor = 0.1f;    // ... and a peak below this counts as this
constexpr float slapLevellingPeak = 0.7f; // a slap, whose peak is its smack, is levelled to this
} // namespace

LayerBlend chooseLayers (const Zone& zone, float curved) noexcept
{
    LayerBlend b;
    for (int l = 0; l < numLayers; ++l)
    {
        if (zone.layerEnd[(size_t) l] <= zone.layerBegin[(size_t) l])
            continue;
        if (layerCentre[(size_t) l] <= curved || b.lower < 0)
            b.lower = l;
        if (b.upper < 0 && layerCentre[(size_t) l] >= curved)
            b.upper = l;
    }
    if (b.upper < 0 || layerCentre[(size_t) b.lower] > curved)
        b.upper = b.lower;
    float mix = 0.0f; // share of the upper layer
    if (b.upper != b.lower)
        mix = (curved - layerCentre[(size_t) b.lower]) / (layerCentre[(size_t) b.upper] - layerCentre[(size_t) b.lower]);
    const bool upperLeads = mix >= 0.5f;
    b.leading = upperLeads ? b.upper : b.lower;
    using sinc::pi;
    b.leadWeight = (float) std::cos (0.5 * pi * (upperLeads ? 1.0f - mix : mix));
    b.blendWeight = (float) std::sin (0.5 * pi * (upperLeads ? 1.0f - mix : mix));
    return b;
}

// A slap's peak is its contact's spike, far above its body: it is levelled to a higher peak,
// and, recorded soft and hard only, above the soft layer its soft takes stand in for the
// missing medium one, so that their raise may grow across the gap, to the full peak at the
// hard layer's centre.
Levelling levellingFor (const Zone& zone, float curved) noexcept
{
    const bool slap = zone.stroke == Stroke::slap;
    Levelling l { slap ? slapLevellingPeak : levellingPeak, levellingLimit };
    if (slap && zone.layerEnd[1] <= zone.layerBegin[1] && curved > layerCentre[0])
    {
        const float share = std::min (1.0f, (curved - layerCentre[0]) / (layerCentre[2] - layerCentre[0]));
        l.softLimit += share * (l.peak / levellingFloor - levellingLimit);
    }
    return l;
}

float Levelling::gainFor (const Take& take) const noexcept
{
    return std::min (peak / std::max (take.peak, levellingFloor), take.layer == 0 ? softLimit : levellingLimit);
}

double readIncrement (const Take& take, int zoneNote, int soundNote, float humanCents, double detuneOctaves,
                      double concertOctaves, double outputRate) noexcept
{
    return std::pow (2.0, (soundNote - zoneNote) / 12.0 + humanCents / 1200.0 + detuneOctaves + concertOctaves) * take.sampleRate
           / outputRate;
}
} // namespace handpan
