#pragma once

#include "effects/EffectDsp.h"
#include "effects/EffectSettings.h"

#include <array>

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
    std::array<float, 2> toneState {}, cabinetHigh {}, cabinetLow {};
    /** The curve's last input and antiderivative per channel, and the character it was taken at. */
    std::array<double, 2> previousInput {}, previousIntegral {};
    float integralType = -1.0f;
    bool primed = false;
    /** The curve's value at the asymmetry offset alone, kept while offset and type stand still. */
    float restOffset = 0.0f, restType = 0.0f, rest = 0.0f;
};
} // namespace handpan
