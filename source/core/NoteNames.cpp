#include "core/NoteNames.h"

#include <array>

namespace handpan
{
juce::String pitchClassName (int pitchClass, NoteSpelling spelling)
{
    static constexpr std::array<const char*, 12> names { "C", "C#", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B" };
    static constexpr std::array<const char*, 12> sharps { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "Bb", "B" };
    const auto index = (size_t) (((pitchClass % 12) + 12) % 12);
    return spelling == NoteSpelling::sharpsButBFlat ? sharps[index] : names[index];
}

juce::String noteName (int midiNote, NoteSpelling spelling)
{
    // The octave floors, so the name stays right below MIDI 12 too (11 is "B-1", not "B0").
    const int octave = (midiNote >= 0 ? midiNote / 12 : (midiNote - 11) / 12) - 1;
    return pitchClassName (midiNote, spelling) + juce::String (octave);
}
} // namespace handpan
