#include "engine/StrikePlanner.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace handpan;

namespace
{
/** A zone whose layers l hold `counts[l]` takes (0: the layer is missing), recorded at the
    strengths 0.1, 0.3 .. 0.9, their loudness rising 30 dB for every tenfold strength. */
float loudnessAt (float strength) { return -40.0f + 30.0f * std::log10 (strength / 0.1f); }

Zone zoneWith (std::array<int, numLayers> counts)
{
    Zone zone;
    int next = 0;
    for (int l = 0; l < numLayers; ++l)
    {
        zone.layerBegin[(size_t) l] = next;
        for (int t = 0; t < counts[(size_t) l]; ++t)
        {
            Take take;
            take.layer = l;
            zone.takes.push_back (std::move (take));
        }
        next += counts[(size_t) l];
        zone.layerEnd[(size_t) l] = next;
        zone.layerStrength[(size_t) l] = 0.1f + 0.2f * (float) l;
        zone.layerLoudness[(size_t) l] = loudnessAt (zone.layerStrength[(size_t) l]);
    }
    return zone;
}

Take takeWith (float loudness, double sampleRate = 48000.0)
{
    Take take;
    take.loudness = loudness;
    take.sampleRate = sampleRate;
    return take;
}

float db (float gain) { return 20.0f * std::log10 (gain); }
} // namespace

TEST (StrikePlanner, AVelocityPlaysTheNearerOfTheLayersAroundItsStrength)
{
    struct Case
    {
        std::array<int, numLayers> counts;
        float curved;
        int lower, upper, leading;
    };
    for (const auto& c : { Case { { 4, 4, 4, 4, 4 }, 0.3f, 1, 1, 1 },     // on a layer's strength
                           Case { { 4, 4, 4, 4, 4 }, 0.05f, 0, 0, 0 },    // softer than the softest
                           Case { { 4, 4, 4, 4, 4 }, 1.0f, 4, 4, 4 },     // harder than the hardest
                           Case { { 4, 4, 4, 4, 4 }, 0.39f, 1, 2, 1 },    // nearer the softer one
                           Case { { 4, 4, 4, 4, 4 }, 0.41f, 1, 2, 2 },    // nearer the harder one
                           Case { { 1, 0, 0, 0, 1 }, 0.45f, 0, 4, 0 },    // across missing layers
                           Case { { 1, 0, 0, 0, 1 }, 0.55f, 0, 4, 4 },
                           Case { { 0, 0, 3, 0, 0 }, 0.05f, 2, 2, 2 } })  // one layer at every velocity
    {
        SCOPED_TRACE (c.curved);
        const auto layers = chooseLayers (zoneWith (c.counts), c.curved);
        EXPECT_EQ (layers.lower, c.lower);
        EXPECT_EQ (layers.upper, c.upper);
        EXPECT_EQ (layers.leading, c.leading);
        EXPECT_FALSE (layers.blends());
        EXPECT_EQ (layers.leadWeight, 1.0f);
    }
    EXPECT_EQ (chooseLayers (Zone {}, 0.5f).leading, -1) << "an empty zone";
}

TEST (StrikePlanner, ALayerSoundsAsLoudAsItWasRecordedAndTheLoudnessRisesSteadilyBetween)
{
    const auto zone = zoneWith ({ 4, 4, 4, 4, 4 });
    const auto at = [&zone] (float curved) { return levellingFor (zone, curved).loudness; };
    const float trim = at (0.1f) - (-40.0f);
    EXPECT_NEAR (at (0.5f), loudnessAt (0.5f) + trim, 1.0e-3f) << "on a layer: its own loudness";
    EXPECT_NEAR (at (0.4f), loudnessAt (0.4f) + trim, 1.0e-3f) << "between two: on the line through them";
    EXPECT_NEAR (at (1.0f), loudnessAt (1.0f) + trim, 1.0e-3f) << "above the hardest: on at the last slope";
    EXPECT_NEAR (at (0.05f), loudnessAt (0.05f) + trim, 1.0e-3f) << "below the softest: on at the first";
    EXPECT_LT (trim, 0.0f);
    for (float curved = 0.01f; curved < 1.0f; curved += 0.01f)
        EXPECT_GT (at (curved + 0.01f) - at (curved), 0.04f) << curved;

    // Layers recorded alike still rise with the amplitude between them.
    auto flat = zoneWith ({ 2, 0, 0, 0, 2 });
    flat.layerLoudness.fill (-30.0f);
    EXPECT_NEAR (levellingFor (flat, 0.9f).loudness - levellingFor (flat, 0.1f).loudness, 20.0f * std::log10 (9.0f), 1.0e-3f);

    // One layer: the amplitude follows the velocity all the way.
    const auto single = zoneWith ({ 0, 0, 2, 0, 0 });
    EXPECT_NEAR (levellingFor (single, 1.0f).loudness - levellingFor (single, 0.5f).loudness, 20.0f * std::log10 (2.0f), 1.0e-3f);
    EXPECT_NEAR (levellingFor (single, 0.25f).loudness - levellingFor (single, 0.5f).loudness, -20.0f * std::log10 (2.0f), 1.0e-3f);

    // A take is brought to the loudness, whatever its own.
    const auto levelling = levellingFor (zone, 0.5f);
    EXPECT_NEAR (db (levelling.gainFor (takeWith (levelling.loudness - 5.0f))), 5.0f, 1.0e-4f);
    EXPECT_NEAR (db (levelling.gainFor (takeWith (levelling.loudness + 2.0f))), -2.0f, 1.0e-4f);
    EXPECT_EQ (levellingFor (Zone {}, 0.5f).loudness, 0.0f) << "an empty zone";
}

TEST (StrikePlanner, ATakeIsReadFastEnoughToSoundItsNoteAtTheOutputRate)
{
    const auto take = takeWith (-20.0f, 48000.0);
    EXPECT_DOUBLE_EQ (readIncrement (take, 62, 62, 0.0f, 0.0, 0.0, 48000.0), 1.0);
    EXPECT_DOUBLE_EQ (readIncrement (take, 62, 74, 0.0f, 0.0, 0.0, 48000.0), 2.0);
    EXPECT_DOUBLE_EQ (readIncrement (take, 62, 62, 0.0f, 0.0, 0.0, 44100.0), 48000.0 / 44100.0);
    EXPECT_NEAR (readIncrement (take, 62, 62, 100.0f, 0.0, 0.0, 48000.0), std::exp2 (1.0 / 12.0), 1.0e-12);
    EXPECT_NEAR (readIncrement (take, 62, 62, 0.0f, -0.25 / 12.0, std::log2 (432.0 / 440.0), 48000.0),
                 432.0 / 440.0 * std::exp2 (-0.25 / 12.0), 1.0e-12);
}
