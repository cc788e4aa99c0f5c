#pragma once

#include <juce_core/juce_core.h>

namespace handpan
{
/** How a name writes the five black keys. The chord library (chord symbols, roots, basses, the
    host's texts) writes C#, Eb, F#, Ab, Bb; the playing surface, the keyboard strip, the tuning
    panel and the shell's key names write sharps except for Bb: C#, D#, F#, G#, Bb. */
enum class NoteSpelling
{
    chordLibrary,
    sharpsButBFlat
};

/** "C", "C#", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B" for any integer (wrapped);
    D# and G# for 3 and 8 when spelled sharpsButBFlat. */
juce::String pitchClassName (int pitchClass, NoteSpelling spelling = NoteSpelling::chordLibrary);

/** The pitch class name followed by the octave: MIDI 60 is "C4", 57 "A3", 24 "C1". */
juce::String noteName (int midiNote, NoteSpelling spelling = NoteSpelling::chordLibrary);
} // namespace handpan
