#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cmath>

namespace tavik
{
/** A JUCE parameter that never holds a non-finite value. JUCE's parameters store whatever the
    host writes, and a NaN would end up in the saved state; this one answers such a write by
    going back to its last finite value (its default until the first write). Inf needs nothing:
    the range already clamps it to an end.

    Works on any JUCE parameter type whose setValue() calls valueChanged() (float, int, choice),
    with ValueType the type valueChanged() takes. Allocation-free, so the audio thread may write. */
template <typename Parameter, typename ValueType>
class FiniteParameter : public Parameter
{
public:
    template <typename... Arguments>
    explicit FiniteParameter (Arguments&&... arguments)
        : Parameter (std::forward<Arguments> (arguments)...)
    {
        lastFinite.store (generic().getDefaultValue());
    }

protected:
    void valueChanged (ValueType newValue) override
    {
        const float normalised = generic().getValue();
        if (std::isfinite (normalised))
        {
            lastFinite.store (normalised);
            Parameter::valueChanged (newValue);
        }
        else
        {
            // Stores the last finite value and calls back here with it.
            generic().setValue (lastFinite.load());
        }
    }

private:
    juce::AudioProcessorParameter& generic() noexcept { return *this; }
    const juce::AudioProcessorParameter& generic() const noexcept { return *this; }

    std::atomic<float> lastFinite { 0.0f };
};

using FiniteFloatParameter = FiniteParameter<juce::AudioParameterFloat, float>;
using FiniteIntParameter = FiniteParameter<juce::AudioParameterInt, int>;
using FiniteChoiceParameter = FiniteParameter<juce::AudioParameterChoice, int>;
} // namespace tavik
