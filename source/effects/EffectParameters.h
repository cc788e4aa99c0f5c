#pragma once

#include "core/ParameterInfo.h"

#include <array>

namespace handpan
{
/** The seven pages of the effects rack, in chain order. */
enum EffectPage
{
    tonePage = 0,
    compPage,
    drivePage,
    modPage,
    delayPage,
    reverbPage,
    outputPage
};

/** The lanes of the effects rack: each continuous effect value by what it is (the host IDs of
    the first ones, "tone", "chorus", "delay", were given before the pages had their names and
    stay as they are). */
namespace effectRow
{
enum : int
{
    highCut = 0,
    bass,
    air,
    lowCut,
    bassFrequency,
    toneMix,
    compMix,
    compThreshold,
    compRatio,
    compAttack,
    compRelease,
    compMakeup,
    driveMix,
    driveGain,
    driveTone,
    driveBias,
    cabinet,
    driveLevel,
    modMix,
    modRate,
    modDepth,
    modCentre,
    modFeedback,
    modWidth,
    delayMix,
    delayTime,
    delayFeedback,
    delayCrossfeed,
    delayLow,
    delayHigh,
    delayColour,
    delayWidth,
    reverbMix,
    reverbDecay,
    preDelay,
    reverbSize,
    reverbDamping,
    reverbWidth,
    reverbLow,
    reverbHigh,
    outputLevel,
    balance,
    outputWidth,
    fxMix,
    limiterCeiling,
    limiterRelease,
    count
};
}

inline constexpr int numEffectPages = 7;
inline constexpr int numEffectParameters = effectRow::count;
inline constexpr int numEffectChoices = 4;

/** The continuous effect values, one parameter row each, in lane order (effectRow). Each row
    names its host index and the schema it arrived in; its default is the page's own. */
const std::array<ParameterInfo, numEffectParameters>& effectParameterTable();

/** "Tone", "Comp", "Drive", "Mod", "Delay", "Reverb", "Output"; empty outside 0..6. */
juce::String effectPageName (int page);
/** The page's enable switch: "toneOn" … "limiterOn"; empty outside 0..6. */
juce::String effectEnableId (int page);
/** The page's choice parameter ("driveType", "modType", "delaySync", "reverbType"); empty for
    the tone, comp and output pages. */
juce::String effectTypeId (int page);
/** The choices of the page's choice parameter; empty for the pages without one. */
juce::StringArray effectTypeChoices (int page);

/** The pages of the four effect choices in their host and settings order: drive type,
    modulation type, reverb type, delay sync. */
inline constexpr std::array<int, numEffectChoices> effectChoicePages { drivePage, modPage, reverbPage, delayPage };
} // namespace handpan
