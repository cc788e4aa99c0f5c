#pragma once

#include "core/DspBlocks.h"
#include "effects/EffectStage.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <vector>

namespace handpan
{
/** The drive page: three saturation characters that morph into one another, asymmetry, a tone
    filter, a cabinet band and an output level. Runs at sixteen times the sample rate inside the
    rack's oversampler, over the whole up-sampled chunk. */
class DriveStage
{
public:
    /** How many times the base rate the drive runs at, and the oversampler's stages (2^stages). */
    static constexpr int oversamplingStages = 4;
    static constexpr int oversampling = 1 << oversamplingStages;

    /** The character curve for t in 0..2: warm saturation, overdrive, fuzz, crossfaded. */
    static float driveShape (float x, float t) noexcept;

    /** The antiderivative of driveShape in x (0 at x = 0), for anti-aliased curves. */
    static double driveShapeIntegral (double x, float t) noexcept;

    /** Sizes nothing; sets the type smoother (50 ms at the oversampled rate) to the settings. */
    void prepare (double sampleRate, const EffectSettings& settings);
    /** Per block: the type smoother's target. */
    void update (const EffectSettings& settings);
    /** Clears the filter states. */
    void reset() noexcept;

    /** Runs the drive over oversampling x n oversampled samples of both channels in place; lanes hold the
        n base-rate values (oversampled sample j reads lane index j / oversampling). The output is the wet
        signal; the rack blends it with the dry one. */
    void process (float* left, float* right, int oversampledSamples, const ParameterLanes& lanes) noexcept;

    /** The idle path: n silent base-rate samples pass (the type smoother moves oversampling x n steps). */
    void skip (int baseRateSamples) noexcept;

private:
    static float typeOf (const EffectSettings& settings) noexcept;

    double rate = 48000.0;
    LinearRamp type;
    /** The fixed cabinet corners at the oversampled rate: 4200 Hz and 90 Hz. */
    float cabinetTop = 0.0f, cabinetBottom = 0.0f;
    std::array<OnePole, 2> tone, belowCabinetTop, belowCabinetBottom;
    /** The curve's last input and antiderivative per channel, and the character it was taken at. */
    std::array<double, 2> previousInput {}, previousIntegral {};
    float integralType = -1.0f;
    bool primed = false;
    /** The curve's value at the asymmetry offset alone, kept while offset and type stand still. */
    float restOffset = 0.0f, restType = 0.0f, rest = 0.0f;
};

/** The drive page: the drive sixteen times oversampled, the offset its curves leave blocked,
    and its mix with its own dry input, delayed by the oversampler's latency to stay aligned with
    it. Its output is late by latencySamples() whether it runs or only passes its dry input. */
class OversampledDrive final : public EffectStage
{
public:
    OversampledDrive();

    /** The oversampler's delay, in whole samples (the same for any block length). */
    int latencySamples() const noexcept { return latency; }

    void prepare (double sampleRate, const EffectSettings& settings) override;
    void setSamplesPerBlock (int samples) override;
    void update (const EffectSettings& settings) noexcept override { drive.update (settings); }
    /** Drops the oversampler's, the drive's and the offset filter's states (the dry line keeps
        its samples: it goes on carrying the dry input). */
    void clear() noexcept override;
    /** clear, and the dry line emptied too. */
    void restart() noexcept;

    /** The drive's wet signal mixed with its delayed dry input by the drive mix and the switch. */
    void process (const StereoBlock& block) noexcept override;
    void skip (int samples) noexcept override;

    /** The rack's idle path after a restart: the dry line moves on without being written (it
        holds nothing but zeros), and the drive's clocks as skip moves them. */
    void rest (int samples) noexcept;

    /** While the page rests: the input only delayed by latencySamples(). */
    void passDry (float* left, float* right, int n) noexcept;

    /** The dry line as a line of the same length that was fed the same input holds it: what
        it would hold had it been fed that input too (the rack's shortcut while the pages before
        the drive rest). Copies within the lines' storage, never allocates. */
    void takeDryLine (const std::array<DelayRing, 2>& fedTheSame) noexcept
    {
        for (size_t c = 0; c < 2; ++c)
            dryLine[c].copyFrom (fedTheSame[c]);
    }

    /** The last n samples the dry line took in, oldest first. */
    void latestDry (float* left, float* right, int n) const noexcept
    {
        dryLine[0].latest (left, n);
        dryLine[1].latest (right, n);
    }

private:
    void delayDry (const float* left, const float* right, int n) noexcept;

    juce::dsp::Oversampling<float> oversampler;
    DriveStage drive;
    int latency = 0;
    float dcCoefficient = 0.0f;
    std::array<DcBlocker, 2> dcBlockers;
    std::array<DelayRing, 2> dryLine;
    std::array<std::vector<float>, 2> dry;

    JUCE_DECLARE_NON_COPYABLE (OversampledDrive)
};
} // namespace handpan
