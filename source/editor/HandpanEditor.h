#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace handpan
{
class HandpanProcessor;

/** The plug-in window. */
class HandpanEditor : public juce::AudioProcessorEditor
{
public:
    explicit HandpanEditor (HandpanProcessor& processor);

    void paint (juce::Graphics& g) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HandpanEditor)
};
} // namespace handpan
