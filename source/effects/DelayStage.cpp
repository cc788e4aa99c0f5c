#include "effects/DelayStage.h"

#include "core/DspBlocks.h"

#include <cmath>

namespace handpan
{
namespace
{
/** Beats of the synced divisions: free, 1/16, 1/8, 1/8 dotted, 1/4, 1/4 dotted, 1/2. */
constexpr std::array<double, 7> syncBeats { 0.0, 0.25, 0.5, 0.75, 1.0, 1.5, 2.0 };

/** One echo of one channel: high cut, low cut (as a high pass) and the tape saturation. */
inline float colourEcho (float delayed, float highCutPole, float lowCutPole, float saturation, OnePole& highCut,
                         OnePole& lowCut) noexcept
{
    const float belowHighCut = highCut.process (delayed, highCutPole);
    const float belowLowCut = lowCut.process (belowHighCut, lowCutPole);
    return std::tanh ((belowHighCut - belowLowCut) * saturation) / saturation;
}
} // namespace

double DelayStage::delaySeconds (const EffectSettings& settings) noexcept
{
    if (settings.delaySync == 0)
        return settings.values[(size_t) effectRow::delayTime] / 1000.0;

    const double beats = syncBeats[(size_t) juce::jlimit (0, 6, settings.delaySync)];
    return beats * 60.0 / juce::jlimit (30.0, 300.0, settings.tempo);
}

double DelayStage::echoTailSeconds (const EffectSettings& s) noexcept
{
    const double mixed = s.values[(size_t) effectRow::delayMix];
    if (! (s.enabled[(size_t) delayPage] && mixed > 0.0))
        return 0.0;
    const double echo = delaySeconds (s);
    // Echoes fall below -80 dB after ln(0.0001) / ln(f) repeats; a feedback of 100 % or more
    // would never end, so it is counted as just under 100 %.
    const double f = std::min (0.999, (double) s.values[(size_t) effectRow::delayFeedback] / 100.0);
    return f > 0.001 ? echo * std::ceil (std::log (0.0001) / std::log (f)) : echo;
}

void DelayStage::prepare (double sampleRate, const EffectSettings& settings)
{
    rate = sampleRate;
    const int lineLength = 4 + (int) std::floor (4.1 * rate);
    for (auto& line : lines)
        line.setSize (lineLength);

    // The first time is taken as it is (synced or free); later changes glide.
    time.reset ((int) std::floor (0.05 * rate));
    const double samples = delaySeconds (settings) * rate;
    time.setCurrentAndTargetValue (std::isfinite (samples) ? (float) samples : 1.0f);
    clear();
}

void DelayStage::update (const EffectSettings& settings) noexcept
{
    const double samples = delaySeconds (settings) * rate;
    // A time that is not a number (a broken tempo) keeps the echoes where they are.
    if (std::isfinite (samples))
        time.setTargetValue ((float) samples);
}

void DelayStage::clear() noexcept
{
    for (auto& line : lines)
        line.clear();
    for (auto* filters : { &highCut, &lowCut })
        for (auto& filter : *filters)
            filter.clear();
}

void DelayStage::process (const StereoBlock& block) noexcept
{
    for (int k = 0; k < block.numSamples; ++k)
        processSample (block.left[k], block.right[k], block.lanes, k, block.enable[k]);
}

void DelayStage::processSample (float& left, float& right, const ParameterLanes& lanes, int k, float enable) noexcept
{
    mix.set (lanes.at (effectRow::delayMix, k) * 0.01f * enable);
    const double t = time.getNextValue();

    const float xf = lanes.at (effectRow::delayCrossfeed, k) * 0.01f;
    const float fb = lanes.at (effectRow::delayFeedback, k) * 0.01f;
    const float highCutPole = lanes.at (effectRow::delayHigh, k);
    const float lowCutPole = lanes.at (effectRow::delayLow, k);
    const float saturation = 1.0f + 0.03f * lanes.at (effectRow::delayColour, k);

    const float eL = colourEcho (lines[0].read (t), highCutPole, lowCutPole, saturation, highCut[0], lowCut[0]);
    const float eR = colourEcho (lines[1].read (t), highCutPole, lowCutPole, saturation, highCut[1], lowCut[1]);

    const float inL = left, inR = right;
    // Crossfeed blends the left input towards the mono sum and each line's feedback towards
    // the other line's echo; at full crossfeed the repeats bounce from side to side.
    lines[0].write (inL + ((inL + inR) * 0.5f - inL) * xf + (eL + (eR - eL) * xf) * fb);
    lines[1].write ((1.0f - xf) * inR + (eR + (eL - eR) * xf) * fb);

    // With crossfeed every echo sounds on one side only, half the power of the sound it repeats
    // on two; the echoes are lifted by as much, so that raising the mix does not thin the sound.
    if (xf != crossfeedForLevel)
    {
        crossfeedForLevel = xf;
        echoLevel = std::sqrt (2.0f / (2.0f - juce::jlimit (0.0f, 1.0f, xf)));
    }
    const float mid = (eL + eR) * 0.5f * echoLevel;
    const float side = lanes.at (effectRow::delayWidth, k) * 0.01f * (eL - eR) * 0.5f * echoLevel;
    left = mix.mix (inL, mid + side);
    right = mix.mix (inR, mid - side);
}

void DelayStage::skip (int samples) noexcept
{
    if (samples <= 0)
        return;
    for (auto& line : lines)
        line.advance (samples);
    time.skip (samples);
}
} // namespace handpan
