#pragma once

#include <array>

namespace handpan
{
// The choices of the playing parameters, in the order of their choice lists.

/** "MIDI mapping": which keys strike the fields. */
enum class NoteMapping
{
    instrumentNotes, // each field's own note (with transpose)
    pads             // nine consecutive keys from the base note
};

/** "MIDI play mode". */
enum class MidiPlay
{
    notes,
    chordKeys
};

/** "Chord tuning": voice chords from the fields' own notes, or resample fields chromatically. */
enum class ChordTuning
{
    instrumentNotes,
    chromaticResampling
};

/** "Chord stroke". */
enum class ChordStroke
{
    strikeDown, // lowest note first
    strikeUp,   // highest note first
    arpeggio
};

/** "Arpeggio pattern". */
enum class ArpPattern
{
    ascending,
    descending,
    pendulum,
    outsideIn,
    insideOut,
    random
};

/** "Arpeggio rate". */
enum class ArpRate
{
    quarter,
    eighth,
    sixteenth,
    quarterTriplet,
    eighthTriplet,
    sixteenthTriplet,
    eighthDotted
};

/** A choice as its parameter's plain value: the index into the choice list. */
template <typename Choice>
constexpr float choiceValue (Choice choice) noexcept
{
    return (float) static_cast<int> (choice);
}

// The snapshots hold no defaults of their own: a new instrument's come from the parameter table
// (newPerformanceSnapshot and newChordSnapshot in parameters/ParameterSnapshots), as every
// block's do from the parameters. A default-constructed one is all zeros and off.

/** The sound and mapping settings of the voices, copied from the parameters once per block. */
struct PerformanceSnapshot
{
    float strike {};
    float human {};
    float damping {};
    float releaseMs {};
    float curveExponent {};
    float impact {};
    bool ring {};
    NoteMapping mapping {};
    int base {};
    int transpose {};
    std::array<int, 9> notes {};
    /** Cents (-50..+50) each field sounds above or below its note; part of the tuning. */
    std::array<float, 9> cents {};
    /** A4 in hertz. */
    float concertPitch {};
    /** MIDI Polyphonic Expression: channel 1 manages the lower zone, the others carry one note each. */
    bool mpe {};
    /** The stroke of single strikes, a tone-field stroke (0 Tone, 1 Slap, 2 Mute, 3 Harmonic). */
    int stroke {};
    /** The lowest of the four stroke key switches (Tone, Slap, Mute, Harmonic upwards). */
    int strokeSwitchKey {};
    /** The keys of Gu and the knock in "Instrument notes" mapping. */
    int guKey {};
    int knockKey {};
};

/** The chord and arpeggio settings of the performance engine, copied from the parameters once
    per block. The engine reads the strike strength, human variation, "Ring" and the tuning from
    the block's PerformanceSnapshot beside it. */
struct ChordSnapshot
{
    MidiPlay midiPlay {};
    int chordRoot {};
    int chordQuality {};
    int chordVoicing {};
    int chordBass {};
    int chordOctave {};
    ChordTuning chordTuning {};
    ChordStroke stroke {};
    ArpPattern arpPattern {};
    ArpRate arpRate {};
    bool arp {};
    bool arpHold {};
    bool smoothChords {};
    float strumTimeMs {};
    float arpStrength {};
    float swing {};
    float gate {};
    double tempo {};
    unsigned voiceMask {};
};
} // namespace handpan
