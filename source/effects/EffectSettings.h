#pragma once

#include "effects/EffectParameters.h"

#include <array>

namespace handpan
{
/** The settings of the effects rack, copied from the parameters once per block. A default
    record holds every table default, all pages on, every choice 0 and tempo 100. */
struct EffectSettings
{
    EffectSettings() noexcept;

    /** Plain parameter values in their own units, by effect table row. */
    std::array<float, numEffectParameters> values {};
    /** Page enables: tone, comp, drive, mod, delay, reverb, limiter. */
    std::array<bool, numEffectPages> enabled {};
    int driveType = 0;
    int modType = 0;
    int reverbType = 0;
    int delaySync = 0;
    /** Beats per minute. */
    double tempo = 100.0;
};
} // namespace handpan
