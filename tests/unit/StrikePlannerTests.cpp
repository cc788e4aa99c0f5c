#include "engine/StrikePlanner.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace handpan;

namespace
{
/** A zone whose layers l hold `counts[l]` takes (0: the layer is missing). */
Zone zoneWith (std::array<int, numLayers> counts, Stroke stroke = Stroke::tone)
{
    Zone zone;
    zone.stroke = stroke;
    int next = 0;
    for (int l = 0; l < numLayers; ++l)
    {
        zone.layerBegin[(size_t) l] = next;
        next += counts[(size_t) l];
        zone.layerEnd[(size_t) l] = next;
    }
    return zone;
}

Take takeWith (float peak, int layer, double sampleRate = 48000.0)
{
    Take take;
    take.peak = peak;
    take.layer = layer;
    take.sampleRate = sampleRate;
    return take;
}
} // namespace

TEST (StrikePlanner, AVelocityPlaysTheLayersAroundItAtEqualPower)
{
    struct Case
    {
        std::array<int, numLayers> counts;
        float curved;
        int lower, upper, leading;
        bool blends;
    };
    for (const auto& c : { Case { { 2, 2, 2 }, 0.2f, 0, 0, 0, false },    // on a layer's centre
                           Case { { 2, 2, 2 }, 0.05f, 0, 0, 0, false },   // below the softest
                           Case { { 2, 2, 2 }, 0.95f, 2, 2, 2, false },   // above the hardest
                           Case { { 2, 2, 2 }, 0.3f, 0, 1, 0, true },     // nearer the soft one
                           Case { { 2, 2, 2 }, 0.4f, 0, 1, 1, true },     // nearer the medium one
                           Case { { 2, 2, 2 }, 0.36f, 0, 1, 1, true },    // just past half way
                           Case { { 2, 0, 2 }, 0.6f, 0, 2, 2, true },     // across a missing layer
                           Case { { 0, 3, 0 }, 0.05f, 1, 1, 1, false } }) // one layer at every velocity
    {
        const auto layers = chooseLayers (zoneWith (c.counts), c.curved);
        EXPECT_EQ (layers.lower, c.lower) << c.curved;
        EXPECT_EQ (layers.upper, c.upper) << c.curved;
        EXPECT_EQ (layers.leading, c.leading) << c.curved;
        EXPECT_EQ (layers.blends(), c.blends) << c.curved;
        EXPECT_NEAR (layers.leadWeight * layers.leadWeight + layers.blendWeight * layers.blendWeight, 1.0f, 1.0e-6f);
        EXPECT_GE (layers.leadWeight, layers.blendWeight) << "the leading layer is the louder";
    }
}

TEST (StrikePlanner, TakesAreLevelledToACommonPeakWithinTheirLimits)
{
    const auto tone = levellingFor (zoneWith ({ 2, 2, 2 }), 0.8f);
    EXPECT_FLOAT_EQ (tone.gainFor (takeWith (0.275f, 1)), 2.0f); // raised to the peak
    EXPECT_FLOAT_EQ (tone.gainFor (takeWith (1.1f, 2)), 0.5f);   // lowered to it
    EXPECT_FLOAT_EQ (tone.gainFor (takeWith (0.01f, 0)), 3.0f);  // raised by no more than the limit

    // A slap recorded soft and hard: its soft takes may be raised further as the velocity climbs
    // towards the hard layer, up to the full peak there.
    const auto slapSoft = levellingFor (zoneWith ({ 2, 0, 2 }, Stroke::slap), 0.2f);
    const auto slapHard = levellingFor (zoneWith ({ 2, 0, 2 }, Stroke::slap), 0.8f);
    const auto quietSoftTake = takeWith (0.1f, 0), quietHardTake = takeWith (0.1f, 2);
    EXPECT_FLOAT_EQ (slapSoft.gainFor (quietSoftTake), 3.0f);
    EXPECT_FLOAT_EQ (slapHard.gainFor (quietSoftTake), 7.0f);
    EXPECT_FLOAT_EQ (slapHard.gainFor (quietHardTake), 3.0f);
    EXPECT_GT (slapHard.peak, tone.peak) << "a slap is levelled to a higher peak";
    EXPECT_FLOAT_EQ (levellingFor (zoneWith ({ 2, 2, 2 }, Stroke::slap), 0.8f).gainFor (quietSoftTake), 3.0f)
        << "a slap with its medium layer needs no stand-in";
}

TEST (StrikePlanner, ATakeIsReadFastEnoughToSoundItsNoteAtTheOutputRate)
{
    const auto take = takeWith (0.5f, 1, 48000.0);
    EXPECT_DOUBLE_EQ (readIncrement (take, 62, 62, 0.0f, 0.0, 0.0, 48000.0), 1.0);
    EXPECT_DOUBLE_EQ (readIncrement (take, 62, 74, 0.0f, 0.0, 0.0, 48000.0), 2.0);
    EXPECT_DOUBLE_EQ (readIncrement (take, 62, 62, 0.0f, 0.0, 0.0, 44100.0), 48000.0 / 44100.0);
    EXPECT_NEAR (readIncrement (take, 62, 62, 100.0f, 0.0, 0.0, 48000.0), std::exp2 (1.0 / 12.0), 1.0e-12);
    EXPECT_NEAR (readIncrement (take, 62, 62, 0.0f, -0.25 / 12.0, std::log2 (432.0 / 440.0), 48000.0),
                 432.0 / 440.0 * std::exp2 (-0.25 / 12.0), 1.0e-12);
}
