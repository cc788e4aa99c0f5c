/*
 * Copies the table's defaults row by row, relying on both arrays sharing effectRow order.
 */
#include "effects/EffectSettings.h"

namespace handpan
{
EffectSettings::EffectSettings() noexcept
{
    const auto& table = effectParameterTable();
    for (size_t row = 0; row < values.size(); ++row)
        values[row] = table[row].defaultValue;
    enabled.fill (true);
}
} // namespace handpan
