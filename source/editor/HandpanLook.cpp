#include "HandpanLook.h"

namespace handpan
{
HandpanLook::HandpanLook()
{
    const juce::Colour accentColour (accent), textColour (text), cardColour (card);

    setColour (juce::TextButton::buttonColourId, juce::Colour (0xff303b3e));
    setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xff6c5238));
    setColour (juce::TextButton::textColourOffId, textColour);
    setColour (juce::TextButton::textColourOnId, accentColour);
    setColour (juce::ComboBox::backgroundColourId, juce::Colour (0xff172023));
    setColour (juce::ComboBox::textColourId, textColour);
    setColour (juce::ComboBox::outlineColourId, juce::Colour (0xff435052));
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
}

void HandpanLook::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                        bool highlighted, bool pressed)
{
    const auto area = button.getLocalBounds().toFloat().reduced (0.5f);
    const bool on = button.getToggleState();

    g.setColour (juce::Colour (on ? 0xff5b4935 : (highlighted || pressed) ? 0xff3b484a : 0xff2b3639));
    g.fillRoundedRectangle (area, 6.0f);

    g.setColour (on ? juce::Colour (accent).withAlpha (0.65f) : juce::Colour (0xff465355));
    g.drawRoundedRectangle (area, 6.0f, 1.0f);
}

juce::Font HandpanLook::getComboBoxFont (juce::ComboBox&)
{
    return juce::Font ("Segoe UI", 14.0f, juce::Font::plain);
}

void HandpanLook::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float position,
                                    float startAngle, float endAngle, juce::Slider& slider)
{
    const float cx = (float) x + (float) width * 0.5f;
    const float cy = (float) y + (float) height * 0.5f;
    const float diameter = (float) juce::jmin (height - 8, width - 12);
    if (diameter <= 0.0f)
        return; // too small a box for a dial: draw nothing rather than an inverted ellipse

    const float r = diameter * 0.5f;
    const juce::Point<float> corner (cx - r, cy - r);

    g.setColour (juce::Colours::black.withAlpha (0.25f));
    g.fillEllipse (corner.x + 1.0f, corner.y + 3.0f, diameter, diameter);

    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff465354), corner.x, corner.y,
                                             juce::Colour (0xff182023), cx + r, cy + r, false));
    g.fillEllipse (corner.x, corner.y, diameter, diameter);

    g.setColour (juce::Colour (0xff65716a));
    g.drawEllipse (corner.x, corner.y, diameter, diameter, 1.0f);

    const float angle = startAngle + position * (endAngle - startAngle);
    const auto valueColour = juce::Colour (accent).withAlpha (slider.isEnabled() ? 1.0f : 0.3f);
    g.setColour (valueColour);

    if (r > 3.0f)
    {
        juce::Path arc;
        arc.addCentredArc (cx, cy, r - 3.0f, r - 3.0f, 0.0f, startAngle, angle, true);
        g.strokePath (arc, juce::PathStrokeType (2.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    const juce::Point<float> direction (std::sin (angle), -std::cos (angle));
    const juce::Point<float> centre (cx, cy);
    g.drawLine (juce::Line<float> (centre + direction * (0.38f * r), centre + direction * (0.70f * r)), 2.0f);
}
} // namespace handpan
