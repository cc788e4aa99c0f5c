#include "effects/DriveStage.h"

#include "core/DspBlocks.h"

#include <cmath>

namespace handpan
{
float DriveStage::driveShape (float x, float t) noexcept
{
    // Warm saturation (tanh), overdrive (a scaled arc tangent) and fuzz (a softened hard clip);
    // a type change crossfades between neighbours, so warm to fuzz passes through overdrive.
    if (t == 0.0f)
        return std::tanh (x);

    const float overdriven = (2.0f / juce::MathConstants<float>::pi) * std::atan (1.8f * x);
    if (t > 1.0f)
    {
        const float fuzz = juce::jlimit (-1.0f, 1.0f, 2.5f * x) / (1.0f + 0.15f * std::abs (x));
        return overdriven + (fuzz - overdriven) * (t - 1.0f);
    }

    const float warm = std::tanh (x);
    return warm + (overdriven - warm) * t;
}

double DriveStage::driveShapeIntegral (double x, float t) noexcept
{
    // The antiderivatives of the three curves, each 0 at x = 0 and even (the curves are odd);
    // only the curves the character t blends are worked out.
    const double a = std::abs (x);
    const auto warm = [a] {
        // log cosh a, written so that it neither overflows nor loses the small end.
        return a + (a < 20.0 ? std::log1p (std::exp (-2.0 * a)) : 0.0) - 0.69314718055994530942;
    };
    const auto overdriven = [a] {
        return (2.0 / juce::MathConstants<double>::pi) * (a * std::atan (1.8 * a) - std::log1p (3.24 * a * a) / 3.6);
    };
    const auto fuzz = [a] {
        // 2.5 x / (1 + 0.15 x) up to x = 0.4, then 1 / (1 + 0.15 x).
        constexpr double knee = 0.4, k = 0.15;
        const auto below = [] (double v) { return 2.5 / k * v - 2.5 / (k * k) * std::log1p (k * v); };
        return a <= knee ? below (a) : below (knee) + (std::log1p (k * a) - std::log1p (k * knee)) / k;
    };

    if (t == 0.0f)
        return warm();
    if (t == 1.0f)
        return overdriven();
    if (t >= 2.0f)
        return fuzz();
    if (t < 1.0f)
    {
        const double w = warm();
        return w + (overdriven() - w) * (double) t;
    }
    const double o = overdriven();
    return o + (fuzz() - o) * (double) (t - 1.0f);
}

void DriveStage::prepare (double sampleRate, const EffectSettings& settings)
{
    rate = sampleRate;
    const double oversampledRate = oversampling * sampleRate;
    // The type smoother steps once per oversampled sample: its ramp lasts 50 ms.
    type.reset ((int) std::floor (oversampledRate * 0.05));
    type.setCurrentAndTargetValue (typeOf (settings));
    cabinetTop = onePoleCoefficient (4200.0, oversampledRate);
    cabinetBottom = onePoleCoefficient (90.0, oversampledRate);
    reset();
}

void DriveStage::update (const EffectSettings& settings) { type.setTargetValue (typeOf (settings)); }

void DriveStage::reset() noexcept
{
    previousInput.fill (0.0);
    previousIntegral.fill (0.0);
    integralType = -1.0f;
    primed = false;
    for (auto* filters : { &tone, &belowCabinetTop, &belowCabinetBottom })
        for (auto& filter : *filters)
            filter.clear();
}

float DriveStage::typeOf (const EffectSettings& settings) noexcept
{
    // Only the three characters exist; a stray index must not extrapolate the curves.
    return (float) juce::jlimit (0, 2, settings.driveType);
}

void DriveStage::process (float* left, float* right, int oversampledSamples, const ParameterLanes& lanes) noexcept
{
    if (left == nullptr || right == nullptr || oversampledSamples <= 0 || lanes.data == nullptr)
        return;

    float* const channels[2] { left, right };

    for (int j = 0; j < oversampledSamples; ++j)
    {
        const int k = j / oversampling;
        const float t = type.getNextValue();
        const float offset = lanes.at (effectRow::driveBias, k) * 0.0035f;
        // The curve's value at the offset alone: subtracting it keeps the asymmetry's even
        // harmonics without a step of DC.
        if (offset != restOffset || t != restType)
        {
            restOffset = offset;
            restType = t;
            rest = offset == 0.0f ? 0.0f : driveShape (offset, t);
        }
        const float gain = lanes.at (effectRow::driveGain, k);
        const float toneCoefficient = lanes.at (effectRow::driveTone, k);
        const float cabinet = lanes.at (effectRow::cabinet, k) * 0.01f;
        const float level = lanes.at (effectRow::driveLevel, k);

        // A new character changes every antiderivative: start again from the last input.
        if (t != integralType)
        {
            integralType = t;
            for (size_t c = 0; c < 2; ++c)
                previousIntegral[c] = driveShapeIntegral (previousInput[c], t);
        }

        for (int c = 0; c < 2; ++c)
        {
            float& x = channels[c][j];
            // The curve averaged over the step from the previous input to this one (the
            // difference of its antiderivative over the difference of the inputs): what the
            // curve does between the samples no longer folds back as aliasing.
            const double in = (double) (gain * x + offset);
            if (! primed) // a fresh start has no step behind it
            {
                previousInput[(size_t) c] = in;
                previousIntegral[(size_t) c] = driveShapeIntegral (in, t);
            }
            const double v0 = previousInput[(size_t) c];
            const double integral = driveShapeIntegral (in, t);
            const float u = std::abs (in - v0) > 1.0e-5 ? (float) ((integral - previousIntegral[(size_t) c]) / (in - v0))
                                                        : driveShape ((float) (0.5 * (in + v0)), t);
            previousInput[(size_t) c] = in;
            previousIntegral[(size_t) c] = integral;
            const float toned = tone[(size_t) c].process (u - rest, toneCoefficient);
            const float belowTop = belowCabinetTop[(size_t) c].process (toned, cabinetTop);
            const float belowBottom = belowCabinetBottom[(size_t) c].process (belowTop, cabinetBottom);
            x = ((belowTop - belowBottom - toned) * cabinet + toned) * level;
        }
        primed = true;
    }
}

void DriveStage::skip (int baseRateSamples) noexcept
{
    if (baseRateSamples > 0)
        type.skip (oversampling * baseRateSamples);
}

//==================================================================================================
OversampledDrive::OversampledDrive()
    : oversampler (2, DriveStage::oversamplingStages, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, true)
{
    // The oversampler's integer latency is settled once it is set up (for any block length).
    oversampler.initProcessing (1);
    latency = juce::roundToInt (oversampler.getLatencyInSamples());
}

void OversampledDrive::prepare (double sampleRate, const EffectSettings& settings)
{
    dcCoefficient = onePoleCoefficient (5.0, sampleRate);
    drive.prepare (sampleRate, settings);
    for (auto& ring : dryLine)
        ring.setSize (std::max (4, latency + 8));
    clear();
}

void OversampledDrive::setSamplesPerBlock (int samples)
{
    oversampler.initProcessing ((size_t) std::max (1, samples));
    latency = juce::roundToInt (oversampler.getLatencyInSamples());
    for (auto& ring : dryLine)
        ring.setSize (std::max (4, latency + 8));
    for (auto& channel : dry)
        channel.assign ((size_t) std::max (1, samples), 0.0f);
}

void OversampledDrive::clear() noexcept
{
    oversampler.reset();
    drive.reset();
    for (auto& blocker : dcBlockers)
        blocker.clear();
}

void OversampledDrive::restart() noexcept
{
    clear();
    for (auto& ring : dryLine)
        ring.clear();
}

void OversampledDrive::delayDry (const float* left, const float* right, int n) noexcept
{
    const float* const in[2] { left, right };
    for (size_t c = 0; c < 2; ++c)
    {
        std::copy (in[c], in[c] + n, dry[c].data());
        if (latency >= 1)
            dryLine[c].delayBlock (dry[c].data(), n, latency);
    }
}

void OversampledDrive::process (const StereoBlock& block) noexcept
{
    const int n = block.numSamples;
    float* const io[2] { block.left, block.right };
    auto channels = juce::dsp::AudioBlock<float> (io, 2, (size_t) n);
    // The drive's own dry input, aligned with what comes out of the oversampler.
    delayDry (block.left, block.right, n);

    auto up = oversampler.processSamplesUp (juce::dsp::AudioBlock<const float> (channels));
    drive.process (up.getChannelPointer (0), up.getChannelPointer (1), (int) up.getNumSamples(), block.lanes);
    oversampler.processSamplesDown (channels);

    const float* const mixPercent = block.lanes.row (effectRow::driveMix);
    for (size_t c = 0; c < 2; ++c)
    {
        float* const x = io[c];
        for (int k = 0; k < n; ++k)
        {
            // Its asymmetric curves leave an offset that follows the level.
            const float wet = dcBlockers[c].process (x[k], dcCoefficient);
            const float amount = mixPercent[k] / 100.0f * block.enable[k];
            x[k] = dry[c][(size_t) k] + (wet - dry[c][(size_t) k]) * amount;
        }
    }
}

void OversampledDrive::skip (int samples) noexcept { drive.skip (samples); }

void OversampledDrive::rest (int samples) noexcept
{
    skip (samples);
    for (auto& ring : dryLine)
        ring.advance (samples);
}

void OversampledDrive::passDry (float* left, float* right, int n) noexcept
{
    // The dry line in place: what delayDry would leave in the dry rows.
    if (latency < 1)
        return;
    dryLine[0].delayBlock (left, n, latency);
    dryLine[1].delayBlock (right, n, latency);
}
} // namespace handpan
