#include "ReverbStage.h"

namespace handpan
{
// Placeholder until the reverb is built: samples pass unchanged.
void ReverbStage::prepare (double sampleRate, const EffectSettings&) { rate = sampleRate; }
void ReverbStage::update (const EffectSettings&) {}
void ReverbStage::reset() noexcept {}
void ReverbStage::processSample (float&, float&, const ParameterLanes&, int, float) noexcept {}
void ReverbStage::skip (int) noexcept {}
} // namespace handpan
