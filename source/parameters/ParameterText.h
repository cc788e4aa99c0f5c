#pragma once

#include "../core/NoteNames.h"

namespace handpan
{
/** The text of a tuning parameter: "57 / A3". */
juce::String tuneParameterText (int midiNote);
} // namespace handpan
