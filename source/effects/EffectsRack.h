#pragma once

#include "effects/DelayStage.h"
#include "effects/DriveStage.h"
#include "effects/EffectDsp.h"
#include "effects/EffectSettings.h"
#include "effects/ModulationStage.h"
#include "effects/ReverbStage.h"
#include "effects/ToneStage.h"
#include "effects/TruePeakLimiter.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <vector>

namespace handpan
{
/** The studio effects chain over the voices' stereo output: DC blocker, tone, compressor, drive
    (sixteen times oversampled, its curves anti-aliased), modulation, delay, reverb, output stage, true-peak limiter and a
    final clip. Every dry path is delayed by the oversampler's latency and the limiter delays the
    whole output by its look-ahead, so the chain, dry or wet, is late by exactly
    latencySamples(). A page whose switch is off or whose mix is 0 sounds nothing, so it is not
    run at all: its tail is cleared when it falls silent and it fades in from silence when it
    comes back. Once nothing runs and the output stage is neutral, the chain is bypassed: the
    input only delayed by latencySamples() in the limiter's line, and clipped. Not thread-safe:
    prepare, update, process and reset are called one at a time by the processor. Everything is
    allocated in prepare. */
class EffectsRack
{
public:
    EffectsRack() = default;

    /** Allocates every buffer and line for blocks of up to maxBlock samples, applies the settings
        without ramps and clears every state. */
    void prepare (double sampleRate, int maxBlock, const EffectSettings& settings);

    /** The delay of the whole chain in samples: the oversampler's (rounded) and the limiter's
        look-ahead. */
    int latencySamples() const noexcept { return latency; }

    /** The latency prepare() will give at this rate; known from construction on, so that a host
        can read it before it prepares the instrument. */
    int latencySamplesAt (double sampleRate) const noexcept;

    /** The rate the rack assumes until it is prepared. */
    static constexpr double defaultSampleRate = 48000.0;

    /** Applies changed settings once per block; returns at once when nothing changed. */
    void update (const EffectSettings& settings) noexcept;

    /** Processes channels 0 and 1 in place; numSamples < 0 means the rest of the buffer. */
    void process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples) noexcept;

    /** Clears every tail and filter state; the next silent input takes the idle path again. */
    void reset() noexcept;

    /** The delay and reverb tail of the applied settings, in seconds. */
    double tailSeconds() const noexcept { return effectTailSeconds (applied); }

    /** The delay and reverb tail that these settings leave after the input stops, in seconds. */
    static double effectTailSeconds (const EffectSettings& settings) noexcept;

    /** True while silent chunks skip the signal work: after a reset, until sound arrives, and
        again once silent input has left every tail below quietLevel for quietSeconds(). */
    bool isIdle() const noexcept { return idle; }

    /** How long the output must stay below quietLevel on silent input before the rack rests:
        the settings' tail (the longest any sound can still take to come out), at least half a
        second and at most 30 seconds. */
    double quietSeconds() const noexcept;

    /** -120 dBFS: a tail below this is over. */
    static constexpr float quietLevel = 1.0e-6f;

    /** True while every page rests and the chain only delays its input (see canBypass). */
    bool isBypassed() const noexcept { return bypassed; }

    /** True while the page's stage runs: its switch and its mix let some of it be heard (for
        the output page: while the limiter is engaged). */
    bool isPageRunning (int page) const noexcept
    {
        return juce::isPositiveAndBelow (page, numEffectPages) && running[(size_t) page];
    }

private:
    /** One chunk through the chain: the input's DC blocker and the aligned dry path, then the
        pages in order, the chain's mix, the output stage and the limiter. */
    void processChunk (float* left, float* right, int n) noexcept;
    /** The page's stage on the block while it runs; a resting page's clocks move on instead. */
    void runPage (int page, EffectStage& stage, const StereoBlock& block) noexcept;
    /** Whether the drive's dry line is fed in this chunk (see driveDryBehind). */
    void followDryPath (int n) noexcept;
    /** The drive page, or its dry path while it rests. */
    void runDrive (const StereoBlock& block) noexcept;
    /** The input's DC blocker, and the dry path delayed by the drive's latency. */
    void blockDc (float* left, float* right, int n) noexcept;
    /** The chain's dry/wet mix against the aligned dry path. */
    void mixWithDry (float* left, float* right, int n) noexcept;
    /** The limiter, engaged or only delaying, and the last clip. */
    void limit (const StereoBlock& block) noexcept;
    void runIdlePath (int n) noexcept;
    /** Every clock of the pages and every ramp moves on by n samples, nothing is processed
        (the drive's aside: the idle path and the bypass move it differently). */
    void moveClocksOn (int n) noexcept;
    /** True once every page and the limiter rest and the output stage is at width 100 %,
        balance 0 and 0 dB, none of them moving: the chain can only delay the input and clip it. */
    bool canBypass() const noexcept;
    /** The limiter's line takes over what the dry line still holds, and the DC blocker starts
        fading out. */
    void enterBypass() noexcept;
    /** The dry line takes back what it would still hold, and the DC blocker carries on from
        the last sample passed, as if it had passed it. */
    void leaveBypass() noexcept;
    /** The bypass: the input, delayed by the chain's latency in the limiter's line, clipped. */
    void bypassChunk (float* left, float* right, int n) noexcept;
    void fillLanes (int n) noexcept;
    /** The switch ramps of the running pages, sample by sample; the others move on. */
    void fillEnables (int n) noexcept;
    /** Decides which pages run in the next chunk; a page that falls silent drops its tail. */
    void choosePages() noexcept;
    bool pageHeard (int page) const noexcept;
    float laneValue (int row, float v) const noexcept;
    const float* enableLane (int page) const noexcept { return enableData.data() + (size_t) page * (size_t) maxChunk; }

    double rate = 48000.0;
    int maxChunk = 0;
    int latency = 0;

    EffectSettings applied;
    bool hasApplied = false;
    bool idle = true;
    int quietSamples = 0; // silent input and an output below quietLevel for this long
    int quietNeeded = 0;  // quietSeconds() in samples
    std::array<bool, numEffectPages> running {};
    /** While tone, comp and drive all rest, the drive's dry input is the chain's dry path:
        its line is not written, and takes the dry path's line again when one of them runs. */
    bool driveDryBehind = false;
    int frontRestingFor = 0; // samples

    std::array<LinearRamp, numEffectParameters> parameters;
    std::array<SmoothedGain, numEffectPages> enables;

    std::vector<float> laneData, enableData;
    ParameterLanes lanes;

    /** The input with its DC removed, delayed as long as the drive takes: the chain's dry path. */
    juce::AudioBuffer<float> dryAligned;
    std::array<DelayRing, 2> dryLine;
    float dcCoefficient = 0.0f;
    std::array<DcBlocker, 2> dcBlockers;

    /** While every page rests the chain is bypassed (see canBypass). */
    bool bypassed = false;
    /** The DC blocker's share of the bypass's input: it fades out over 20 ms as the bypass
        takes over, so that no step is heard. */
    SmoothedGain dcShare;
    std::vector<float> dcShareGains;
    /** Samples since the last reset, and the one from which the blocker fades out. */
    juce::int64 clock = 0, fadeFrom = 0;
    /** The last input sample of the bypass and the last sample it passed on, per channel. */
    std::array<float, 2> lastInput {}, lastPassed {};
    /** What passes between the dry line and the limiter's line when the bypass starts or ends. */
    std::array<std::vector<float>, 2> handover;

    ToneStage tone;
    CompressorStage compressor;
    OversampledDrive drive;
    ModulationStage modulation;
    DelayStage delayStage;
    ReverbStage reverbStage;
    OutputStage output;
    LimiterStage limiter;

    JUCE_DECLARE_NON_COPYABLE (EffectsRack)
};
} // namespace handpan
