#pragma once

#include <juce_core/juce_core.h>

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

inline constexpr int numEffectPages = 7;
inline constexpr int numEffectParameters = 46;
inline constexpr int numEffectChoices = 4;

/** How the effects panel prints and reads a value. highCut rows hold a position 0..100 that
    stands for 1200 * 16^(v / 100) Hz. */
enum class UnitKind
{
    percent = 0,
    decibels = 1,
    hertz = 2,
    milliseconds = 3,
    seconds = 4,
    ratio = 5,
    highCut = 6
};

/** One continuous effect parameter. */
struct EffectParameterInfo
{
    int index;
    int page;
    const char* id;
    const char* label;
    float minimum;
    float maximum;
    float defaultValue;
    float skew;
    UnitKind unit;
};

/** The 46 continuous effect parameters, in index order (the host order after the first ten
    instrument parameters). */
const std::array<EffectParameterInfo, numEffectParameters>& effectParameterTable() noexcept;

/** Table rows by name, for the stages that read one value. */
namespace effectRow
{
enum : int
{
    tone = 0,
    body,
    air,
    lowCut,
    bodyFreq,
    toneMix,
    compress,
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
    chorus,
    modRate,
    modDepth,
    modCentre,
    modFeedback,
    modWidth,
    delay,
    delayTime,
    feedback,
    crossfeed,
    delayLow,
    delayHigh,
    delayColour,
    delayWidth,
    reverb,
    reverbDecay,
    preDelay,
    room,
    damping,
    reverbWidth,
    reverbLow,
    reverbHigh,
    output,
    pan,
    width,
    fxMix,
    ceiling,
    limitRelease
};
}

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
