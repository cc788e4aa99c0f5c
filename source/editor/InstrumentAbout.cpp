/*
 * Draws and runs a modal card that fills in its own text, links and buttons from an accent colour
 * and a subtitle. Its opening button belongs to the overlay but sits elsewhere, so its click
 * reaches open(), which shows the overlay, makes it modal and moves the focus to the closing
 * button. Escape, the closing button and a click outside the card end in close(), which undoes
 * those steps and hands the focus back. The card is not a component: cardOrigin() centres it in
 * parent coordinates, and layout, painting and hit testing subtract the overlay's position from
 * that one result.
 */
#include "editor/InstrumentAbout.h"

#include "editor/HandpanLook.h"

namespace handpan
{
namespace
{
const juce::Colour cardBase (0xff0a0d13), buttonBase (0xff0a0a11);
const char* const title = "Tavik Handpan";
constexpr int textInset = 24; // from the card's sides to its text and links

juce::Font defaultFont (float size) { return juce::Font (juce::Font::getDefaultSansSerifFontName(), size, juce::Font::plain); }
} // namespace

void InstrumentAbout::GlassButton::paintButton (juce::Graphics& g, bool highlighted, bool pressed)
{
    // A button narrower or lower than 3 pixels would get a negative size from the reduction, so
    // both sides are held at zero or above.
    auto bounds = getLocalBounds().toFloat();
    auto r = bounds.reduced (1.5f);
    r.setSize (juce::jmax (0.0f, r.getWidth()), juce::jmax (0.0f, r.getHeight()));

    const bool lit = highlighted || hasKeyboardFocus (false);
    // Pressed wins over lit, and keyboard focus lights the face like hovering. The middle stop
    // takes 0.38 of this mix, so a pressed face goes from 0.42 accent at its centre through about
    // 0.16 to the plain base.
    const float m = pressed ? 0.42f : (lit ? 0.28f : 0.16f);

    juce::ColourGradient face (buttonBase.interpolatedWith (accentColour, m), r.getCentre(), buttonBase, r.getTopRight(), true);
    face.addColour (0.62, buttonBase.interpolatedWith (accentColour, 0.38f * m));
    g.setGradientFill (face);
    g.fillRoundedRectangle (r, 5.0f);

    g.setColour (accentColour.withAlpha (lit ? 0.95f : 0.52f));
    g.drawRoundedRectangle (r, 5.0f, 1.0f);

    g.setColour (juce::Colour (0xfff0eff5));
    g.setFont (HandpanLook::legible (*this, defaultFont (14.0f)).withExtraKerningFactor (0.11f));
    g.drawText (getButtonText(), getLocalBounds(), juce::Justification::centred, false);
}

InstrumentAbout::InstrumentAbout (juce::Colour accent, const juce::String& subtitle)
    : accentColour (accent),
      subtitleText (subtitle),
      openButton ("ABOUT", accent),
      closeButton ("CLOSE", accent)
{
    setComponentID ("instrument-about");
    setTitle ("About " + juce::String (title));
    setDescription ("Tavik Handpan by Tavik Audio. Version " JucePlugin_VersionString " / 2027 reissue. " + subtitle);
    // Tab stays among the overlay's own buttons and links instead of moving on to the controls
    // behind it.
    setFocusContainerType (juce::Component::FocusContainerType::keyboardFocusContainer);
    setWantsKeyboardFocus (true);

    openButton.setComponentID ("open-about");
    // Reads back the title set above, so it has to come after setTitle.
    openButton.setTitle (getTitle());
    openButton.onClick = [this] { open(); };

    closeButton.setComponentID ("close-about");
    closeButton.setTitle ("Close About");
    closeButton.onClick = [this] { close(); };
    addAndMakeVisible (closeButton);

    siteLink.setButtonText ("tavik.audio");
    siteLink.setURL (juce::URL ("https://tavik.audio"));
    supportLink.setButtonText ("tavik.audio/support");
    supportLink.setURL (juce::URL ("https://tavik.audio/support"));
    for (auto* link : { &siteLink, &supportLink })
    {
        link->setColour (juce::HyperlinkButton::textColourId, accentColour);
        link->setFont (defaultFont (14.0f), false, juce::Justification::centred);
        addAndMakeVisible (link);
    }
}

juce::Point<int> InstrumentAbout::cardOrigin() const noexcept
{
    // An overlay 1000 pixels wide puts the card 285 from its left side. One narrower than the card
    // gives a negative offset, so the card stays centred and is cut on both sides.
    return { getX() + (getWidth() - cardWidth) / 2, getY() + (getHeight() - cardHeight) / 2 };
}

void InstrumentAbout::open()
{
    // A second call must not enter the modal state again, as close() leaves it only once.
    if (isVisible())
        return;
    setVisible (true);
    toFront (false);
    // The last argument keeps JUCE from deleting the overlay when the modal state ends; its owner
    // does that. Focus is not taken here but given to the closing button, and only when it is on
    // screen.
    enterModalState (false, nullptr, false);
    if (isShowing())
        closeButton.grabKeyboardFocus();
}

void InstrumentAbout::close()
{
    if (! isVisible())
        return;
    exitModalState (0);
    setVisible (false);
    if (openButton.isShowing())
        openButton.grabKeyboardFocus();
}

bool InstrumentAbout::keyPressed (const juce::KeyPress& key)
{
    if (key == juce::KeyPress::escapeKey)
    {
        close();
        return true;
    }
    // Other keys are passed on as unhandled.
    return false;
}

void InstrumentAbout::mouseUp (const juce::MouseEvent& e)
{
    // Card bounds in local coordinates: a drag that starts or ends on the card keeps it open.
    const auto card = cardBounds() - getPosition();
    if (card.contains (e.getMouseDownPosition()) || card.contains (e.getPosition()))
        return;
    close();
}

void InstrumentAbout::lookAndFeelChanged()
{
    // The links store their font, unlike the painted text, which asks for its own at each paint.
    // Starting from 14 again keeps repeated changes from adding up.
    for (auto* link : { &siteLink, &supportLink })
        link->setFont (HandpanLook::legible (*this, defaultFont (14.0f)), false, juce::Justification::centred);
}

void InstrumentAbout::resized()
{
    const auto c = cardOrigin() - getPosition();
    siteLink.setBounds (c.x + textInset, c.y + 165, cardWidth - 2 * textInset, 23);
    // Starts where the first link's 23 pixels end: 165 + 23 = 188.
    supportLink.setBounds (c.x + textInset, c.y + 188, cardWidth - 2 * textInset, 23);
    closeButton.setBounds (c.x + (cardWidth - 100) / 2, c.y + 237, 100, 30);
}

void InstrumentAbout::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black.withAlpha (0.68f));

    const auto c = (cardOrigin() - getPosition()).toFloat();
    const juce::Rectangle<float> card (c.x, c.y, (float) cardWidth, (float) cardHeight);

    g.setColour (juce::Colours::black.withAlpha (0.42f));
    g.fillRoundedRectangle (card.translated (0.0f, 8.0f), 18.0f);

    juce::ColourGradient fill (cardBase.interpolatedWith (accentColour, 0.14f), card.getTopLeft(), cardBase,
                               card.getBottomRight(), false);
    fill.addColour (0.48, cardBase.interpolatedWith (accentColour, 0.07f));
    g.setGradientFill (fill);
    g.fillRoundedRectangle (card, 18.0f);

    g.setColour (accentColour.withAlpha (0.36f));
    g.drawRoundedRectangle (card, 18.0f, 1.5f);
    g.setColour (juce::Colours::white.withAlpha (0.16f));
    // The radius shrinks by the same 3 pixels as the rectangle, which keeps the two outlines
    // parallel at the corners.
    g.drawRoundedRectangle (card.reduced (3.0f), 15.0f, 1.0f);

    struct Line
    {
        int height;
        juce::String text;
        float size;
        juce::Colour colour;
    };
    // The heights add up to 138. Starting 18 below the card's top, the rows end at 156, just above
    // the first link at 165, so a taller or added row needs the offsets in resized() moved too.
    const Line lines[] = {
        // clang-format off
        { 34, title, 26.0f, juce::Colour (0xffeeeef5) },
        { 22, "by Tavik Audio", 15.0f, juce::Colour (0xffb5b1c2) },
        { 7, {}, 0.0f, {} },
        { 24, "Version " JucePlugin_VersionString "  /  2027 reissue", 15.0f, accentColour },
        { 7, {}, 0.0f, {} },
        { 22, subtitleText, 15.0f, juce::Colour (0xffeeeef5) },
        { 22, juce::CharPointer_UTF8 ("\xc2\xa9 2027 Tavik Audio. All rights reserved."), 14.0f, juce::Colour (0xffb5b1c2) },
        // clang-format on
    };
    auto block = card.toNearestInt().reduced (textInset, 18);
    for (auto& line : lines)
    {
        auto area = block.removeFromTop (line.height);
        // The height is already taken from the block, so a row without text works as a gap.
        if (line.text.isEmpty())
            continue;
        g.setColour (line.colour);
        g.setFont (HandpanLook::legible (*this, defaultFont (line.size)));
        g.drawText (line.text, area, juce::Justification::centred, false);
    }
}
} // namespace handpan
