#pragma once

#include "core/RecordedNotes.h"

#include <juce_core/juce_core.h>

#include <array>
#include <cmath>

namespace handpan
{
/** How far a field may sound from its note, in cents either way. */
inline constexpr double maximumCentOffset = 50.0;

/** Cent offsets of the nine fields, Ding first. */
using FieldCents = std::array<double, 9>;

/** A named nine-note tuning: MIDI notes 24 to 96, Ding first, each sounding its note plus a cent
    offset from -50 to +50 (all 0 in equal temperament). */
struct Tuning
{
    juce::String name;
    std::array<int, 9> notes {};
    FieldCents cents {};

    /** The tuning the fields were recorded in, with no offsets. */
    static Tuning recorded() { return { recordedTuningName, recordedNotes, {} }; }

    bool operator== (const Tuning& other) const { return name == other.name && notes == other.notes && cents == other.cents; }
};

/** True when some field has an offset. */
inline bool hasCentOffsets (const FieldCents& cents)
{
    for (const auto c : cents)
        if (c != 0.0)
            return true;
    return false;
}

/** True when every offset is finite and within -50..+50. */
inline bool areValidCentOffsets (const FieldCents& cents)
{
    for (const auto c : cents)
        if (! (std::abs (c) <= maximumCentOffset))
            return false;
    return true;
}
} // namespace handpan
