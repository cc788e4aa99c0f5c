#include "DelayStage.h"

namespace handpan
{
// Placeholder until the delay is built: samples pass unchanged.
double DelayStage::delaySeconds (const EffectSettings& settings) noexcept
{
    return settings.values[(size_t) effectRow::delayTime] * 0.001;
}
void DelayStage::prepare (double sampleRate, const EffectSettings&) { rate = sampleRate; }
void DelayStage::update (const EffectSettings&) {}
void DelayStage::reset() noexcept {}
void DelayStage::processSample (float&, float&, const ParameterLanes&, int, float) noexcept {}
void DelayStage::skip (int) noexcept {}
} // namespace handpan
