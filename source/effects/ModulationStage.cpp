/*
 * Turns each input sample into three voices per channel and crossfades them into one wet signal:
 * two reads of a single delay line and a chain of six all-passes. Both channels follow one LFO
 * phase, while lines, all-pass states and phaser feedback are kept per channel. prepare has to
 * come before process, because it sizes the lines and sets the rate that every delay and phase
 * step is worked out from. While the page rests, skip and skipLfo stand in for process.
 */
#include "effects/ModulationStage.h"

#include <cmath>

namespace handpan
{
namespace
{
constexpr double twoPi = juce::MathConstants<double>::twoPi;
constexpr double pi = juce::MathConstants<double>::pi;
} // namespace

void ModulationStage::prepare (double sampleRate, const EffectSettings& settings)
{
    rate = sampleRate;
    for (auto& line : lines)
        line.setSize (4 + (int) std::floor (0.08 * sampleRate));
    type.reset ((int) std::floor (0.05 * sampleRate));
    // Start and target are set together, so the first block doesn't morph in from another type.
    type.setCurrentAndTargetValue (typeOf (settings));
    reset();
}

void ModulationStage::update (const EffectSettings& settings) noexcept { type.setTargetValue (typeOf (settings)); }

float ModulationStage::typeOf (const EffectSettings& settings) noexcept
{
    // Only chorus, flanger and phaser exist; a stray index must not extrapolate the morph.
    return (float) juce::jlimit (0, 2, settings.modType);
}

void ModulationStage::reset() noexcept
{
    clear();
    phase = 0.0;
    // Makes the next sample work out phaserCentre again, as its centre differs from -1.
    cachedCentre = -1.0f;
}

void ModulationStage::clear() noexcept
{
    for (auto& line : lines)
        line.clear();
    for (auto& stages : allPass)
        stages.fill ({});
    phaserFeedback.fill (0.0f);
}

void ModulationStage::advancePhase (float frequency) noexcept
{
    // One subtraction is enough to wrap as long as the frequency stays below the sample rate.
    phase += (double) frequency * twoPi / rate;
    if (phase > twoPi)
        phase -= twoPi;
}

void ModulationStage::process (const StereoBlock& block) noexcept
{
    for (int k = 0; k < block.numSamples; ++k)
        processSample (block.left[k], block.right[k], block.lanes, k, block.enable[k]);
}

void ModulationStage::processSample (float& left, float& right, const ParameterLanes& lanes, int k, float enable) noexcept
{
    mix.set (lanes.at (effectRow::modMix, k) * 0.01f * enable);
    const float t = type.getNextValue();
    const float feedback = lanes.at (effectRow::modFeedback, k) * 0.01f;
    const float depth = lanes.at (effectRow::modDepth, k) * 0.01f;
    const float centre = lanes.at (effectRow::modCentre, k);
    // At width 100 the right channel's LFO runs half a turn ahead, so the two sides sweep in
    // opposite directions; at 0 they move together.
    const double stereoOffset = (double) lanes.at (effectRow::modWidth, k) * 0.01 * pi;
    const double samplesPerMs = rate * 0.001;
    if (centre != cachedCentre)
    {
        cachedCentre = centre;
        // Exponential mapping: centre 0 gives 100 Hz, 50 about 707 Hz and 100 gives 5000 Hz.
        phaserCentre = 100.0f * std::pow (50.0f, centre * 0.01f);
    }
    // Holds the tangent's argument at or below 0.4 pi, short of its pole at pi / 2.
    const float phaserTop = (float) (0.4 * rate);
    const float piOverRate = (float) (pi / rate);
    const float dryWrite = 1.0f - std::abs (feedback) * 0.5f;

    float* const channels[2] { &left, &right };

    for (size_t j = 0; j < 2; ++j)
    {
        const float x = *channels[j];
        auto& line = lines[j];

        const float w = (float) std::sin (phase + (double) j * stereoOffset) * depth;

        // The floor keeps the delay positive: centre 0 with w at -1 would give -7.5 ms, and reads
        // 0.1 ms instead.
        const double chorusMs = std::max (0.1, 0.5 + 0.3 * centre + 8.0 * w);
        const float chorusVoice = line.read (samplesPerMs * chorusMs);
        const double flangerMs = std::max (0.05, 0.1 + 0.05 * centre + 2.0 * w);
        const float flangerVoice = line.read (samplesPerMs * flangerMs);

        // Six first-order all-passes around a swept corner, with their own soft-clipped feedback.
        const float corner = juce::jlimit (40.0f, phaserTop, phaserCentre * std::exp2 (2.0f * w));
        const float g = std::tan (piOverRate * corner);
        const float a = (1.0f - g) / (1.0f + g);
        // The feedback is the previous sample's output, which tanh keeps within -1 to 1.
        float s = x + feedback * phaserFeedback[j];
        for (auto& stage : allPass[j])
        {
            const float y = stage.input - a * s + a * stage.output;
            stage.input = s;
            stage.output = y;
            s = y;
        }
        const float phaserVoice = std::tanh (s);
        phaserFeedback[j] = phaserVoice;

        const float voice = t <= 1.0f ? chorusVoice + (flangerVoice - chorusVoice) * t
                                      : flangerVoice + (phaserVoice - flangerVoice) * (t - 1.0f);

        // The line always takes the morphed voice back, so chorus and flanger share one feedback.
        line.write (dryWrite * x + feedback * voice);
        *channels[j] = mix.mix (x, voice);
    }

    // Advanced once per sample, after both channels have read the same phase.
    advancePhase (lanes.at (effectRow::modRate, k));
}

void ModulationStage::skip (int samples) noexcept
{
    if (samples <= 0)
        return;
    for (auto& line : lines)
        line.advance (samples);
    type.skip (samples);
}

void ModulationStage::skipLfo (int samples, LinearRamp& modRate) noexcept
{
    if (samples <= 0)
        return;
    if (! modRate.isSmoothing())
    {
        // At a steady rate the LFO moves on in one step.
        phase = std::fmod (phase + (double) samples * (double) modRate.getTargetValue() * twoPi / rate, twoPi);
        return;
    }
    // A gliding rate needs every step, which also leaves modRate where processing would have left
    // it.
    for (int i = 0; i < samples; ++i)
        advancePhase (modRate.getNextValue());
}
} // namespace handpan
