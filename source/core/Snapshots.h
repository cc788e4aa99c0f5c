#pragma once

#include "core/RecordedNotes.h"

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

// A default-constructed snapshot holds what a new instrument's parameters give (the parameter
// table's defaults, converted); a test of the parameters keeps the two equal.

/** The sound and mapping settings of the voices, copied from the parameters once per block. */
struct PerformanceSnapshot
{
    float strike = 110.0f / 127.0f;
    float human = 0.12f;
    float damping = 0.0f;
    float releaseMs = 250.0f;
    float curveExponent = 1.0f;
    float impact = 0.0f;
    bool ring = true;
    NoteMapping mapping = NoteMapping::pads;
    int base = 60;
    int transpose = 0;
    std::array<int, 9> notes = recordedNotes;
    /** Cents (-50..+50) each field sounds above or below its note; part of the tuning. */
    std::array<float, 9> cents {};
    /** A4 in hertz. */
    float concertPitch = 440.0f;
    /** MIDI Polyphonic Expression: channel 1 manages the lower zone, the others carry one note each. */
    bool mpe = false;
    /** The stroke of single strikes, a tone-field stroke (0 Tone, 1 Slap, 2 Mute, 3 Harmonic). */
    int stroke = 0;
    /** The lowest of the four stroke key switches (Tone, Slap, Mute, Harmonic upwards). */
    int strokeSwitchKey = 24;
    /** The keys of Gu and the knock in "Instrument notes" mapping. */
    int guKey = 28;
    int knockKey = 29;
};

/** The chord and arpeggio settings of the performance engine, copied from the parameters once
    per block. The engine reads the strike strength, human variation, "Ring" and the tuning from
    the block's PerformanceSnapshot beside it. */
struct ChordSnapshot
{
    MidiPlay midiPlay = MidiPlay::notes;
    int chordRoot = 2;
    int chordQuality = 1;
    int chordVoicing = 0;
    int chordBass = -1;
    int chordOctave = 4;
    ChordTuning chordTuning = ChordTuning::chromaticResampling;
    ChordStroke stroke = ChordStroke::strikeDown;
    ArpPattern arpPattern = ArpPattern::ascending;
    ArpRate arpRate = ArpRate::eighth;
    bool arp = false;
    bool arpHold = false;
    bool smoothChords = false;
    float strumTimeMs = 60.0f;
    float arpStrength = 100.0f / 127.0f;
    float swing = 0.0f;
    float gate = 0.8f;
    double tempo = 100.0;
    unsigned voiceMask = 0x1ffu;
};
} // namespace handpan
