#pragma once

#include <juce_core/juce_core.h>

namespace handpan
{
/** "C", "C#", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B" for any integer (wrapped). */
juce::String pitchClassName (int pitchClass);

/** The pitch class name followed by the octave: MIDI 60 is "C4", 57 "A3", 24 "C1". */
juce::String noteName (int midiNote);
} // namespace handpan
