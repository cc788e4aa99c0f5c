#include "core/NoteNames.h"

#include <array>

namespace handpan
{
juce::String pitchClassName (int pitchClass)
{
    static constexpr std::array<const char*, 12> names { "C", "C#", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B" };
    return names[(size_t) (((pitchClass % 12) + 12) % 12)];
}

juce::String noteName (int midiNote)
{
    // The octave floors, so the name stays right below MIDI 12 too (11 is "B-1", not "B0").
    const int octave = (midiNote >= 0 ? midiNote / 12 : (midiNote - 11) / 12) - 1;
    return pitchClassName (midiNote) + juce::String (octave);
}
} // namespace handpan
