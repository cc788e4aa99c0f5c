#include "EffectSettings.h"

#include "../parameters/ParameterSlots.h"

namespace handpan
{
EffectSettings::EffectSettings() noexcept
{
    const auto& table = effectParameterTable();
    for (size_t row = 0; row < values.size(); ++row)
        values[row] = table[row].defaultValue;
    enabled.fill (true);
}

EffectSettings makeEffectSettings (const ParameterSlots& slots, double tempo) noexcept
{
    using S = ParameterSlots;

    EffectSettings e;
    for (int row = 0; row < numEffectParameters; ++row)
        e.values[(size_t) row] = slots.value (S::firstEffectValue + row);
    for (int page = 0; page < numEffectPages; ++page)
        e.enabled[(size_t) page] = slots.isOn (S::firstEffectEnable + page);

    e.driveType = slots.integer (S::firstEffectChoice + 0);
    e.modType = slots.integer (S::firstEffectChoice + 1);
    e.reverbType = slots.integer (S::firstEffectChoice + 2);
    e.delaySync = slots.integer (S::firstEffectChoice + 3);
    e.tempo = tempo;
    return e;
}
} // namespace handpan
