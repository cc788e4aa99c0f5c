#include "EffectSettings.h"

namespace handpan
{
EffectSettings makeEffectSettings (const ParameterSlots&, double tempo)
{
    EffectSettings e;
    e.tempo = tempo;
    return e;
}
} // namespace handpan
