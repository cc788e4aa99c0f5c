/*
 * Gives the editor its colours, fonts and painted shapes by overriding JUCE's LookAndFeel_V4. The
 * constructor fills the colour table once; the draw methods use the palette constants and, for
 * alert boxes, also that table. Label, button and combo-box fonts pass through legible, which
 * compares them with minimumTextHeight whenever they are asked for, so a new minimum counts from
 * the next painting. The static font helpers have no look of their own and find it through the
 * component they are given.
 */
#include "editor/HandpanLook.h"

namespace handpan
{
// The base class has already filled its own table, so ids not named here keep JUCE's colours, and
// a colour set on a component itself still comes first. The values are ARGB, the first byte being
// the opacity.
HandpanLook::HandpanLook()
{
    const juce::Colour accentColour (accent), textColour (text), cardColour (card);

    setColour (juce::TextButton::buttonColourId, juce::Colour (0xff303b3e));
    setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xff6c5238));
    setColour (juce::TextButton::textColourOffId, textColour);
    setColour (juce::TextButton::textColourOnId, accentColour);
    setColour (juce::ComboBox::backgroundColourId, juce::Colour (field));
    setColour (juce::ComboBox::textColourId, textColour);
    setColour (juce::ComboBox::outlineColourId, juce::Colour (fieldOutline));
    setColour (juce::ComboBox::arrowColourId, accentColour);
    setColour (juce::PopupMenu::backgroundColourId, cardColour);
    setColour (juce::PopupMenu::textColourId, textColour);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, juce::Colour (0xff66503a));
    setColour (juce::PopupMenu::highlightedTextColourId, textColour);
    setColour (juce::ToggleButton::textColourId, textColour);
    setColour (juce::ToggleButton::tickColourId, accentColour);
    setColour (juce::Slider::textBoxTextColourId, accentColour);
    setColour (juce::Slider::textBoxOutlineColourId, juce::Colour (0x00000000));
    setColour (juce::Slider::textBoxBackgroundColourId, juce::Colour (0x00000000));
    setColour (juce::TooltipWindow::backgroundColourId, cardColour);
    setColour (juce::TooltipWindow::textColourId, textColour);
    // The boxes and dialogs, themed as the window is.
    setColour (juce::AlertWindow::backgroundColourId, cardColour);
    setColour (juce::AlertWindow::textColourId, textColour);
    setColour (juce::AlertWindow::outlineColourId, accentColour.withAlpha (0.5f));
    setColour (juce::TextEditor::backgroundColourId, juce::Colour (field));
    setColour (juce::TextEditor::textColourId, textColour);
    setColour (juce::TextEditor::outlineColourId, juce::Colour (fieldOutline));
    setColour (juce::TextEditor::focusedOutlineColourId, accentColour);
    setColour (juce::TextEditor::highlightColourId, accentColour.withAlpha (0.35f));
    setColour (juce::CaretComponent::caretColourId, accentColour);
    setColour (juce::ResizableWindow::backgroundColourId, juce::Colour (background));
    setColour (juce::ListBox::backgroundColourId, juce::Colour (field));
    setColour (juce::ListBox::textColourId, textColour);
    setColour (juce::FileBrowserComponent::currentPathBoxBackgroundColourId, juce::Colour (field));
    setColour (juce::FileBrowserComponent::currentPathBoxTextColourId, textColour);
    setColour (juce::FileBrowserComponent::currentPathBoxArrowColourId, accentColour);
    setColour (juce::FileBrowserComponent::filenameBoxBackgroundColourId, juce::Colour (field));
    setColour (juce::FileBrowserComponent::filenameBoxTextColourId, textColour);
    setColour (juce::DirectoryContentsDisplayComponent::highlightColourId, juce::Colour (0xff66503a));
    setColour (juce::DirectoryContentsDisplayComponent::textColourId, textColour);
    setColour (juce::DirectoryContentsDisplayComponent::highlightedTextColourId, textColour);
    setColour (juce::FileChooserDialogBox::titleTextColourId, accentColour);
    setColour (juce::ScrollBar::thumbColourId, accentColour.withAlpha (0.5f));
}

// The unnamed colour is the one JUCE derives from the button's colour ids. It is ignored, so a
// colour set on a single button doesn't change its background.
void HandpanLook::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&, bool highlighted,
                                        bool pressed)
{
    // Half a unit in, so that the 1-unit rim lies inside the bounds instead of being clipped at
    // the edge.
    const auto area = button.getLocalBounds().toFloat().reduced (0.5f);
    const bool on = button.getToggleState();

    // On is tested first: a button that is on looks the same whether it is hovered, pressed or
    // neither.
    g.setColour (juce::Colour (on ? 0xff5b4935 : (highlighted || pressed) ? 0xff3b484a : 0xff2b3639));
    g.fillRoundedRectangle (area, 6.0f);

    g.setColour (on ? juce::Colour (accent).withAlpha (0.65f) : juce::Colour (0xff465355));
    g.drawRoundedRectangle (area, 6.0f, 1.0f);
}

juce::Font HandpanLook::uiFont (float height, int style)
{
    // Listing the installed typefaces is slow, so it is done at the first call and the answer kept
    // for the life of the process.
    static const bool installed = juce::Font::findAllTypefaceNames().contains ("Segoe UI");
    return { installed ? juce::String ("Segoe UI") : juce::Font::getDefaultSansSerifFontName(), height, style };
}

juce::Font HandpanLook::uiFont (const juce::Component& c, float height, int style) { return legible (c, uiFont (height, style)); }

// withHeight keeps the typeface and style. With a minimum of 12 a font of 11 becomes 12, and one
// of 14 stays as it is.
juce::Font HandpanLook::legible (const juce::Font& font) const
{
    return font.getHeight() < minimumTextHeight ? font.withHeight (minimumTextHeight) : font;
}

// getLookAndFeel climbs from c through its parents to the nearest look that was set. A component
// not yet in its parent answers with the default look, and unless that is a HandpanLook the font
// comes back unchanged.
juce::Font HandpanLook::legible (const juce::Component& c, const juce::Font& font)
{
    if (auto* look = dynamic_cast<const HandpanLook*> (&c.getLookAndFeel()))
        return look->legible (font);
    return font;
}

// The label keeps the size it was given, so it returns to that size when the minimum falls again.
juce::Font HandpanLook::getLabelFont (juce::Label& label) { return legible (label.getFont()); }

juce::Font HandpanLook::getTextButtonFont (juce::TextButton& button, int buttonHeight)
{
    return legible (LookAndFeel_V4::getTextButtonFont (button, buttonHeight));
}

juce::Font HandpanLook::getComboBoxFont (juce::ComboBox&) { return legible (uiFont (14.0f)); }

void HandpanLook::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float position, float startAngle,
                                    float endAngle, juce::Slider& slider)
{
    const float cx = (float) x + (float) width * 0.5f;
    const float cy = (float) y + (float) height * 0.5f;
    // Leaves at least 4 units free above and below and 6 at the sides, so the shadow, 3 lower and
    // 1 to the right, stays inside the box. A box of 86 by 80 gives min (72, 74) = 72.
    const float diameter = (float) juce::jmin (height - 8, width - 12);
    if (diameter <= 0.0f)
        return; // too small a box for a dial: draw nothing rather than an inverted ellipse

    const float r = diameter * 0.5f;
    const juce::Point<float> corner (cx - r, cy - r);

    g.setColour (juce::Colours::black.withAlpha (0.25f));
    g.fillEllipse (corner.x + 1.0f, corner.y + 3.0f, diameter, diameter);

    g.setGradientFill (
        juce::ColourGradient (juce::Colour (0xff465354), corner.x, corner.y, juce::Colour (0xff182023), cx + r, cy + r, false));
    g.fillEllipse (corner.x, corner.y, diameter, diameter);

    g.setColour (juce::Colour (0xff65716a));
    g.drawEllipse (corner.x, corner.y, diameter, diameter, 1.0f);

    // position runs from 0 to 1 and maps linearly to radians, clockwise from the top: with angles
    // from -2 to 2, position 0.5 gives 0 and the pointer stands upright.
    const float angle = startAngle + position * (endAngle - startAngle);
    const auto valueColour = juce::Colour (accent).withAlpha (slider.isEnabled() ? 1.0f : 0.3f);
    g.setColour (valueColour);

    // The arc runs 3 units inside the edge, so a dial of radius 3 or less has no room for it and
    // shows the pointer alone.
    if (r > 3.0f)
    {
        juce::Path arc;
        arc.addCentredArc (cx, cy, r - 3.0f, r - 3.0f, 0.0f, startAngle, angle, true);
        g.strokePath (arc, juce::PathStrokeType (2.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    // Angle 0 points up and y grows downwards on screen, hence the sine for x and the negated
    // cosine for y.
    const juce::Point<float> direction (std::sin (angle), -std::cos (angle));
    const juce::Point<float> centre (cx, cy);
    g.drawLine (juce::Line<float> (centre + direction * (0.38f * r), centre + direction * (0.70f * r)), 2.0f);
}

void HandpanLook::drawAlertBox (juce::Graphics& g, juce::AlertWindow& alert, const juce::Rectangle<int>&,
                                juce::TextLayout& textLayout)
{
    constexpr float cornerSize = 4.0f;
    constexpr int margin = 80; // where the framework starts the text of a box with an icon

    // The 2-unit outline is centred on the edge, so half of it falls inside. The fill that follows
    // is clipped and inset by 1 and leaves that inner unit showing as the rim.
    g.setColour (alert.findColour (juce::AlertWindow::outlineColourId));
    g.drawRoundedRectangle (alert.getLocalBounds().toFloat(), cornerSize, 2.0f);
    const auto bounds = alert.getLocalBounds().reduced (1);
    g.reduceClipRegion (bounds);
    g.setColour (alert.findColour (juce::AlertWindow::backgroundColourId));
    g.fillRoundedRectangle (bounds.toFloat(), cornerSize);

    int textLeft = bounds.getX();
    if (alert.getAlertType() != juce::MessageBoxIconType::NoIcon)
    {
        // bounds starts at x 1, so the icon takes 19 to 63 and the text starts at 1 + 80 = 81,
        // clear of it.
        const juce::Rectangle<float> iconArea ((float) bounds.getX() + 18.0f, 28.0f, 44.0f, 40.0f);
        juce::Path icon;
        juce::String character;
        juce::Colour colour;
        if (alert.getAlertType() == juce::MessageBoxIconType::WarningIcon)
        {
            icon.addTriangle (iconArea.getCentreX(), iconArea.getY(), iconArea.getRight(), iconArea.getBottom(), iconArea.getX(),
                              iconArea.getBottom());
            icon = icon.createPathWithRoundedCorners (4.0f);
            character = "!";
            colour = juce::Colour (warning);
        }
        else
        {
            icon.addEllipse (iconArea.withSizeKeepingCentre (40.0f, 40.0f));
            character = alert.getAlertType() == juce::MessageBoxIconType::InfoIcon ? "i" : "?";
            colour = juce::Colour (accent);
        }
        g.setColour (colour);
        g.fillPath (icon);
        // card is the colour the constructor gives the box's face, so the sign looks cut out of
        // the icon.
        g.setColour (juce::Colour (card));
        g.setFont (juce::Font (24.0f, juce::Font::bold));
        // Trimming 10 off the top moves the sign's centre from y 48 to 53, towards the wider part
        // of the triangle.
        g.drawText (character, iconArea.withTrimmedTop (10.0f), juce::Justification::centred, false);
        textLeft += margin;
    }

    g.setColour (alert.findColour (juce::AlertWindow::textColourId));
    // AlertWindow has already wrapped the layout, so this rectangle places the lines and doesn't
    // break them anew. Its height leaves out the row of buttons at the foot.
    textLayout.draw (
        g,
        juce::Rectangle<int> (textLeft, 30, bounds.getWidth(), bounds.getHeight() - getAlertWindowButtonHeight() - 20).toFloat());
}
// Being static, it needs the card to find the look whose least height applies. A title too long
// for the area is shortened with dots.
void HandpanLook::drawCardTitle (juce::Graphics& g, const juce::Component& card, const juce::String& number,
                                 const juce::String& title, juce::Rectangle<int> area)
{
    g.setColour (juce::Colour (accent));
    g.setFont (uiFont (card, 13.0f, juce::Font::bold));
    g.drawText (number + "   " + title.toUpperCase(), area, juce::Justification::centredLeft, true);
}
juce::AlertWindow* HandpanLook::createAlertWindow (const juce::String& title, const juce::String& message,
                                                   const juce::String& button1, const juce::String& button2,
                                                   const juce::String& button3, juce::MessageBoxIconType iconType, int numButtons,
                                                   juce::Component* associatedComponent)
{
    // A box is a window of its own: without the look it would draw in the framework's colours.
    auto* window = juce::LookAndFeel_V4::createAlertWindow (title, message, button1, button2, button3, iconType, numButtons,
                                                            associatedComponent);
    // The window refers to the look without owning it, so the look has to outlive the window. The
    // window itself belongs to the caller.
    if (window != nullptr)
        window->setLookAndFeel (this);
    return window;
}
} // namespace handpan
