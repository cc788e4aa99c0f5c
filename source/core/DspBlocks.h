#pragma once

namespace handpan
{
/** One step of a one-pole low-pass: (1 - c) x + c y', where c is the pole (see
    onePoleCoefficient in effects/EffectDsp.h for the pole of a cutoff). */
inline float onePoleStep (float previous, float x, float coefficient) noexcept
{
    return coefficient * previous + (1.0f - coefficient) * x;
}

/** A one-pole low-pass that keeps its own state. */
struct OnePole
{
    float state = 0.0f;

    float process (float x, float coefficient) noexcept { return state = onePoleStep (state, x, coefficient); }
    void clear() noexcept { state = 0.0f; }
};

/** A DC blocker: y = x - x' + c y', c the pole of its very low corner. */
struct DcBlocker
{
    float input = 0.0f, output = 0.0f;

    float process (float x, float coefficient) noexcept
    {
        const float y = x - input + coefficient * output;
        input = x;
        output = y;
        return y;
    }
    void clear() noexcept { input = output = 0.0f; }
};
} // namespace handpan
