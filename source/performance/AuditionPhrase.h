#pragma once

#include <array>

namespace handpan
{
/** The sixteen strikes of the audition phrase, as tone fields in playing order. With the recorded
    tuning they sound A3 D4 F4 A4 E4 G4 Bb4 A4 A3 D4 F4 C5 A4 G4 E4 D5. */
inline constexpr std::array<int, 16> phraseFields { 0, 1, 3, 5, 2, 4, 6, 5, 0, 1, 3, 7, 5, 4, 2, 8 };

/** Samples between two phrase strikes: one eighth note at the tempo (clamped to 20..400 BPM). */
inline long long phraseStepSamples (double sampleRate, double tempo)
{
    const double clamped = tempo < 20.0 ? 20.0 : (tempo > 400.0 ? 400.0 : tempo);
    const double samples = sampleRate * 30.0 / clamped;
    return (long long) (samples + 0.5);
}
} // namespace handpan
