#pragma once

// The physical model of the struck handpan from which the instrument's recordings are made.
// Every constant that shapes the sound lives in this header, named after what it is on the real
// instrument: the tuned modes of each tone field and their doublets, the decay of each field and
// partial, the air cavity, the coupling between fields, the finger strike, the two microphones
// and the room, the strength of the strike and the air around the tone, and what the other
// strokes (slap, mute, harmonic, Gu and the shell knocks) change. HandpanModel.cpp only turns
// these numbers into samples.

#include <core/Stroke.h>

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cstdint>
#include <vector>

namespace handpan::recordings
{
//==============================================================================
// The recordings.
inline constexpr double recordingRate = 44100.0;
/** 16 bits: the quietest thing a take holds, its noise floor, lies some 15 dB above 16-bit
    quantisation, which the floor itself dithers. */
inline constexpr int recordingBits = 16;
inline constexpr int recordingChannels = 2;

//==============================================================================
// The tuned modes. Each tone field is a dimple whose three lowest modes are tuned to the
// fundamental, the octave and the compound fifth.
inline constexpr int numPartials = 3;
inline constexpr std::array<double, numPartials> tunedModeRatios { 1.0, 2.0, 3.0 };

/** One place of a pan struck at one pitch: the nine fields of the D minor pan as they were
    recorded, and further recordings at other pitches on the Ding and on tone fields, so that no
    note has to be stretched far from a recording of its own kind. */
struct ToneField
{
    const char* noteName;
    int midiNote;
    /** Struck on the Ding (the centre, over the port: the cavity speaks strongly) or on a tone field. */
    bool ding;
    /** Takes recorded for each strength layer (a further pitch only soft and hard, see
        recordsLayer). */
    int takesPerLayer;

    /** Where the field sits on the shell, seen from the player: angle around the ring (0 = far
        side, 90 = the right microphone's side) and distance from the centre (Ding 0, ring 1). */
    double angleDegrees;
    double radius;

    /** Deviation of each partial from an exact 1 : 2 : 3 on the equal-tempered note, in cents:
        a hand-tuned pan is never perfect. */
    std::array<double, numPartials> tuningCents;
    /** Level of the octave and the compound fifth relative to the fundamental at a central
        strike of the reference strength (the fundamental's own entry is 0). */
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

/** The nine fields of the D minor pan (A3 D4 E4 F4 G4 A4 Bb4 C5 D5), Ding first: the instrument's
    own recordings, and the fields whose partials ring along with a strike. The ring fields
    alternate from side to side as they rise, starting at the player's side. */
inline constexpr int numFields = 9;

/** Every recorded place and pitch: the nine fields first (in field order), then Dings of lower
    pans (G2 to E3, for the scales whose Ding lies below A3) and tone fields of other pans below
    and above the D minor pan's range (D2 to Bb3, G5 and C6). Their cavity, contact and shell are
    the same; only the tone field itself is tuned elsewhere. */
inline constexpr std::array<ToneField, 20> toneFields { {
    // clang-format off
    //  name   note  ding  takes angle  r    tuning (f, 8ve, 5th)   levels           T60 (s)            split (cents)        twin level (dB)
    { "A3",  57, true,  4,    0.0, 0.0, { +0.6, +2.5, -3.0 }, { 0, -5.0, -11.5 }, { 6.2, 6.6, 3.9 }, { 10.2, 6.8, 4.6 }, { -14.0, -19.0, -21.0 } },
    { "D4",  62, false, 4,  180.0, 1.0, { -0.8, +1.8, -2.2 }, { 0, -5.5, -12.0 }, { 5.4, 5.7, 3.4 }, {  9.0, 7.4, 5.2 }, { -14.5, -18.5, -21.0 } },
    { "E4",  64, false, 4,  225.0, 1.0, { +1.0, +3.1, -1.6 }, { 0, -5.0, -12.5 }, { 5.0, 5.2, 3.1 }, {  9.8, 6.2, 4.4 }, { -13.5, -19.5, -22.0 } },
    { "F4",  65, false, 4,  135.0, 1.0, { -0.5, +2.2, -2.8 }, { 0, -6.0, -12.0 }, { 4.6, 4.8, 2.9 }, {  8.6, 7.0, 5.0 }, { -14.0, -19.0, -21.5 } },
    { "G4",  67, false, 4,  270.0, 1.0, { +0.4, +1.5, -3.4 }, { 0, -5.5, -13.0 }, { 4.2, 4.4, 2.6 }, { 10.4, 6.6, 4.8 }, { -14.5, -18.0, -21.0 } },
    { "A4",  69, false, 4,   90.0, 1.0, { -1.1, +2.7, -2.0 }, { 0, -6.0, -13.5 }, { 3.8, 4.0, 2.35 }, {  9.2, 7.2, 5.4 }, { -13.5, -19.0, -22.0 } },
    { "Bb4", 70, false, 4,  315.0, 1.0, { +0.7, +1.9, -2.6 }, { 0, -6.5, -13.0 }, { 3.4, 3.5, 2.1 }, { 11.0, 6.4, 4.2 }, { -14.0, -18.5, -21.0 } },
    { "C5",  72, false, 4,   45.0, 1.0, { -0.3, +2.4, -3.1 }, { 0, -6.0, -14.0 }, { 3.0, 3.1, 1.9 }, {  8.8, 6.9, 5.1 }, { -14.5, -19.0, -22.0 } },
    { "D5",  74, false, 4,    0.0, 1.0, { +0.9, +1.6, -2.4 }, { 0, -6.5, -14.5 }, { 2.6, 2.6, 1.7 }, {  9.6, 7.6, 4.7 }, { -14.0, -18.5, -21.5 } },
    // Dings of lower pans.
    { "G2",  43, true,  1,    0.0, 0.0, { -0.6, +2.8, -3.2 }, { 0, -4.5, -11.0 }, { 6.5, 6.8, 4.2 }, { 11.5, 6.8, 4.4 }, { -13.5, -18.5, -21.5 } },
    { "C3",  48, true,  1,    0.0, 0.0, { +0.4, +2.2, -2.4 }, { 0, -4.5, -11.0 }, { 6.4, 6.8, 4.1 }, {  8.8, 6.2, 4.2 }, { -14.5, -19.0, -21.0 } },
    { "E3",  52, true,  1,    0.0, 0.0, { -0.7, +2.6, -2.9 }, { 0, -5.0, -11.5 }, { 6.3, 6.7, 4.0 }, {  9.6, 6.6, 4.4 }, { -14.0, -18.5, -22.0 } },
    // Tone fields of lower and higher pans.
    { "D2",  38, false, 1,  180.0, 1.0, { -0.6, +2.1, -2.5 }, { 0, -4.5, -11.0 }, { 6.4, 6.7, 4.1 }, { 14.0, 7.0, 4.6 }, { -14.5, -18.5, -21.0 } },
    { "G2",  43, false, 1,  225.0, 1.0, { +0.9, +2.9, -1.8 }, { 0, -4.5, -11.5 }, { 6.3, 6.6, 4.0 }, { 11.0, 6.6, 4.6 }, { -13.5, -19.5, -22.0 } },
    { "C3",  48, false, 1,  135.0, 1.0, { -0.4, +2.3, -2.7 }, { 0, -5.0, -11.5 }, { 6.2, 6.5, 3.9 }, {  8.2, 6.4, 4.6 }, { -14.0, -19.0, -21.5 } },
    { "F3",  53, false, 1,  270.0, 1.0, { +0.5, +1.7, -3.1 }, { 0, -5.0, -12.0 }, { 6.0, 6.3, 3.7 }, {  8.8, 6.8, 4.8 }, { -14.5, -18.0, -21.0 } },
    { "Bb3", 58, false, 1,   90.0, 1.0, { -0.9, +2.5, -2.1 }, { 0, -5.5, -12.0 }, { 5.8, 6.1, 3.6 }, {  9.2, 7.0, 5.0 }, { -13.5, -19.0, -22.0 } },
    { "G5",  79, false, 1,  315.0, 1.0, { +0.6, +1.8, -2.7 }, { 0, -7.0, -15.0 }, { 2.1, 2.1, 1.45 }, {  9.8, 7.4, 4.6 }, { -14.0, -18.5, -21.0 } },
    { "C6",  84, false, 1,   45.0, 1.0, { -0.4, +2.2, -3.0 }, { 0, -7.5, -15.5 }, { 1.8, 1.8, 1.3 }, {  9.4, 7.8, 4.9 }, { -14.5, -19.0, -22.0 } },
    // clang-format on
} };

inline constexpr int numZones = (int) toneFields.size();

//==============================================================================
// Strike strength. The nine fields are recorded at five strengths (0 soft .. 1 hard), the further
// pitches soft and hard; a harder strike is louder, brighter (the upper
// modes grow faster than the fundamental), shorter in contact and noisier, and starts a few cents
// sharp.
inline constexpr int numLayers = 5;
inline constexpr std::array<double, numLayers> layerStrength { 0.1, 0.3, 0.5, 0.7, 0.9 };
/** The further pitches' and the other strokes' soft and hard strengths (their layers 0 and 4). */
inline constexpr std::array<double, 2> furtherLayerStrength { 0.2, 0.9 };
inline constexpr std::array<double, 2> strokeLayerStrength { 0.2, 0.9 };
/** Takes of one layer differ a little in strength, as a player's strikes do: by up to this share
    of it (some 1.2 dB of peak either way). */
inline constexpr double layerStrengthJitter = 0.08;

/** How much faster than the fundamental each tuned partial grows with strength, in dB per unit of
    strength from the reference strength: a harder finger pushes the dimple further from its
    linear range and drives the upper modes harder. */
inline constexpr std::array<double, numPartials> partialLevelPerStrengthDb { 0.0, 7.0, 10.0 };

/** The hard strike's pitch glide: the large first swing stretches the steel (tension modulation),
    so every mode of the dimple starts sharp by this many cents at strength 1 (growing as the
    square of the strength) and settles as the swing decays. */
inline constexpr double glideCentsAtFullStrength = 12.0;
inline constexpr double glideSettleSeconds = 0.02;

//==============================================================================
// The octave's bloom: the fundamental and the octave of a dimple exchange energy through the
// nonlinear steel in the first few hundred milliseconds; the octave swells after the strike while
// the fundamental gives a little. Its size grows with the strength of the strike; the exchange is
// quicker on higher fields (bloomRiseSeconds is the A3 Ding's, shorter as the square root of the
// pitch above it).
inline constexpr double bloomRiseSeconds = 0.06;
inline constexpr int bloomReferenceNote = 57;
inline constexpr double bloomShareSoft = 1.2; // of the octave's starting amplitude, at strength 0
inline constexpr double bloomSharePerStrength = 0.8;
inline constexpr double bloomFundamentalLoss = 0.12; // of the fundamental, per unit of the octave's bloom share

//==============================================================================
//==============================================================================
// Weak harmonics above the fifth, from the nonlinear coupling of the tuned modes in the thin
// steel; they grow with the strength of the strike.
inline constexpr std::array<double, 3> harmonicRatios { 4.0, 5.0, 6.0 };
inline constexpr std::array<double, 3> harmonicLevelDb { -26.0, -32.0, -37.0 };
inline constexpr double harmonicLevelPerStrengthDb = 14.0;
inline constexpr double harmonicT60Share = 0.7; // of the fifth's T60
inline constexpr std::array<double, 3> harmonicChannelLevelDb { -1.0, 1.5, -1.0 };
inline constexpr std::array<double, 3> harmonicChannelPhase { 0.7, 0.7 + 0.3, 0.7 + 0.3 * 2.0 };

// Untuned higher modes of the dimple, well below the tuned ones.
inline constexpr std::array<double, 2> untunedModeRatios { 7.5, 8.2 };
inline constexpr double untunedModeLevelDb = -30.0;
inline constexpr double untunedModeT60Seconds = 0.6;
inline constexpr double untunedModeLevelPerStrengthDb = 16.0; // from the reference strength
inline constexpr std::array<double, 2> untunedModeChannelLevelDb { 1.5, -2.0 };
inline constexpr std::array<double, 2> untunedModeChannelPhase { 1.2, -0.9 };

// High modes of the shell around the field, excited only by the contact: the short metallic tick.
inline constexpr std::array<double, 5> shellModeHz { 2650.0, 3870.0, 5230.0, 6910.0, 8480.0 };
inline constexpr std::array<double, 5> shellModeT60Seconds { 0.090, 0.070, 0.050, 0.040, 0.030 };
inline constexpr double shellModeLevelDb = -21.0;           // at the reference strength
inline constexpr double shellModeLevelPerStrengthDb = 20.0; // the tick is what a hard strike brings out most
/** The shell stiffens towards the high fields: the tick rises by this share per field of the
    D minor pan (a field of another pan takes the place of the nearest one in pitch). */
inline constexpr double shellModeSpreadPerField = 0.013;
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
inline constexpr double cavityStrengthBase = 0.7; // level grows as (base + share x strength)
inline constexpr double cavityStrengthShare = 0.4;
/** The cavity belongs to the shell: it stays at cavityHz whatever the pitch of the field. */

//==============================================================================
// Sympathetic ringing: a partial of another field of the D minor pan that lies within
// couplingRangeCents of a partial of the struck field rings faintly with it (the shimmer of the
// instrument), weaker the further apart they are, building up over couplingRiseSeconds and
// decaying as that field does.
inline constexpr double couplingRangeCents = 40.0;
inline constexpr double couplingLevelDb = -32.0;
inline constexpr double couplingFalloffDbPerCent = 0.25;
inline constexpr double couplingRiseSeconds = 0.030;

//==============================================================================
// The finger strike: a short, soft contact. Its duration shortens and its contact noise grows
// brighter and louder with the strength of the strike (0 soft .. 1 hard).
inline constexpr double contactSecondsSoft = 0.0030;
inline constexpr double contactSecondsHard = 0.0009;
inline constexpr double contactNoiseLevelSoftDb = -12.0;
inline constexpr double contactNoiseLevelHardDb = -2.0;
inline constexpr double contactNoiseDecaySeconds = 0.0011;
inline constexpr double contactNoiseLengthSeconds = 0.008;
inline constexpr double contactBrightnessSoftHz = 2600.0;
inline constexpr double contactBrightnessHardHz = 6500.0;
inline constexpr double contactBrightnessQ = 0.7;
inline constexpr double contactNoiseCutoffRatio = 3.0; // the soft finger carries little above this x brightness
inline constexpr double contactNoiseRiseShare = 0.3;   // of the contact time
// The right microphone hears part of the same contact noise as the left, part its own.
inline constexpr double contactNoiseShared = 0.6;
inline constexpr double contactNoiseOwn = 0.8;

// How the takes of one layer differ: strike strength (and with it the level), strike position
// (the balance of the partials and of each doublet) and the moment the finger lands.
inline constexpr double peakLevelHardestDb = -3.0; // the peak of a strike of strength 1 ...
/** ... and the peak falls by this much for every tenth of that strength: the amplitude grows as
    the strength to the power 1.7, the softest layer 32 dB below the hardest. */
inline constexpr double peakLevelPerDecadeDb = 34.0;
inline constexpr double positionOctaveSwingDb = 1.8;
inline constexpr double positionFifthSwingDb = 2.4;
inline constexpr double positionDoubletSwingDb = 2.0;
inline constexpr double referenceStrength = 0.55; // the strength at which the field's levels hold
inline constexpr double positionJitter = 0.3; // positions spread evenly over a layer's takes, jittered by this share of a step
inline constexpr double decayVariation = 0.03;
/** The octave's and the fifth's phase against the fundamental's at the strike depends on where
    the finger lands between their nodal lines: the takes of a layer spread it evenly over this
    many radians either way (the whole circle), each moved off its place by up to this share of
    the step between them. */
inline constexpr double partialPhaseSpread = 3.14159;
inline constexpr double partialPhaseJitter = 0.3;
/** The finger lands this long after the recording begins: the recording holds the whole contact,
    from the first touch. */
inline constexpr double strikeDelayEarliestSeconds = 0.00015;
inline constexpr double strikeDelayLatestSeconds = 0.00040;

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

inline constexpr std::array<Reflection, 5> reflectionsLeft {
    { { 0.0041, 0.16, false }, { 0.0079, 0.11, true }, { 0.0127, 0.08, false }, { 0.0173, 0.06, true }, { 0.0239, 0.04, false } }
};
inline constexpr std::array<Reflection, 5> reflectionsRight {
    { { 0.0046, 0.15, false }, { 0.0088, 0.10, true }, { 0.0119, 0.09, false }, { 0.0191, 0.06, true }, { 0.0263, 0.04, false } }
};

/** The room's diffuse response: a close-miked recording still hears the room a little, as a
    dense, decorrelated tail behind every sound; this much below the direct sound, dying away over
    roomTailT60Seconds, with taps roomTailDensity per second, darker than the direct sound. */
inline constexpr double roomTailLevelDb = -27.0;
inline constexpr double roomTailT60Seconds = 0.45;
inline constexpr double roomTailDensity = 1500.0;
inline constexpr double roomTailBrightnessHz = 2500.0; // walls and air take the highs out of it

/** The microphones' and the room's own noise: a faint hiss and rumble, different in each
    microphone, at this RMS level in every take, soft or hard (the recording chain was set once
    for the session). Most of its power lies low (the room), a part is the microphones' white
    hiss. */
inline constexpr double noiseFloorDbfs = -80.5;
inline constexpr double noiseFloorRumbleHz = 400.0;
inline constexpr double noiseFloorHissShare = 0.1;

/** Every recording lasts until the pan's ringing has sunk into the room's noise (its amplitude
    this far below the floor's RMS), so that it ends in the floor; only the last endFadeSeconds
    of that floor fade out, against a click. */
inline constexpr double endBelowFloorDb = 0.0;
/** ... and at least this long after it last stood 10 dB above the floor. */
inline constexpr double endRoomSeconds = 0.1;
inline constexpr double endFadeSeconds = 0.005;

//==============================================================================
// The other strokes. Slap, mute and harmonic are recorded on each of the nine fields, Gu and the
// knocks once for the shell; each at two strengths (the soft and the hard layer), with their own
// takes (own seeds: the tone takes are not touched by them).
inline constexpr std::array<int, 2> strokeLayers { 0, numLayers - 1 };
inline constexpr int fieldStrokeTakesPerLayer = 3;
inline constexpr int guTakesPerLayer = 4;
inline constexpr int knockTakesPerLayer = 3;
inline constexpr int numKnockPositions = 2;

// Slap: flat fingers snapped onto the field. The contact is short and hard and covers much of the
// dimple, so it drives the high modes and the shell far more than a fingertip does and brings a
// bright smack of flesh on steel that lasts some tens of milliseconds; the flat hand drives the
// whole dimple, so the fundamental sounds stronger than under a fingertip of the same strength,
// but the hand lying on it holds it down at first (it swells in after the smack) and the large,
// briefly held contact takes its energy away, so it rings far shorter. That the body stands
// close below the smack, which is the take's peak, is what makes a slap an accent as loud as a tone.
inline constexpr double slapContactSeconds = 0.0005;
inline constexpr double slapNoiseLevelDb = -4.0; // on the fingertip's noise scale
inline constexpr double slapNoiseBrightnessSoftHz = 7000.0;
inline constexpr double slapNoiseBrightnessHardHz = 10000.0;
inline constexpr double slapNoiseDecaySeconds = 0.0250;
inline constexpr double slapNoiseLengthSeconds = 0.080;
/** Level of each tuned partial against a tone strike of the same strength. */
inline constexpr std::array<double, numPartials> slapPartialLevelDb { 7.0, 2.0, 4.0 };
/** Share of a tone's T60 each tuned partial keeps. */
inline constexpr std::array<double, numPartials> slapPartialT60Share { 0.34, 0.25, 0.25 };
/** The held contact keeps the fundamental down while the hand lies on the dimple: it swells in
    over this time constant, after the smack. */
inline constexpr double slapFundamentalRiseSeconds = 0.045;
inline constexpr double slapHarmonicBoostDb = 10.0;
inline constexpr double slapUntunedBoostDb = 14.0;
inline constexpr double slapShellBoostDb = 0.0;
inline constexpr double slapCavityBoostDb = 3.0; // the large area pushes the air

// Mute: the hand stays on the field after the strike. It lands 30 to 150 ms after the contact
// (a different moment in every take), settles over muteLandingSeconds, and from then on the
// field's modes die within muteT60 (a firmer or lighter hand); the palm's landing is a soft thud.
// The other fields, driven by the struck one only until the hand lands, ring along far weaker.
inline constexpr double muteEarliestSeconds = 0.030;
inline constexpr double muteLatestSeconds = 0.150;
inline constexpr double muteLandingSeconds = 0.012;
inline constexpr double muteT60ShortestSeconds = 0.07;
inline constexpr double muteT60LongestSeconds = 0.14;
inline constexpr double muteCouplingLossDb = 22.0;
inline constexpr double mutePalmNoiseLevelDb = -22.0; // on the fingertip's noise scale
inline constexpr double mutePalmBrightnessHz = 600.0;
inline constexpr double mutePalmContactSeconds = 0.008;
inline constexpr double mutePalmNoiseDecaySeconds = 0.006;
inline constexpr double mutePalmNoiseLengthSeconds = 0.030;

// Harmonic: a finger rests on the centre of the dimple, where the fundamental moves most, while
// another strikes its edge. The fundamental is excited 15 to 25 dB less (how well the finger sits
// varies from take to take) and what there is of it dies at once under the resting finger; the
// octave and the fifth, whose nodal lines cross the centre, are struck as usual and ring on,
// somewhat shortened by the finger's touch. The cavity, driven by the fundamental's breathing,
// loses as much.
inline constexpr double harmonicSuppressionLeastDb = 15.0;
inline constexpr double harmonicSuppressionMostDb = 25.0;
inline constexpr double harmonicFundamentalT60Share = 0.06;
inline constexpr double harmonicRingT60Share = 0.35;

// Gu: the palm strikes the shell around the port underneath. The air cavity booms (its Helmholtz
// resonance, a little different from take to take as the palm meets the rim), with the shell's
// own lowest modes; where the hand stays over the port it narrows it and the boom bends down by
// a few hertz within the first tenth of a second. The palm is soft and large: a dull thud.
inline constexpr double guCavityJitterHz = 1.5;
inline constexpr double guCavityT60Seconds = 0.55;
inline constexpr double guCavityRiseSeconds = 0.003;
inline constexpr double guBendLeastHz = 2.0, guBendMostHz = 5.0;
inline constexpr double guBendSettleSeconds = 0.035;
/** A mode of the shell itself: frequency, level relative to the strongest mode, decay. */
struct ShellMode
{
    double hz;
    double levelDb;
    double t60Seconds;
};
inline constexpr std::array<ShellMode, 5> guShellModes {
    { { 141.0, -10.0, 0.22 }, { 236.0, -27.0, 0.16 }, { 331.0, -30.0, 0.12 }, { 467.0, -33.0, 0.09 }, { 618.0, -36.0, 0.07 } }
};
inline constexpr double guPalmContactSeconds = 0.007;
inline constexpr double guPalmNoiseLevelDb = -8.0;
inline constexpr double guPalmBrightnessHz = 350.0;
inline constexpr double guPalmNoiseDecaySeconds = 0.005;
inline constexpr double guPalmNoiseLengthSeconds = 0.030;
/** The fields' fundamentals and octaves ring faintly through the shell after a Gu or a knock. */
inline constexpr double guFieldRingDb = -56.0;
/** A harder palm brings out the shell's modes more than the cavity's boom. */
inline constexpr double guShellPerStrengthDb = 6.0;

// Shell knocks: a fingertip on the steel between the fields; a dry metallic tick of short,
// inharmonic shell modes, all above the tuned partials. Near the rim (position 0) the steel is
// stiff and the tick bright; on the shoulder between the fields (position 1) darker and a little
// longer. The fields only ring faintly along.
inline constexpr std::array<std::array<ShellMode, 5>, numKnockPositions> knockModes { {
    // clang-format off
    { { { 2470.0, 0.0, 0.060 }, { 3330.0, -2.0, 0.045 }, { 4410.0, -4.0, 0.035 }, { 5630.0, -7.0, 0.028 }, { 7260.0, -10.0, 0.022 } } },
    { { { 1960.0, 0.0, 0.085 }, { 2350.0, -2.0, 0.070 }, { 2960.0, -6.0, 0.055 }, { 3700.0, -11.0, 0.040 }, { 4650.0, -16.0, 0.030 } } },
    // clang-format on
} };
/** Takes of a knock differ a little in where the finger lands: every mode moves by up to this share. */
inline constexpr double knockModeJitter = 0.012;
inline constexpr double knockContactSeconds = 0.0004;
inline constexpr double knockNoiseLevelDb = -6.0;
inline constexpr std::array<double, numKnockPositions> knockBrightnessHz { 7500.0, 4500.0 };
inline constexpr double knockNoiseDecaySeconds = 0.0007;
inline constexpr double knockNoiseLengthSeconds = 0.006;
inline constexpr double knockFieldRingDb = -66.0;
/** A harder knock is brighter: each higher mode of the tick grows by this much more per unit of
    strength (from the reference strength), and so does the contact noise. */
inline constexpr double knockUpperModePerStrengthDb = 4.0;
inline constexpr double knockNoisePerStrengthDb = 8.0;

/** The rate each stroke is recorded at. A harmonic's sound lies far below 11 kHz once its
    fingertip contact has passed, and so does a Gu's: they are recorded at half the rate, which
    halves their memory; the slap, the mute's attack and the knocks need the full band. */
double strokeSampleRate (Stroke stroke);

/** One recording of a stroke other than the tone. */
struct StrokeTake
{
    Stroke stroke = Stroke::slap;
    int field = 0;    // 0..8 for slap, mute and harmonic; -1 for Gu and knocks
    int layer = 0;    // 0 soft or 2 hard
    int position = 0; // a knock's place
    int take = 0;     // 0-based within its stroke, field, position and layer
};

/** Every stroke recording, in the order of the archive: slaps, mutes and harmonics field by field,
    then Gu, then the knocks position by position, each soft before hard. */
std::vector<StrokeTake> strokeTakes();

/** "samples/slap_Ding_A3_soft_01.flac", "samples/mute_D4_hard_03.flac", "samples/gu_soft_02.flac",
    "samples/knock_rim_hard_01.flac", "samples/knock_shoulder_soft_03.flac". */
juce::String strokeFileName (const StrokeTake& take);

/** How hard a stroke take was struck, 0 soft .. 1 hard. */
double strokeStrength (const StrokeTake& take);

/** Renders one stroke recording at strokeSampleRate: as long as it rings, levelled by its strength. */
juce::AudioBuffer<double> renderStrokeTake (const StrokeTake& take);

//==============================================================================
/** What varies from one take of a place to the next. */
struct StrikeVariation
{
    double strength = 0.55;                                        // 0 soft .. 1 hard
    double position = 0.0;                                         // -1 .. 1: off-centre along the field's long axis
    double delaySeconds = 0.0003;                                  // from the start of the recording to the first touch
    double decayScale = 1.0;                                       // small change of every decay time
    std::array<double, numPartials> doubletSign { 1.0, 1.0, 1.0 }; // strike on either side of the nodal line
    std::array<double, numPartials> partialPhase { 0.0, 0.0, 0.0 }; // each mode's phase against the fundamental's
    std::uint32_t noiseSeed = 1;
};

/** Whether a place is recorded at a strength layer: the nine fields at every one, the further
    pitches at the soft and the hard one. */
bool recordsLayer (int zone, int layer);

/** The rate a tone take is recorded at. A soft fingertip's contact carries little above 9 to 11 kHz
    (its brightness times contactNoiseCutoffRatio), the shell's tick lies below 10 kHz and every
    tuned mode far below: the nine fields' layers below firstFullBandLayer (the medium one's
    contact reaches a little above 11 kHz, for a few milliseconds), and the soft takes of the
    further tone fields below the D minor pan (a tone that low is never
    played sharper than 2 semitones), are recorded at half the rate, which halves their memory. The Dings keep the full rate: their
    cavity's short boom is told from the long fundamental in a window of 2^14 samples. */
inline constexpr int firstFullBandLayer = 3;
double takeSampleRate (int zone, int layer);

/** The deterministic variation of a take (0-based within its layer) of a place. */
StrikeVariation strikeVariation (int zone, int layer, int take);

/** The recording's entry name: "samples/Ding_A3_medium_01.flac" for the first medium take of the
    D minor pan's Ding, "samples/D4_hard_02.flac" for the second hard take of its field 1. */
juce::String takeFileName (int zone, int layer, int take);

/** Renders one take: two channels, as long as the pan rings, levelled by its strength. */
juce::AudioBuffer<double> renderTake (int zone, int layer, int take);
} // namespace handpan::recordings
