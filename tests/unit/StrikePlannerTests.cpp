#include "engine/StrikePlanner.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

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

TEST (StrikePlanner, AStrokeOfTwoLayersRisesAsItsFieldsToneDoes)
{
    // The stroke's layers at 0.2 and 0.9, recorded 4 dB above the tone at 0.55 but rising only
    // 20 dB for a tenfold strength: it follows the tone's 30 dB everywhere, through its own
    // hardest layer.
    const auto tone = zoneWith ({ 4, 4, 4, 4, 4 });
    auto stroke = zoneWith ({ 3, 0, 0, 0, 3 });
    stroke.layerStrength = { 0.2f, 0.0f, 0.0f, 0.0f, 0.9f };
    for (const int l : { 0, 4 })
        stroke.layerLoudness[(size_t) l] = loudnessAt (0.55f) + 4.0f + 20.0f * std::log10 (stroke.layerStrength[(size_t) l] / 0.55f);
    const float offset = 4.0f - 10.0f * std::log10 (0.9f / 0.55f);
    for (const float curved : { 0.05f, 0.136f, 0.4f, 0.866f, 1.0f })
        EXPECT_NEAR (levellingFor (stroke, curved, &tone).loudness, levellingFor (tone, curved).loudness + offset, 1.0e-3f)
            << curved;
    EXPECT_NEAR (levellingFor (stroke, 0.866f, &tone).loudness - levellingFor (stroke, 0.136f, &tone).loudness,
                 30.0f * std::log10 (0.866f / 0.136f), 1.0e-3f);

    // Its own line where the shape has no more layers, or is the zone itself.
    const auto ownRise = [] (const Zone& z, const Zone* shape) {
        return levellingFor (z, 0.9f, shape).loudness - levellingFor (z, 0.2f, shape).loudness;
    };
    EXPECT_NEAR (ownRise (stroke, nullptr), 20.0f * std::log10 (4.5f), 1.0e-3f);
    EXPECT_NEAR (ownRise (stroke, &stroke), ownRise (stroke, nullptr), 1.0e-6f);
    EXPECT_NEAR (ownRise (stroke, &tone) - 30.0f * std::log10 (4.5f), 0.0f, 1.0e-3f);
    const auto sparse = zoneWith ({ 2, 0, 0, 0, 2 });
    EXPECT_NEAR (ownRise (stroke, &sparse), ownRise (stroke, nullptr), 1.0e-6f);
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

TEST (StrikePlanner, AStrikesPlaceInItsLayerRunsFromSwitchToSwitch)
{
    struct Case
    {
        std::array<int, numLayers> counts;
        float curved, place;
    };
    for (const auto& c : { Case { { 4, 4, 4, 4, 4 }, 0.3f, 0.0f },    // on the layer's strength
                           Case { { 4, 4, 4, 4, 4 }, 0.35f, 0.5f },   // half-way to the switch above
                           Case { { 4, 4, 4, 4, 4 }, 0.399f, 0.99f }, // just below the switch
                           Case { { 4, 4, 4, 4, 4 }, 0.401f, -0.99f }, // just above it, in the next layer
                           Case { { 4, 4, 4, 4, 4 }, 0.05f, -0.5f },  // below the softest, as wide again
                           Case { { 4, 4, 4, 4, 4 }, 1.0f, 1.0f },    // above the hardest, up to the end
                           Case { { 1, 0, 0, 0, 1 }, 0.3f, 0.5f },    // across missing layers
                           Case { { 0, 0, 3, 0, 0 }, 0.9f, 0.0f } })  // one layer: no place
    {
        SCOPED_TRACE (c.curved);
        const auto zone = zoneWith (c.counts);
        EXPECT_NEAR (placeInLayer (zone, chooseLayers (zone, c.curved), c.curved), c.place, 1.0e-3f);
    }
}

namespace
{
/** A take at 48 kHz: silence for 10 ms, then a decaying low partial and, `highShare` as strong,
    a decaying high one. */
Take synthetic (float highShare, int layer)
{
    Take take = takeWith (0.0f);
    take.layer = layer;
    take.onset = 480;
    take.audio.setSize (2, 48000 + Take::paddingSamples);
    take.audio.clear();
    for (int c = 0; c < 2; ++c)
        for (int i = take.onset; i < 48000; ++i)
        {
            const double t = (i - take.onset) / 48000.0;
            take.audio.setSample (c, i, (float) (std::exp (-t * 4.0) * (std::sin (2.0 * M_PI * 300.0 * t)
                                                                         + highShare * std::sin (2.0 * M_PI * 5000.0 * t))));
        }
    return take;
}

/** A zone of two layers (strengths 0.3 and 0.7), two takes each, the softer's highs at `soft`
    and the harder's at `hard` of their low partial. */
Zone twoLayers (float soft, float hard)
{
    Zone zone;
    for (const int layer : { 1, 3 })
    {
        zone.layerBegin[(size_t) layer] = (int) zone.takes.size();
        for (int t = 0; t < 2; ++t)
            zone.takes.push_back (synthetic (layer == 1 ? soft : hard, layer));
        zone.layerEnd[(size_t) layer] = (int) zone.takes.size();
        zone.layerStrength[(size_t) layer] = layer == 1 ? 0.3f : 0.7f;
    }
    for (int layer : { 0, 2, 4 })
        zone.layerBegin[(size_t) layer] = zone.layerEnd[(size_t) layer] = layer == 0 ? 0 : zone.layerEnd[(size_t) layer - 1];
    measureLayerBrightness (zone);
    return zone;
}
} // namespace

TEST (StrikePlanner, TheOnsetBrightensThroughEachLayerAndMeetsTheNextAtTheSwitch)
{
    // The onset's knock at either side of the switch: the softer layer's brightest strike and
    // the harder one's darkest lie the same knock apart from their own takes.
    auto atSwitch = [] (const Zone& zone, float curved) {
        const auto layers = chooseLayers (zone, curved);
        return onsetBrightness (zone, layers.leading, placeInLayer (zone, layers, curved), curved);
    };
    const auto brighter = twoLayers (0.05f, 0.2f);
    const float swing = brighter.layerSwing[1];
    EXPECT_GT (swing, 0.05f) << "a brighter layer above: the softer one brightens towards it";
    EXPECT_LE (swing, 0.6f);
    const float below = atSwitch (brighter, 0.4999f), above = atSwitch (brighter, 0.5001f);
    EXPECT_NEAR (below - above, 2.0f * swing, 1.0e-3f) << "the knock meets across the switch";
    for (float curved = 0.05f; curved < 1.0f; curved += 0.01f)
        if (std::abs (curved - 0.5f) > 0.006f)
        {
            EXPECT_GE (atSwitch (brighter, curved + 0.01f), atSwitch (brighter, curved)) << curved;
        }
    EXPECT_NEAR (brighter.layerSwing[3], 0.0f, 1.0e-6f) << "the hardest has none of its own";
    // Past the hardest layer it goes on brightening as it did towards it.
    EXPECT_GT (atSwitch (brighter, 1.0f) - atSwitch (brighter, 0.7f), swing);

    // The same again across the switch, and a duller layer above turns the swing around (the
    // fall spread over both ranges), never making the softest or hardest strikes the wrong way.
    EXPECT_NEAR (twoLayers (0.1f, 0.1f).layerSwing[1], 0.0f, 0.02f);
    const auto duller = twoLayers (0.2f, 0.05f);
    EXPECT_LT (duller.layerSwing[1], -0.05f);
    EXPECT_GE (atSwitch (duller, 0.05f), atSwitch (duller, 0.04f) - 1.0e-6f);
    EXPECT_GE (atSwitch (duller, 1.0f), atSwitch (duller, 0.95f) - 1.0e-6f);

    // Knock raises the onset's loudness; the compensation takes it back (and adds it to a
    // strike with knock taken away).
    EXPECT_LT (knockCompensation (brighter, 1, 0.3f), 1.0f);
    EXPECT_GT (knockCompensation (brighter, 1, -0.3f), 1.0f);
    EXPECT_EQ (knockCompensation (brighter, 1, 0.0f), 1.0f);
}
