#include "HandpanEditor.h"

#include "../processor/HandpanProcessor.h"

namespace handpan
{
HandpanEditor::HandpanEditor (HandpanProcessor& processor)
    : juce::AudioProcessorEditor (processor)
{
    setSize (590, 480);
}

void HandpanEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff20282b));
    g.setColour (juce::Colour (0xfff0eade));
    g.setFont (24.0f);
    g.drawFittedText ("Tavik Handpan", getLocalBounds(), juce::Justification::centred, 1);
}
} // namespace handpan
