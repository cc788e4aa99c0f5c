#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace handpan
{
/** Every row of the parameter table, in host order. Obtains the process-wide chord library for the chord
    quality choices. */
juce::AudioProcessorValueTreeState::ParameterLayout parameterLayout();
} // namespace handpan
