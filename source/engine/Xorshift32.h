#pragma once

#include <cstdint>

namespace handpan
{
/** The instrument's random numbers: a 32-bit xorshift generator. Every object that varies its
    playing owns one with a fixed seed and never reseeds it, so a performance renders the same
    every time. */
class Xorshift32
{
public:
    explicit constexpr Xorshift32 (std::uint32_t seed) noexcept : state (seed) {}

    /** The next number in [0, 1). */
    float next() noexcept
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return (float) (state >> 8) * (1.0f / 16777216.0f);
    }

private:
    std::uint32_t state;
};
} // namespace handpan
