/*
 * Keeps the factory presets as tables of sparse overrides and hands them out by page. The two
 * preset helpers turn one table entry into an EffectPreset, buildPresets collects the entries into
 * one list per page, and effectPresets holds that result and indexes it. A row missing from a
 * preset stands for the page's default, so changing a default in the parameter table also changes
 * each preset that leaves the row out.
 */
#include "effects/EffectPresets.h"

#include "effects/EffectParameters.h"

#include <array>

namespace handpan
{
namespace
{
using Values = std::vector<std::pair<int, float>>;

// The two zeros are type and delaySync, in the struct's member order; reordering the fields of
// EffectPreset would break this initialiser.
EffectPreset preset (const char* name, Values values) { return { juce::String (name), std::move (values), 0, 0 }; }

/** A preset of a page with a choice, named as the page's choice list names it. */
EffectPreset preset (int page, const char* choice, const char* name, Values values)
{
    auto result = preset (name, std::move (values));
    // The match is exact and case-sensitive, so renaming an entry of the page's choice list means
    // renaming it here too. Looking the name up keeps the presets right when that list is only
    // reordered.
    const int index = effectTypeChoices (page).indexOf (choice);
    // An unknown name gives -1, which stops a debug build here; in a release build jmax turns it
    // into choice 0. The delay page's index goes to delaySync and leaves type at 0, the other
    // pages do the reverse.
    jassert (index >= 0);
    (page == delayPage ? result.delaySync : result.type) = juce::jmax (0, index);
    return result;
}

// The rows are plain ints, so a pair from another page's rows would compile and be stored without
// complaint; keeping each list to its own page's rows is up to whoever edits it.
std::array<std::vector<EffectPreset>, numEffectPages> buildPresets()
{
    using namespace effectRow;

    // Indexed by EffectPage. A page given no list below would stay empty and look the same to a
    // caller as a page number out of range.
    std::array<std::vector<EffectPreset>, numEffectPages> pages;

    // highCut is a position from 0 to 100, not a frequency: the rack maps it to 1200 * 16^(v/100),
    // so 48 lands near 4540 Hz and 12 near 1670 Hz. lowCut and bassFrequency are used as
    // frequencies directly, while bass and air are decibels.
    pages[tonePage] = {
        preset ("Balanced", {}),
        preset ("Warm bronze", { { highCut, 48.0f }, { bass, 2.0f }, { air, -2.0f }, { lowCut, 45.0f } }),
        preset ("Bright metal", { { highCut, 95.0f }, { air, 3.0f }, { lowCut, 70.0f } }),
        preset ("Clear overtones", { { bass, -2.0f }, { bassFrequency, 160.0f }, { air, 2.0f }, { highCut, 82.0f } }),
        preset ("Small radio", { { lowCut, 450.0f }, { highCut, 12.0f }, { bass, -5.0f } }),
    };

    // A page whose mix rests at 0 is not run by the rack, so the presets that set compressor
    // values also set compMix. Makeup is in decibels: 10 multiplies the signal by about 3.16.
    pages[compPage] = {
        preset ("Natural touch", {}),
        preset ("Gentle hands", { { compMix, 65.0f },
                                  { compThreshold, -22.0f },
                                  { compRatio, 2.0f },
                                  { compAttack, 28.0f },
                                  { compRelease, 180.0f },
                                  { compMakeup, 2.0f } }),
        preset (
            "Strike control",
            { { compMix, 80.0f }, { compThreshold, -25.0f }, { compRatio, 4.0f }, { compAttack, 16.0f }, { compMakeup, 4.0f } }),
        preset (
            "Parallel sustain",
            { { compMix, 50.0f }, { compThreshold, -36.0f }, { compRatio, 8.0f }, { compAttack, 8.0f }, { compMakeup, 10.0f } }),
        preset ("Sharp attack", { { compMix, 100.0f },
                                  { compThreshold, -18.0f },
                                  { compRatio, 3.0f },
                                  { compAttack, 2.0f },
                                  { compRelease, 65.0f },
                                  { compMakeup, 2.0f } }),
    };

    // driveLevel falls as driveGain rises, to hold back the added loudness: 7 dB goes with -2, 30
    // dB with -14. In linear terms the last pair is a gain of about 31.6 followed by 0.2.
    pages[drivePage] = {
        preset (drivePage, "Warm saturation", "Clean warmth",
                { { driveMix, 18.0f }, { driveGain, 7.0f }, { driveLevel, -2.0f }, { cabinet, 10.0f } }),
        preset (drivePage, "Overdrive", "Bronze edge",
                { { driveMix, 42.0f }, { driveGain, 15.0f }, { driveTone, 5200.0f }, { driveLevel, -6.0f } }),
        preset (drivePage, "Overdrive", "Blues overdrive",
                { { driveMix, 70.0f },
                  { driveGain, 23.0f },
                  { driveTone, 3800.0f },
                  { driveBias, 25.0f },
                  { cabinet, 65.0f },
                  { driveLevel, -10.0f } }),
        preset (drivePage, "Fuzz", "Vintage fuzz",
                { { driveMix, 100.0f },
                  { driveGain, 30.0f },
                  { driveTone, 2600.0f },
                  { driveBias, 45.0f },
                  { cabinet, 80.0f },
                  { driveLevel, -14.0f } }),
        preset (drivePage, "Warm saturation", "Lo-fi bronze",
                { { driveMix, 55.0f }, { driveGain, 17.0f }, { driveTone, 1200.0f }, { cabinet, 90.0f }, { driveLevel, -8.0f } }),
    };

    // modFeedback is signed, and the rack clamps values to the table's range, so that row's
    // minimum must reach -65 for the second flanger to keep its setting.
    pages[modPage] = {
        preset (modPage, "Chorus", "Gentle double",
                { { modMix, 22.0f }, { modRate, 0.28f }, { modDepth, 24.0f }, { modCentre, 46.0f } }),
        preset (modPage, "Chorus", "Wide chorus",
                { { modMix, 48.0f }, { modRate, 0.55f }, { modDepth, 55.0f }, { modWidth, 100.0f } }),
        preset (modPage, "Flanger", "Slow flange",
                { { modMix, 55.0f }, { modRate, 0.16f }, { modDepth, 65.0f }, { modCentre, 32.0f }, { modFeedback, 55.0f } }),
        preset (modPage, "Flanger", "Jet flange",
                { { modMix, 65.0f }, { modRate, 0.45f }, { modDepth, 82.0f }, { modFeedback, -65.0f } }),
        preset (modPage, "Phaser", "Slow phaser",
                { { modMix, 45.0f }, { modRate, 0.35f }, { modDepth, 65.0f }, { modFeedback, 25.0f } }),
        preset (modPage, "Phaser", "Rotating phase",
                { { modMix, 75.0f }, { modRate, 2.2f }, { modDepth, 80.0f }, { modWidth, 100.0f } }),
    };

    // The "Free time" presets set delayTime themselves; those with a note value leave it at its
    // default. Slapback writes a crossfeed of 0 explicitly, because leaving the row out would mean
    // the default rather than none.
    pages[delayPage] = {
        preset (delayPage, "Free time", "Slapback",
                { { delayMix, 22.0f },
                  { delayTime, 95.0f },
                  { delayFeedback, 10.0f },
                  { delayCrossfeed, 0.0f },
                  { delayHigh, 6000.0f } }),
        preset (delayPage, "Free time", "Tape echo",
                { { delayMix, 30.0f },
                  { delayTime, 310.0f },
                  { delayFeedback, 38.0f },
                  { delayColour, 65.0f },
                  { delayHigh, 3200.0f },
                  { delayCrossfeed, 35.0f } }),
        preset (delayPage, "1/8 dotted", "Dotted ping-pong",
                { { delayMix, 30.0f }, { delayFeedback, 40.0f }, { delayHigh, 6500.0f } }),
        preset (delayPage, "1/8", "Eighth notes", { { delayMix, 24.0f }, { delayFeedback, 28.0f }, { delayCrossfeed, 20.0f } }),
        preset (delayPage, "1/4", "Wide quarter", { { delayMix, 35.0f }, { delayFeedback, 45.0f }, { delayWidth, 100.0f } }),
        preset (delayPage, "Free time", "Ambient repeats",
                { { delayMix, 55.0f },
                  { delayTime, 750.0f },
                  { delayFeedback, 70.0f },
                  { delayColour, 30.0f },
                  { delayHigh, 4200.0f } }),
        preset (delayPage, "Free time", "Dark echo",
                { { delayMix, 38.0f },
                  { delayTime, 440.0f },
                  { delayFeedback, 55.0f },
                  { delayLow, 250.0f },
                  { delayHigh, 1800.0f },
                  { delayColour, 70.0f } }),
    };

    // Higher reverbDamping means a darker tail: the rack maps it to 16000 * 0.035^(v/100), so 20
    // gives about 8180 Hz and 70 about 1530 Hz.
    pages[reverbPage] = {
        preset (reverbPage, "Room", "Small studio",
                { { reverbMix, 16.0f }, { reverbDecay, 0.65f }, { reverbSize, 20.0f }, { preDelay, 5.0f } }),
        preset (reverbPage, "Room", "Wooden room",
                { { reverbMix, 24.0f },
                  { reverbDecay, 1.3f },
                  { reverbSize, 45.0f },
                  { reverbDamping, 65.0f },
                  { reverbHigh, 6500.0f } }),
        preset (reverbPage, "Hall", "Concert hall",
                { { reverbMix, 28.0f }, { reverbDecay, 3.4f }, { reverbSize, 75.0f }, { preDelay, 28.0f } }),
        preset (reverbPage, "Plate", "Warm plate",
                { { reverbMix, 26.0f },
                  { reverbDecay, 2.2f },
                  { reverbSize, 52.0f },
                  { preDelay, 18.0f },
                  { reverbDamping, 55.0f } }),
        preset (reverbPage, "Plate", "Bright plate",
                { { reverbMix, 32.0f },
                  { reverbDecay, 2.8f },
                  { reverbSize, 65.0f },
                  { reverbDamping, 20.0f },
                  { reverbHigh, 16000.0f } }),
        preset (reverbPage, "Hall", "Cathedral",
                { { reverbMix, 48.0f },
                  { reverbDecay, 7.5f },
                  { reverbSize, 100.0f },
                  { preDelay, 55.0f },
                  { reverbDamping, 35.0f } }),
        preset (reverbPage, "Hall", "Dream space",
                { { reverbMix, 65.0f },
                  { reverbDecay, 11.0f },
                  { reverbSize, 95.0f },
                  { preDelay, 85.0f },
                  { reverbLow, 300.0f },
                  { reverbDamping, 70.0f } }),
    };

    // The rack can bypass its chain only with width at 100 and balance and level at 0, so the
    // presets that move width or level keep it processing even when every page is off.
    pages[outputPage] = {
        preset ("Unity", {}),
        preset ("Narrow centre", { { outputWidth, 35.0f } }),
        preset ("Wide handpan", { { outputWidth, 145.0f }, { limiterCeiling, -1.0f } }),
        preset ("Soft output", { { outputLevel, -6.0f }, { limiterCeiling, -2.0f }, { limiterRelease, 180.0f } }),
    };

    return pages;
}
} // namespace

const std::vector<EffectPreset>& effectPresets (int page)
{
    // The first call allocates all the strings and vectors; later calls only index.
    static const auto pages = buildPresets(); // built once, thread-safe
    static const std::vector<EffectPreset> none;
    // The range check comes before the cast, since -1 as size_t would be a huge index. Both
    // results are static, so the returned reference stays valid after the call.
    return juce::isPositiveAndBelow (page, numEffectPages) ? pages[(size_t) page] : none;
}
} // namespace handpan
