#pragma once

#include "harmony/ChordLibrary.h"

#include <memory>

namespace handpan::testing
{
/** The chord library every test shares, held from its first use; the test of the process-wide
    library lets go of it (heldChordLibrary.reset()) to watch it die and come back. */
inline std::shared_ptr<const ChordLibrary> heldChordLibrary;

inline const ChordLibrary& chordLibrary()
{
    if (heldChordLibrary == nullptr)
        heldChordLibrary = sharedChordLibrary();
    return *heldChordLibrary;
}
} // namespace handpan::testing
