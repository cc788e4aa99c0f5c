#pragma once

#include "effects/EffectDsp.h"
#include "effects/EffectSettings.h"

namespace handpan
{
/** A chunk of the rack's stereo signal on its way through one stage: both channels in place,
    the chunk's parameter lanes (lane index k is sample k of the chunk) and the page's switch
    ramp at each sample (1 everywhere for a stage without a switch). */
struct StereoBlock
{
    float* left = nullptr;
    float* right = nullptr;
    int numSamples = 0;
    ParameterLanes lanes;
    const float* enable = nullptr;
    /** True when the output page's width, balance and level lanes hold one value each. */
    bool steadyOutput = false;
};

/** One effect of the rack's chain. prepare and setSamplesPerBlock run off the audio thread and
    may allocate; everything else runs on it and must not. */
class EffectStage
{
public:
    virtual ~EffectStage() = default;

    /** Sizes the lines for the rate and takes the settings without ramps; clears every state. */
    virtual void prepare (double sampleRate, const EffectSettings& settings) = 0;
    /** The longest block process will be given; called before prepare. */
    virtual void setSamplesPerBlock (int) {}
    /** Takes changed settings, once per block: the stage's own targets (types, times, lengths). */
    virtual void update (const EffectSettings&) noexcept {}
    /** Drops what the stage still holds of earlier sound. */
    virtual void clear() noexcept = 0;
    /** Processes the block in place. */
    virtual void process (const StereoBlock& block) noexcept = 0;
    /** The page rests for n samples: clocks, line positions and the stage's own ramps move on
        as if they had run, nothing is processed. */
    virtual void skip (int) noexcept {}
    /** How long the stage still sounds after its input stops, at these settings, in seconds. */
    virtual double tailSeconds (const EffectSettings&) const noexcept { return 0.0; }
};
} // namespace handpan
