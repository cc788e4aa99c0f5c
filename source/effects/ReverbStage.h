#pragma once

#include "core/DspBlocks.h"
#include "effects/EffectStage.h"

#include <array>

namespace handpan
{
/** The reverb page: pre-delay, diffusion and an eight-line feedback network whose character
    (room, hall, plate) morphs with the type. Base rate, after the delay. The network runs in
    runs shorter than its shortest line: each run reads every line's taps for all its samples
    first, then writes them, so every line is one tight loop. */
class ReverbStage final : public EffectStage
{
public:
    /** How long the reverb of these settings sounds after its input stops, with its
        pre-delay, in seconds (0 while the page is off or dry). */
    static double reverbTailSeconds (const EffectSettings& settings) noexcept;

    /** Sizes the rings, sets the type smoother (50 ms) and the line length and gain smoothers
        (80 ms), which jump to their first targets. */
    void prepare (double sampleRate, const EffectSettings& settings) override;
    /** Per block: the line length and gain targets and the type smoother's target. */
    void update (const EffectSettings& settings) noexcept override;
    /** Clears the 14 rings, the damping and the output filter states (smoothers keep their values). */
    void clear() noexcept override;

    void process (const StereoBlock& block) noexcept override;

    double tailSeconds (const EffectSettings& settings) const noexcept override { return reverbTailSeconds (settings); }

    /** The longest run the network is processed in at this rate: shorter than its shortest line. */
    int runLength() const noexcept { return longestRun; }

    /** The level of the wet signal at the present sample (see setLineTargets). */
    float wetLevel() const noexcept { return wetGain.current(); }

    /** The idle path: n silent samples pass (ring positions and the 17 smoothers move on). */
    void skip (int samples) noexcept override;

private:
    double rate = 48000.0;
    LinearRamp type;
    std::array<LinearRamp, 8> lineLength, lineGain;
    /** Eight slow swings from 0 to 1 and back, (1 - cos) / 2 of rotating phasors, starting at
        rest; side by side, so that one step of all eight is a few vector operations. */
    struct Sways
    {
        static constexpr size_t count = 8;
        using Lanes = std::array<double, count>;

        void prepare (size_t line, double cyclesPerSample) noexcept
        {
            step[line] = juce::MathConstants<double>::twoPi * cyclesPerSample;
            stepCos[line] = std::cos (step[line]);
            stepSin[line] = std::sin (step[line]);
        }
        void restart() noexcept
        {
            c.fill (1.0);
            s.fill (0.0);
            angle.fill (0.0);
            skipped = false;
        }
        /** Sets the phasors from the angles after a skip; called before they are stepped. */
        void resume() noexcept
        {
            if (! skipped)
                return;
            for (size_t j = 0; j < count; ++j)
            {
                c[j] = std::cos (angle[j]);
                s[j] = std::sin (angle[j]);
            }
            skipped = false;
        }
        /** The next value of every swing (after resume). */
        void next (std::array<float, count>& values) noexcept
        {
            for (size_t j = 0; j < count; ++j)
            {
                const double nc = c[j] * stepCos[j] - s[j] * stepSin[j];
                s[j] = s[j] * stepCos[j] + c[j] * stepSin[j];
                c[j] = nc; // in double, the phasor drifts off the unit circle by far less than it matters
                angle[j] += step[j];
                values[j] = (float) (0.5 - 0.5 * c[j]);
            }
        }
        /** n steps at once: the angles (kept beside the phasors) move on, and the phasors are
            set from them when they are next read. */
        void skip (int n) noexcept
        {
            for (size_t j = 0; j < count; ++j)
                angle[j] = std::fmod (angle[j] + step[j] * n, juce::MathConstants<double>::twoPi);
            skipped = true;
        }

        Lanes step {}, stepCos {}, stepSin {}, c {}, s {}, angle {};
        bool skipped = false;
    };
    Sways sway;
    float swayDepth = 0.0f;

    /** The wet level that makes a fully wet reverb about as loud as the dry sound (80 ms ramps). */
    SmoothedGain wetGain;
    std::array<DelayRing, 2> preDelay;
    std::array<DelayRing, 4> diffusers;
    std::array<DelayRing, 8> lines;
    std::array<OnePole, 8> lineDamping;
    std::array<OnePole, 2> highCut, lowCut;
    /** The all-pass delays in samples: left 3.7 and 7.9 ms, right 5.3 and 11.1 ms. */
    std::array<double, 4> diffuserDelay {};
    EqualPowerMix mix;

    void setLineTargets (const EffectSettings& settings) noexcept;
    void processRun (float* left, float* right, int n, const ParameterLanes& lanes, int offset, const float* enable) noexcept;
    // A run's passes, in order: the input through the pre-delay into `delayed`, through the
    // all-passes into `diffused`, the eight lines read (and damped) into `taps`, the lines fed
    // back through the reflection, and the wet sound mixed into the output.
    void delayInput (const float* left, const float* right, int n, const float* preDelayMs) noexcept;
    void diffuse (int n) noexcept;
    /** One all-pass (gain 0.6) over a run: out[k] for in[k], as sample by sample. */
    static void allPassRun (DelayRing& ring, double delay, const float* in, float* out, int n) noexcept;
    void readLines (int n, const float* dampingPole) noexcept;
    void feedLines (int n) noexcept;
    void mixWet (float* left, float* right, int n, const ParameterLanes& lanes, int offset, const float* enable) noexcept;

    /** The working rows of one run. */
    static constexpr int maximumRun = 256;
    using Row = std::array<float, maximumRun>;
    int longestRun = maximumRun;
    std::array<Row, 2> delayed, diffused;
    std::array<Row, 8> taps;
    Row typeRow, gainRow, tapSum;
    /** The taps sample by sample, the eight lines side by side. */
    std::array<float, 8 * maximumRun> laneTaps {};
};
} // namespace handpan
