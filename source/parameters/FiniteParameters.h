#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cmath>

namespace handpan
{
/** A JUCE parameter that keeps its last finite value when a host writes a NaN. JUCE's
    parameters store whatever they are given: a float parameter would hold the NaN (and the
    saved state would read "nan"), an int, choice or bool parameter a value made up from it.
    (Inf needs nothing: the range clamps it to an end.)

    A NaN stored as such is undone at once; one that the type turned into another number is
    undone when the write is announced to the listeners, which see the value as written. Both
    go back to the value before the write. Allocation-free, so the audio thread may write.

    Works on JUCE's float, int, choice and bool parameters, with ValueType the type their
    valueChanged() takes. */
template <typename Parameter, typename ValueType>
class FiniteParameter : public Parameter, private juce::AudioProcessorParameter::Listener
{
public:
    template <typename... Arguments>
    explicit FiniteParameter (Arguments&&... arguments) : Parameter (std::forward<Arguments> (arguments)...)
    {
        current.store (generic().getDefaultValue());
        previous.store (current.load());
        generic().addListener (this);
    }

    ~FiniteParameter() override { generic().removeListener (this); }

protected:
    void valueChanged (ValueType newValue) override
    {
        const float normalised = generic().getValue();
        if (! std::isfinite (normalised))
        {
            // Stores the value before the write and calls back here with it.
            generic().setValue (current.load());
            return;
        }

        previous.store (current.load());
        current.store (normalised);
        Parameter::valueChanged (newValue);
    }

private:
    void parameterValueChanged (int, float written) override
    {
        if (! std::isfinite (written))
            generic().setValueNotifyingHost (previous.load());
    }

    void parameterGestureChanged (int, bool) override {}

    juce::AudioProcessorParameter& generic() noexcept { return *this; }
    const juce::AudioProcessorParameter& generic() const noexcept { return *this; }

    std::atomic<float> current { 0.0f }, previous { 0.0f };
};

using FiniteFloatParameter = FiniteParameter<juce::AudioParameterFloat, float>;
using FiniteIntParameter = FiniteParameter<juce::AudioParameterInt, int>;
using FiniteChoiceParameter = FiniteParameter<juce::AudioParameterChoice, int>;
} // namespace handpan
