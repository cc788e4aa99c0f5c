#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace handpan
{
/** One step of a one-pole low-pass: (1 - c) x + c y', where c is the pole (see
    onePoleCoefficient in effects/EffectDsp.h for the pole of a cutoff). */
inline float onePoleStep (float previous, float x, float coefficient) noexcept
{
    return coefficient * previous + (1.0f - coefficient) * x;
}

/** A one-pole low-pass that keeps its own state. */
struct OnePole
{
    float state = 0.0f;

    float process (float x, float coefficient) noexcept { return state = onePoleStep (state, x, coefficient); }
    void clear() noexcept { state = 0.0f; }
};

/** A DC blocker: y = x - x' + c y', c the pole of its very low corner. */
struct DcBlocker
{
    float input = 0.0f, output = 0.0f;

    float process (float x, float coefficient) noexcept
    {
        const float y = x - input + coefficient * output;
        input = x;
        output = y;
        return y;
    }
    void clear() noexcept { input = output = 0.0f; }

    /** Two channels' n samples in place, as process() sample by sample would give them; the
        two recursions run side by side, their states held in registers. */
    static void processStereo (std::array<DcBlocker, 2>& blockers, float* left, float* right, int n, float coefficient) noexcept
    {
        float inputL = blockers[0].input, outputL = blockers[0].output;
        float inputR = blockers[1].input, outputR = blockers[1].output;
        for (int k = 0; k < n; ++k)
        {
            const float l = left[k], r = right[k];
            outputL = l - inputL + coefficient * outputL;
            outputR = r - inputR + coefficient * outputR;
            inputL = l;
            inputR = r;
            left[k] = outputL;
            right[k] = outputR;
        }
        blockers[0] = { inputL, outputL };
        blockers[1] = { inputR, outputR };
    }
};

/** A second-order high shelf for two channels (the cookbook shelf of slope 1), its half-gain
    point at a fixed corner, so its full gain is reached an octave or so above it. The gain may
    move every sample; the coefficients are worked out again only when it does. At a gain of
    exactly one the shelf passes the signal untouched and costs nothing. */
class HighShelf
{
public:
    void prepare (double corner, double rate) noexcept
    {
        const double w = juce::MathConstants<double>::twoPi * std::min (corner, 0.45 * rate) / rate;
        cosW = std::cos (w);
        alpha = std::sin (w) / std::sqrt (2.0);
        gain = -1.0f;
        setGain (1.0f);
        reset();
    }

    void reset() noexcept { state = {}; }

    /** The linear gain of the shelf (the top of it). */
    void setGain (float linear) noexcept
    {
        if (linear == gain)
            return;
        gain = linear;
        if (linear == 1.0f || ! (linear > 0.0f))
        {
            b = { 1.0f, 0.0f, 0.0f };
            a = { 0.0f, 0.0f };
            state = {};
            return;
        }
        const double A = std::sqrt ((double) linear), rootA = std::sqrt (A);
        const double a0 = (A + 1.0) - (A - 1.0) * cosW + 2.0 * rootA * alpha;
        b = { (float) (A * ((A + 1.0) + (A - 1.0) * cosW + 2.0 * rootA * alpha) / a0),
              (float) (-2.0 * A * ((A - 1.0) + (A + 1.0) * cosW) / a0),
              (float) (A * ((A + 1.0) + (A - 1.0) * cosW - 2.0 * rootA * alpha) / a0) };
        a = { (float) (2.0 * ((A - 1.0) - (A + 1.0) * cosW) / a0),
              (float) (((A + 1.0) - (A - 1.0) * cosW - 2.0 * rootA * alpha) / a0) };
    }

    float process (float x, int channel) noexcept
    {
        if (gain == 1.0f)
            return x;
        auto& z = state[(size_t) channel];
        const float y = b[0] * x + z[0];
        z[0] = b[1] * x - a[0] * y + z[1];
        z[1] = b[2] * x - a[1] * y;
        return y;
    }

private:
    double cosW = 1.0, alpha = 0.0;
    float gain = 1.0f;
    std::array<float, 3> b { 1.0f, 0.0f, 0.0f };
    std::array<float, 2> a {};
    std::array<std::array<float, 2>, 2> state {};
};

/** Every smoother of the rack: linear ramps of a fixed number of steps. */
using LinearRamp = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;

/** The ramp's next n values, as n calls of getNextValue() give them. */
inline void fillRamp (LinearRamp& ramp, float* values, int n) noexcept
{
    int k = 0;
    for (; k < n && ramp.isSmoothing(); ++k)
        values[k] = ramp.getNextValue();
    if (k < n)
        std::fill (values + k, values + n, ramp.getTargetValue());
}

/** A gain that moves to each new target in a straight line over a fixed number of samples
    (JUCE's linear SmoothedValue), read one sample at a time or as a block of per-sample values. */
class SmoothedGain
{
public:
    /** The length of every move, in samples; the gain jumps to its target. */
    void reset (int rampSamples) noexcept { ramp.reset (rampSamples); }

    void setTarget (float target) noexcept { ramp.setTargetValue (target); }
    void jumpTo (float value) noexcept { ramp.setCurrentAndTargetValue (value); }

    float target() const noexcept { return ramp.getTargetValue(); }
    float current() const noexcept { return ramp.getCurrentValue(); }
    bool isMoving() const noexcept { return ramp.isSmoothing(); }

    /** The gain of the next sample. */
    float next() noexcept { return ramp.getNextValue(); }

    /** The gains of the next n samples, as n calls of next() give them. */
    void fill (float* gains, int n) noexcept { fillRamp (ramp, gains, n); }

    /** Moves on n samples without reading them. */
    void skip (int n) noexcept { ramp.skip (n); }

private:
    LinearRamp ramp;
};
} // namespace handpan
