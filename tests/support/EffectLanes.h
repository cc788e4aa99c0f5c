#pragma once

#include "effects/DriveStage.h"
#include "effects/EffectDsp.h"
#include "effects/EffectSettings.h"

#include "Signals.h"

#include <array>
#include <cmath>
#include <vector>

namespace handpan::testing
{
/** The lane value the rack hands a stage for a plain parameter value, worked out here on its own
    so the stage tests do not lean on the rack's conversion. */
inline float laneValue (int row, float v, double rate)
{
    switch (row)
    {
        case effectRow::highCut: return onePoleCoefficient (1200.0 * std::pow (16.0, v / 100.0), rate);
        case effectRow::bass:
        case effectRow::air:
        case effectRow::compMakeup:
        case effectRow::driveGain:
        case effectRow::driveLevel:
        case effectRow::outputLevel: return v > -100.0f ? std::pow (10.0f, v / 20.0f) : 0.0f;
        case effectRow::lowCut:
        case effectRow::bassFrequency:
        case effectRow::delayLow:
        case effectRow::delayHigh:
        case effectRow::reverbLow:
        case effectRow::reverbHigh: return onePoleCoefficient (v, rate);
        case effectRow::driveTone: return onePoleCoefficient (v, DriveStage::oversampling * rate);
        case effectRow::reverbDamping: return onePoleCoefficient (16000.0 * std::pow (0.035, v / 100.0), rate);
        default: return v;
    }
}

/** One sample's lanes (stride 1), filled from settings. */
struct SampleLanes
{
    std::array<float, numEffectParameters> values {};

    SampleLanes (const EffectSettings& settings, double rate)
    {
        for (int r = 0; r < numEffectParameters; ++r)
            values[(size_t) r] = laneValue (r, settings.values[(size_t) r], rate);
    }
    ParameterLanes view() const { return { values.data(), 1 }; }
};

/** The rate the delay and reverb stage tests run at. */
inline constexpr double stageTestRate = 48000.0;

/** One sample's lanes at the stage tests' rate. */
struct StageLanes : SampleLanes
{
    explicit StageLanes (const EffectSettings& settings) : SampleLanes (settings, stageTestRate) {}
};

/** n samples of a stage's output, in blocks of one sample, for an input that is silent but for the
    impulses `left` and `right` at sample `at` (none when at < 0). */
template <typename Stage>
Stereo renderImpulse (Stage& stage, const SampleLanes& lanes, int n, int at, float left, float right, float enable)
{
    Stereo out { std::vector<float> ((size_t) n), std::vector<float> ((size_t) n) };
    const auto view = lanes.view();
    for (int i = 0; i < n; ++i)
    {
        float l = i == at ? left : 0.0f, r = i == at ? right : 0.0f;
        stage.process ({ &l, &r, 1, view, &enable });
        out.left[(size_t) i] = l;
        out.right[(size_t) i] = r;
    }
    return out;
}
} // namespace handpan::testing
