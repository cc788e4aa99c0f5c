#include "ProcessorHarness.h"

#include <gtest/gtest.h>

using namespace handpan;
using handpan::testing::ProcessorHarness;

TEST (Editor, PlayPhraseAndStopReachTheAudioThread)
{
    ProcessorHarness h;
    std::unique_ptr<juce::AudioProcessorEditor> editor (h.processor.createEditor());
    ASSERT_NE (editor, nullptr);

    auto* phrase = dynamic_cast<juce::Button*> (editor->findChildWithID ("play-phrase"));
    auto* stop = dynamic_cast<juce::Button*> (editor->findChildWithID ("stop"));
    ASSERT_NE (phrase, nullptr);
    ASSERT_NE (stop, nullptr);

    phrase->onClick();
    h.run (64);
    EXPECT_EQ (h.processor.strikeVoices().sounding(), 1) << "the phrase's first strike";

    EXPECT_TRUE (editor->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    h.run (64);
    EXPECT_EQ (h.processor.strikeVoices().sounding(), 0);

    EXPECT_TRUE (editor->keyPressed (juce::KeyPress (juce::KeyPress::spaceKey)));
    h.run (64);
    EXPECT_EQ (h.processor.strikeVoices().sounding(), 1);

    // A picture of the window, for a person to look at.
    const auto image = editor->createComponentSnapshot (editor->getLocalBounds());
    juce::File snapshot (juce::File::getCurrentWorkingDirectory().getChildFile ("editor.png"));
    snapshot.deleteFile();
    juce::FileOutputStream out (snapshot);
    EXPECT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
}
