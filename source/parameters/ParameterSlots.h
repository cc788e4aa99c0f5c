#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace handpan
{
/** Placeholder: the raw value pointers of every parameter, fetched once after the tree exists. */
class ParameterSlots
{
public:
    static constexpr int count = 103;
    static constexpr int tempoSlot = 62;

    void bind (juce::AudioProcessorValueTreeState&) {}

    /** The raw (plain) value of a slot: one 32-bit load, safe on any thread. */
    float value (int) const noexcept { return 0.0f; }
};
} // namespace handpan
