#pragma once

#include "core/Snapshots.h"
#include "effects/EffectSettings.h"

namespace handpan
{
class ParameterSlots;

/** The voices' settings from the current parameter values. */
PerformanceSnapshot makePerformanceSnapshot (const ParameterSlots& slots) noexcept;
/** The performance engine's settings from the current parameter values and the block's tempo. */
ChordSnapshot makeChordSnapshot (const ParameterSlots& slots, double tempo) noexcept;
/** A new instrument's snapshots: the parameter table's defaults, converted as a block's values are
    (the chords' at the default "Standalone tempo"). For voices and engines played without
    parameters, in tests and benchmarks. */
PerformanceSnapshot newPerformanceSnapshot();
ChordSnapshot newChordSnapshot();
/** The rack's settings from the current parameter values and the block's tempo. */
EffectSettings makeEffectSettings (const ParameterSlots& slots, double tempo) noexcept;
} // namespace handpan
