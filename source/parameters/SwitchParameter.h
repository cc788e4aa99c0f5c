#pragma once

#include "parameters/FiniteParameters.h"

namespace handpan
{
/** An on/off parameter that a host always reads back as a clean 0 or 1, even after it has
    written an intermediate value: 0.5 and above reads as on, anything below as off (a NaN
    leaves it as it was). */
class SwitchParameter : public FiniteParameter<juce::AudioParameterBool, bool>
{
public:
    using FiniteParameter::FiniteParameter;

    ~SwitchParameter() override;

    float getValue() const override;
};
} // namespace handpan
