#pragma once

#include <array>

namespace handpan
{
/** The factory sounds, which are also the host's program list. */
inline constexpr std::array<const char*, 12> factorySoundNames {
    "Natural bronze", "Close & dry", "Warm hands", "Moonlit hall", "Dotted reflections",
    "Deep meditation", "Soft felt", "Electric orbit", "Cascade chords", "Alternating hands",
    "Triplet shimmer", "Slow mandala"
};
} // namespace handpan
