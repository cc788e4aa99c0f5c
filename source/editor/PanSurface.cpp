/*
 * Shows the instrument's picture with its playable areas and turns mouse presses into events for
 * the processor. The geometry functions decide what lies under a point, and strikes, tooltips,
 * cursor and glows all use them, so what is seen and what is hit agree. A press or sweep goes
 * through strikeAt() or strikeShell(), which remember the field, note or shell key so that
 * releaseHeld() can let go of exactly that. Painting takes nothing from the press except the Gu
 * highlight and the knock spots: levels, strokes and sounding notes are read from the processor,
 * so strikes from other sources light up as well.
 */
#include "editor/PanSurface.h"

#include "processor/HandpanProcessor.h"
#include "editor/HandpanLook.h"
#include "core/NoteNames.h"

#include <BinaryData.h>

namespace handpan
{
namespace
{
const juce::Colour glow { 0xfffff3dc }; // candle-lit cream, the brightest tone of the bronze
// The other strokes light differently: a slap flashes white and wide, a mute glows cool and
// broken (the hand stops the ring), a harmonic rings its centre dimple in pale green as well.
const juce::Colour slapGlow { 0xffffffff }, muteGlow { 0xff8fb8cf }, harmonicGlow { 0xffb5f2d6 };

// Indexed by field number in paint(), so there must be at least as many entries as field shapes.
const char* const fieldKeys[] = { "A", "S", "D", "F", "G", "H", "J", "K", "L" };

// Gu and the knocks sound as loud as a strike on a field's centre.
constexpr float shellVelocity = 0.83f;

const char* const fieldTip = "Click a tone field to strike it with the current stroke (the Playing page's Stroke); "
                             "click its centre dimple for a harmonic, Shift+click for a slap, Alt+click for a mute. "
                             "Sweep across the fields to roll.";
const char* const shellTip = "Click the shell between the fields for a knock: near the rim a knock at the rim, "
                             "further in a knock between the fields.";
const char* const guTip = "Gu: the palm on the shell around the opening underneath, the deep boom of the air inside.";

juce::Font surfaceFont (const juce::Component& surface, float height, bool bold)
{
    return HandpanLook::uiFont (surface, height, bold ? juce::Font::bold : juce::Font::plain);
}

// Returns an invalid image when the resource is absent; paint() then leaves the picture out and
// still draws the fields and labels.
juce::Image loadPicture()
{
    int size = 0;
    if (const auto* data = BinaryData::getNamedResource ("handpan_bronze_png", size))
        return juce::ImageFileFormat::loadFrom (data, (size_t) size);
    return {};
}
} // namespace

PanSurface::PanSurface (HandpanProcessor& processor) : instrument (processor), picture (loadPicture())
{
    setComponentID ("handpan-surface");
    setOpaque (false);
}

// A view destroyed in the middle of a press gets no mouse-up, so whatever is still held is let go
// here.
PanSurface::~PanSurface()
{
    // Straight to the processor: a subclass's post is gone by now.
    if (pressedField >= 0)
        instrument.postUiEvent ({ UiEventKind::releaseField, pressedField, pressedNote, 0.8f, -1 });
    if (pressedShellKey >= 0)
        instrument.postUiEvent ({ UiEventKind::releaseField, 0, pressedShellKey, 0.8f, -1 });
}

// Field shapes are stored as fractions of the picture's side and scaled to pixels here. The index
// is not checked, so callers must pass a valid field.
juce::Point<float> PanSurface::fieldCentre (int field)
{
    const auto& f = fieldShapes[(size_t) field];
    return { pictureX + pictureSide * f.cx, pictureY + pictureSide * f.cy };
}

// The ellipse is laid out upright and then turned about its own centre, which therefore stays at
// fieldCentre(). An index out of range, such as the -1 for no field, gives an empty path.
juce::Path PanSurface::fieldPath (int field)
{
    juce::Path path;
    if (field < 0 || field >= (int) fieldShapes.size())
        return path;
    const auto& f = fieldShapes[(size_t) field];
    const auto c = fieldCentre (field);
    path.addEllipse (juce::Rectangle<float> (pictureSide * f.w, pictureSide * f.h).withCentre (c));
    path.applyTransform (juce::AffineTransform::rotation (f.angle, c.x, c.y));
    return path;
}

// Where two outlines overlap, the lower field number wins; -1 means no field.
int PanSurface::fieldAt (juce::Point<float> point)
{
    for (int i = 0; i < (int) fieldShapes.size(); ++i)
        if (fieldPath (i).contains (point, 1.0f))
            return i;
    return -1;
}

juce::Path PanSurface::dimplePath (int field)
{
    auto path = fieldPath (field);
    // Besides skipping useless work, this keeps an invalid index from reaching fieldCentre().
    // Scaling about the centre gives the dimple the field's own shape and tilt.
    if (! path.isEmpty())
    {
        const auto c = fieldCentre (field);
        const float k = dimpleFraction (field);
        path.applyTransform (juce::AffineTransform::scale (k, k, c.x, c.y));
    }
    return path;
}

bool PanSurface::inDimple (int field, juce::Point<float> point) { return dimplePath (field).contains (point); }

// Returns 1 near the rim, 0 further in, and -1 on a field or outside the shell. The distance is
// divided by the picture's side, so both radii are fractions of it rather than pixels.
int PanSurface::knockPositionAt (juce::Point<float> point)
{
    const juce::Point<float> centre { pictureX + pictureSide * 0.5f, pictureY + pictureSide * 0.5f };
    const float r = centre.getDistanceFrom (point) / pictureSide;
    if (r > shellRadius || fieldAt (point) >= 0)
        return -1;
    return r > rimKnockRadius ? 0 : 1;
}

bool PanSurface::onGuSpot (juce::Point<float> point)
{
    const auto spot = guSpot();
    return spot.getCentre().getDistanceFrom (point) <= spot.getWidth() * 0.5f;
}

// The order sets the precedence: Shift beats Alt, and both beat the dimple, so Shift+click on a
// dimple is a slap. An empty result leaves the choice to the current stroke.
std::optional<Stroke> PanSurface::clickStroke (int field, juce::Point<float> point, juce::ModifierKeys mods)
{
    if (mods.isShiftDown())
        return Stroke::slap;
    if (mods.isAltDown())
        return Stroke::mute;
    if (inDimple (field, point))
        return Stroke::harmonic;
    return std::nullopt;
}

juce::String PanSurface::tooltipAt (juce::Point<float> point)
{
    // Gu is tested first, as in mouseDown(), so the text matches what a press there would sound.
    if (onGuSpot (point))
        return guTip;
    if (fieldAt (point) >= 0)
        return fieldTip;
    if (knockPositionAt (point) >= 0)
        return shellTip;
    return {};
}

juce::String PanSurface::recordingsText (int takes)
{
    return juce::String (takes) + " recorded takes  /  chosen by strength layer, never the same take twice in a row";
}

juce::String PanSurface::getTooltip() { return tooltipAt (getMouseXYRelative().toFloat()); }

juce::Rectangle<int> PanSurface::labelBox (int field)
{
    const auto c = fieldCentre (field);
    const int x0 = (int) c.x, y0 = (int) c.y;
    // Field 0 has the larger box, set further below its centre; paint() gives its note name a
    // larger font to match.
    return field == 0 ? juce::Rectangle<int> (x0 - 43, y0 + 34, 86, 30) : juce::Rectangle<int> (x0 - 36, y0 + 13, 72, 26);
}

// Covers the outline and the label box beneath it. For field 0 the label ends 64 pixels below the
// centre, and the fixed rectangle reaches 69. The 5 pixels added around it leave room for the
// widest glow stroke.
juce::Rectangle<int> PanSurface::fieldRepaintArea (int field)
{
    if (field < 0 || field >= (int) fieldShapes.size())
        return {};
    const auto c = fieldCentre (field);
    const float x0 = (float) (int) c.x, y0 = (float) (int) c.y;
    return fieldPath (field)
        .getBounds()
        .getUnion ({ x0 - 51.0f, y0 - 41.0f, 102.0f, 110.0f })
        .expanded (5.0f)
        .getSmallestIntegerContainer();
}

// A field that sounds clearly shows the note it is sounding, which can differ from its assigned
// one. The limit of 0.08 lies above the 0.02 used for the glow, so the label returns to the
// assigned note while a faint ring is still visible.
int PanSurface::shownNote (int field) const
{
    const auto activity = instrument.fieldActivity (field);
    return activity.level > 0.08f ? activity.note : instrument.noteForField (field);
}

juce::String PanSurface::statusText() const
{
    if (instrument.parameterValue ("midiPlay") > 0.5f)
    {
        const auto chord = instrument.voicedChord();
        return "CHORD KEYS / " + instrument.chordLibrary().chordSymbol (chord.root, chord.quality, -1);
    }

    auto status = instrument.currentTuningName();
    const int transpose = (int) instrument.parameterValue ("transpose");
    // Only a negative shift carries a sign: -2 reads "-2 st" and 3 reads "3 st".
    if (transpose != 0)
        status << " / " << juce::String (transpose) << " st";
    return status;
}

void PanSurface::post (const UiEvent& event) { instrument.postUiEvent (event); }

// Only the shell key is reset here. pressedField and pressedNote keep their old values, so each
// caller has to set them right afterwards or the same field would be released twice.
void PanSurface::releaseHeld()
{
    if (pressedField >= 0)
        post ({ UiEventKind::releaseField, pressedField, pressedNote, 0.8f, -1 });
    if (pressedShellKey >= 0)
        post ({ UiEventKind::releaseField, 0, pressedShellKey, 0.8f, -1 });
    pressedShellKey = -1;
}

void PanSurface::strikeShell (Stroke stroke, int position)
{
    const auto event = UiEvent::shellStroke (stroke, position, shellVelocity);
    post (event);
    // Kept from the event itself, so that the release names the same key as the strike.
    pressedShellKey = event.note;
}

void PanSurface::strikeAt (int field, juce::Point<float> point, juce::ModifierKeys mods)
{
    // Makes a sweep strike a field once on entry instead of at each mouse movement. It also lets a
    // struck Gu or knock ring on while the mouse moves over the shell, since -1 equals -1 there.
    if (field == pressedField)
        return;
    releaseHeld();
    pressedField = field;
    if (field < 0)
    {
        pressedNote = -1;
        repaint();
        return;
    }

    const int note = instrument.noteForField (field);
    // Remembered for the release, which must carry the struck note even if the field has been
    // given another one meanwhile.
    pressedNote = note;
    // Striking lower on the field is louder, by 0.003 a pixel. The centre gives 0.83, 50 pixels
    // below it 0.98, and from 57 pixels on the limit of 1 holds; 100 pixels above the centre gives
    // 0.53.
    const float velocity = juce::jlimit (0.25f, 1.0f, (point.y - fieldCentre (field).y) * 0.003f + 0.83f);
    // A stroke chosen by modifier or dimple is sent along explicitly; otherwise the plain strike
    // event leaves it to the current setting.
    if (const auto stroke = clickStroke (field, point, mods))
        post (UiEvent::fieldStroke (field, note, velocity, *stroke));
    else
        post ({ UiEventKind::strikeField, field, note, velocity, note });
    repaint();
}

void PanSurface::setGuHighlight (bool hovered, bool pressed)
{
    // Called on each mouse move, so it repaints only on a change, and then only the area of the
    // spot.
    if (hovered == hoverGu && pressed == pressedGu)
        return;
    hoverGu = hovered;
    pressedGu = pressed;
    repaint (guRepaintArea());
}

void PanSurface::mouseDown (const juce::MouseEvent& event)
{
    // Gu and the knocks sound only where the press lands: a sweep across the shell between two
    // fields rolls on, it does not knock. Like a field, they are let go when the mouse comes up
    // or a sweep strikes a field.
    if (onGuSpot (event.position))
    {
        // Goes before the Gu strike: releaseHeld() lets go of the shell key too, and would end the
        // new sound if it ran afterwards with a field still held.
        strikeAt (-1, event.position, event.mods);
        strikeShell (Stroke::gu, 0);
        setGuHighlight (true, true);
        return;
    }
    const int field = fieldAt (event.position);
    // The shell is asked only when no field was hit, so a press sounds either a field or a knock.
    if (const int position = field < 0 ? knockPositionAt (event.position) : -1; position >= 0)
    {
        knockSpots[(size_t) position] = event.position; // the knock lights where it was struck
        strikeShell (Stroke::knock, position);
    }
    // For a knock the field is -1; with no field held this returns at once and leaves the new
    // shell key sounding.
    strikeAt (field, event.position, event.mods);
}

void PanSurface::mouseDrag (const juce::MouseEvent& event) { strikeAt (fieldAt (event.position), event.position, event.mods); }

void PanSurface::mouseUp (const juce::MouseEvent& event)
{
    // Has to run before the two resets below, as it reads both values for the release event.
    releaseHeld();
    pressedField = -1;
    pressedNote = -1;
    setGuHighlight (onGuSpot (event.position), false);
}

void PanSurface::dropStaleTooltip (juce::Point<float> point)
{
    // The tooltip window compares texts only now and then; a move from one part of the picture
    // straight onto another (a field onto the Gu spot) must not leave the old part's text up.
    auto tip = tooltipAt (point);
    // All fields share one text, so moving from field to field leaves the tooltip up.
    if (tip == hoverTip)
        return;
    hoverTip = std::move (tip);
    // The tooltip window may be a child of any ancestor, so each level up to the top is searched.
    for (auto* parent = getParentComponent(); parent != nullptr; parent = parent->getParentComponent())
        for (auto* c : parent->getChildren())
            if (auto* window = dynamic_cast<juce::TooltipWindow*> (c); window != nullptr && window->isVisible())
                window->hideTip();
}

void PanSurface::mouseMove (const juce::MouseEvent& event)
{
    dropStaleTooltip (event.position);
    const int f = fieldAt (event.position);
    const bool gu = onGuSpot (event.position);
    setGuHighlight (gu, false);
    setMouseCursor (f >= 0 || gu || knockPositionAt (event.position) >= 0 ? juce::MouseCursor::PointingHandCursor
                                                                          : juce::MouseCursor::NormalCursor);
    // Only the hovered field changes the outlines, so moving about within one field costs no full
    // repaint.
    if (f == hoverField)
        return;
    hoverField = f;
    repaint();
}

void PanSurface::mouseExit (const juce::MouseEvent&)
{
    // Forgotten on leaving, so that coming back onto the same part counts as a change.
    hoverTip.clear();
    hoverField = -1;
    setGuHighlight (false, false);
    repaint();
}

juce::Colour PanSurface::strokeColour (Stroke stroke) noexcept
{
    switch (stroke)
    {
        case Stroke::slap: return slapGlow;
        case Stroke::mute: return muteGlow;
        case Stroke::harmonic: return harmonicGlow;
        case Stroke::tone:
        case Stroke::gu:
        case Stroke::knock:
        default: return glow;
    }
}

juce::Point<float> PanSurface::defaultKnockSpot (int position) noexcept
{
    // Near the rim at the top, and on the shell below the Ding between the two lowest fields.
    return position == 0 ? juce::Point<float> (pictureX + 0.5f * pictureSide, pictureY + 0.035f * pictureSide)
                         : juce::Point<float> (pictureX + 0.495f * pictureSide, pictureY + 0.7f * pictureSide);
}

juce::Rectangle<int> PanSurface::knockRepaintArea (int position) const
{
    const auto spot = knockSpots[(size_t) juce::jlimit (0, 1, position)];
    // The ring's radius is at most 18 and half its dark line adds 2.5, so 20.5 pixels fit within
    // the 26 on each side. A larger ring in paintKnocks() needs a larger square here.
    return juce::Rectangle<float> (spot.x - 26.0f, spot.y - 26.0f, 52.0f, 52.0f).getSmallestIntegerContainer();
}

void PanSurface::paintStrokeGlow (juce::Graphics& g, int field, float level, Stroke stroke)
{
    const auto path = fieldPath (field);
    if (stroke == Stroke::slap)
    {
        g.setColour (slapGlow.withAlpha (0.3f * level));
        g.fillPath (path);
        g.setColour (juce::Colours::black.withAlpha (0.7f));
        // At full level this line is 10 pixels wide, and the 5 outside the path are exactly the
        // margin of fieldRepaintArea(). Widening it further would leave traces after a partial
        // repaint.
        g.strokePath (path, juce::PathStrokeType (2.0f * level + 8.0f));
        g.setColour (slapGlow);
        g.strokePath (path, juce::PathStrokeType (2.0f * level + 4.0f));
        return;
    }
    if (stroke == Stroke::mute)
    {
        juce::Path dashed;
        const float dashes[] = { 7.0f, 5.0f };
        // Dashes of 7 pixels with gaps of 5 come back as a shape to be filled. The dark seam
        // beneath is unbroken, so the gaps show as dark pieces.
        juce::PathStrokeType (2.5f * level + 2.5f).createDashedStroke (dashed, path, dashes, 2);
        g.setColour (juce::Colours::black.withAlpha (0.6f));
        g.strokePath (path, juce::PathStrokeType (5.0f));
        g.setColour (muteGlow.withAlpha (juce::jmin (1.0f, 0.5f + level)));
        g.fillPath (dashed);
        return;
    }
    if (stroke == Stroke::harmonic)
    {
        paintGlow (g, path, level, false); // the field's outline as a tone's, and its dimple ringed
        const auto dimple = dimplePath (field);
        g.setColour (harmonicGlow.withAlpha (0.25f * level));
        g.fillPath (dimple);
        g.setColour (juce::Colours::black.withAlpha (0.6f));
        g.strokePath (dimple, juce::PathStrokeType (6.0f));
        g.setColour (harmonicGlow);
        g.strokePath (dimple, juce::PathStrokeType (2.0f * level + 2.5f));
        return;
    }
    paintGlow (g, path, level, false);
}

void PanSurface::paintKnocks (juce::Graphics& g) const
{
    for (int position = 0; position < 2; ++position)
        if (const float level = juce::jlimit (0.0f, 1.0f, instrument.knockActivity (position)); level > 0.02f)
        {
            const auto spot = knockSpots[(size_t) position];
            // The ring shrinks from 18 pixels at full level towards 8 as the knock dies away.
            const float r = 8.0f + 10.0f * level;
            g.setColour (glow.withAlpha (0.25f * level));
            g.fillEllipse (spot.x - r, spot.y - r, 2.0f * r, 2.0f * r);
            g.setColour (juce::Colours::black.withAlpha (0.6f));
            g.drawEllipse (spot.x - r, spot.y - r, 2.0f * r, 2.0f * r, 5.0f);
            g.setColour (glow.withAlpha (juce::jmin (1.0f, 0.4f + level)));
            g.drawEllipse (spot.x - r, spot.y - r, 2.0f * r, 2.0f * r, 2.5f);
        }
}

void PanSurface::paintGlow (juce::Graphics& g, const juce::Path& path, float level, bool hovered)
{
    // A candle-light ring on a dark seam: the bronze photograph is itself a mid-tone, so a bronze
    // line vanishes on it; a pale ring with a shadowed edge reads on every part of the picture,
    // down to the smallest window.
    const float strength = juce::jmax (hovered ? 0.45f : 0.0f, juce::jmin (1.0f, 0.35f + 1.3f * level));
    g.setColour (juce::Colour (HandpanLook::accent).withAlpha (0.16f * level));
    g.fillPath (path);
    g.setColour (juce::Colours::black.withAlpha (0.7f * strength));
    g.strokePath (path, juce::PathStrokeType (2.0f * level + 7.0f)); // within the 5-pixel margin of the repaint area
    g.setColour (glow.withAlpha (strength));
    g.strokePath (path, juce::PathStrokeType (1.5f * level + 2.5f));
}

void PanSurface::paintGuSpot (juce::Graphics& g) const
{
    // The opening underneath the shell, seen as a dark port with a bronze lip; while the Gu
    // sounds its lip glows as a sounding field's outline does.
    const auto spot = guSpot();
    g.setColour (juce::Colours::black.withAlpha (0.35f));
    g.fillEllipse (spot.translated (0.0f, 2.0f));
    g.setColour (juce::Colour (HandpanLook::background));
    g.fillEllipse (spot);
    g.setColour (juce::Colour (HandpanLook::accent).withAlpha (pressedGu ? 0.3f : (hoverGu ? 0.16f : 0.0f)));
    g.fillEllipse (spot);
    g.setColour (juce::Colour (HandpanLook::accent).withAlpha (hoverGu || pressedGu ? 1.0f : 0.7f));
    // Drawn 1.5 pixels inside the spot, so even the 3-pixel line of the highlighted state stays
    // within its edge.
    g.drawEllipse (spot.reduced (1.5f), hoverGu || pressedGu ? 3.0f : 2.0f);
    if (const float level = juce::jlimit (0.0f, 1.0f, instrument.guActivity()); level > 0.02f)
    {
        juce::Path lip;
        lip.addEllipse (spot.reduced (1.5f));
        paintGlow (g, lip, level, false);
    }

    g.setColour (juce::Colour (HandpanLook::text));
    g.setFont (surfaceFont (*this, 17.0f, true));
    g.drawText ("Gu", spot, juce::Justification::centred, false);
}

void PanSurface::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    g.setColour (juce::Colour (HandpanLook::card));
    g.fillRoundedRectangle (bounds, 14.0f);
    g.setColour (juce::Colour (HandpanLook::outline));
    g.drawRoundedRectangle (bounds.reduced (0.5f), 14.0f, 1.0f);

    HandpanLook::drawCardTitle (g, *this, "01", "The instrument", { 22, 15, 320, 24 });

    g.setColour (juce::Colour (HandpanLook::muted));
    g.setFont (surfaceFont (*this, 13.0f, false));
    g.drawText (statusText(), juce::Rectangle<int> (260, 15, 344, 24), juce::Justification::centredRight, true);

    g.setColour (juce::Colours::black.withAlpha (0.3f));
    g.fillEllipse (74.0f, 55.0f, 480.0f, 483.0f);

    if (picture.isValid())
    {
        // Restores opacity and resampling quality at the end of the block, so that they affect the
        // picture only.
        juce::Graphics::ScopedSaveState state (g);
        g.setOpacity (1.0f);
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        g.drawImage (picture, { pictureX, pictureY, pictureSide, pictureSide });
    }

    for (int i = 0; i < (int) fieldShapes.size(); ++i)
    {
        const auto activity = instrument.fieldActivity (i);
        const float level = juce::jlimit (0.0f, 1.0f, activity.level);

        // A slap, mute or harmonic keeps its own look even under the mouse. The hover ring appears
        // on silent fields and blends into the glow of a tone.
        if (level > 0.02f && activity.stroke != Stroke::tone)
            paintStrokeGlow (g, i, level, activity.stroke);
        else if (level > 0.02f || i == hoverField)
            paintGlow (g, fieldPath (i), level, i == hoverField);

        // Drawn after the field's glow, so a bright ring or fill does not cover the key and the
        // note name.
        const auto box = labelBox (i);
        g.setColour (juce::Colour (HandpanLook::background).withAlpha (0.83f));
        g.fillRoundedRectangle (box.toFloat(), 6.0f);
        g.setColour (juce::Colour (HandpanLook::accent).withAlpha (juce::jmin (1.0f, 0.6f * level + 0.35f)));
        g.drawRoundedRectangle (box.toFloat().reduced (0.5f), 6.0f, 0.8f);

        g.setColour (juce::Colour (HandpanLook::accent));
        g.setFont (surfaceFont (*this, 11.0f, true));
        g.drawText (fieldKeys[i], box.withWidth (22), juce::Justification::centred, true);

        const int note = shownNote (i);
        g.setColour (juce::Colour (HandpanLook::text));
        g.setFont (surfaceFont (*this, i == 0 ? 20.0f : 16.0f, true));
        g.drawText (noteName (note, NoteSpelling::sharpsButBFlat),
                    juce::Rectangle<int> (box.getX() + 19, box.getY(), i == 0 ? 63 : 49, box.getHeight()),
                    juce::Justification::centred, true);
    }

    // These come after the loop so that the glows and labels of the fields cannot cover the Gu
    // spot or the knock rings.
    paintGuSpot (g);
    paintKnocks (g);

    g.setColour (juce::Colour (HandpanLook::muted));
    g.setFont (surfaceFont (*this, 13.0f, false));
    g.drawText ("Click a tone field  /  sweep across to roll  /  A S D F G H J K L", juce::Rectangle<int> (20, 543, 586, 22),
                juce::Justification::centred, true);
    g.setColour (juce::Colour (HandpanLook::accent));
    g.setFont (surfaceFont (*this, 11.0f, false));
    g.drawText (recordingsText (instrument.sampleBank().takeCount()), juce::Rectangle<int> (20, 566, 586, 16),
                juce::Justification::centred, true);
}
} // namespace handpan
