#pragma once

#include "core/DspBlocks.h"
#include "effects/EffectStage.h"

#include <juce_dsp/juce_dsp.h>

#include <array>

namespace handpan
{
/** The tone page: a low cut, a bass shelf at its frequency, the air shelf and the high cut, per
    channel, on the lanes' coefficients and gains, crossfaded with its input by the tone mix. */
class ToneStage final : public EffectStage
{
public:
    void prepare (double sampleRate, const EffectSettings&) override
    {
        airShelf.prepare (4500.0, sampleRate);
        clear();
    }
    void clear() noexcept override;
    void process (const StereoBlock& block) noexcept override;

    /** One sample of a channel, unmixed; channel 0 comes first and sets the air shelf for both. */
    float processSample (float x, int channel, const ParameterLanes& lanes, int k) noexcept;

private:
    HighShelf airShelf;
    std::array<OnePole, 2> lowCut, bass, highCut;
};

/** The comp page: JUCE's compressor with the make-up gain, crossfaded with its input by the
    comp mix. */
class CompressorStage final : public EffectStage
{
public:
    void setSamplesPerBlock (int samples) override { maxBlock = std::max (1, samples); }
    void prepare (double sampleRate, const EffectSettings& settings) override;
    void update (const EffectSettings& settings) noexcept override;
    void clear() noexcept override { compressor.reset(); }
    void process (const StereoBlock& block) noexcept override;

private:
    juce::dsp::Compressor<float> compressor;
    int maxBlock = 1;
};

/** The output page before the limiter: stereo width, balance and level (no switch of its own:
    it always runs). */
class OutputStage final : public EffectStage
{
public:
    void prepare (double, const EffectSettings&) override {}
    void clear() noexcept override {}
    void process (const StereoBlock& block) noexcept override;
};
} // namespace handpan
