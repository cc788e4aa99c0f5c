#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace handpan
{
/** A modal overlay with the instrument's name, maker, version and the maker's web links on a dark
    card. It owns its opener, the "ABOUT" button that the editor places in its header. */
class InstrumentAbout : public juce::Component
{
public:
    InstrumentAbout (juce::Colour accent, const juce::String& subtitle);

    /** A text button with a glassy accent-tinted face. */
    class GlassButton : public juce::TextButton
    {
    public:
        GlassButton (const juce::String& buttonText, juce::Colour accent) : juce::TextButton (buttonText), accentColour (accent)
        {}
        void paintButton (juce::Graphics& g, bool highlighted, bool pressed) override;

    private:
        juce::Colour accentColour;
    };

    void open();
    void close();

    /** The card's top-left corner in the overlay's parent coordinates. */
    juce::Point<int> cardOrigin() const noexcept;
    juce::Rectangle<int> cardBounds() const noexcept { return { cardOrigin().x, cardOrigin().y, cardWidth, cardHeight }; }
    static constexpr int cardWidth = 430, cardHeight = 275;

    GlassButton& opener() noexcept { return openButton; }
    GlassButton& closer() noexcept { return closeButton; }
    juce::HyperlinkButton& firstLink() noexcept { return siteLink; }
    juce::HyperlinkButton& secondLink() noexcept { return supportLink; }

    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    bool keyPressed (const juce::KeyPress& key) override;
    void resized() override;
    void lookAndFeelChanged() override;

private:
    juce::Colour accentColour;
    juce::String subtitleText;
    GlassButton openButton, closeButton;
    juce::HyperlinkButton siteLink, supportLink;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InstrumentAbout)
};
} // namespace handpan
