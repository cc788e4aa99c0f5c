#include "core/DspBlocks.h"
#include "effects/EffectDsp.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace handpan;

TEST (DspBlocks, TheOnePolePassesSteadyInputAndTheDcBlockerRemovesIt)
{
    const float pole = onePoleCoefficient (100.0, 48000.0);
    OnePole lowpass;
    DcBlocker blocker;
    float passed = 0.0f, blocked = 0.0f;
    for (int i = 0; i < 48000; ++i)
    {
        passed = lowpass.process (0.5f, pole);
        blocked = blocker.process (0.5f, onePoleCoefficient (5.0, 48000.0));
    }
    EXPECT_NEAR (passed, 0.5f, 1.0e-5f);
    EXPECT_NEAR (blocked, 0.0f, 1.0e-3f);

    // A 100 Hz pole lets a 1 kHz tone through at about a tenth.
    lowpass.clear();
    double peak = 0.0;
    for (int i = 0; i < 48000; ++i)
    {
        const float y = lowpass.process ((float) std::sin (2.0 * 3.141592653589793 * 1000.0 * i / 48000.0), pole);
        if (i > 24000)
            peak = std::max (peak, (double) std::abs (y));
    }
    EXPECT_NEAR (peak, 0.1, 0.02);
    lowpass.clear();
    EXPECT_EQ (lowpass.state, 0.0f);
}
