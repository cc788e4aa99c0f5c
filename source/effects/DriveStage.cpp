#include "DriveStage.h"

namespace handpan
{
// Placeholder until the drive is built: the wet signal is the input.
float DriveStage::driveShape (float x, float) noexcept { return x; }
void DriveStage::prepare (double sampleRate, const EffectSettings&) { rate = sampleRate; }
void DriveStage::update (const EffectSettings&) {}
void DriveStage::reset() noexcept {}
void DriveStage::process (float*, float*, int, const ParameterLanes&) noexcept {}
void DriveStage::skip (int) noexcept {}
} // namespace handpan
