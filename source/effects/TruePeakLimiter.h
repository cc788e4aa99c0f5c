#pragma once

#include "effects/EffectDsp.h"
#include "effects/EffectStage.h"

#include <array>
#include <vector>

namespace handpan
{
/** A stereo-linked look-ahead limiter that holds the true peak (the peak between the samples,
    estimated four times oversampled) at its ceiling. Below the ceiling its gain is exactly one;
    above it the gain comes down in a straight line over the look-ahead, so it has reached the
    required value by the time the peak leaves, and recovers exponentially with the release time.
    The signal is delayed by latencySamples() whether the limiter is engaged or not, so switching
    it is a crossfade between two aligned signals. Everything is allocated in prepare. */
class TruePeakLimiter
{
public:
    /** Sizes the lines for the rate (a look-ahead of about 1.3 ms) and for delays up to
        extraDelay samples longer (see delayOnly), and clears every state. */
    void prepare (double sampleRate, int extraDelay = 0);

    /** The delay of the output behind the input, in samples. */
    int latencySamples() const noexcept { return lookAhead - 1 + interpolationDelay; }

    /** The look-ahead at a rate, in samples (about 1.3 ms), and the delay it gives. */
    static int lookAheadAt (double sampleRate) noexcept;
    static int latencyAt (double sampleRate) noexcept { return lookAheadAt (sampleRate) - 1 + interpolationDelay; }

    /** The ceiling in dB (the largest true peak let through) and the release in ms. */
    void setCeiling (float decibels) noexcept;
    void setRelease (float milliseconds) noexcept;

    /** Processes n samples of both channels in place. engaged[k] (0..1) blends the delayed input
        (0) with the limited signal (1) at sample k; nullptr means fully engaged. */
    void process (float* left, float* right, int n, const float* engaged) noexcept;

    /** Lets n samples pass delayed without limiting and without analysing them: the cheap path
        while the limiter is switched off. The next engaged process starts a fresh analysis. */
    void bypass (float* left, float* right, int n) noexcept;

    /** As bypass, but the output is late by latencySamples() + extra (extra no longer than
        prepare allowed): the line stands in for a delay before the limiter too. */
    void delayOnly (float* left, float* right, int n, int extra) noexcept;

    /** n samples written into the line as they arrived, without output: what a delay before
        the limiter still held when the line took over its work. */
    void append (const float* left, const float* right, int n) noexcept;

    /** Hands the last n samples written back, oldest first, and moves the write position back
        over them: the delay before the limiter takes them on again. */
    void takeBack (float* left, float* right, int n) noexcept;

    /** Empties the lines and returns the gain to one. */
    void reset() noexcept;

    /** The gain applied to the sample that left last (1 when nothing was limited). */
    float currentGain() const noexcept { return lastGain; }

    /** Half the length of the interpolation filter: the true-peak estimate lags the input by this. */
    static constexpr int interpolationDelay = 6;

private:
    static constexpr int taps = 2 * interpolationDelay;
    static constexpr int phases = 4;

    float peakAt (int newest) const noexcept;
    void restartAnalysis() noexcept;
    float nextGain (float required) noexcept;
    /** While nothing is limited or about to be: samples from k on pass at the ramp's settled
        gain, exactly as the sample-by-sample path passes them, until one is loud enough to be
        analysed; returns where it stopped. */
    int passSteady (float* left, float* right, int k, int n, const float* engaged) noexcept;

    double rate = 48000.0;
    int lookAhead = 64;
    float ceiling = 1.0f, releaseCoefficient = 0.0f;

    /** The input history of both channels (the audio delay and the interpolator's window). */
    std::array<std::vector<float>, 2> history;
    int historyMask = 0, position = 0;
    /** Samples since the last one loud enough that the interpolated peak might reach the ceiling. */
    int quietRun = 0;
    /** Above this sample magnitude the interpolated peak is worked out; below it cannot reach the ceiling. */
    float interpolateAbove = 1.0f;

    /** The smallest required gain over the look-ahead. */
    SlidingMinimum hold;

    /** The released hold gains of the last look-ahead samples and their sum (the ramp). */
    std::vector<float> rampValues;
    int rampPosition = 0;
    double rampSum = 0.0;
    float released = 1.0f, lastGain = 1.0f;
    /** How many released values in a row were exactly one (capped): from lookAhead on, the
        ramp holds nothing else. */
    int onesRun = 0;
    bool analysing = false;

    std::array<std::array<float, taps>, phases - 1> interpolator {};
    /** The three points' taps side by side, tap by tap (and a fourth lane unused). */
    alignas (16) std::array<std::array<float, 4>, taps> phaseTaps {};
    float interpolatorGain = 1.0f;
};

/** The output page's limiter in the chain: engaged by the page's switch ramp, its line always
    delaying the signal by its look-ahead, and the ceiling and release from the settings. */
class LimiterStage final : public EffectStage
{
public:
    int latencySamples() const noexcept { return limiter.latencySamples(); }

    /** The longest extra delay the line must carry (see TruePeakLimiter::delayOnly); before prepare. */
    void allowExtraDelay (int samples) noexcept { extraDelay = std::max (0, samples); }

    void prepare (double sampleRate, const EffectSettings& settings) override
    {
        limiter.prepare (sampleRate, extraDelay);
        update (settings);
    }
    void update (const EffectSettings& settings) noexcept override
    {
        limiter.setCeiling (settings.values[(size_t) effectRow::limiterCeiling]);
        limiter.setRelease (settings.values[(size_t) effectRow::limiterRelease]);
    }
    void clear() noexcept override { limiter.reset(); }
    /** Blends the limited signal in by the switch ramp (block.enable). */
    void process (const StereoBlock& block) noexcept override
    {
        limiter.process (block.left, block.right, block.numSamples, block.enable);
    }
    /** While switched off: only the delay. */
    void bypass (float* left, float* right, int n) noexcept { limiter.bypass (left, right, n); }

    /** The line of the limiter itself, for the rack's bypass. */
    TruePeakLimiter& line() noexcept { return limiter; }

private:
    TruePeakLimiter limiter;
    int extraDelay = 0;
};
} // namespace handpan
