#include "effects/ToneStage.h"

#include "effects/EffectParameters.h"

namespace handpan
{
void ToneStage::clear() noexcept
{
    for (auto* filters : { &lowCut, &bass, &highCut })
        for (auto& filter : *filters)
            filter.clear();
    airShelf.reset();
}

float ToneStage::processSample (float x, int channel, const ParameterLanes& lanes, int k) noexcept
{
    const auto c = (size_t) channel;
    const float aboveLowCut = x - lowCut[c].process (x, lanes.at (effectRow::lowCut, k));
    const float bassBand = bass[c].process (aboveLowCut, lanes.at (effectRow::bassFrequency, k));
    const float withBass = aboveLowCut + (lanes.at (effectRow::bass, k) - 1.0f) * bassBand;
    if (channel == 0)
        airShelf.setGain (lanes.at (effectRow::air, k));
    const float withAir = airShelf.process (withBass, channel);
    return highCut[c].process (withAir, lanes.at (effectRow::highCut, k));
}

void OutputStage::processSample (float& left, float& right, const ParameterLanes& lanes, int k) noexcept
{
    const float mid = (left + right) * 0.5f;
    const float side = lanes.at (effectRow::outputWidth, k) / 100.0f * (left - right) * 0.5f;
    const float l = mid + side, r = mid - side;
    const float towardsRight = lanes.at (effectRow::balance, k) / 100.0f, gain = lanes.at (effectRow::outputLevel, k);
    left = l * gain * (towardsRight > 0.0f ? 1.0f - towardsRight : 1.0f);
    right = r * gain * (towardsRight < 0.0f ? 1.0f + towardsRight : 1.0f);
}
} // namespace handpan
