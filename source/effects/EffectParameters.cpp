/*
 * Describes the effect pages' controls as data: one table of continuous values, plus lookups by
 * page number for the page's name, its on/off switch ID and, on four pages, a type selector with
 * its choices. The table is built on first use and calls the page name lookup to prefix each
 * value's name. Each lookup answers an unknown page with an empty result instead of failing, and
 * the name and switch lists are read by position, so they have to stay in the order of the page
 * numbers.
 */
#include "effects/EffectParameters.h"

namespace handpan
{
namespace
{
using U = ValueUnit;
namespace R = effectRow;

/** One effect value: its host index, its lane, its page, host ID and knob caption, range,
    page default, skew and unit, and the schema it arrived in. */
ParameterInfo value (int hostIndex, int lane, EffectPage page, const char* id, const char* label, float minimum, float maximum,
                     float defaultValue, float skew, ValueUnit unit, int sinceSchema = 1)
{
    // The page prefix keeps names apart where captions repeat: six pages have a value captioned
    // just "Dry / Wet". The group is found by adding the page number to ParameterGroup::tone, so
    // the groups from tone onwards must follow one another in the same order as the pages; a group
    // inserted between them would shift the later pages into the wrong one.
    auto row = ParameterInfo::floating (hostIndex, id, effectPageName (page) + " " + label, minimum, maximum, defaultValue, skew,
                                        unit, (ParameterGroup) ((int) ParameterGroup::tone + (int) page), sinceSchema);
    // The lane is stored apart from the host index, so a reader of the per-sample lanes has to go
    // by this field and not by the row's place in the table.
    row.lane = lane;
    row.label = label;
    return row;
}
} // namespace

// The table is a function-local static: the first call builds it, strings and allocations
// included, and later calls return the same object, so the reference stays valid until the
// program's static objects are destroyed. Host indices run without a gap from 10 to 55, which
// makes 46 rows in index order. An ID need not resemble its caption: "tone" is the High cut value
// and "room" the reverb's Size. The tone page's High cut runs from 0 to 100 in a unit of its own,
// whereas the delay and reverb ones are in hertz.
const std::array<ParameterInfo, numEffectParameters>& effectParameterTable()
{
    // clang-format off
    static const std::array<ParameterInfo, numEffectParameters> table { {
        value (10, R::highCut, tonePage, "tone", "High cut", 0.0f, 100.0f, 72.0f, 1.0f, U::highCut),
        value (11, R::bass, tonePage, "body", "Bass", -12.0f, 12.0f, 0.0f, 1.0f, U::decibels),
        value (12, R::air, tonePage, "air", "Air", -12.0f, 12.0f, 0.0f, 1.0f, U::decibels),
        value (13, R::lowCut, tonePage, "lowCut", "Low cut", 20.0f, 500.0f, 35.0f, 0.4f, U::hertz),
        value (14, R::bassFrequency, tonePage, "bodyFreq", "Bass frequency", 80.0f, 800.0f, 200.0f, 0.5f, U::hertz),
        value (15, R::toneMix, tonePage, "toneMix", "Dry / Wet", 0.0f, 100.0f, 100.0f, 1.0f, U::percent),

        value (16, R::compMix, compPage, "compress", "Dry / Wet", 0.0f, 100.0f, 12.0f, 1.0f, U::percent),
        value (17, R::compThreshold, compPage, "compThreshold", "Threshold", -48.0f, 0.0f, -24.0f, 1.0f, U::decibels),
        value (18, R::compRatio, compPage, "compRatio", "Ratio", 1.0f, 12.0f, 6.0f, 0.6f, U::ratio),
        value (19, R::compAttack, compPage, "compAttack", "Attack", 0.1f, 100.0f, 12.0f, 0.4f, U::milliseconds),
        value (20, R::compRelease, compPage, "compRelease", "Release", 10.0f, 1000.0f, 140.0f, 0.5f, U::milliseconds),
        value (21, R::compMakeup, compPage, "compMakeup", "Makeup", 0.0f, 24.0f, 4.0f, 1.0f, U::decibels),

        value (22, R::driveMix, drivePage, "driveMix", "Dry / Wet", 0.0f, 100.0f, 0.0f, 1.0f, U::percent),
        value (23, R::driveGain, drivePage, "driveGain", "Drive", 0.0f, 36.0f, 12.0f, 1.0f, U::decibels),
        value (24, R::driveTone, drivePage, "driveTone", "Tone", 300.0f, 16000.0f, 6000.0f, 0.4f, U::hertz),
        value (25, R::driveBias, drivePage, "driveBias", "Asymmetry", 0.0f, 100.0f, 10.0f, 1.0f, U::percent),
        value (26, R::cabinet, drivePage, "cabinet", "Cabinet", 0.0f, 100.0f, 35.0f, 1.0f, U::percent),
        value (27, R::driveLevel, drivePage, "driveLevel", "Level", -24.0f, 6.0f, -6.0f, 1.0f, U::decibels),

        value (28, R::modMix, modPage, "chorus", "Dry / Wet", 0.0f, 100.0f, 0.0f, 1.0f, U::percent),
        value (29, R::modRate, modPage, "modRate", "Rate", 0.05f, 8.0f, 0.32f, 0.4f, U::hertz),
        value (30, R::modDepth, modPage, "modDepth", "Depth", 0.0f, 100.0f, 30.0f, 1.0f, U::percent),
        value (31, R::modCentre, modPage, "modCentre", "Centre", 0.0f, 100.0f, 40.0f, 1.0f, U::percent),
        value (32, R::modFeedback, modPage, "modFeedback", "Feedback", -90.0f, 90.0f, 8.0f, 1.0f, U::percent),
        value (33, R::modWidth, modPage, "modWidth", "Stereo phase", 0.0f, 100.0f, 75.0f, 1.0f, U::percent),

        value (34, R::delayMix, delayPage, "delay", "Dry / Wet", 0.0f, 100.0f, 0.0f, 1.0f, U::percent),
        value (35, R::delayTime, delayPage, "delayTime", "Time", 40.0f, 1500.0f, 350.0f, 0.5f, U::milliseconds),
        value (36, R::delayFeedback, delayPage, "feedback", "Feedback", 0.0f, 85.0f, 28.0f, 1.0f, U::percent),
        value (37, R::delayCrossfeed, delayPage, "crossfeed", "Crossfeed", 0.0f, 100.0f, 100.0f, 1.0f, U::percent),
        value (38, R::delayLow, delayPage, "delayLow", "Low cut", 20.0f, 1500.0f, 80.0f, 0.4f, U::hertz),
        value (39, R::delayHigh, delayPage, "delayHigh", "High cut", 500.0f, 20000.0f, 6500.0f, 0.4f, U::hertz),
        value (40, R::delayColour, delayPage, "delayColour", "Tape colour", 0.0f, 100.0f, 0.0f, 1.0f, U::percent),
        value (41, R::delayWidth, delayPage, "delayWidth", "Stereo width", 0.0f, 100.0f, 100.0f, 1.0f, U::percent),

        value (42, R::reverbMix, reverbPage, "reverb", "Dry / Wet", 0.0f, 100.0f, 16.0f, 1.0f, U::percent),
        value (43, R::reverbDecay, reverbPage, "reverbDecay", "Decay", 0.2f, 12.0f, 1.8f, 0.5f, U::seconds),
        value (44, R::preDelay, reverbPage, "preDelay", "Pre-delay", 0.0f, 250.0f, 12.0f, 0.5f, U::milliseconds),
        value (45, R::reverbSize, reverbPage, "room", "Size", 0.0f, 100.0f, 40.0f, 1.0f, U::percent),
        value (46, R::reverbDamping, reverbPage, "damping", "Damping", 0.0f, 100.0f, 45.0f, 1.0f, U::percent),
        value (47, R::reverbWidth, reverbPage, "reverbWidth", "Stereo width", 0.0f, 100.0f, 100.0f, 1.0f, U::percent),
        value (48, R::reverbLow, reverbPage, "reverbLow", "Low cut", 20.0f, 1500.0f, 120.0f, 0.4f, U::hertz),
        value (49, R::reverbHigh, reverbPage, "reverbHigh", "High cut", 500.0f, 20000.0f, 10000.0f, 0.4f, U::hertz),

        value (50, R::outputLevel, outputPage, "output", "Output", -36.0f, 6.0f, 0.0f, 1.0f, U::decibels),
        value (51, R::balance, outputPage, "pan", "Balance", -100.0f, 100.0f, 0.0f, 1.0f, U::percent),
        value (52, R::outputWidth, outputPage, "width", "Stereo width", 0.0f, 200.0f, 100.0f, 1.0f, U::percent),
        value (53, R::fxMix, outputPage, "fxMix", "FX Dry / Wet", 0.0f, 100.0f, 100.0f, 1.0f, U::percent),
        value (54, R::limiterCeiling, outputPage, "ceiling", "Limiter ceiling", -12.0f, 0.0f, -0.7f, 1.0f, U::decibels),
        value (55, R::limiterRelease, outputPage, "limitRelease", "Limiter release", 5.0f, 500.0f, 90.0f, 0.5f, U::milliseconds),
    } };
    // clang-format on
    return table;
}

juce::String effectPageName (int page)
{
    // Indexed by page number. Too many entries would not compile, but too few would, leaving null
    // pointers at the end.
    static constexpr std::array<const char*, numEffectPages> names {
        "Tone", "Comp", "Drive", "Mod", "Delay", "Reverb", "Output"
    };
    // The check covers negative numbers as well, so page -1 or numEffectPages gives an empty
    // string and never reads outside the array.
    return juce::isPositiveAndBelow (page, numEffectPages) ? juce::String (names[(size_t) page]) : juce::String();
}

// Every page has one switch ID, but the last page's is "limiterOn", named after the limiter and
// not after the page.
juce::String effectEnableId (int page)
{
    static constexpr std::array<const char*, numEffectPages> ids { "toneOn",  "compOn",   "driveOn",  "modOn",
                                                                   "delayOn", "reverbOn", "limiterOn" };
    return juce::isPositiveAndBelow (page, numEffectPages) ? juce::String (ids[(size_t) page]) : juce::String();
}

// An empty string means that the page has no type selector, which holds for tone, comp and output.
// The pages answered here must be the same as in effectTypeChoices, or a selector would have an ID
// without choices or the reverse.
juce::String effectTypeId (int page)
{
    switch (page)
    {
        case drivePage: return "driveType";
        case modPage: return "modType";
        // The delay's selector picks its timing, free or a note length, and not a kind of effect.
        case delayPage: return "delaySync";
        case reverbPage: return "reverbType";
        default: return {};
    }
}

// The position in the list is the choice's number, counted from 0, so reordering entries or
// inserting one before the end changes what an existing number selects.
juce::StringArray effectTypeChoices (int page)
{
    switch (page)
    {
        // The same order as the characters along driveShape's t: 0 is warm saturation, 1 overdrive
        // and 2 fuzz.
        case drivePage: return { "Warm saturation", "Overdrive", "Fuzz" };
        case modPage: return { "Chorus", "Flanger", "Phaser" };
        // Free time comes first, then the note lengths from short to long: a dotted 1/8 lasts 3/16
        // and so sits between 1/8 and 1/4.
        case delayPage: return { "Free time", "1/16", "1/8", "1/8 dotted", "1/4", "1/4 dotted", "1/2" };
        case reverbPage: return { "Room", "Hall", "Plate" };
        default: return {};
    }
}
} // namespace handpan
