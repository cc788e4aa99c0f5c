#pragma once

// Measurements of one handpan recording: pitch and partials, their decay and beating, the air
// cavity, the attack, the stereo image and the tail. Shared by tavik-analyse-recordings, which
// prints them, and the recording tests, which hold them to their targets.

#include <juce_core/juce_core.h>

#include <array>
#include <vector>

namespace handpan::analysis
{
/** One of the three tuned partials: fundamental, octave, compound fifth. */
struct PartialFigures
{
    double hz = 0.0;
    /** Fundamental: cents from the recorded note (A4 = 440 Hz). Octave and fifth: cents from
        2 x and 3 x the measured fundamental. */
    double cents = 0.0;
    /** Octave and fifth are the strongest spectral peak within half a fundamental of their
        place in the first 0.5 s after the onset; hz and cents are that peak's. levelDb is its
        level relative to the fundamental's peak over the same time. */
    double levelDb = 0.0;
    /** Straight-line fit of its level in dB, smoothed over 0.25 s, over the first two seconds
        (less where the recording is shorter). */
    double t60Seconds = 0.0;
    double decayRSquared = 0.0;
    /** The strongest slow amplitude modulation of its level (0.3 to 8 Hz) and its depth, peak to
        trough. */
    double beatHz = 0.0;
    double beatDepthDb = 0.0;
};

struct TakeFigures
{
    int midiNote = 0;
    double seconds = 0.0;
    double peakDb = 0.0;               // dBFS, both channels
    double onsetMs = 0.0;              // first sample above 2 % of the peak
    double preOnsetDb = 0.0;           // largest sample before the onset's first millisecond, re peak
    std::array<PartialFigures, 3> partials;
    double cavityHz = 0.0;             // strongest peak between 50 and 120 Hz in the first 0.3 s
    double cavityProminenceDb = 0.0;   // that peak above the median spectrum from 30 to 200 Hz
    double cavityLevelDb = 0.0;        // that peak relative to the fundamental's peak
    double cavityDecayDb = 0.0;        // fall of its level from its maximum to 0.5 s after the onset
    double attackCentroidHz = 0.0;     // spectral centroid of the first 5 ms after the onset
    double toneCentroidHz = 0.0;       // the same 100 ms later
    double channelCorrelation = 0.0;   // left against right from the onset on
    double tailDb = 0.0;               // largest sample of the last 10 ms, re peak
};

/** Measures a stereo recording made at the given note. */
TakeFigures analyseTake (const float* left, const float* right, int length, double sampleRate, int midiNote);

/** Level differences between two takes of a field, both from the onset on: the difference of
    the two recordings relative to the first, in dB (very low for identical takes). */
double takeDifferenceDb (const float* leftA, const float* rightA, int lengthA,
                         const float* leftB, const float* rightB, int lengthB);

/** The acoustic targets of every take. */
namespace targets
{
inline constexpr double maxFundamentalCents = 3.0;
inline constexpr double maxPartialCents = 10.0;
inline constexpr double minPartialLevelDb = -40.0;
inline constexpr double minDecayRSquared = 0.9;
inline constexpr double minT60Seconds = 1.0, maxT60Seconds = 10.0;
inline constexpr double minBeatHz = 0.3, maxBeatHz = 8.0;
inline constexpr double minBeatDepthDb = 1.0, maxBeatDepthDb = 6.0;
inline constexpr double minCavityHz = 65.0, maxCavityHz = 100.0;
inline constexpr double minCavityProminenceDb = 10.0;
inline constexpr double minCavityDecayDb = 20.0;
inline constexpr double maxOnsetMs = 20.0;
inline constexpr double maxPreOnsetDb = -60.0;
inline constexpr double minAttackBrightness = 2.0;   // attack centroid over tone centroid
inline constexpr double minCorrelation = 0.5, maxCorrelation = 0.97;
inline constexpr double maxTailDb = -50.0;
inline constexpr double minSeconds = 1.59, maxSeconds = 4.61;
} // namespace targets

/** The targets a take misses, one sentence each; empty when it meets them all. The cavity is
    only required of the Ding. */
juce::StringArray missedTargets (const TakeFigures& figures, bool isDing);

/** One line of figures for a take, and the heading that names its columns. */
juce::String figuresHeading();
juce::String formatFigures (const juce::String& name, const TakeFigures& figures);
} // namespace handpan::analysis
