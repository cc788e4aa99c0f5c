#pragma once

#include <array>

namespace handpan
{
/** A tone field and the MIDI note it sounds: one member of a voiced chord. */
struct VoicedNote
{
    int field = 0;
    int note = 0;
};

/** How a voicing is realised on the instrument. */
enum class VoicingKind : int
{
    recorded = 0,           // recorded tones at their recorded notes
    transposed = 1,         // recorded tones, all moved by the same shift
    chromatic = 2,          // notes realised by individual pitch shifts
    selectedTones = 3,      // fields of a custom tuning at their tuned notes (or moved together)
    instrumentTranspose = 4 // fields of a custom tuning, all moved by the same non-zero shift
};

/** A chord voiced onto the fields: up to nine (field, note) pairs in ascending note order (equal
    notes by ascending field), no field twice. A count of 0 means no voicing. */
struct Voicing
{
    std::array<VoicedNote, 9> notes {};
    int count = 0;
    int root = 0;
    int quality = 0;
    VoicingKind kind = VoicingKind::recorded;
    int shift = 0;
};
} // namespace handpan
