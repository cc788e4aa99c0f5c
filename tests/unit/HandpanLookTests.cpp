/*
 * Checks the look mostly by the pixels it paints: dials, button backgrounds and an alert window
 * are drawn into images in memory, and single points or whole columns are compared. Only the
 * colour table and the font are asked for directly. drawDial and drawButton call the look's paint
 * methods themselves, so no component has to be on screen. The dial and alert tests also leave a
 * PNG in the working directory.
 */
#include "editor/HandpanLook.h"

#include <gtest/gtest.h>

using handpan::HandpanLook;

namespace
{
struct LookTest : ::testing::Test
{
    // Declared ahead of the look, so JUCE is running before the look is built and shuts down only
    // after it is gone.
    juce::ScopedJuceInitialiser_GUI gui;
    HandpanLook look;
};

/** Draws a rotary dial of the given box into a fresh transparent image. */
juce::Image drawDial (HandpanLook& look, int w, int h, float position, bool enabled)
{
    // The slider only supplies state, the enabled flag and its default angles. It is not given the
    // look, which is called directly below.
    juce::Slider slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
    slider.setEnabled (enabled);
    const auto rotary = slider.getRotaryParameters();
    // An image needs at least one pixel each way, but the look is still handed the true size, so a
    // box of 0 by 0 does reach it.
    juce::Image image (juce::Image::ARGB, juce::jmax (1, w), juce::jmax (1, h), true);
    juce::Graphics g (image);
    look.drawRotarySlider (g, 0, 0, w, h, position, rotary.startAngleRadians, rotary.endAngleRadians, slider);
    return image;
}

juce::Colour drawButton (HandpanLook& look, bool on, bool highlighted, bool pressed, int x, int y)
{
    juce::TextButton button ("Tab");
    button.setSize (100, 30);
    button.setToggleState (on, juce::dontSendNotification);
    juce::Image image (juce::Image::ARGB, 100, 30, true);
    juce::Graphics g (image);
    // Red is passed as the button's own colour so that a look which used it would miss the
    // expected fills by far.
    look.drawButtonBackground (g, button, juce::Colours::red, highlighted, pressed);
    return image.getPixelAt (x, y);
}

// Sums the differences of the four channels, so it runs from 0 for equal colours to 4. Opaque
// black and opaque white are 3 apart, as their alpha agrees.
float distance (juce::Colour a, juce::Colour b)
{
    return std::abs (a.getFloatRed() - b.getFloatRed()) + std::abs (a.getFloatGreen() - b.getFloatGreen())
           + std::abs (a.getFloatBlue() - b.getFloatBlue()) + std::abs (a.getFloatAlpha() - b.getFloatAlpha());
}
} // namespace

TEST_F (LookTest, ColourTable)
{
    struct Case
    {
        int id;
        juce::uint32 argb;
    };
    // The values are written out here rather than taken from the look's constants, so a change to
    // a shared constant shows up too. The two of 0x00000000 are fully transparent and let what
    // lies behind a slider's text box show through.
    for (const auto c :
         { Case { juce::TextButton::buttonColourId, 0xff303b3e }, Case { juce::TextButton::buttonOnColourId, 0xff6c5238 },
           Case { juce::TextButton::textColourOffId, 0xfff0eade }, Case { juce::TextButton::textColourOnId, 0xffdfb67d },
           Case { juce::ComboBox::backgroundColourId, 0xff172023 }, Case { juce::ComboBox::textColourId, 0xfff0eade },
           Case { juce::ComboBox::outlineColourId, 0xff435052 }, Case { juce::ComboBox::arrowColourId, 0xffdfb67d },
           Case { juce::PopupMenu::backgroundColourId, 0xff20282b }, Case { juce::PopupMenu::textColourId, 0xfff0eade },
           Case { juce::PopupMenu::highlightedBackgroundColourId, 0xff66503a },
           Case { juce::PopupMenu::highlightedTextColourId, 0xfff0eade }, Case { juce::ToggleButton::textColourId, 0xfff0eade },
           Case { juce::ToggleButton::tickColourId, 0xffdfb67d }, Case { juce::Slider::textBoxTextColourId, 0xffdfb67d },
           Case { juce::Slider::textBoxOutlineColourId, 0x00000000 },
           Case { juce::Slider::textBoxBackgroundColourId, 0x00000000 },
           Case { juce::TooltipWindow::backgroundColourId, 0xff20282b }, Case { juce::TooltipWindow::textColourId, 0xfff0eade } })
        EXPECT_EQ (look.findColour (c.id).getARGB(), c.argb) << std::hex << c.id;

    juce::ComboBox box;
    const auto font = look.getComboBoxFont (box);
    // Segoe UI where it is installed, else the system's sans-serif with its true metrics.
    EXPECT_EQ (font.getTypefaceName(), HandpanLook::uiFont (14.0f).getTypefaceName());
    EXPECT_GT (font.getDescent(), 0.0f);
    EXPECT_FLOAT_EQ (font.getHeight(), 14.0f);
    EXPECT_FALSE (font.isBold());
}

TEST_F (LookTest, ButtonBackgroundsIgnoreTheirColourAndShowTheToggleState)
{
    struct Case
    {
        bool on, highlighted, pressed;
        juce::uint32 fill;
    };
    // The pixel in the middle shows the plain fill, as only the background is drawn and no label.
    // Off, highlighting and pressing give the same lighter fill; on, neither makes a difference.
    for (const auto c : { Case { false, false, false, 0xff2b3639 }, Case { false, true, false, 0xff3b484a },
                          Case { false, false, true, 0xff3b484a }, Case { true, false, false, 0xff5b4935 },
                          Case { true, true, false, 0xff5b4935 }, Case { true, true, true, 0xff5b4935 } })
        EXPECT_EQ (drawButton (look, c.on, c.highlighted, c.pressed, 50, 15).getARGB(), c.fill)
            << c.on << c.highlighted << c.pressed;

    // The outline on the top edge: grey when off, bronze when on; rounded corners stay clear.
    const juce::Colour accent (HandpanLook::accent);
    const auto offEdge = drawButton (look, false, false, false, 50, 0);
    const auto onEdge = drawButton (look, true, false, false, 50, 0);
    // Antialiasing may leave the edge pixel partly transparent, so both are made opaque and only
    // their hue is compared. Nearer to the accent is enough; an exact value would depend on the
    // coverage.
    EXPECT_LT (distance (onEdge.withAlpha (1.0f), accent), distance (offEdge.withAlpha (1.0f), accent));
    EXPECT_GT (offEdge.getAlpha(), 0);
    EXPECT_EQ (drawButton (look, true, false, false, 0, 0).getAlpha(), 0);
}

TEST_F (LookTest, DialsShowTheirValueAndDimWhenDisabled)
{
    const juce::Colour accent (HandpanLook::accent);
    // The default dial turns from lower left through the top to lower right: the top of the arc
    // (radius r - 3) lights only once the dial is past half way.
    const int w = 86, h = 86;
    // For 86 by 86 this is min(78, 74) / 2 = 37, so the top of the arc lies at x = 43 and y = 43 -
    // 34 = 9. The margins repeat the look's own, and the tested point leaves the arc if only one
    // side changes.
    const float r = (float) juce::jmin (h - 8, w - 12) / 2.0f;
    const int topX = w / 2, topY = juce::roundToInt ((float) h / 2.0f - (r - 3.0f));

    const auto full = drawDial (look, w, h, 1.0f, true);
    const auto none = drawDial (look, w, h, 0.0f, true);
    const auto dimmed = drawDial (look, w, h, 1.0f, false);

    EXPECT_LT (distance (full.getPixelAt (topX, topY), accent), 0.25f);
    EXPECT_GT (distance (none.getPixelAt (topX, topY), accent), 0.8f) << "no track behind the arc";
    const auto dimmedArc = dimmed.getPixelAt (topX, topY);
    EXPECT_GT (distance (dimmedArc, accent), 0.3f);
    // Being far from the accent is not enough: the disabled arc must also lie nearer to the unlit
    // one than the full arc does, which makes it a fainter arc and not just another colour.
    EXPECT_LT (distance (dimmedArc, none.getPixelAt (topX, topY)),
               distance (full.getPixelAt (topX, topY), none.getPixelAt (topX, topY)));

    // The body is the same whether enabled or not: a point inside the disc, away from the pointer.
    const int bodyX = w / 2 - juce::roundToInt (r * 0.2f), bodyY = h / 2 + juce::roundToInt (r * 0.5f);
    // The point is 7 pixels left of the centre and about 18 below it, some 20 out of a radius of
    // 37. Both dials stand at position 1, so their pointers agree as well.
    EXPECT_EQ (full.getPixelAt (bodyX, bodyY), dimmed.getPixelAt (bodyX, bodyY));
    EXPECT_EQ (full.getPixelAt (bodyX, bodyY).getAlpha(), 255);

    // A box too small for a dial draws nothing and does not fail.
    for (const auto size :
         { juce::Point<int> (12, 40), juce::Point<int> (40, 8), juce::Point<int> (5, 3), juce::Point<int> (0, 0) })
    {
        // By the formula above, the radius is 0 for 12 by 40 and for 40 by 8, and -3.5 for 5 by 3.
        // The look has to stop before it draws with such a radius.
        const auto tiny = drawDial (look, size.x, size.y, 0.5f, true);
        for (int y = 0; y < tiny.getHeight(); ++y)
            for (int x = 0; x < tiny.getWidth(); ++x)
                EXPECT_EQ (tiny.getPixelAt (x, y).getAlpha(), 0) << size.x << "x" << size.y;
    }

    // A picture of three dials for a person to look at.
    juce::Image strip (juce::Image::ARGB, 3 * w, h, true);
    {
        // The inner scope ends the drawing before the strip is written out.
        juce::Graphics g (strip);
        g.fillAll (juce::Colour (HandpanLook::card));
        g.drawImageAt (none, 0, 0);
        g.drawImageAt (full, w, 0);
        g.drawImageAt (dimmed, 2 * w, 0);
    }
    auto file = juce::File::getCurrentWorkingDirectory().getChildFile ("look-dials.png");
    // A JUCE file stream opens an existing file at its end, so an older picture has to go first or
    // the new one would be appended to it.
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat().writeImageToStream (strip, out);
}

TEST_F (LookTest, AWarningIconStaysLeftOfTheTitleAndMessage)
{
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        GTEST_SKIP() << "an alert window needs a screen, even unshown";
    juce::AlertWindow box ("Tuning was not saved", "Factory names are protected. Choose a different name.",
                           juce::MessageBoxIconType::WarningIcon);
    box.setLookAndFeel (&look);
    box.addButton ("OK", 1);
    const auto image = box.createComponentSnapshot (box.getLocalBounds());
    box.setLookAndFeel (nullptr);
    juce::FileOutputStream out (juce::File::getCurrentWorkingDirectory().getChildFile ("alert-warning.png"));
    if (out.openedOk())
    {
        // The other way to replace an older picture: go back to the start and cut off the rest. If
        // the file cannot be opened, the test carries on with the image in memory.
        out.setPosition (0);
        out.truncate();
        juce::PNGImageFormat().writeImageToStream (image, out);
    }

    // The icon's warm orange, and the light text, by columns.
    int iconRight = -1, textLeft = image.getWidth();
    // The bottom 50 rows are left out because the button sits there, and its label would count as
    // text.
    for (int y = 0; y < image.getHeight() - 50; ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto c = image.getPixelAt (x, y);
            // Orange means red well above blue: 0xffdfb67d has 223 against 125 and passes. A light
            // tone such as 0xfff0eade, 240 against 222, does not, and is then taken for text by
            // its high brightness and low saturation.
            if (c.getRed() > 150 && c.getRed() > c.getBlue() + 60)
                iconRight = std::max (iconRight, x);
            else if (c.getBrightness() > 0.8f && c.getSaturation() < 0.2f)
                textLeft = std::min (textLeft, x);
        }
    EXPECT_GE (iconRight, 0) << "there is an icon";
    EXPECT_LT (iconRight + 8, textLeft) << "the icon ends well before the title begins";
}
