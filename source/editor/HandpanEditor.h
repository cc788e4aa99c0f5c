#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace handpan
{
class HandpanProcessor;

/** The plug-in window: for now the instrument's name, the audition phrase and a stop. Space
    plays the phrase, Escape stops everything. */
class HandpanEditor : public juce::AudioProcessorEditor
{
public:
    explicit HandpanEditor (HandpanProcessor& processor);

    void paint (juce::Graphics& g) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress& key) override;

private:
    void playPhrase();
    void stop();

    HandpanProcessor& instrument;
    juce::TextButton phraseButton { "Play phrase" }, stopButton { "Stop" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HandpanEditor)
};
} // namespace handpan
