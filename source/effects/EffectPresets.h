#pragma once

#include <juce_core/juce_core.h>

#include <utility>
#include <vector>

namespace handpan
{
/** One factory preset of an effect page: a name, the values it sets on top of the page's
    defaults and the page's choice. */
struct EffectPreset
{
    juce::String name;
    /** (effect parameter table index, plain value) pairs, all on the preset's page, in the order
        they are written. */
    std::vector<std::pair<int, float>> values;
    /** Written to driveType, modType or reverbType; 0 on the other pages. */
    int type = 0;
    /** Written to delaySync on the delay page; 0 on the other pages. */
    int delaySync = 0;
};

/** The factory presets of effect page 0..6, built once and never changed; an empty list for a
    page outside 0..6. The list index is the preset's number within its page. */
const std::vector<EffectPreset>& effectPresets (int page);
} // namespace handpan
