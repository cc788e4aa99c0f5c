#pragma once

#include "effects/EffectDsp.h"
#include "effects/EffectSettings.h"

#include <array>

namespace handpan
{
/** The modulation page: chorus, flanger and phaser computed side by side from one LFO and
    blended by the continuous type value. Base rate, after the drive. */
class ModulationStage
{
public:
    /** Sizes the two modulation lines (4 + 0.08 s) and sets the type smoother (50 ms). */
    void prepare (double sampleRate, const EffectSettings& settings);
    /** Per block: the type smoother's target. */
    void update (const EffectSettings& settings);
    /** Clears the lines, the all-pass states, the feedback and the LFO phase. */
    void reset() noexcept;

    /** One sample of both channels in place; k indexes the lanes, enable is the page's enable
        ramp value for this sample (the rack steps it). */
    void processSample (float& left, float& right, const ParameterLanes& lanes, int k, float enable) noexcept;

    /** Clears the lines, the all-pass states and the feedback; the LFO keeps its phase. */
    void clearTail() noexcept;

    /** The idle path: n silent samples pass; the line positions and the type smoother move on, and
        the LFO phase advances sample by sample with modRate stepped once per sample. */
    void skip (int samples, LinearRamp& modRate) noexcept;

    double lfoPhase() const noexcept { return phase; }

private:
    static float typeOf (const EffectSettings& settings) noexcept;
    /** One sample of the LFO at the given frequency, wrapped into 0..2 pi. */
    void advancePhase (float frequency) noexcept;

    double rate = 48000.0;
    double phase = 0.0;
    LinearRamp type;
    std::array<DelayRing, 2> lines;
    struct AllPass
    {
        float input = 0.0f, output = 0.0f;
    };
    std::array<std::array<AllPass, 6>, 2> allPass {};
    std::array<float, 2> phaserFeedback {};
    /** The phaser's centre frequency, recomputed only when the centre control moves. */
    float cachedCentre = -1.0f, phaserCentre = 100.0f;
    EqualPowerMix mix;
};
} // namespace handpan
