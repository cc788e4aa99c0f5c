#include "HandpanEditor.h"

#include "../processor/HandpanProcessor.h"

namespace handpan
{
HandpanEditor::HandpanEditor (HandpanProcessor& processor)
    : juce::AudioProcessorEditor (processor), instrument (processor)
{
    phraseButton.setComponentID ("play-phrase");
    stopButton.setComponentID ("stop");
    phraseButton.onClick = [this] { playPhrase(); };
    stopButton.onClick = [this] { stop(); };
    addAndMakeVisible (phraseButton);
    addAndMakeVisible (stopButton);

    setWantsKeyboardFocus (true);
    setSize (590, 480);
}

void HandpanEditor::playPhrase()
{
    instrument.postUiEvent ({ UiEventKind::playPhrase, 0, -1, 0.8f, -1 });
}

void HandpanEditor::stop()
{
    instrument.postUiEvent ({ UiEventKind::panic, 0, -1, 0.0f, -1 });
}

bool HandpanEditor::keyPressed (const juce::KeyPress& key)
{
    if (key == juce::KeyPress::spaceKey)
        return playPhrase(), true;
    if (key == juce::KeyPress::escapeKey)
        return stop(), true;
    return false;
}

void HandpanEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff20282b));
    g.setColour (juce::Colour (0xfff0eade));
    g.setFont (28.0f);
    g.drawFittedText ("Tavik Handpan", getLocalBounds().withTrimmedBottom (120), juce::Justification::centred, 1);
}

void HandpanEditor::resized()
{
    auto row = getLocalBounds().withSizeKeepingCentre (300, 36).translated (0, 60);
    phraseButton.setBounds (row.removeFromLeft (190));
    row.removeFromLeft (10);
    stopButton.setBounds (row);
}
} // namespace handpan
