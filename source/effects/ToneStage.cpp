/*
 * Processes stereo audio in place through tone filters, a compressor, and a final width, balance
 * and level step. The first two compute a wet sample and move the input towards it by a mix
 * percentage times the block's enable value, so an amount of 0 returns the input. The output step
 * has no such blend. Tone and output values are read from the block's parameter lanes, while the
 * compressor takes threshold, ratio and times in update and only mix and make-up from the lanes.
 */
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
    // The low cut is the input minus its own low-passed part, so no separate high-pass filter is
    // needed.
    const float aboveLowCut = x - lowCut[c].process (x, lanes.at (effectRow::lowCut, k));
    const float bassBand = bass[c].process (aboveLowCut, lanes.at (effectRow::bassFrequency, k));
    // The band is already in the signal once, hence the minus one: a gain of 1 adds nothing, 2
    // doubles the lows and 0.5 halves them.
    const float withBass = aboveLowCut + (lanes.at (effectRow::bass, k) - 1.0f) * bassBand;
    if (channel == 0)
        airShelf.setGain (lanes.at (effectRow::air, k));
    const float withAir = airShelf.process (withBass, channel);
    return highCut[c].process (withAir, lanes.at (effectRow::highCut, k));
}

void ToneStage::process (const StereoBlock& block) noexcept
{
    const float* const mixPercent = block.lanes.row (effectRow::toneMix);
    float* const io[2] { block.left, block.right };
    // Sample by sample, both channels: the air shelf's gain is set once for the two.
    for (int k = 0; k < block.numSamples; ++k)
    {
        // A mix of 50 with enable at 0.5 gives 0.25. The filters run even at 0, so their states
        // keep following the input.
        const float amount = mixPercent[k] / 100.0f * block.enable[k];
        for (int c = 0; c < 2; ++c)
        {
            // A filter of the same signal: the linear crossfade keeps the level.
            const float y = io[c][k];
            io[c][k] = y + (processSample (y, c, block.lanes, k) - y) * amount;
        }
    }
}

//==================================================================================================
void CompressorStage::prepare (double sampleRate, const EffectSettings& settings)
{
    // The sample rate has to be in place before update, since the attack and release coefficients
    // depend on it.
    compressor.prepare ({ sampleRate, (juce::uint32) maxBlock, 2 });
    update (settings);
    clear();
}

void CompressorStage::update (const EffectSettings& settings) noexcept
{
    const auto& v = settings.values;
    compressor.setThreshold (v[(size_t) effectRow::compThreshold]);
    // JUCE's compressor expects a ratio of at least 1.
    compressor.setRatio (std::max (1.0f, v[(size_t) effectRow::compRatio]));
    compressor.setAttack (v[(size_t) effectRow::compAttack]);
    compressor.setRelease (v[(size_t) effectRow::compRelease]);
}

void CompressorStage::process (const StereoBlock& block) noexcept
{
    const float* const mixPercent = block.lanes.row (effectRow::compMix);
    const float* const makeup = block.lanes.row (effectRow::compMakeup);
    float* const io[2] { block.left, block.right };
    for (int k = 0; k < block.numSamples; ++k)
    {
        const float amount = mixPercent[k] / 100.0f * block.enable[k];
        for (int c = 0; c < 2; ++c)
        {
            const float x = io[c][k];
            // Make-up gain scales only the compressed signal, and each channel follows its own
            // envelope.
            io[c][k] = x + (compressor.processSample (c, x) * makeup[k] - x) * amount;
        }
    }
}

//==================================================================================================
namespace
{
/** Width, balance and level, each sample's values read through value (row, k). */
template <typename Value>
void applyOutput (const StereoBlock& block, Value value) noexcept
{
    float* const left = block.left;
    float* const right = block.right;
    for (int k = 0; k < block.numSamples; ++k)
    {
        const float mid = (left[k] + right[k]) * 0.5f;
        // Width 0 gives mono, 100 leaves the image as it was. With left 1, right 0 and width 50,
        // mid is 0.5 and side 0.25, giving 0.75 and 0.25.
        const float side = value (effectRow::outputWidth, k) / 100.0f * (left[k] - right[k]) * 0.5f;
        const float l = mid + side, r = mid - side;
        const float towardsRight = value (effectRow::balance, k) / 100.0f, gain = value (effectRow::outputLevel, k);
        // Balance only turns down the opposite side: at 50 the left is halved and the right keeps
        // its gain.
        left[k] = l * gain * (towardsRight > 0.0f ? 1.0f - towardsRight : 1.0f);
        right[k] = r * gain * (towardsRight < 0.0f ? 1.0f + towardsRight : 1.0f);
    }
}
} // namespace

void OutputStage::process (const StereoBlock& block) noexcept
{
    if (block.steadyOutput)
    {
        // The three values taken once (the output rows could alias the lanes for all the
        // compiler knows, so it would read them at every sample).
        const float width = block.lanes.at (effectRow::outputWidth, 0), balance = block.lanes.at (effectRow::balance, 0),
                    level = block.lanes.at (effectRow::outputLevel, 0);
        // Any row other than width and balance yields the level, so a further row read in
        // applyOutput needs its own case here.
        return applyOutput (block, [=] (int row, int) {
            return row == effectRow::outputWidth ? width : (row == effectRow::balance ? balance : level);
        });
    }
    return applyOutput (block, [&block] (int row, int k) { return block.lanes.at (row, k); });
}
} // namespace handpan
