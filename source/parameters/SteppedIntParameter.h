#pragma once

#include "parameters/FiniteParameters.h"

namespace handpan
{
/** An integer parameter that tells hosts it is discrete, so that a VST3 host sees its step count
    (maximum - minimum) and draws and automates it in whole steps rather than as a smooth knob.
    Range, value, texts and state are the base class's, and like every parameter of the
    instrument it keeps its last finite value when a host writes a NaN. */
class SteppedIntParameter : public FiniteIntParameter
{
public:
    using FiniteIntParameter::FiniteIntParameter;

    ~SteppedIntParameter() override;

    bool isDiscrete() const override { return true; }
};
} // namespace handpan
