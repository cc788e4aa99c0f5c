#pragma once

#include "effects/EffectDsp.h"
#include "effects/EffectSettings.h"

#include <array>

namespace handpan
{
/** The reverb page: pre-delay, diffusion and an eight-line feedback network whose character
    (room, hall, plate) morphs with the type. Base rate, after the delay. */
class ReverbStage
{
public:
    /** Sizes the rings, sets the type smoother (50 ms) and the line length and gain smoothers
        (80 ms), which jump to their first targets. */
    void prepare (double sampleRate, const EffectSettings& settings);
    /** Per block: the line length and gain targets and the type smoother's target. */
    void update (const EffectSettings& settings);
    /** Clears the 14 rings, the damping and the output filter states (smoothers keep their values). */
    void reset() noexcept;

    /** One sample of both channels in place; k indexes the lanes, enable is the page's enable
        ramp value for this sample (the rack steps it). */
    void processSample (float& left, float& right, const ParameterLanes& lanes, int k, float enable) noexcept;

    /** The level of the wet signal at the present sample (see setLineTargets). */
    float wetLevel() const noexcept { return wetGain.getCurrentValue(); }

    /** The idle path: n silent samples pass (ring positions and the 17 smoothers move on). */
    void skip (int samples) noexcept;

private:
    double rate = 48000.0;
    LinearRamp type;
    std::array<LinearRamp, 8> lineLength, lineGain;
    /** A slow swing from 0 to 1 and back, (1 - cos) / 2 of a rotating phasor, starting at rest. */
    struct Sway
    {
        void prepare (double cyclesPerSample) noexcept
        {
            step = juce::MathConstants<double>::twoPi * cyclesPerSample;
            stepCos = std::cos (step);
            stepSin = std::sin (step);
            restart();
        }
        void restart() noexcept { c = 1.0, s = 0.0, angle = 0.0, skipped = false; }
        float next() noexcept
        {
            if (skipped)
            {
                c = std::cos (angle);
                s = std::sin (angle);
                skipped = false;
            }
            const double nc = c * stepCos - s * stepSin;
            s = s * stepCos + c * stepSin;
            c = nc; // in double, the phasor drifts off the unit circle by far less than it matters
            angle += step;
            return (float) (0.5 - 0.5 * c);
        }
        /** n steps at once: the angle (kept beside the phasor) moves on, and the phasor is set
            from it when it is next read. */
        void skip (int n) noexcept
        {
            angle = std::fmod (angle + step * n, juce::MathConstants<double>::twoPi);
            skipped = true;
        }
        double step = 0.0, stepCos = 1.0, stepSin = 0.0, c = 1.0, s = 0.0, angle = 0.0;
        bool skipped = false;
    };
    std::array<Sway, 8> sway;
    float swayDepth = 0.0f;

    /** The wet level that makes a fully wet reverb about as loud as the dry sound (80 ms ramps). */
    LinearRamp wetGain;
    std::array<DelayRing, 2> preDelay;
    std::array<DelayRing, 4> diffusers;
    std::array<DelayRing, 8> lines;
    std::array<float, 8> dampState {};
    std::array<float, 2> highCut {}, lowCut {};
    /** The all-pass delays in samples: left 3.7 and 7.9 ms, right 5.3 and 11.1 ms. */
    std::array<double, 4> diffuserDelay {};
    EqualPowerMix mix;

    void setLineTargets (const EffectSettings& settings) noexcept;
};
} // namespace handpan
