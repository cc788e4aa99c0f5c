#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace handpan
{
/** The dark bronze appearance of the whole editor: a table of colours over LookAndFeel_V4,
    rounded bronze-outlined buttons, shaded rotary dials and the combo-box font. */
class HandpanLook : public juce::LookAndFeel_V4
{
public:
    /** The palette that more than one part of the editor paints with. */
    static constexpr juce::uint32 accent = 0xffdfb67d;       // bronze: titles, values, highlights
    static constexpr juce::uint32 text = 0xfff0eade;         // warm white of ordinary text
    static constexpr juce::uint32 muted = 0xff9aa9ab;        // grey-green of secondary text
    static constexpr juce::uint32 card = 0xff20282b;         // the face of the panels
    static constexpr juce::uint32 outline = 0xff3a4748;      // the rim of the panels
    static constexpr juce::uint32 background = 0xff10191c;   // behind the panels, and under field labels
    static constexpr juce::uint32 field = 0xff172023;        // the inside of boxes and text fields
    static constexpr juce::uint32 fieldOutline = 0xff435052; // their rim
    static constexpr juce::uint32 warning = 0xffc28255;      // a failed search, the warning sign

    HandpanLook();

    /** The editor's typeface, "Segoe UI", where it is installed, else the system's sans-serif:
        a missing typeface is drawn by a substitute with wrong metrics (no descent at all), which
        sets text too low and lets text boxes cut off descenders. */
    static juce::Font uiFont (float height, int style = juce::Font::plain);
    /** uiFont, no smaller than the least height of the look that draws c (see below). */
    static juce::Font uiFont (const juce::Component& c, float height, int style = juce::Font::plain);

    /** A card's title, one style for every card: its number and name in bold accent capitals
        ("03   STUDIO EFFECTS"), at the left of the area. */
    static void drawCardTitle (juce::Graphics& g, const juce::Component& card, const juce::String& number,
                               const juce::String& title, juce::Rectangle<int> area);

    /** The least text height, in the units of the components drawn: the editor raises it as the
        window shrinks so that text keeps a legible size on screen. 0 leaves every size alone. */
    void setMinimumTextHeight (float height) noexcept { minimumTextHeight = height; }
    float getMinimumTextHeight() const noexcept { return minimumTextHeight; }
    /** The font, raised to the least height when smaller. */
    juce::Font legible (const juce::Font& font) const;
    /** The same for whatever look c is drawn with (unchanged unless it is a HandpanLook). */
    static juce::Font legible (const juce::Component& c, const juce::Font& font);

    juce::Font getLabelFont (juce::Label& label) override;
    juce::Font getTextButtonFont (juce::TextButton& button, int buttonHeight) override;

    void drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& background, bool highlighted,
                               bool pressed) override;
    juce::Font getComboBoxFont (juce::ComboBox& box) override;
    void drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float position, float startAngle,
                           float endAngle, juce::Slider& slider) override;
    /** The framework's box, with its icon kept small inside the left margin so that it never
        runs under the title. */
    void drawAlertBox (juce::Graphics& g, juce::AlertWindow& alert, const juce::Rectangle<int>& textArea,
                       juce::TextLayout& textLayout) override;
    /** The framework's box, drawn with this look. */
    juce::AlertWindow* createAlertWindow (const juce::String& title, const juce::String& message, const juce::String& button1,
                                          const juce::String& button2, const juce::String& button3,
                                          juce::MessageBoxIconType iconType, int numButtons,
                                          juce::Component* associatedComponent) override;

private:
    float minimumTextHeight = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HandpanLook)
};
} // namespace handpan
