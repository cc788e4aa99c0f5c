#include "ModulationStage.h"

namespace handpan
{
// Placeholder until the modulation is built: samples pass unchanged.
void ModulationStage::prepare (double sampleRate, const EffectSettings&) { rate = sampleRate; }
void ModulationStage::update (const EffectSettings&) {}
void ModulationStage::reset() noexcept { phase = 0.0; }
void ModulationStage::processSample (float&, float&, const ParameterLanes&, int, float) noexcept {}
void ModulationStage::skip (int, LinearRamp&) noexcept {}
} // namespace handpan
