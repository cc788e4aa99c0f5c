#include "effects/ReverbStage.h"

#include "core/DspBlocks.h"

#include <cmath>

namespace handpan
{
namespace
{
/** Line lengths in seconds before the size and type scales. */
constexpr std::array<double, 8> baseLineSeconds { 0.0297, 0.0371, 0.0411, 0.0437, 0.0531, 0.0593, 0.0617, 0.0713 };
constexpr std::array<double, 4> diffuserMilliseconds { 3.7, 7.9, 5.3, 11.1 };
constexpr float allPassGain = 0.6f;
constexpr float inputGain = 0.23f;
/** The level that brings a fully wet reverb to about the loudness of the dry sound, once the
        network's own build-up is taken out (see setLineTargets). */
constexpr double wetCalibration = 5.1;
/** Each line's length sways slowly by up to this many milliseconds (a few cents of pitch),
        every line at its own rate, so that the network's resonances wander instead of ringing at
        fixed pitches in a long tail. The sway starts at rest after a reset. */
constexpr double swayMilliseconds = 0.25;
constexpr std::array<double, 8> swayHertz { 0.37, 0.53, 0.61, 0.43, 0.71, 0.47, 0.83, 0.59 };

/** Room, hall or plate; any other choice counts as a room. */
inline int reverbTypeOf (const EffectSettings& settings) noexcept
{
    return settings.reverbType >= 0 && settings.reverbType <= 2 ? settings.reverbType : 0;
}

inline float allPass (DelayRing& ring, double delay, float x) noexcept
{
    const float v = ring.read (delay) - allPassGain * x;
    ring.write (x + allPassGain * v);
    return v;
}
} // namespace

void ReverbStage::prepare (double sampleRate, const EffectSettings& settings)
{
    rate = sampleRate;
    for (auto& ring : preDelay)
        ring.setSize (4 + (int) std::floor (0.26 * rate));
    for (auto& ring : diffusers)
        ring.setSize (4 + (int) std::floor (0.025 * rate));
    for (auto& ring : lines)
        ring.setSize (4 + (int) std::floor (0.2 * rate));
    for (size_t i = 0; i < diffuserDelay.size(); ++i)
        diffuserDelay[i] = rate * diffuserMilliseconds[i] / 1000.0;
    swayDepth = (float) (swayMilliseconds * 0.001 * rate);
    for (size_t j = 0; j < sway.size(); ++j)
        sway[j].prepare (swayHertz[j] / rate);

    type.reset ((int) std::floor (0.05 * rate));
    type.setCurrentAndTargetValue ((float) reverbTypeOf (settings));

    const int lineSteps = (int) std::floor (0.08 * rate);
    for (size_t j = 0; j < lines.size(); ++j)
    {
        lineLength[j].reset (lineSteps);
        lineGain[j].reset (lineSteps);
        lineLength[j].setCurrentAndTargetValue (1.0f);
        lineGain[j].setCurrentAndTargetValue (0.0f);
    }
    wetGain.reset (lineSteps);
    wetGain.setCurrentAndTargetValue (1.0f);

    update (settings);
    for (size_t j = 0; j < lines.size(); ++j)
    {
        lineLength[j].setCurrentAndTargetValue (lineLength[j].getTargetValue());
        lineGain[j].setCurrentAndTargetValue (lineGain[j].getTargetValue());
    }
    wetGain.setCurrentAndTargetValue (wetGain.getTargetValue());
    reset();
}

void ReverbStage::setLineTargets (const EffectSettings& settings) noexcept
{
    static constexpr std::array<double, 3> typeScale { 0.7, 1.25, 0.9 };
    const double scale = typeScale[(size_t) reverbTypeOf (settings)];
    const double size = 0.45 + 0.0135 * settings.values[(size_t) effectRow::reverbSize];
    const double decay = settings.values[(size_t) effectRow::reverbDecay];

    // A size or decay that is not a usable number leaves the network as it is rather than
    // filling it with NaN for good.
    if (! std::isfinite (size))
        return;
    const bool decayUsable = std::isfinite (decay) && decay > 0.0;

    // A network fed steadily builds up to 1 / (1 - g^2) of its input's power, g being the loop
    // gain a line's signal keeps per pass (its decay gain and, around 1 kHz where most of the
    // instrument's loudness lies, the damping filter). The wet level takes that build-up out, so
    // a long decay is no louder than a short one, only longer.
    const double damping = onePoleCoefficient (
        16000.0 * std::pow (0.035, settings.values[(size_t) effectRow::reverbDamping] / 100.0), rate);
    const double omega = juce::MathConstants<double>::twoPi * 1000.0 / rate;
    const double dampingGain = (1.0 - damping) / std::sqrt (1.0 - 2.0 * damping * std::cos (omega) + damping * damping);
    double meanSquare = 0.0;
    for (size_t j = 0; j < lines.size(); ++j)
    {
        const double seconds = size * baseLineSeconds[j] * scale;
        lineLength[j].setTargetValue ((float) (seconds * rate));
        if (decayUsable)
        {
            const double g = std::pow (0.001, seconds / decay);
            lineGain[j].setTargetValue ((float) g);
            meanSquare += g * g * dampingGain * dampingGain / (double) lines.size();
        }
    }
    if (decayUsable && std::isfinite (meanSquare))
        wetGain.setTargetValue ((float) (wetCalibration * std::sqrt (std::max (0.0, 1.0 - meanSquare))));
}

void ReverbStage::update (const EffectSettings& settings)
{
    type.setTargetValue ((float) reverbTypeOf (settings));
    setLineTargets (settings);
}

void ReverbStage::reset() noexcept
{
    for (auto& oscillator : sway)
        oscillator.restart();
    for (auto& ring : preDelay)
        ring.clear();
    for (auto& ring : diffusers)
        ring.clear();
    for (auto& ring : lines)
        ring.clear();
    dampState.fill (0.0f);
    highCut.fill (0.0f);
    lowCut.fill (0.0f);
}

void ReverbStage::processSample (float& left, float& right, const ParameterLanes& lanes, int k, float enable) noexcept
{
    mix.set (lanes.at (effectRow::reverbMix, k) * 0.01f * enable);
    const float inL = left, inR = right;

    const double pd = rate * lanes.at (effectRow::preDelay, k) / 1000.0;
    float pL = inL, pR = inR;
    if (pd >= 1.0)
    {
        pL = preDelay[0].read (pd);
        pR = preDelay[1].read (pd);
    }
    preDelay[0].write (inL);
    preDelay[1].write (inR);

    const float t = type.getNextValue();

    const float apL = allPass (diffusers[1], diffuserDelay[1], allPass (diffusers[0], diffuserDelay[0], pL));
    const float apR = allPass (diffusers[3], diffuserDelay[3], allPass (diffusers[2], diffuserDelay[2], pR));

    // Room diffuses a quarter of the input, hall three quarters, plate all of it.
    const float a = t <= 1.0f ? 0.25f + 0.5f * t : 0.75f + 0.25f * (t - 1.0f);
    const float dL = pL + (apL - pL) * a;
    const float dR = pR + (apR - pR) * a;

    const float damp = lanes.at (effectRow::reverbDamping, k);
    std::array<float, 8> tap;
    float sum = 0.0f;
    for (size_t j = 0; j < lines.size(); ++j)
    {
        const float length = lineLength[j].getNextValue() + swayDepth * sway[j].next();
        const float y = lines[j].read (length) * (1.0f - damp) + damp * dampState[j];
        dampState[j] = y;
        tap[j] = y;
        sum += y;
    }

    // The negated Householder reflection mixes every line into every other without changing
    // the energy; each line's own gain sets how fast it decays.
    const float quarterSum = sum * 0.25f;
    for (size_t j = 0; j < lines.size(); ++j)
        lines[j].write ((quarterSum - tap[j]) * lineGain[j].getNextValue() + inputGain * ((j & 1) == 0 ? dL : dR));

    const std::array<float, 2> wet { (tap[0] + tap[2] - tap[4] + tap[6]) * 0.5f, (tap[1] - tap[3] + tap[5] + tap[7]) * 0.5f };
    const float highCutPole = lanes.at (effectRow::reverbHigh, k);
    const float lowCutPole = lanes.at (effectRow::reverbLow, k);
    std::array<float, 2> out {};
    for (size_t c = 0; c < 2; ++c)
    {
        const float belowHighCut = highCut[c] = onePoleStep (highCut[c], wet[c], highCutPole);
        const float belowLowCut = lowCut[c] = onePoleStep (lowCut[c], belowHighCut, lowCutPole);
        out[c] = belowHighCut - belowLowCut;
    }

    const float level = wetGain.getNextValue();
    const float mid = (out[0] + out[1]) * 0.5f * level;
    const float side = lanes.at (effectRow::reverbWidth, k) * 0.01f * (out[0] - out[1]) * 0.5f * level;
    left = mix.mix (inL, mid + side);
    right = mix.mix (inR, mid - side);
}

void ReverbStage::skip (int samples) noexcept
{
    if (samples <= 0)
        return;
    for (auto& ring : preDelay)
        ring.advance (samples);
    for (auto& ring : diffusers)
        ring.advance (samples);
    for (auto& ring : lines)
        ring.advance (samples);
    type.skip (samples);
    for (size_t j = 0; j < lines.size(); ++j)
    {
        lineLength[j].skip (samples);
        lineGain[j].skip (samples);
    }
    wetGain.skip (samples);
    for (auto& oscillator : sway)
        oscillator.skip (samples);
}
} // namespace handpan
