#pragma once

#include "effects/EffectStage.h"

#include <array>

namespace handpan
{
/** The modulation page: chorus, flanger and phaser computed side by side from one LFO and
    blended by the continuous type value. Base rate, after the drive. */
class ModulationStage final : public EffectStage
{
public:
    /** Sizes the two modulation lines (4 + 0.08 s) and sets the type smoother (50 ms). */
    void prepare (double sampleRate, const EffectSettings& settings) override;
    /** Per block: the type smoother's target. */
    void update (const EffectSettings& settings) noexcept override;
    /** Clears the lines, the all-pass states, the feedback and the LFO phase. */
    void reset() noexcept;

    void process (const StereoBlock& block) noexcept override;

    /** One sample of both channels in place; k indexes the lanes, enable is the page's enable
        ramp value for this sample. */
    void processSample (float& left, float& right, const ParameterLanes& lanes, int k, float enable) noexcept;

    /** Clears the lines, the all-pass states and the feedback; the LFO keeps its phase. */
    void clear() noexcept override;

    /** n silent samples pass: the line positions and the type smoother move on (the LFO does
        not: see skipLfo). */
    void skip (int samples) noexcept override;

    /** While the page rests its LFO keeps running: n samples of it, at a steady rate in one
        step, else sample by sample with modRate stepped once per sample. */
    void skipLfo (int samples, LinearRamp& modRate) noexcept;

    /** The idle path: skip and skipLfo together. */
    void skip (int samples, LinearRamp& modRate) noexcept
    {
        skip (samples);
        skipLfo (samples, modRate);
    }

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
