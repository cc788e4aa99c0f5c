#pragma once

namespace handpan
{
class ParameterSlots;

/** Placeholder: the settings of the effects rack, copied from the parameters once per block. */
struct EffectSettings
{
    double tempo = 100.0;
};

EffectSettings makeEffectSettings (const ParameterSlots& slots, double tempo);
} // namespace handpan
