#pragma once

#include "tunings/Tuning.h"

#include <juce_core/juce_core.h>

#include <optional>

namespace handpan
{
/** The largest scale or keyboard mapping file read, in bytes. */
inline constexpr juce::int64 maximumScalaFileBytes = 65536;
/** The most scale degrees a scale file may list. */
inline constexpr int maximumScalaDegrees = 128;

/** Makes the nine fields of a tuning from a Scala scale (the text of a .scl file) and an
    optional keyboard mapping (the text of a .kbm file, empty for none).

    With a mapping the Ding sounds the mapping's reference note at its frequency, and the eight
    fields the next mapped keys upward as the mapping tunes them. Without one the Ding sounds
    `dingNote` in equal temperament and the fields the scale's next eight degrees upward. Each
    field becomes its nearest MIDI note and a cent offset (hundredths of a cent); frequencies
    are taken against A4 = 440 Hz, so that concert pitch moves an imported tuning as a whole.

    On failure answers nothing and `message` says which file and line is wrong and how (the
    file names are the ones given). Never throws; bounded work for any input. */
std::optional<Tuning> tuningFromScala (const juce::String& scaleText, const juce::String& scaleName,
                                       const juce::String& mappingText, const juce::String& mappingName, int dingNote,
                                       juce::String& message);

/** The description line of a scale file's text (its first line that is not a comment), trimmed;
    empty when it has none. */
juce::String scalaDescription (const juce::String& scaleText);

/** Reads a .scl file and an optional .kbm file (a file that is juce::File() for none) and makes a
    tuning of them as tuningFromScala does, named by the file's description line (at most 48
    characters), or after the scale file where that line is empty. */
std::optional<Tuning> importScalaFiles (const juce::File& scale, const juce::File& mapping, int dingNote, juce::String& message);
} // namespace handpan
