#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace tavik
{
/** An on/off parameter that a host always reads back as a clean 0 or 1, even after it has
    written an intermediate value: 0.5 and above reads as on, anything below as off. */
class SwitchParameter : public juce::AudioParameterBool
{
public:
    using juce::AudioParameterBool::AudioParameterBool;

    ~SwitchParameter() override;

    float getValue() const override;
};
} // namespace tavik
