#include "effects/ReverbStage.h"

#include "core/DspBlocks.h"

#include <cmath>

namespace handpan
{
namespace
{
/** Line lengths in seconds before the size and type scales. */
constexpr std::array<double, 8> baseLineSeconds { 0.0297, 0.0371, 0.0411, 0.0437, 0.0531, 0.0593, 0.0617, 0.0713 };
/** The room's line lengths against the others' (hall 1.25, plate 0.9): the shortest. */
constexpr double roomScale = 0.7;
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

double ReverbStage::reverbTailSeconds (const EffectSettings& s) noexcept
{
    if (! (s.enabled[(size_t) reverbPage] && s.values[(size_t) effectRow::reverbMix] > 0.0f))
        return 0.0;
    return (double) s.values[(size_t) effectRow::preDelay] / 1000.0 + 1.5 * (double) s.values[(size_t) effectRow::reverbDecay];
}

void ReverbStage::prepare (double sampleRate, const EffectSettings& settings)
{
    rate = sampleRate;
    // The shortest line the settings can ask for: the smallest size, the room's scale and the
    // first line.
    const double smallestSize = 0.45 + 0.0135 * (double) effectParameterTable()[(size_t) effectRow::reverbSize].minimum;
    const double shortestLine = smallestSize * roomScale * baseLineSeconds[0] * rate;
    longestRun = juce::jlimit (1, maximumRun, (int) std::floor (shortestLine) - 2);
    for (auto& ring : preDelay)
        ring.setSize (4 + (int) std::floor (0.26 * rate));
    for (auto& ring : diffusers)
        ring.setSize (4 + (int) std::floor (0.025 * rate));
    for (auto& ring : lines)
        ring.setSize (4 + (int) std::floor (0.2 * rate));
    for (size_t i = 0; i < diffuserDelay.size(); ++i)
        diffuserDelay[i] = rate * diffuserMilliseconds[i] / 1000.0;
    swayDepth = (float) (swayMilliseconds * 0.001 * rate);
    for (size_t j = 0; j < Sways::count; ++j)
        sway.prepare (j, swayHertz[j] / rate);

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
    wetGain.jumpTo (1.0f);

    update (settings);
    for (size_t j = 0; j < lines.size(); ++j)
    {
        lineLength[j].setCurrentAndTargetValue (lineLength[j].getTargetValue());
        lineGain[j].setCurrentAndTargetValue (lineGain[j].getTargetValue());
    }
    wetGain.jumpTo (wetGain.target());
    clear();
}

void ReverbStage::setLineTargets (const EffectSettings& settings) noexcept
{
    static constexpr std::array<double, 3> typeScale { roomScale, 1.25, 0.9 };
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
        wetGain.setTarget ((float) (wetCalibration * std::sqrt (std::max (0.0, 1.0 - meanSquare))));
}

void ReverbStage::update (const EffectSettings& settings) noexcept
{
    type.setTargetValue ((float) reverbTypeOf (settings));
    setLineTargets (settings);
}

void ReverbStage::clear() noexcept
{
    sway.restart();
    for (auto& ring : preDelay)
        ring.clear();
    for (auto& ring : diffusers)
        ring.clear();
    for (auto& ring : lines)
        ring.clear();
    for (auto* filters : { &highCut, &lowCut })
        for (auto& filter : *filters)
            filter.clear();
    for (auto& filter : lineDamping)
        filter.clear();
}

void ReverbStage::process (const StereoBlock& block) noexcept
{
    for (int done = 0; done < block.numSamples;)
    {
        const int n = std::min (longestRun, block.numSamples - done);
        processRun (block.left + done, block.right + done, n, block.lanes, done, block.enable + done);
        done += n;
    }
}

void ReverbStage::processRun (float* left, float* right, int n, const ParameterLanes& lanes, int offset,
                              const float* enable) noexcept
{
    const auto lane = [&lanes, offset] (int row) { return lanes.row (row) + offset; };
    delayInput (left, right, n, lane (effectRow::preDelay));
    diffuse (n);
    readLines (n, lane (effectRow::reverbDamping));
    feedLines (n);
    mixWet (left, right, n, lanes, offset, enable);
}

void ReverbStage::delayInput (const float* left, const float* right, int n, const float* preDelayMs) noexcept
{
    // The pre-delay; a delay under one sample passes the input as it is.
    const float* const io[2] { left, right };
    for (size_t c = 0; c < 2; ++c)
    {
        auto& ring = preDelay[c];
        for (int k = 0; k < n; ++k)
        {
            const double pd = rate * preDelayMs[k] / 1000.0;
            const float x = io[c][k];
            delayed[c][(size_t) k] = pd >= 1.0 ? ring.read (pd) : x;
            ring.write (x);
        }
    }
}

void ReverbStage::diffuse (int n) noexcept
{
    // Two all-passes per side; room diffuses a quarter of the input, hall three quarters,
    // plate all of it.
    fillRamp (type, typeRow.data(), n);
    for (size_t c = 0; c < 2; ++c)
    {
        auto& first = diffusers[2 * c];
        auto& second = diffusers[2 * c + 1];
        const double firstDelay = diffuserDelay[2 * c], secondDelay = diffuserDelay[2 * c + 1];
        for (int k = 0; k < n; ++k)
        {
            const float t = typeRow[(size_t) k];
            const float p = delayed[c][(size_t) k];
            const float ap = allPass (second, secondDelay, allPass (first, firstDelay, p));
            const float a = t <= 1.0f ? 0.25f + 0.5f * t : 0.75f + 0.25f * (t - 1.0f);
            diffused[c][(size_t) k] = p + (ap - p) * a;
        }
    }
}

void ReverbStage::readLines (int n, const float* dampingPole) noexcept
{
    // Every line's taps for the whole run: the run is shorter than the line, so none of them
    // is a sample the run writes. Each tap row first holds its line's lengths; the eight lines
    // go side by side, sample by sample, so that their swaying and damping recursions overlap.
    for (size_t j = 0; j < lines.size(); ++j)
        fillRamp (lineLength[j], taps[j].data(), n);
    // The lines are written together: one length and one write position for all eight.
    const int size = lines[0].size();
    const int position = lines[0].writePosition();
    const double longest = (double) std::max (1, size - 2);
    std::array<const float*, 8> samples {};
    for (size_t j = 0; j < lines.size(); ++j)
    {
        jassert (lines[j].size() == size && lines[j].writePosition() == position);
        samples[j] = lines[j].samples();
    }
    for (int k = 0; k < n; ++k)
    {
        std::array<float, 8> swing {}, fraction {}, before {}, after {};
        std::array<double, 8> readAt {};
        std::array<int, 8> index {};
        sway.next (swing);
        // As DelayRing::readAhead (k, length) reads.
        const int at = position + k < size ? position + k : position + k - size;
        for (size_t j = 0; j < lines.size(); ++j)
        {
            double d = taps[j][(size_t) k] + swayDepth * swing[j];
            d = d < 1.0 ? 1.0 : (longest < d ? longest : d);
            const double p = at - d;
            readAt[j] = p < 0.0 ? p + size : p;
        }
        for (size_t j = 0; j < lines.size(); ++j)
        {
            index[j] = (int) readAt[j];
            fraction[j] = (float) (readAt[j] - index[j]);
        }
        for (size_t j = 0; j < lines.size(); ++j)
        {
            before[j] = samples[j][index[j]];
            after[j] = samples[j][index[j] + 1 < size ? index[j] + 1 : 0];
        }
        for (size_t j = 0; j < lines.size(); ++j)
            taps[j][(size_t) k] = lineDamping[j].process (before[j] + (after[j] - before[j]) * fraction[j], dampingPole[k]);
    }
    for (int k = 0; k < n; ++k)
    {
        float sum = 0.0f;
        for (size_t j = 0; j < lines.size(); ++j)
            sum += taps[j][(size_t) k];
        tapSum[(size_t) k] = sum * 0.25f;
    }
}

void ReverbStage::feedLines (int n) noexcept
{
    // The negated Householder reflection mixes every line into every other without changing
    // the energy; each line's own gain sets how fast it decays.
    for (size_t j = 0; j < lines.size(); ++j)
    {
        fillRamp (lineGain[j], gainRow.data(), n);
        const auto& input = diffused[j & 1];
        auto& tap = taps[j];
        Row feedback;
        for (int k = 0; k < n; ++k)
            feedback[(size_t) k] = (tapSum[(size_t) k] - tap[(size_t) k]) * gainRow[(size_t) k] + inputGain * input[(size_t) k];
        lines[j].writeBlock (feedback.data(), n);
    }
}

void ReverbStage::mixWet (float* left, float* right, int n, const ParameterLanes& lanes, int offset, const float* enable) noexcept
{
    const auto lane = [&lanes, offset] (int row) { return lanes.row (row) + offset; };
    const float* const mixPercent = lane (effectRow::reverbMix);
    const float* const widthPercent = lane (effectRow::reverbWidth);
    const float* const highCutPole = lane (effectRow::reverbHigh);
    const float* const lowCutPole = lane (effectRow::reverbLow);
    for (int k = 0; k < n; ++k)
    {
        const auto tap = [this, k] (size_t j) { return taps[j][(size_t) k]; };
        const std::array<float, 2> wet { (tap (0) + tap (2) - tap (4) + tap (6)) * 0.5f,
                                         (tap (1) - tap (3) + tap (5) + tap (7)) * 0.5f };
        std::array<float, 2> out {};
        for (size_t c = 0; c < 2; ++c)
        {
            const float belowHighCut = highCut[c].process (wet[c], highCutPole[k]);
            const float belowLowCut = lowCut[c].process (belowHighCut, lowCutPole[k]);
            out[c] = belowHighCut - belowLowCut;
        }

        const float level = wetGain.next();
        const float mid = (out[0] + out[1]) * 0.5f * level;
        const float side = widthPercent[k] * 0.01f * (out[0] - out[1]) * 0.5f * level;
        mix.set (mixPercent[k] * 0.01f * enable[k]);
        left[k] = mix.mix (left[k], mid + side);
        right[k] = mix.mix (right[k], mid - side);
    }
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
    sway.skip (samples);
}
} // namespace handpan
