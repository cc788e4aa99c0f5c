#pragma once

// Measurements of one handpan recording: pitch and partials, their decay and beating, the air
// cavity, the attack, the stereo image and the tail. Shared by tavik-analyse-recordings, which
// prints them, and the recording tests, which hold them to their targets.

#include <core/Stroke.h>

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
    double peakDb = 0.0;     // dBFS, both channels
    double onsetMs = 0.0;    // first sample above 2 % of the peak
    double preOnsetDb = 0.0; // largest sample before the onset's first millisecond, re peak
    std::array<PartialFigures, 3> partials;
    double cavityHz = 0.0;           // strongest peak between 50 and 120 Hz in the first 0.3 s
    double cavityProminenceDb = 0.0; // that peak above the median spectrum from 30 to 200 Hz
    double cavityLevelDb = 0.0;      // that peak relative to the fundamental's peak
    double cavityDecayDb = 0.0;      // fall of its level from its maximum to 0.5 s after the onset
    double attackCentroidHz = 0.0;   // spectral centroid of the first 5 ms after the onset
    double toneCentroidHz = 0.0;     // the same 100 ms later
    double channelCorrelation = 0.0; // left against right from the onset on
    double tailDb = 0.0;             // largest sample of the last 10 ms, re peak

    double leadInDb = 0.0;          // largest sample of the first 0.1 ms, re peak
    double contactRiseDb = 0.0;     // largest sample of the 0.25 ms before the onset, re peak
    double attackRiseMs = 0.0;      // onset to the top of the 1 ms envelope within the first 50 ms
    double decayStepDb = 0.0;       // deepest 10 ms window below the running decay line, above -60 dB re peak
    double noiseFloorDb = 0.0;      // RMS of one channel's noise between the partials in the last 0.5 s, dBFS
    double endDb = 0.0;             // RMS of one channel over the last 100 ms, dBFS
    double bloomDb = 0.0;           // rise of the octave above its decay line, from 25 ms after the onset to its top within 0.4 s
    double bloomMs = 0.0;           // when the octave reaches that top, after the onset
    double glideCents = 0.0;        // the octave's pitch 10 ms after the onset, re 150 to 250 ms
    double glideAt100MsCents = 0.0; // the same at 100 ms
    double earlyCentroidHz = 0.0;   // spectral centroid of the first 50 ms after the onset
    std::array<double, 3> earlyPartialDb {}; // fundamental, octave and fifth in the first 50 ms, dBFS
};

/** Measures a stereo recording made at the given note. */
TakeFigures analyseTake (const float* left, const float* right, int length, double sampleRate, int midiNote);

/** Level differences between two takes of a field, both from the onset on: the difference of
    the two recordings relative to the first, in dB (very low for identical takes). */
double takeDifferenceDb (const float* leftA, const float* rightA, int lengthA, const float* leftB, const float* rightB,
                         int lengthB);

/** The level of a recording (both channels by power) in consecutive windows, dB re full scale. */
std::vector<double> windowLevelsDb (const float* left, const float* right, int length, int window);

/** The deepest a window lies below the decay line running through the windows before it, over
    the windows above floorDb: each window is held against the straight line fitted (in dB) to
    the fitSpan windows that end a few windows before it. A decay without steps stays within
    a dB or two; a fade or a cut shows as a deep drop. Returns a positive number of dB. */
double deepestStepBelowDecayDb (const std::vector<double>& levelsDb, double floorDb, int fitSpan);

/** The acoustic targets of every take. */
namespace targets
{
inline constexpr double maxFundamentalCents = 3.0;
inline constexpr double maxPartialCents = 10.0;
inline constexpr double minPartialLevelDb = -40.0;
inline constexpr double minDecayRSquared = 0.9;
inline constexpr double minT60Seconds = 1.0, maxT60Seconds = 10.0;
inline constexpr double minBeatHz = 0.3, maxBeatHz = 8.0;
// (deeper than 6 dB where a field's fundamental meets a lower field's octave ringing along, as
// D5's meets D4's: by three seconds the two are close in level)
inline constexpr double minBeatDepthDb = 1.0, maxBeatDepthDb = 9.0;
inline constexpr double minCavityHz = 65.0, maxCavityHz = 100.0;
inline constexpr double minCavityProminenceDb = 10.0;
inline constexpr double minCavityDecayDb = 20.0;
inline constexpr double maxPreOnsetDb = -60.0;
inline constexpr double minAttackBrightness = 2.0;     // attack centroid over tone centroid ...
inline constexpr double minAttackBrightnessHigh = 1.5; // ... from G4 up, where the tone itself reaches into the contact's band
// (from G4 up, where the softest fingertip's contact, about 3 kHz, lies among the tone's own partials)
inline constexpr int highestFullyBrightNote = 66;
inline constexpr double minCorrelation = 0.5, maxCorrelation = 0.975; // (a Ding, aligned on the pair, up to 0.972)
inline constexpr double maxDecayStepDb = 3.0; // and never falls in a step while above that
inline constexpr double minSeconds = 1.5, maxSeconds = 12.0;
inline constexpr double maxOnsetWithinTakeMs = 1.0; // the strike at the very start
inline constexpr double maxLeadInDb = -40.0;        // the take does not begin in the middle of the contact
inline constexpr double minContactRiseDb = 6.0;     // the finger's contact rises out of the lead-in (the room) before the onset
inline constexpr double minNoiseFloorDb = -85.0, maxNoiseFloorDb = -77.0; // the room's faint floor, the same under every take
inline constexpr double maxEndOverFloorDb = 3.0;                          // the take ends in that floor
inline constexpr double minBloomDb = 1.0, maxBloomDb = 10.0;                              // the octave swells above its decay ...
inline constexpr double minBloomMs = 30.0, maxBloomMs = 400.0;                            // ... within the first few hundred ms
// Across the strength layers of one place.
inline constexpr double minCentroidRatio = 1.5;     // early centroid, hard over soft ...
// ... above D5, where the partials themselves are bright, and below A3, where the room's hiss under
// a soft take's quiet attack counts against the low partials
inline constexpr double minCentroidRatioHigh = 1.4;
inline constexpr double minUpperOverFundamentalRiseDb = 1.0; // octave and fifth grow by this much more than the fundamental
inline constexpr double minHardGlideCents = 2.0, maxHardGlideCents = 18.0; // (read from the octave, whose phase now varies by take)
inline constexpr double maxGlideAt100MsShare = 0.3; // of the glide, left at 100 ms
inline constexpr int lowestGlideNote = 55;
// Of the hardest recordings, how far the peak stands above the floor; of 64 takes sounding
// together, levelled to full scale, their common floor.
inline constexpr double minHardPeakOverFloorDb = 74.0;
inline constexpr double maxPolyphonicNoiseFloorDb = -70.0;
} // namespace targets

/** The targets a take misses, one sentence each; empty when it meets them all. The cavity is
    only required of the Ding. */
juce::StringArray missedTargets (const TakeFigures& figures, bool isDing);

/** What the strength of the strike changes at one place, from the soft layer's takes to the hard
    layer's (means over each layer's takes). */
struct LayerFigures
{
    double centroidRatio = 0.0;     // early centroid, hard over soft
    double fundamentalRiseDb = 0.0; // fundamental level in the first 50 ms, hard less soft
    double upperRiseDb = 0.0;       // the same of octave and fifth (their mean)
    double glideCents = 0.0;        // the hard takes' early pitch above the soft takes'
    double glideAt100MsCents = 0.0; // the same at 100 ms
    double levelRiseDb = 0.0;       // peak, hard less soft
};

LayerFigures compareLayers (const std::vector<TakeFigures>& soft, const std::vector<TakeFigures>& hard);

/** The layer targets a place misses. The glide is held to its range from G3 up, where the octave
    stands clear of the cavity, of its neighbours and of the room's first reflections in a 20 ms
    analysis window. */
juce::StringArray missedLayerTargets (const LayerFigures& figures, int midiNote);

/** The noise floor (dBFS, per channel) of recordings sounding together: each (left, right, length)
    starts 50 ms after the one before, the sum is levelled so that its peak is at full scale, and
    its floor is measured between the partials of its last half second. */
double polyphonicNoiseFloorDb (const std::vector<std::array<const float*, 2>>& channels, const std::vector<int>& lengths,
                               double sampleRate);

/** What the strokes other than the tone are measured by, each from the onset on. The spectra of
    the first 0.3 or 0.5 s weigh the onset fully (a window falling from the onset to the end), so
    that a short stroke's attack counts as much as what rings on. */
struct StrokeFigures
{
    double seconds = 0.0;
    double tailDb = 0.0;          // largest sample of the last 10 ms, re peak
    double endDb = 0.0;           // RMS of one channel over the last 100 ms, dBFS
    double earlyCentroidHz = 0.0; // spectral centroid of the first 50 ms
    double fundamentalT60Seconds =
        0.0;                        // of the recorded note's fundamental: a line through its first 45 dB of fall from 50 ms on
    double fundamentalDropDb = 0.0; // the fundamental's loudest in the first 50 ms less its level 0.5 s after the onset
    double octaveOverFundamentalDb = 0.0; // octave less fundamental, strongest peaks of the first 0.5 s
    double strongestHz = 0.0;             // strongest component of the first 0.3 s
    double marginAbove200HzDb = 0.0;      // that component above the strongest one above 200 Hz
    double tunedPartialMarginDb = 0.0;    // that component above the loudest tuned partial of the nine fields
    double lowBendHz = 0.0; // the strongest component below 200 Hz: its frequency 45 ms after the onset less at 250 ms
};

/** Measures a recording of a stroke; midiNote is the field's note (unused for Gu and knocks). */
StrokeFigures analyseStroke (const float* left, const float* right, int length, double sampleRate, int midiNote);

namespace targets
{
// Of the strokes other than the tone.
inline constexpr double minSlapCentroidRatio = 2.0; // early centroid over the tone's of the same field and strength
inline constexpr double maxSlapT60Share = 0.5;      // fundamental T60 over the tone's
inline constexpr double minMuteDropDb = 40.0;       // the fundamental's fall within half a second
inline constexpr double minHarmonicOctaveDb = 10.0; // the octave above the fundamental
inline constexpr double minGuHz = 65.0, maxGuHz = 100.0;
inline constexpr double minGuMarginDb = 20.0;          // over everything above 200 Hz
inline constexpr double minKnockTunedMarginDb = 20.0;  // over every tuned partial of the fields
inline constexpr double knockTunedPartialCents = 20.0; // how near a component counts as a tuned partial
inline constexpr double minGuBendHz = 0.5;             // a bending Gu's boom, 45 ms against 250 ms after the onset ...
inline constexpr double maxSteadyGuBendHz = 0.3;       // ... and a steady one's
} // namespace targets

/** The targets a set of Gu takes of one strength misses: some bend down, some stay steady. */
juce::StringArray missedGuBendTargets (const std::vector<StrokeFigures>& takes);

/** The targets a stroke recording misses, one sentence each. A slap is held against the tone
    takes of the same field and strength: their mean early centroid and fundamental T60. */
juce::StringArray missedStrokeTargets (Stroke stroke, const StrokeFigures& figures, double toneCentroidHz, double toneT60Seconds);

/** One line of figures for a take, and the heading that names its columns. */
juce::String figuresHeading();
juce::String formatFigures (const juce::String& name, const TakeFigures& figures);
} // namespace handpan::analysis
