#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "processor/UiEvent.h"

#include <array>
#include <optional>

namespace handpan
{
class HandpanProcessor;

/** The picture of the instrument seen from above: click a tone field to strike it with the
    current stroke, its centre dimple for a harmonic, Shift+click for a slap, Alt+click for a mute;
    sweep across fields to roll; click the shell between the fields to knock and the "Gu" spot
    below the picture for the Gu. Releasing the mouse lets go of what it struck. Each field and the
    Gu spot glow while they sound; each field shows its computer key and its note. */
class PanSurface : public juce::Component, public juce::TooltipClient
{
public:
    /** Where a tone field lies on the picture, as fractions of the picture's side: centre, width
        and height of its ellipse, and the ellipse's rotation in radians. */
    struct FieldShape
    {
        float cx, cy, w, h, angle;
    };

    /** The Ding first, then the ring fields: odd fields on the left, even on the right, rising
        from the bottom to the top. The picture generator draws the fields at the same places. */
    static constexpr std::array<FieldShape, 9> fieldShapes { {
        { 0.494f, 0.491f, 0.27f, 0.274f, 0.0f },
        { 0.33f, 0.812f, 0.232f, 0.178f, 0.42f },
        { 0.66f, 0.81f, 0.232f, 0.178f, -0.42f },
        { 0.182f, 0.61f, 0.22f, 0.18f, 1.03f },
        { 0.82f, 0.607f, 0.22f, 0.18f, -1.03f },
        { 0.19f, 0.357f, 0.225f, 0.175f, -0.91f },
        { 0.8f, 0.355f, 0.225f, 0.175f, 0.91f },
        { 0.375f, 0.17f, 0.227f, 0.171f, -0.35f },
        { 0.632f, 0.17f, 0.227f, 0.171f, 0.35f },
    } };

    /** The square the picture is drawn into. */
    static constexpr float pictureX = 63.0f, pictureY = 42.0f, pictureSide = 500.0f;
    /** The shell's radius as a fraction of the picture's side; knocks beyond rimKnockRadius
        strike near the rim, those closer in between the fields. */
    static constexpr float shellRadius = 0.485f, rimKnockRadius = 0.4f;
    /** The size of a field's central dimple as a fraction of the field's ellipse. */
    static constexpr float dimpleFraction (int field) noexcept { return field == 0 ? 0.36f : 0.34f; }
    /** The round "Gu" spot at the lower left of the surface, beside the picture of the shell. */
    static constexpr float guX = 30.0f, guY = 478.0f, guSide = 56.0f;

    explicit PanSurface (HandpanProcessor& processor);
    /** Lets go of a field still held by the mouse, so that closing the editor leaves no hanging note. */
    ~PanSurface() override;

    /** The rotated ellipse of field 0..8 in the surface's coordinates. */
    static juce::Path fieldPath (int field);
    /** The first field whose ellipse holds the point, -1 when none does. */
    static int fieldAt (juce::Point<float> point);
    /** The rotated ellipse of a field's central dimple. */
    static juce::Path dimplePath (int field);
    /** Whether the point lies in the dimple of field 0..8. */
    static bool inDimple (int field, juce::Point<float> point);
    /** The knock position a click on the shell plays there (0 near the rim, 1 between the
        fields), -1 on a field or off the shell. */
    static int knockPositionAt (juce::Point<float> point);
    static juce::Rectangle<float> guSpot() noexcept { return { guX, guY, guSide, guSide }; }
    /** The area that covers the Gu spot's glow, to repaint when the Gu's activity changes. */
    static juce::Rectangle<int> guRepaintArea() noexcept { return guSpot().expanded (6.0f).getSmallestIntegerContainer(); }
    static bool onGuSpot (juce::Point<float> point);
    /** The stroke a click at the point of field 0..8 plays with these modifiers: Shift a slap,
        Alt a mute, in the dimple a harmonic; empty for the current stroke. */
    static std::optional<Stroke> clickStroke (int field, juce::Point<float> point, juce::ModifierKeys mods);
    /** The colour a field glows in after this stroke. */
    static juce::Colour strokeColour (Stroke stroke) noexcept;
    /** Where a knock at the rim (0) or between the fields (1) lights when it was not clicked. */
    static juce::Point<float> defaultKnockSpot (int position) noexcept;
    /** The area of the light of a knock, where it was last struck. */
    juce::Rectangle<int> knockRepaintArea (int position) const;
    juce::Point<float> knockSpot (int position) const noexcept { return knockSpots[(size_t) juce::jlimit (0, 1, position)]; }

    /** The line under the picture that says what the sound is made of. */
    static juce::String recordingsText (int takes);
    /** What the tooltip says over this point. */
    static juce::String tooltipAt (juce::Point<float> point);
    /** The area that covers a field's glow and label, to repaint when its activity changes. */
    static juce::Rectangle<int> fieldRepaintArea (int field);
    /** The box under a field that shows its computer key and note. */
    static juce::Rectangle<int> labelBox (int field);

    /** The note a field's label shows: the note it sounds while it rings, else the note it would
        sound now (its note in the current chord, or its tuned note plus the transposition). */
    int shownNote (int field) const;

    /** What the status line at the top right shows now. */
    juce::String statusText() const;

    bool pictureLoaded() const noexcept { return picture.isValid(); }
    int hoveredField() const noexcept { return hoverField; }
    int heldField() const noexcept { return pressedField; }
    /** The key of the Gu or knock the mouse holds (UiEvent::shellKey), -1 when none. */
    int heldShellKey() const noexcept { return pressedShellKey; }

    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& event) override;
    void mouseDrag (const juce::MouseEvent& event) override;
    void mouseUp (const juce::MouseEvent& event) override;
    void mouseMove (const juce::MouseEvent& event) override;
    void mouseExit (const juce::MouseEvent& event) override;
    juce::String getTooltip() override;

protected:
    /** Hands one event to the processor's editor queue. */
    virtual void post (const UiEvent& event);

private:
    static juce::Point<float> fieldCentre (int field);
    /** The light of a sounding (level 0..1) or hovered field along its outline. */
    static void paintGlow (juce::Graphics& g, const juce::Path& path, float level, bool hovered);
    void paintGuSpot (juce::Graphics& g) const;
    /** A slap, a mute or a harmonic lights its field in its own colour and shape. */
    static void paintStrokeGlow (juce::Graphics& g, int field, float level, Stroke stroke);
    void paintKnocks (juce::Graphics& g) const;
    void strikeAt (int field, juce::Point<float> point, juce::ModifierKeys mods);
    void strikeShell (Stroke stroke, int position);
    void releaseHeld();
    void setGuHighlight (bool hovered, bool pressed);
    void dropStaleTooltip (juce::Point<float> point);

    HandpanProcessor& instrument;
    juce::Image picture;
    int pressedField = -1;
    int pressedNote = -1;
    int pressedShellKey = -1;
    int hoverField = -1;
    bool hoverGu = false, pressedGu = false;
    juce::String hoverTip;
    std::array<juce::Point<float>, 2> knockSpots { defaultKnockSpot (0), defaultKnockSpot (1) };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PanSurface)
};
} // namespace handpan
