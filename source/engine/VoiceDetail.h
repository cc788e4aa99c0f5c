#pragma once

// What the voice files share: the voices' constants and the small pieces of arithmetic they use.
// Included by the voices' own files only.

#include "engine/StrikeVoices.h"
#include "engine/SincResampler.h"

#include <cmath>

namespace handpan::voiceDetail
{
constexpr double twoPi = juce::MathConstants<double>::twoPi;
using sinc::pi;
using sinc::wholeSamples;
using sinc::kernelTable;

constexpr float silenceThreshold = 0.00001f;        // an envelope below this has ended the voice
constexpr float vibratoWidth = 0.0202f;             // about ±35 cents of read speed
constexpr double vibratoRate = 5.2;                 // Hz of the shared vibrato sine
constexpr double vibratoSmoothingSeconds = 0.02;    // pressure reaches the vibrato depth this smoothly
constexpr double attackSeconds = 0.0007;            // the fade-in that starts every voice
constexpr double levelTimeConstant = 0.14;          // seconds of the published field activity's decay
constexpr double impactWindowSeconds = 0.09;        // impact shapes only this long after the onset
constexpr double lowSmootherHz = 700.0;             // the knock of impact is what lies above this
constexpr float knockLowShare = 0.65f;              // share of the smoothed signal the knock leaves out
constexpr float impactBoostDecades = 0.6f;          // full impact adds up to 10^0.6 - 1 of knock
constexpr double impactRampSeconds = 0.008;         // a change of impact glides this long ...
constexpr double negativeImpactRampSeconds = 0.032; // ... or this long when either end is negative
constexpr double openLowpassHz = 18000.0;           // the damping low-pass without damping ...
constexpr double dampedLowpassSpan = 15500.0;       // ... falling by this much at full damping (to 2.5 kHz)
constexpr double dampingNepersPerSecond = 9.0;      // the extra decay of full damping
constexpr double sixtyDecibelNepers = 6.907755;     // ln (1000): a fall by 60 dB
constexpr double shortestReleaseMs = 10.0;          // no release is shorter than this
constexpr double mappingDampMs = 25.0;              // a new tuning or mapping damps the sounding voices this fast
constexpr float quietestVelocity = 0.001f;          // the smallest velocity curved
constexpr float humanGainSpread = 0.3f;             // full human variation spreads the gain by ±15 %
constexpr float humanCents = 6.0f;                  // ... the pitch by ± this many cents ...
constexpr double humanDelaySeconds = 0.0006;        // ... the timing by up to this late ...
constexpr float humanBrightness = 2.0f;             // ... and the knock by ± half of this, by the root of the variation
constexpr double goldenStep = 0.6180339887;         // the pitch and brightness move on by this share of their range ...
constexpr double humanSpreadJitter = 0.15;          // ... and by up to this share by chance
constexpr double glideSeconds = 0.002;              // time constant of volume, expression and bend glides
constexpr double stealFadeSeconds = 0.005;          // a stolen voice fades out over this long
constexpr double stealLevelSeconds = 0.01;          // time constant of the level that picks the voice to steal
constexpr float carryLowestEnvelope = 0.05f;        // a chord voice quieter than this is not carried over ...
constexpr double carryLatestPosition = 0.85;        // ... nor one this far through its take
constexpr int keyTags = 128;                        // chord tags below this are the chord's MIDI key
constexpr int takesRemembered = 2;                  // a strike avoids the takes last played this many times
constexpr float modWheelShare = 0.75f;              // the mod wheel's share of the vibrato depth
constexpr float glideArrival = 1.0e-7f;             // a glide this close to its target (relative) has arrived
constexpr float activityFloor = 1.0e-6f;            // published activity below this is 0
constexpr double referencePitch = 440.0;            // the concert pitch (A4 in Hz) the recordings are tuned to
constexpr double lowestLowpassHz = 20.0;            // no slide closes the low-pass further

/** (2w + 1)(1 − w)² for w = `along` held within 0 .. 1: 1 at 0, falling smoothly to 0 at 1. */
inline double onsetContour (double along) noexcept
{
    const double w = juce::jlimit (0.0, 1.0, along);
    return (2.0 * w + 1.0) * (1.0 - w) * (1.0 - w);
}

/** The onset's window: 1 up to the take's onset, falling smoothly to 0 at 90 ms after it. */
inline float onsetWindow (const StrikeVoice& voice, double position) noexcept
{
    return (float) onsetContour ((position - voice.onset) * voice.onsetScale);
}

/** The impact contour: a negative amount scales the onset by (1 + c)³, a positive one adds the
    part of the signal above the 700 Hz smoother. */
inline float shape (float x, float low, float c) noexcept
{
    if (c < 0.0f)
    {
        const float k = std::max (c + 1.0f, 0.0f);
        return x * k * k * k;
    }
    return x + c * (x - knockLowShare * low);
}

/** What the voice reads: its take and the blended layer. */
inline sinc::RunSource sourceOf (const StrikeVoice& voice) noexcept
{
    return { voice.dataLeft,   voice.dataRight,   voice.bufferLength,      voice.blendLeft,
             voice.blendRight, voice.blendLength, (int) voice.blendOffset, voice.blendGain };
}

inline bool sameMapping (const PerformanceSnapshot& a, const PerformanceSnapshot& b) noexcept
{
    return a.mapping == b.mapping && a.base == b.base && a.transpose == b.transpose && a.notes == b.notes && a.cents == b.cents;
}
} // namespace handpan::voiceDetail
