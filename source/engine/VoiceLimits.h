#pragma once

#include <algorithm>
#include <cmath>

namespace handpan
{
/** What one voice may cost, whatever a host or a controller asks of it. */
namespace voiceLimits
{
/** The highest a voice sounds above its recording (its read speed against the recording's own
    rate, bends included): just over two octaves and two semitones, above every note the tunings
    reach at the highest concert pitch. The band-limited reading costs taps in proportion to the
    speed, so this also bounds what a voice costs in a second of sound, at any output rate. */
inline constexpr double highestPitchRatio = 4.5;

/** True when a voice reading a recording of `recordedNote` (MIDI, 0 for none) made at `takeRate`
    at `speed` recorded samples per output sample of `outputRate` is heard at all: no higher than
    highestPitchRatio above its recording, and its fundamental below the output's Nyquist
    frequency (whatever lies above it the band-limited reading removes anyway). */
inline bool isAudible (double speed, int recordedNote, double takeRate, double outputRate) noexcept
{
    const double ratio = speed * outputRate / takeRate;
    if (! (ratio <= highestPitchRatio))
        return false;
    if (recordedNote <= 0)
        return true;
    const double fundamental = 440.0 * std::exp2 ((recordedNote - 69) / 12.0);
    return fundamental * ratio < 0.5 * outputRate;
}

/** How many stolen voices may still fade out smoothly: refilled with time, as many as there are
    voices over each fade's length, and spent by each fade; at most a quarter of the voices at
    once. A steal beyond it cuts the voice at once, so that a flood of notes costs no more than
    the voices sounding. */
struct FadeBudget
{
    float left = 0.0f;

    void refill (int samples, int fadeSamples, int voices) noexcept
    {
        left = std::min ((float) voices * 0.25f, left + (float) samples * (float) voices * 0.25f / (float) std::max (1, fadeSamples));
    }

    bool spend() noexcept
    {
        if (left < 1.0f)
            return false;
        left -= 1.0f;
        return true;
    }
};
} // namespace voiceLimits
} // namespace handpan
