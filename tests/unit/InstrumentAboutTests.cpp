/*
 * Drives one about dialog inside a plain host component and checks its texts, its layout, the ways
 * it closes and the pixels it paints. SetUp fixes the sizes on which the expected rectangles rest,
 * and the tests then call the button callbacks, key handler and mouse handler directly, so no
 * event loop has to run.
 */
#include "editor/InstrumentAbout.h"
#include "MouseEvents.h"

#include <gtest/gtest.h>

namespace
{
struct InstrumentAboutTest : ::testing::Test
{
    // Declared first so that JUCE is initialised before the components are built and shut down
    // after they are destroyed.
    juce::ScopedJuceInitialiser_GUI gui;
    juce::Component host;
    handpan::InstrumentAbout about { juce::Colour (0xffdfb67d), "Acoustic Handpan" };

    void SetUp() override
    {
        host.setSize (1180, 960);
        host.addAndMakeVisible (about.opener());
        // Added without being shown, so the dialog starts hidden and has to be opened.
        host.addChildComponent (about);
        about.setBounds (0, 0, 1180, 960);
    }

    void TearDown() override
    {
        // The argument false asks whether the dialog is modal at all, not just whether it is the
        // foremost modal component.
        if (about.isCurrentlyModal (false))
            about.exitModalState (0);
    }

    void click (juce::Point<float> down, juce::Point<float> up)
    {
        about.mouseUp (handpan::testing::mouseEventAt (about, up, {}, 1, false, down));
    }
};
} // namespace

TEST_F (InstrumentAboutTest, IdentityAndLayout)
{
    EXPECT_EQ (about.getComponentID(), "instrument-about");
    EXPECT_EQ (about.getTitle(), "About Tavik Handpan");
    EXPECT_EQ (about.getDescription(), "Tavik Handpan by Tavik Audio. Version 5.2.0 / 2027 reissue. Acoustic Handpan");
    EXPECT_EQ (about.opener().getComponentID(), "open-about");
    EXPECT_EQ (about.opener().getTitle(), "About Tavik Handpan");
    EXPECT_EQ (about.closer().getComponentID(), "close-about");
    EXPECT_EQ (about.closer().getButtonText(), "CLOSE");
    // The card is centred: (1180 - 430) / 2 = 375 and (960 - 275) / 2 = 342 in whole pixels. The
    // links keep 24 pixels on either side, 430 - 48 = 382.
    EXPECT_EQ (about.cardBounds(), juce::Rectangle<int> (375, 342, 430, 275));
    EXPECT_EQ (about.firstLink().getBounds(), juce::Rectangle<int> (399, 507, 382, 23));
    EXPECT_EQ (about.secondLink().getBounds(), juce::Rectangle<int> (399, 530, 382, 23));
    EXPECT_EQ (about.closer().getBounds(), juce::Rectangle<int> (540, 579, 100, 30));
    EXPECT_EQ (about.opener().getParentComponent(), &host);
}

TEST_F (InstrumentAboutTest, OpensModallyAndClosesByButtonEscapeAndOutsideClicks)
{
    about.opener().onClick();
    EXPECT_TRUE (about.isVisible());
    EXPECT_TRUE (about.isCurrentlyModal (false));
    about.opener().onClick(); // already open: nothing changes
    EXPECT_TRUE (about.isCurrentlyModal (false));

    EXPECT_FALSE (about.keyPressed (juce::KeyPress ('a')));
    EXPECT_TRUE (about.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_FALSE (about.isVisible());
    EXPECT_FALSE (about.isCurrentlyModal (false));

    const juce::Point<float> inside (500.0f, 400.0f), outside (50.0f, 50.0f);
    struct Case
    {
        juce::Point<float> down, up;
        bool stays;
    };
    // Both ends of the gesture count: a drag that starts or ends on the card must not dismiss it.
    const Case cases[] = {
        { inside, outside, true }, { outside, inside, true }, { inside, inside, true }, { outside, outside, false }
    };
    for (auto& c : cases)
    {
        about.open();
        click (c.down, c.up);
        EXPECT_EQ (about.isVisible(), c.stays);
        about.close();
    }

    about.open();
    about.closer().onClick();
    EXPECT_FALSE (about.isVisible());
}

TEST_F (InstrumentAboutTest, Picture)
{
    about.setVisible (true);
    const auto image = about.createComponentSnapshot (about.getLocalBounds());
    // The dim veil outside and the lighter card inside.
    EXPECT_LT (image.getPixelAt (20, 20).getBrightness(), 0.05f);
    EXPECT_GT (image.getPixelAt (380, 480).getAlpha(), 250);
    auto file = juce::File::getCurrentWorkingDirectory().getChildFile ("InstrumentAbout.png");
    // A FileOutputStream appends to an existing file, so an earlier picture has to go first.
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat().writeImageToStream (image, out);
    about.setVisible (false);
}
