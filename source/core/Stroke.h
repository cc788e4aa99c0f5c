#pragma once

namespace handpan
{
/** How a strike meets the instrument. The four tone-field strokes come first, in the order of
    the "Stroke" parameter's choices; Gu (the palm on the shell around the port underneath) and
    the shell knocks sound the shell itself and are never retuned. */
enum class Stroke
{
    tone,
    slap,
    mute,
    harmonic,
    gu,
    knock
};

/** Tone, Slap, Mute and Harmonic: the strokes a tone field can play. */
inline constexpr int numFieldStrokes = 4;
inline constexpr int numStrokes = 6;

constexpr bool isFieldStroke (Stroke s) noexcept { return static_cast<int> (s) < numFieldStrokes; }
} // namespace handpan
