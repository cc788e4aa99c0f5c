#include "ParameterText.h"

namespace handpan
{
juce::String tuneParameterText (int midiNote)
{
    return juce::String (midiNote) + " / " + noteName (midiNote);
}
} // namespace handpan
