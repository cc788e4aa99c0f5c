#pragma once

#include "performance/Groove.h"

namespace handpan
{
/** The factory grooves: handpan rhythms in 4/4, 3/4, 5/4, 5/8, 6/8, 7/8, 9/8, 11/8, 12/8 and
    triplet shuffles, from a sparse meditation to busy ghost-note sixteenths. */
int factoryGrooveCount() noexcept;
/** Factory groove index (0-based); an empty groove outside the list. */
Groove factoryGroove (int index);
/** The twelve grooves a new instrument's key-switch range plays: the first twelve of the
    factory list. */
GrooveSet factoryGrooveSet();
} // namespace handpan
