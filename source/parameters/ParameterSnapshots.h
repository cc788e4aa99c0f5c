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
/** The rack's settings from the current parameter values and the block's tempo. */
EffectSettings makeEffectSettings (const ParameterSlots& slots, double tempo) noexcept;
} // namespace handpan
