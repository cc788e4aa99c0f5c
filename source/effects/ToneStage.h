#pragma once

#include "core/DspBlocks.h"
#include "effects/EffectDsp.h"

#include <array>

namespace handpan
{
/** The tone page: a low cut, a bass shelf at its frequency, the air shelf and the high cut, per
    channel, on the lanes' coefficients and gains. */
class ToneStage
{
public:
    void prepare (double sampleRate) { airShelf.prepare (4500.0, sampleRate); }
    void clear() noexcept;

    /** One sample of a channel; channel 0 comes first and sets the air shelf for both. */
    float processSample (float x, int channel, const ParameterLanes& lanes, int k) noexcept;

private:
    HighShelf airShelf;
    std::array<OnePole, 2> lowCut, bass, highCut;
};

/** The output page before the limiter: stereo width, balance and level. */
struct OutputStage
{
    static void processSample (float& left, float& right, const ParameterLanes& lanes, int k) noexcept;
};
} // namespace handpan
