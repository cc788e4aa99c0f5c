#pragma once

#include <array>

namespace handpan
{
/** The pitch at which each tone field was recorded (MIDI, C4 = 60): Ding first. Together they
    are the instrument's own tuning, the one a new instrument starts in. */
inline constexpr std::array<int, 9> recordedNotes { 57, 62, 64, 65, 67, 69, 70, 72, 74 };

/** The name of that tuning in the tuning list and in saved projects. */
inline constexpr const char* recordedTuningName = "Recorded D minor";
} // namespace handpan
