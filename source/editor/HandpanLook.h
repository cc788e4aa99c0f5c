#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace handpan
{
/** The dark bronze appearance of the whole editor: a table of colours over LookAndFeel_V4,
    rounded bronze-outlined buttons, shaded rotary dials and the combo-box font. */
class HandpanLook : public juce::LookAndFeel_V4
{
public:
    static constexpr juce::uint32 accent = 0xffdfb67d;
    static constexpr juce::uint32 text = 0xfff0eade;
    static constexpr juce::uint32 muted = 0xff9aa9ab;
    static constexpr juce::uint32 card = 0xff20282b;

    HandpanLook();

    void drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& background,
                               bool highlighted, bool pressed) override;
    juce::Font getComboBoxFont (juce::ComboBox& box) override;
    void drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float position,
                           float startAngle, float endAngle, juce::Slider& slider) override;
    /** The framework's box, with its icon kept small inside the left margin so that it never
        runs under the title. */
    void drawAlertBox (juce::Graphics& g, juce::AlertWindow& alert, const juce::Rectangle<int>& textArea,
                       juce::TextLayout& textLayout) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HandpanLook)
};
} // namespace handpan
