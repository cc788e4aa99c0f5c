#pragma once

#include "core/DspBlocks.h"
#include "effects/EffectStage.h"

#include <array>

namespace handpan
{
/** The delay page: free or tempo-synced echoes with feedback, crossfeed (ping-pong), cut filters,
    tape colour and stereo width. Base rate, after the modulation. */
class DelayStage final : public EffectStage
{
public:
    /** The delay time of the settings in seconds: free time, or the synced beat division at
        the settings' tempo (clamped to 30..300 BPM). */
    static double delaySeconds (const EffectSettings& settings) noexcept;

    /** How long the echoes of these settings take to fall below -80 dB, in seconds (0 while
        the page is off or dry). */
    static double echoTailSeconds (const EffectSettings& settings) noexcept;

    /** Sizes the two lines (4 + 4.1 s) and sets the delay time smoother (50 ms) to the settings. */
    void prepare (double sampleRate, const EffectSettings& settings) override;
    /** Per block: the delay time target. */
    void update (const EffectSettings& settings) noexcept override;
    /** Clears the lines and the filter states (the time smoother keeps its value). */
    void clear() noexcept override;

    void process (const StereoBlock& block) noexcept override;

    /** One sample of both channels in place; k indexes the lanes, enable is the page's enable
        ramp value for this sample. */
    void processSample (float& left, float& right, const ParameterLanes& lanes, int k, float enable) noexcept;

    /** The idle path: n silent samples pass (line positions and the time smoother move on). */
    void skip (int samples) noexcept override;

    double tailSeconds (const EffectSettings& settings) const noexcept override { return echoTailSeconds (settings); }

private:
    double rate = 48000.0;
    LinearRamp time;
    std::array<DelayRing, 2> lines;
    std::array<OnePole, 2> highCut, lowCut;
    EqualPowerMix mix;
    /** The level of the echoes for the crossfeed they were worked out at. */
    float crossfeedForLevel = 0.0f, echoLevel = 1.0f;
};
} // namespace handpan
