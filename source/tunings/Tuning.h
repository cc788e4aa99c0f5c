#pragma once

#include <juce_core/juce_core.h>

#include <array>

namespace handpan
{
/** A named nine-note tuning: MIDI notes 24 to 96, Ding first. */
struct Tuning
{
    juce::String name;
    std::array<int, 9> notes {};

    bool operator== (const Tuning& other) const { return name == other.name && notes == other.notes; }
};
} // namespace handpan
