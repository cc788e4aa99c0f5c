#pragma once

// The physical model of the struck handpan from which the instrument's recordings are made.
// Every constant that shapes the sound lives in this header, named after what it is on the real
// instrument: the tuned modes of each tone field and their doublets, the decay of each field and
// partial, the air cavity, the coupling between fields, the finger strike, the two microphones
// and the room. HandpanModel.cpp only turns these numbers into samples.

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cstdint>

namespace handpan::recordings
{
//==============================================================================
// The recordings.
inline constexpr double recordingRate = 44100.0;
inline constexpr int recordingBits = 24;
inline constexpr int recordingChannels = 2;

//==============================================================================
// The tuned modes. Each tone field is a dimple whose three lowest modes are tuned to the
// fundamental, the octave and the compound fifth.
inline constexpr int numPartials = 3;
inline constexpr std::array<double, numPartials> tunedModeRatios { 1.0, 2.0, 3.0 };

/** One tone field of the pan as it was recorded. */
struct ToneField
{
    const char* noteName;
    int midiNote;
    int takes;
    /** Length of each recording; the pan rings on past it, the last part is faded. */
    double recordingSeconds;

    /** Where the field sits on the shell, seen from the player: angle around the ring (0 = far
        side, 90 = the right microphone's side) and distance from the centre (Ding 0, ring 1). */
    double angleDegrees;
    double radius;

    /** Deviation of each partial from an exact 1 : 2 : 3 on the equal-tempered note, in cents:
        a hand-tuned pan is never perfect. */
    std::array<double, numPartials> tuningCents;
    /** Level of the octave and the compound fifth relative to the fundamental at a central
        strike (the fundamental's own entry is 0). */
    std::array<double, numPartials> levelDb;
    /** Time for each partial to fall by 60 dB. Higher fields ring shorter; the octave rings about
        as long as the fundamental, the fifth shorter. */
    std::array<double, numPartials> t60Seconds;
    /** Every mode is a close pair (doublet): the second mode of the pair sits this many cents
        above the first ... */
    std::array<double, numPartials> doubletSplitCents;
    /** ... and this much weaker at a central strike. Their interference is the slow wobble. */
    std::array<double, numPartials> doubletLevelDb;
};

/** The second mode of a doublet is a little more damped than the first. */
inline constexpr double doubletT60Ratio = 0.9;

/** The nine fields of the D minor pan (A3 D4 E4 F4 G4 A4 Bb4 C5 D5), Ding first. The ring fields
    alternate from side to side as they rise, starting at the player's side. */
inline constexpr std::array<ToneField, 9> toneFields { {
    //  name   note takes  len   angle  r    tuning (f, 8ve, 5th)   levels           T60 (s)            split (cents)        twin level (dB)
    { "A3",  57, 5, 4.60,    0.0, 0.0, { +0.6, +2.5, -3.0 }, { 0, -5.0, -11.5 }, { 6.2, 6.6, 3.9 }, { 10.2, 6.8, 4.6 }, { -14.0, -19.0, -21.0 } },
    { "D4",  62, 7, 4.05,  180.0, 1.0, { -0.8, +1.8, -2.2 }, { 0, -5.5, -12.0 }, { 5.4, 5.7, 3.4 }, {  9.0, 7.4, 5.2 }, { -14.5, -18.5, -21.0 } },
    { "E4",  64, 6, 3.75,  225.0, 1.0, { +1.0, +3.1, -1.6 }, { 0, -5.0, -12.5 }, { 5.0, 5.2, 3.1 }, {  9.8, 6.2, 4.4 }, { -13.5, -19.5, -22.0 } },
    { "F4",  65, 6, 3.50,  135.0, 1.0, { -0.5, +2.2, -2.8 }, { 0, -6.0, -12.0 }, { 4.6, 4.8, 2.9 }, {  8.6, 7.0, 5.0 }, { -14.0, -19.0, -21.5 } },
    { "G4",  67, 6, 3.20,  270.0, 1.0, { +0.4, +1.5, -3.4 }, { 0, -5.5, -13.0 }, { 4.2, 4.4, 2.6 }, { 10.4, 6.6, 4.8 }, { -14.5, -18.0, -21.0 } },
    { "A4",  69, 6, 2.90,   90.0, 1.0, { -1.1, +2.7, -2.0 }, { 0, -6.0, -13.5 }, { 3.8, 4.0, 2.35 }, {  9.2, 7.2, 5.4 }, { -13.5, -19.0, -22.0 } },
    { "Bb4", 70, 5, 2.55,  315.0, 1.0, { +0.7, +1.9, -2.6 }, { 0, -6.5, -13.0 }, { 3.4, 3.5, 2.1 }, { 11.0, 6.4, 4.2 }, { -14.0, -18.5, -21.0 } },
    { "C5",  72, 5, 2.15,   45.0, 1.0, { -0.3, +2.4, -3.1 }, { 0, -6.0, -14.0 }, { 3.0, 3.1, 1.9 }, {  8.8, 6.9, 5.1 }, { -14.5, -19.0, -22.0 } },
    { "D5",  74, 5, 1.60,    0.0, 1.0, { +0.9, +1.6, -2.4 }, { 0, -6.5, -14.5 }, { 2.6, 2.6, 1.7 }, {  9.6, 7.6, 4.7 }, { -14.0, -18.5, -21.5 } },
} };

inline constexpr int numFields = (int) toneFields.size();
inline constexpr int totalTakes = 51;

//==============================================================================
// Weak harmonics above the fifth, from the nonlinear coupling of the tuned modes in the thin
// steel; they grow with the strength of the strike.
inline constexpr std::array<double, 3> harmonicRatios { 4.0, 5.0, 6.0 };
inline constexpr std::array<double, 3> harmonicLevelDb { -26.0, -32.0, -37.0 };
inline constexpr double harmonicLevelPerStrengthDb = 6.0;
inline constexpr double harmonicT60Share = 0.7;   // of the fifth's T60
inline constexpr std::array<double, 3> harmonicChannelLevelDb { -1.0, 1.5, -1.0 };
inline constexpr std::array<double, 3> harmonicChannelPhase { 0.7, 0.7 + 0.3, 0.7 + 0.3 * 2.0 };

// Untuned higher modes of the dimple, well below the tuned ones.
inline constexpr std::array<double, 2> untunedModeRatios { 7.5, 8.2 };
inline constexpr double untunedModeLevelDb = -30.0;
inline constexpr double untunedModeT60Seconds = 0.6;
inline constexpr double untunedModeLevelPerStrengthDb = 3.0;   // from a strike of strength 0.5
inline constexpr std::array<double, 2> untunedModeChannelLevelDb { 1.5, -2.0 };
inline constexpr std::array<double, 2> untunedModeChannelPhase { 1.2, -0.9 };

// High modes of the shell around the field, excited only by the contact: the short metallic tick.
inline constexpr std::array<double, 5> shellModeHz { 2650.0, 3870.0, 5230.0, 6910.0, 8480.0 };
inline constexpr std::array<double, 5> shellModeT60Seconds { 0.090, 0.070, 0.050, 0.040, 0.030 };
inline constexpr double shellModeLevelDb = -21.0;
inline constexpr double shellModeStrengthBase = 0.4;   // level grows as (base + strength)
inline constexpr double shellModeSpreadPerField = 0.013;   // the shell stiffens towards the high fields
inline constexpr std::array<double, 5> shellModeChannelLevelDb { 2.5, -2.5, 2.5, -2.5, 2.5 };
inline constexpr std::array<double, 5> shellModeChannelPhase { 1.8, -1.3, 1.8, -1.3, 1.8 };

//==============================================================================
// The shell's air cavity: a Helmholtz resonance well below the Ding (near E2), strongly excited by
// a Ding strike, faintly by the ring fields, and quickly damped through the port.
inline constexpr double cavityHz = 84.0;
inline constexpr double cavityT60Seconds = 0.30;
inline constexpr double cavityRiseSeconds = 0.004;
inline constexpr double cavityLevelDingDb = -8.0;
inline constexpr double cavityLevelRingDb = -26.0;
inline constexpr double cavityStrengthBase = 0.7;       // level grows as (base + share x strength)
inline constexpr double cavityStrengthShare = 0.4;

//==============================================================================
// Coupling between fields: a partial of another field that lies within couplingRangeCents of a
// partial of the struck field rings faintly with it (the shimmer of the instrument), weaker the
// further apart they are, building up over couplingRiseSeconds and decaying as that field does.
inline constexpr double couplingRangeCents = 40.0;
inline constexpr double couplingLevelDb = -32.0;
inline constexpr double couplingFalloffDbPerCent = 0.25;
inline constexpr double couplingRiseSeconds = 0.030;

//==============================================================================
// The finger strike: a short, soft contact. Its duration shortens and its contact noise grows
// brighter and louder with the strength of the strike (0 soft .. 1 hard).
inline constexpr double contactSecondsSoft = 0.0022;
inline constexpr double contactSecondsHard = 0.0012;
inline constexpr double contactNoiseLevelSoftDb = -12.0;
inline constexpr double contactNoiseLevelHardDb = -5.0;
inline constexpr double contactNoiseDecaySeconds = 0.0011;
inline constexpr double contactNoiseLengthSeconds = 0.008;
inline constexpr double contactBrightnessSoftHz = 2200.0;
inline constexpr double contactBrightnessHardHz = 5800.0;
inline constexpr double contactBrightnessQ = 0.7;
inline constexpr double contactNoiseCutoffRatio = 3.0; // the soft finger carries little above this x brightness
inline constexpr double contactNoiseRiseShare = 0.3;     // of the contact time
// The right microphone hears part of the same contact noise as the left, part its own.
inline constexpr double contactNoiseShared = 0.6;
inline constexpr double contactNoiseOwn = 0.8;

// How the takes of one field differ: strike strength (and with it the level), strike position
// (the balance of the partials and of each doublet) and the moment of the strike.
inline constexpr double strengthLowest = 0.55;
inline constexpr double strengthHighest = 0.95;
inline constexpr double peakLevelHardestDb = -4.0;
inline constexpr double peakLevelPerStrengthDb = 6.0;
inline constexpr double positionOctaveSwingDb = 1.8;
inline constexpr double positionFifthSwingDb = 2.4;
inline constexpr double positionDoubletSwingDb = 2.0;
inline constexpr double strengthFifthDb = 2.0;   // a harder strike brings out the fifth
inline constexpr double referenceStrength = 0.75;  // the strength at which the field's levels hold
inline constexpr double ladderJitter = 0.3;        // strengths and positions spread evenly, jittered by this share of a step
inline constexpr double decayVariation = 0.03;
inline constexpr double strikeDelayEarliestSeconds = 0.004;
inline constexpr double strikeDelayLatestSeconds = 0.011;

//==============================================================================
// The microphone pair: two microphones a little apart above the pan. A field off to one side
// reaches the nearer microphone earlier and louder; each mode radiates with its own pattern, so
// its level and phase differ between the microphones (the second mode of a doublet is turned
// against the first, so its pattern is mirrored).
inline constexpr double micPathDifferenceSeconds = 0.00008;
inline constexpr double micSideLevelDb = 2.0;
inline constexpr std::array<double, numPartials> modeChannelLevelDb { 0.8, -1.5, 2.0 };
inline constexpr std::array<double, numPartials> modeChannelPhase { 0.25, 0.60, 0.95 };
inline constexpr double twinExtraPhase = 0.8;

/** An early reflection of the room: delay, gain and whether it arrives from the other side. */
struct Reflection
{
    double delaySeconds;
    double gain;
    bool fromOtherSide;
};

inline constexpr std::array<Reflection, 5> reflectionsLeft { {
    { 0.0041, 0.16, false }, { 0.0079, 0.11, true }, { 0.0127, 0.08, false }, { 0.0173, 0.06, true }, { 0.0239, 0.04, false } } };
inline constexpr std::array<Reflection, 5> reflectionsRight { {
    { 0.0046, 0.15, false }, { 0.0088, 0.10, true }, { 0.0119, 0.09, false }, { 0.0191, 0.06, true }, { 0.0263, 0.04, false } } };

/** The end of every recording fades out over this time (raised cosine). */
inline constexpr double fadeOutSeconds = 0.25;

//==============================================================================
/** What varies from one take of a field to the next. */
struct StrikeVariation
{
    double strength = 0.75;        // 0 soft .. 1 hard
    double position = 0.0;         // -1 .. 1: off-centre along the field's long axis
    double delaySeconds = 0.006;   // silence before the contact
    double decayScale = 1.0;       // small change of every decay time
    std::array<double, numPartials> doubletSign { 1.0, 1.0, 1.0 }; // strike on either side of the nodal line
    std::uint32_t noiseSeed = 1;
};

/** The deterministic variation of take (0-based) of a field. */
StrikeVariation strikeVariation (int field, int take);

/** The recording's entry name, "samples/A3_01.flac" for the first take of the Ding. */
juce::String takeFileName (int field, int take);

/** Renders one take: two channels, the field's recording length, levelled to its peak. */
juce::AudioBuffer<double> renderTake (int field, int take);
} // namespace handpan::recordings
