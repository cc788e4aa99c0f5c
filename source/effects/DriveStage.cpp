#include "DriveStage.h"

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

void DriveStage::prepare (double sampleRate, const EffectSettings& settings)
{
    rate = sampleRate;
    const double oversampledRate = 4.0 * sampleRate;
    // The type smoother steps once per oversampled sample: its ramp lasts 50 ms.
    type.reset ((int) std::floor (oversampledRate * 0.05));
    type.setCurrentAndTargetValue (typeOf (settings));
    cabinetTop = onePoleCoefficient (4200.0, oversampledRate);
    cabinetBottom = onePoleCoefficient (90.0, oversampledRate);
    reset();
}

void DriveStage::update (const EffectSettings& settings)
{
    type.setTargetValue (typeOf (settings));
}

void DriveStage::reset() noexcept
{
    toneState.fill (0.0f);
    cabinetHigh.fill (0.0f);
    cabinetLow.fill (0.0f);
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

    const float P = cabinetTop, Q = cabinetBottom;
    float* const channels[2] { left, right };

    for (int j = 0; j < oversampledSamples; ++j)
    {
        const int k = j / 4;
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

        for (int c = 0; c < 2; ++c)
        {
            float& x = channels[c][j];
            const float u = driveShape (gain * x + offset, t);
            const float h = (u - rest) * (1.0f - toneCoefficient) + toneCoefficient * toneState[(size_t) c];
            toneState[(size_t) c] = h;
            const float v = P * cabinetHigh[(size_t) c] + (1.0f - P) * h;
            cabinetHigh[(size_t) c] = v;
            const float w = Q * cabinetLow[(size_t) c] + (1.0f - Q) * v;
            cabinetLow[(size_t) c] = w;
            x = ((v - w - h) * cabinet + h) * level;
        }
    }
}

void DriveStage::skip (int baseRateSamples) noexcept
{
    if (baseRateSamples > 0)
        type.skip (4 * baseRateSamples);
}
} // namespace handpan
