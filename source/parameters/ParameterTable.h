#pragma once

#include "core/ParameterInfo.h"

#include <vector>

namespace handpan
{
/** Every host parameter, once, in host order: the instrument's rows and the effect table's,
    each placed by its own host index. New parameters are only ever appended. */
const std::vector<ParameterInfo>& parameterTable();

/** The row of the parameter with this ID (exact letter case); null when there is none. */
const ParameterInfo* findParameter (const juce::String& id);

/** The choices of the choice parameter with this ID; empty for any other ID. */
juce::StringArray parameterChoices (const juce::String& id);

/** The host name of a group: "Playing", "MIDI", ... "Chord library". */
juce::String parameterGroupName (ParameterGroup group);

/** The ID of a group: "playing", "midi", ... "chordLibrary". */
juce::String parameterGroupId (ParameterGroup group);
} // namespace handpan
