#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace handpan
{
/** An integer parameter that tells hosts it is discrete, so that a VST3 host sees its step count
    (maximum - minimum) and draws and automates it in whole steps rather than as a smooth knob.
    Range, value, texts and state are the base class's. */
class SteppedIntParameter : public juce::AudioParameterInt
{
public:
    using juce::AudioParameterInt::AudioParameterInt;

    ~SteppedIntParameter() override;

    bool isDiscrete() const override { return true; }
};
} // namespace handpan
