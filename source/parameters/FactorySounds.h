#pragma once

#include "core/Snapshots.h"

#include <array>
#include <vector>

namespace handpan
{
/** The factory sounds, which are also the host's program list. */
inline constexpr std::array<const char*, 12> factorySoundNames { "Natural bronze",    "Close & dry",        "Warm hands",
                                                                 "Moonlit hall",      "Dotted reflections", "Deep meditation",
                                                                 "Soft felt",         "Electric orbit",     "Cascade chords",
                                                                 "Alternating hands", "Triplet shimmer",    "Slow mandala" };

/** The categories of the sounds, factory and saved, in the order the browser lists them. */
inline constexpr std::array<const char*, 6> soundCategories { "Dry", "Room", "Ambient", "Chords", "Rhythmic", "Experimental" };

/** The category of each factory sound, in the order of factorySoundNames. */
inline constexpr std::array<const char*, 12> factorySoundCategories { "Room",     "Dry",      "Dry",      "Ambient",
                                                                      "Rhythmic", "Ambient",  "Room",     "Experimental",
                                                                      "Chords",   "Rhythmic", "Rhythmic", "Ambient" };

/** The performance presets: chord-key and arpeggio setups. */
inline constexpr std::array<const char*, 6> performancePresetNames { "Gentle roll",   "Cascade eighths", "Triplet hands",
                                                                     "Slow pendulum", "Random stars",    "Dry pulse" };

/** A plain-valued write of one parameter. */
struct ParameterWrite
{
    const char* id;
    float value;
};

/** One step of a factory sound's recipe: a parameter write, an effect preset (page, preset) or
    a performance preset. */
struct SoundStep
{
    enum class Kind
    {
        parameter,
        effectPreset,
        performancePreset
    };

    Kind kind;
    ParameterWrite write;
    int page;
    int preset;
};

/** The instrument values every factory sound starts from, written after every effect page has
    been returned to its defaults, switched on and given its first choice. */
const std::vector<ParameterWrite>& factorySoundBaseValues();

/** The steps of factory sound k that follow the common base, in order; empty outside 0..11. */
const std::vector<SoundStep>& factorySoundSteps (int k);

/** The arpeggio settings of a performance preset. */
struct PerformancePreset
{
    bool arp;
    ArpPattern arpPattern;
    ArpRate arpRate;
    float arpStrength;
    float swing;
    float gate;
    /** Switches "Let ring" off after the other writes. */
    bool ringOff;
};

/** The six performance presets in the order of performancePresetNames. */
const std::array<PerformancePreset, 6>& performancePresets();
} // namespace handpan
