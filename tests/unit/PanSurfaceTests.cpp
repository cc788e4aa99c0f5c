/*
 * Clicks, drags and hovers on the pan surface with made-up mouse events, then checks what comes
 * out in three places: the UI events posted, the processor's voices and activity levels, and the
 * painted pixels. The fixture pairs one processor with a surface that records its events and still
 * lets them reach that processor. Tests that look only at events read them straight after the
 * mouse call, while tests of sound or glow first run audio blocks and then read levels or take a
 * snapshot. Points are given in the surface's own coordinates at 626 by 584, mostly derived from
 * the shape table so that they follow the picture's layout. Surfaces whose destruction is under
 * test are built by hand outside the fixture.
 */
#include "ProcessorHarness.h"
#include "MouseEvents.h"
#include "RecordingEvents.h"
#include "editor/PanSurface.h"

#include <gtest/gtest.h>

#include <vector>

using namespace handpan;
using handpan::testing::mouseAt;
using handpan::testing::ProcessorHarness;

namespace
{
using RecordingSurface = handpan::testing::RecordingEvents<PanSurface>;

// Field centres are stored as fractions of the square picture, so they are scaled by its side and
// then shifted by its top left corner. A cx of 0.5 lands half a picture side to the right of
// pictureX.
juce::Point<float> centreOf (int field)
{
    const auto& f = PanSurface::fieldShapes[(size_t) field];
    return { PanSurface::pictureX + PanSurface::pictureSide * f.cx, PanSurface::pictureY + PanSurface::pictureSide * f.cy };
}

// Leaves a picture in the working directory for someone to look at; no assertion reads it back.
void writePng (const juce::Image& image, const juce::String& name)
{
    juce::File file (juce::File::getCurrentWorkingDirectory().getChildFile (name));
    // A FileOutputStream on an existing file starts writing at its end, so an old picture has to
    // go first or the new one would be appended to it.
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat().writeImageToStream (image, out);
}

// GoogleTest builds a new fixture for each test, so parameters, held fields and recorded events
// never carry over from one test to the next.
struct PanSurfaceTest : ::testing::Test
{
    PanSurfaceTest() { surface.setBounds (0, 0, 626, 584); }

    // Compares one recorded event with all its expected values. The ASSERT leaves only this
    // helper, not the calling test, so a test that goes on to index the events itself needs its
    // own size check. Releases are expected with velocity 0.8 and a soundNote of -1.
    void expectEvent (size_t index, UiEventKind kind, int field, int note, float velocity, int soundNote)
    {
        ASSERT_LT (index, surface.events.size());
        const auto& e = surface.events[index];
        SCOPED_TRACE ("event " + std::to_string (index));
        EXPECT_EQ (e.kind, kind);
        EXPECT_EQ (e.field, field);
        EXPECT_EQ (e.note, note);
        EXPECT_NEAR (e.velocity, velocity, 1.0e-4f);
        EXPECT_EQ (e.soundNote, soundNote);
    }

    // Declared before the surface because the surface is built from its processor and must be
    // destroyed first; members are torn down in reverse order.
    ProcessorHarness h;
    RecordingSurface surface { h.processor };
};
} // namespace

TEST_F (PanSurfaceTest, ThePictureIsEmbeddedAndEveryFieldIsFoundAtItsCentre)
{
    EXPECT_TRUE (surface.pictureLoaded());
    EXPECT_EQ (surface.getComponentID(), "handpan-surface");
    for (int i = 0; i < 9; ++i)
    {
        EXPECT_EQ (PanSurface::fieldAt (centreOf (i)), i);
        // The repaint area covers the whole glow and the label box.
        const auto area = PanSurface::fieldRepaintArea (i);
        // The path's bounds are rounded outwards to whole pixels, so a repaint area that cut off
        // even a fraction of the outline would fail.
        EXPECT_TRUE (area.contains (PanSurface::fieldPath (i).getBounds().getSmallestIntegerContainer()));
        EXPECT_TRUE (area.contains (PanSurface::labelBox (i)));
    }
    // -1 is the answer for a point on no field, both in the corner outside the pan and on the bare
    // shell.
    EXPECT_EQ (PanSurface::fieldAt ({ 5.0f, 5.0f }), -1);
    EXPECT_EQ (PanSurface::fieldAt ({ 313.0f, 110.0f }), -1) << "between fields 7 and 8";
}

// A sweep must release the old field before it strikes the next one, so events come in pairs and
// the last pair closes on mouse up.
TEST_F (PanSurfaceTest, SweepingFromFieldOneOverThreeToFiveRollsAndReleasesEach)
{
    surface.mouseDown (mouseAt (surface, centreOf (1)));
    // Moves four units within field 1. The total of six events below proves that this adds neither
    // a second strike nor an early release.
    surface.mouseDrag (mouseAt (surface, centreOf (1).translated (4.0f, 0.0f), true));
    surface.mouseDrag (mouseAt (surface, centreOf (3), true));
    surface.mouseDrag (mouseAt (surface, centreOf (5), true));
    surface.mouseUp (mouseAt (surface, centreOf (5), true));

    const int n1 = 62, n3 = 65, n5 = 69; // the recorded D minor tuning
    ASSERT_EQ (surface.events.size(), 6u);
    expectEvent (0, UiEventKind::strikeField, 1, n1, 0.83f, n1);
    expectEvent (1, UiEventKind::releaseField, 1, n1, 0.8f, -1);
    expectEvent (2, UiEventKind::strikeField, 3, n3, 0.83f, n3);
    expectEvent (3, UiEventKind::releaseField, 3, n3, 0.8f, -1);
    expectEvent (4, UiEventKind::strikeField, 5, n5, 0.83f, n5);
    expectEvent (5, UiEventKind::releaseField, 5, n5, 0.8f, -1);
    EXPECT_EQ (surface.heldField(), -1);
}

// Field 2 is let go as soon as the drag leaves it, so the later mouse up must not post a second
// release.
TEST_F (PanSurfaceTest, EmptySpacePostsNothingAndDraggingIntoItReleases)
{
    surface.mouseDown (mouseAt (surface, { 20.0f, 300.0f }));
    surface.mouseUp (mouseAt (surface, { 20.0f, 300.0f }));
    EXPECT_TRUE (surface.events.empty());

    surface.mouseDown (mouseAt (surface, centreOf (2)));
    surface.mouseDrag (mouseAt (surface, { 20.0f, 300.0f }, true));
    ASSERT_EQ (surface.events.size(), 2u);
    expectEvent (1, UiEventKind::releaseField, 2, 64, 0.8f, -1);
    surface.mouseUp (mouseAt (surface, { 20.0f, 300.0f }, true));
    EXPECT_EQ (surface.events.size(), 2u) << "nothing left to release";
}

// The expected velocities follow a slope of 0.003 per unit below the centre, starting at 0.83. For
// the Ding, 50 units down gives 0.83 + 0.15 = 0.98, and 60 up gives 0.83 - 0.18 = 0.65. At 60 down
// the sum would be 1.01, which is held at 1.0.
TEST_F (PanSurfaceTest, StrikesAreLouderTowardsTheLowerEdgeOfAField)
{
    const struct
    {
        int field;
        float dy;
        float velocity;
    } cases[] = {
        { 0, 0.0f, 0.83f }, { 0, 50.0f, 0.98f }, { 0, 60.0f, 1.0f }, { 0, -60.0f, 0.65f }, { 4, 30.0f, 0.92f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE ("field " + std::to_string (c.field) + " dy " + std::to_string (c.dy));
        // Drops the previous case's strike and release, so that index 0 is this case's strike.
        surface.events.clear();
        surface.mouseDown (mouseAt (surface, centreOf (c.field).translated (0.0f, c.dy)));
        surface.mouseUp (mouseAt (surface, centreOf (c.field).translated (0.0f, c.dy)));
        ASSERT_EQ (surface.events.size(), 2u);
        EXPECT_EQ (surface.events[0].field, c.field);
        EXPECT_NEAR (surface.events[0].velocity, c.velocity, 1.0e-4f);
    }
}

// The transpose suffix appears only when the value is not zero, and a positive value carries no
// plus sign. With "midiPlay" on, the chord symbol replaces the tuning name altogether.
TEST_F (PanSurfaceTest, StatusNamesTheTuningTheTransposeOrTheChord)
{
    EXPECT_EQ (surface.statusText(), "Recorded D minor");
    h.processor.setParameterValue ("transpose", -2.0f);
    EXPECT_EQ (surface.statusText(), "Recorded D minor / -2 st");
    h.processor.setParameterValue ("transpose", 3.0f);
    EXPECT_EQ (surface.statusText(), "Recorded D minor / 3 st");

    h.processor.setParameterValue ("transpose", 0.0f);
    h.processor.setParameterValue ("midiPlay", 1.0f);
    const auto chord = h.processor.voicedChord();
    // The expected text is built from the processor's own chord, so it follows the default chord
    // settings; the next check pins only that the symbol starts with D.
    EXPECT_EQ (surface.statusText(), "CHORD KEYS / " + h.processor.chordLibrary().chordSymbol (chord.root, chord.quality, -1));
    EXPECT_TRUE (surface.statusText().startsWith ("CHORD KEYS / D")) << surface.statusText();
}

TEST_F (PanSurfaceTest, HoverOutlinesOnlyTheFieldUnderThePointer)
{
    // Taken before any mouse event, this is the reference for both the hovered and the restored
    // picture.
    const auto before = surface.createComponentSnapshot (surface.getLocalBounds());
    surface.mouseMove (mouseAt (surface, centreOf (6)));
    EXPECT_EQ (surface.hoveredField(), 6);
    const auto hovered = surface.createComponentSnapshot (surface.getLocalBounds());

    // Only pixels inside field 6's repaint area change, and some on its outline do.
    const auto area = PanSurface::fieldRepaintArea (6);
    // Counts differing pixels on both sides of the repaint area's border. A change outside it
    // would be left stale on screen when only that area is repainted, so none is allowed there.
    int changedInside = 0, changedOutside = 0;
    for (int y = 0; y < before.getHeight(); ++y)
        for (int x = 0; x < before.getWidth(); ++x)
            if (before.getPixelAt (x, y) != hovered.getPixelAt (x, y))
                ++(area.contains (x, y) ? changedInside : changedOutside);
    EXPECT_GT (changedInside, 100);
    EXPECT_EQ (changedOutside, 0);

    surface.mouseExit (mouseAt (surface, { 1.0f, 1.0f }));
    EXPECT_EQ (surface.hoveredField(), -1);
    const auto after = surface.createComponentSnapshot (surface.getLocalBounds());
    // Compares every third pixel in both directions, about 40,000 samples instead of some 365,000,
    // and stops at the first one that was not restored.
    for (int y = 0; y < before.getHeight(); y += 3)
        for (int x = 0; x < before.getWidth(); x += 3)
            ASSERT_EQ (before.getPixelAt (x, y), after.getPixelAt (x, y));
}

TEST_F (PanSurfaceTest, AClickStrikesTheProcessorAndTheFieldGlows)
{
    const auto silent = surface.createComponentSnapshot (surface.getLocalBounds());
    surface.mouseDown (mouseAt (surface, centreOf (0)));
    // The click only posts an event; the voice and the field's activity are read after a block has
    // been run.
    h.run (256);
    EXPECT_EQ (h.processor.strikeVoices().sounding(), 1);
    EXPECT_GT (h.processor.fieldActivity (0).level, 0.08f);
    EXPECT_EQ (h.processor.fieldActivity (0).note, 57);

    // Puts the pointer on field 7, so a hover outline cannot account for the brighter pixel
    // checked on the Ding.
    surface.mouseMove (mouseAt (surface, centreOf (7)));
    const auto playing = surface.createComponentSnapshot (surface.getLocalBounds());
    writePng (playing, "pan-surface.png");

    // The glow brightens the Ding's rim.
    const auto& ding = PanSurface::fieldShapes[0];
    // Half the Ding's width from its centre is the right end of its outline; half a unit less
    // keeps the sampled pixel on the rim rather than just past it.
    const auto rim = centreOf (0).translated (PanSurface::pictureSide * ding.w * 0.5f - 0.5f, 0.0f).toInt();
    EXPECT_GT (playing.getPixelAt (rim.x, rim.y).getBrightness(), silent.getPixelAt (rim.x, rim.y).getBrightness() + 0.05f);
    surface.mouseUp (mouseAt (surface, centreOf (0)));
}

// Three sources for a label are tried in turn: the transposed tuning, the voiced chord, and a note
// that is ringing. With transpose at 2, field 0 shows 57 + 2 = 59.
TEST_F (PanSurfaceTest, LabelsShowTheSoundingNoteElseTheNoteTheFieldWouldSound)
{
    h.processor.setParameterValue ("transpose", 2.0f);
    const int tuned[] = { 57, 62, 64, 65, 67, 69, 70, 72, 74 };
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ (surface.shownNote (i), tuned[i] + 2) << "field " << i;

    h.processor.setParameterValue ("midiPlay", 1.0f);
    const auto chord = h.processor.voicedChord();
    // Without this the loop below could pass on an empty chord without comparing anything.
    ASSERT_GT (chord.count, 0);
    for (int n = 0; n < chord.count; ++n)
        EXPECT_EQ (surface.shownNote (chord.notes[(size_t) n].field), chord.notes[(size_t) n].note);

    // A field struck at another pitch shows that pitch while it rings.
    h.processor.postUiEvent ({ UiEventKind::strikeField, 3, 80, 1.0f, 80 });
    h.run (256);
    EXPECT_EQ (surface.shownNote (3), 80);
}

// Two surfaces share one processor, so the test can tell a surface that releases its own field
// from one that silences everything.
TEST (PanSurfaceLifetime, ClosingTheEditorWhileAFieldIsHeldLetsItGo)
{
    ProcessorHarness h;
    // With "ring" off a release damps the voice; with it on the strike would ring on and the count
    // below could not show the release.
    h.processor.setParameterValue ("ring", 0.0f);
    h.processor.setParameterValue ("release", 10.0f);
    PanSurface kept (h.processor);
    auto closed = std::make_unique<PanSurface> (h.processor);
    for (auto* s : { &kept, closed.get() })
        s->setBounds (0, 0, 626, 584);

    kept.mouseDown (mouseAt (kept, centreOf (0)));
    closed->mouseDown (mouseAt (*closed, centreOf (1)));
    h.run (256);
    ASSERT_EQ (h.processor.strikeVoices().sounding(), 2);

    // Destroying the surface takes the place of mouse up here. The 30 runs of 512 samples, 15,360
    // in all, give the short release time to end the voice.
    closed.reset();
    for (int i = 0; i < 30; ++i)
        h.run (512);
    EXPECT_EQ (h.processor.strikeVoices().sounding(), 1) << "the closed surface's field was released, the other one is held";
    kept.mouseUp (mouseAt (kept, centreOf (0)));
}

namespace
{
/** WCAG relative luminance of a pixel. */
double luminance (juce::Colour c)
{
    // Undoes the sRGB curve for each channel before weighting, with a straight line for the
    // darkest values. The weights add up to 1, so black gives 0 and white gives 1.
    const auto linear = [] (float v) { return v <= 0.03928f ? v / 12.92 : std::pow ((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * linear (c.getFloatRed()) + 0.7152 * linear (c.getFloatGreen()) + 0.0722 * linear (c.getFloatBlue());
}

// The lighter colour always goes on top, so the order of the arguments does not matter. Equal
// colours give 1, and white on black gives 1.05 / 0.05 = 21.
double contrast (juce::Colour a, juce::Colour b)
{
    const double la = luminance (a), lb = luminance (b);
    return (std::max (la, lb) + 0.05) / (std::min (la, lb) + 0.05);
}
} // namespace

// Samples points along each field's outline and measures how far the painted glow stands out from
// what is drawn on either side of it, using the less favourable side.
TEST_F (PanSurfaceTest, ASoundingFieldGlowsInPlainContrastWithThePictureAtTheSmallestSize)
{
    // The surface as the smallest window draws it.
    const float scale = 600.0f / 960.0f;
    const auto silent = surface.createComponentSnapshot (surface.getLocalBounds(), true, scale);
    // Turns a point in surface coordinates into a pixel of the reduced image. At 0.625, (313, 110)
    // becomes (195.6, 68.75) and reads pixel (196, 69).
    const auto pixel = [scale] (const juce::Image& image, juce::Point<float> designPoint) {
        const auto at = (designPoint * scale).roundToInt();
        return image.getPixelAt (at.x, at.y);
    };

    // Only the contrast with the surroundings is asserted; the contrast with the silent picture is
    // printed for information.
    std::vector<double> againstPicture, againstSurroundings;
    for (int field = 0; field < 9; ++field)
    {
        surface.mouseDown (mouseAt (surface, centreOf (field)));
        h.run (256);
        ASSERT_GT (h.processor.fieldActivity (field).level, 0.5f) << field;
        const auto glowing = surface.createComponentSnapshot (surface.getLocalBounds(), true, scale);
        if (field == 3)
            writePng (glowing, "pan-surface-glow-smallest.png");
        surface.mouseUp (mouseAt (surface, centreOf (field)));
        // Mouse up alone may leave the field ringing, so a panic and another run clear it before
        // the next field is struck and photographed.
        h.processor.postUiEvent ({ UiEventKind::panic, 0, -1, 0.8f, -1 });
        h.run (256);

        // Across the field's outline, where the glow is drawn, away from the label box: the
        // brightest pixel on the line against the picture under it as it is drawn on either side.
        const auto path = PanSurface::fieldPath (field);
        // The label is painted over the outline in places, and its letters would be mistaken for
        // glow or background, so points within 8 units of the box are skipped.
        const auto box = PanSurface::labelBox (field).toFloat().expanded (8.0f);
        const float length = path.getLength();
        for (int i = 0; i < 120; ++i)
        {
            const float d = length * (float) i / 120.0f;
            const auto p = path.getPointAlongPath (d);
            if (box.contains (p))
                continue;
            // The direction of the outline comes from two points one unit apart, and a quarter
            // turn of it gives the normal. The lower bound on the length prevents a division by
            // zero should the two points coincide.
            const auto along = path.getPointAlongPath (d + 0.5f) - path.getPointAlongPath (d - 0.5f);
            const auto normal = juce::Point<float> (-along.y, along.x) / juce::jmax (0.001f, along.getDistanceFromOrigin());

            // The glow's line is the brightest pixel across the outline; on each side, the
            // picture as drawn is the darkest one a little further out.
            auto line = pixel (glowing, p);
            for (float t = -1.5f; t <= 1.5f; t += 0.25f)
                if (luminance (pixel (glowing, p + normal * t)) > luminance (line))
                    line = pixel (glowing, p + normal * t);
            // Starts above any possible contrast, so the first side always replaces it; after both
            // sides it holds the lower ratio, for example 5 out of 7 and 5.
            double worst = 1.0e9;
            for (float side : { -1.0f, 1.0f })
            {
                // The search starts 2.5 units out, beyond the 1.5 units searched for the line
                // itself, so the same sample points never serve as both glow and background.
                auto beside = pixel (glowing, p + normal * (2.5f * side));
                for (float t = 2.5f; t <= 6.0f; t += 0.25f)
                    if (luminance (pixel (glowing, p + normal * (t * side))) < luminance (beside))
                        beside = pixel (glowing, p + normal * (t * side));
                worst = std::min (worst, contrast (line, beside));
            }
            againstSurroundings.push_back (worst);
            againstPicture.push_back (contrast (line, pixel (silent, p)));
        }
    }
    // Takes its own copy because it sorts, and rounds the position down. With 100 values and q =
    // 0.1 the position is 9.9, so index 9, the tenth smallest, is returned. The list must not be
    // empty.
    const auto percentile = [] (std::vector<double> v, double q) {
        std::sort (v.begin(), v.end());
        return v[(size_t) ((double) (v.size() - 1) * q)];
    };
    std::cout << "glow line against the picture drawn beside it: median " << percentile (againstSurroundings, 0.5)
              << " : 1, tenth percentile " << percentile (againstSurroundings, 0.1) << " : 1; against the bare picture "
              << "under it: median " << percentile (againstPicture, 0.5) << " : 1\n";
    EXPECT_GE (percentile (againstSurroundings, 0.1), 4.5) << "nine in ten points of the glow stand out at least 4.5 : 1";
}

namespace
{
/** A point on a field's long axis, this far out from its centre as a fraction of the axis. */
juce::Point<float> alongField (int field, float fraction)
{
    const auto& f = PanSurface::fieldShapes[(size_t) field];
    // w is the full length of the long axis, so half of it is the distance from centre to outline.
    // A fraction of 0.5 therefore lies a quarter of w from the centre.
    const float out = PanSurface::pictureSide * f.w * 0.5f * fraction;
    return centreOf (field).translated (out * std::cos (f.angle), out * std::sin (f.angle));
}

/** A point of a field away from its dimple: halfway out along the field's long axis. */
juce::Point<float> offDimple (int field) { return alongField (field, 0.5f); }

/** A point just inside (or just outside) a field's dimple as the embedded picture draws it: 0.36
    of the Ding's ellipse, 0.34 of a ring field's. */
juce::Point<float> dimpleEdge (int field, bool inside = true)
{
    // The 15 percent margin either way keeps the point clear of the boundary itself. For the Ding
    // this gives 0.306 inside and 0.414 outside; for a ring field 0.289 and 0.391.
    return alongField (field, (field == 0 ? 0.36f : 0.34f) * (inside ? 0.85f : 1.15f));
}

const juce::Point<float> shellNearRim { 313.0f, 520.0f }, shellBetweenFields { 313.0f, 110.0f };
} // namespace

// The table fixes the order of precedence: Shift and Alt win over the dimple, the dimple wins over
// the plain stroke, and Shift makes no difference on the shell.
TEST_F (PanSurfaceTest, ClicksPlayTheStrokeOfWhereTheyLandAndTheirModifiers)
{
    const auto shift = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier);
    const auto alt = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::altModifier);
    const auto plain = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
    struct Case
    {
        const char* what;
        juce::Point<float> at;
        juce::ModifierKeys mods;
        UiEventKind kind;
        int field; // the knock position for strikeShell
        // False means that the event leaves the stroke open; the stroke column is then not
        // compared.
        bool ownStroke;
        Stroke stroke;
    };
    const Case cases[] = {
        // clang-format off
        { "Ding's dimple", centreOf (0), plain, UiEventKind::strikeField, 0, true, Stroke::harmonic },
        { "field 6's dimple", centreOf (6), plain, UiEventKind::strikeField, 6, true, Stroke::harmonic },
        { "near the edge of field 2's dimple", dimpleEdge (2), plain, UiEventKind::strikeField, 2, true, Stroke::harmonic },
        { "near the edge of the Ding's dimple", dimpleEdge (0), plain, UiEventKind::strikeField, 0, true, Stroke::harmonic },
        { "the Ding off its dimple", alongField (0, 0.5f), plain, UiEventKind::strikeField, 0, false, Stroke::tone },
        { "just outside field 2's dimple", dimpleEdge (2, false), plain, UiEventKind::strikeField, 2, false, Stroke::tone },
        { "just outside the Ding's dimple", dimpleEdge (0, false), plain, UiEventKind::strikeField, 0, false, Stroke::tone },
        { "field 6 off the dimple", offDimple (6), plain, UiEventKind::strikeField, 6, false, Stroke::tone },
        { "Shift on field 4", offDimple (4), shift, UiEventKind::strikeField, 4, true, Stroke::slap },
        { "Shift in the dimple", centreOf (4), shift, UiEventKind::strikeField, 4, true, Stroke::slap },
        { "Alt on field 8", offDimple (8), alt, UiEventKind::strikeField, 8, true, Stroke::mute },
        { "Alt in the Ding's dimple", centreOf (0), alt, UiEventKind::strikeField, 0, true, Stroke::mute },
        { "the shell near the rim", shellNearRim, plain, UiEventKind::strikeShell, 0, true, Stroke::knock },
        { "the shell between the fields", shellBetweenFields, plain, UiEventKind::strikeShell, 1, true, Stroke::knock },
        { "Shift on the shell", shellBetweenFields, shift, UiEventKind::strikeShell, 1, true, Stroke::knock },
        { "the Gu spot", PanSurface::guSpot().getCentre(), plain, UiEventKind::strikeShell, 0, true, Stroke::gu },
        // clang-format on
    };
    // If the layout moved a field under one of these points, the shell cases would test the wrong
    // thing, so the test stops here instead.
    ASSERT_EQ (PanSurface::fieldAt (shellNearRim), -1);
    ASSERT_EQ (PanSurface::fieldAt (shellBetweenFields), -1);

    const int tuned[] = { 57, 62, 64, 65, 67, 69, 70, 72, 74 };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        surface.events.clear();
        surface.mouseDown (handpan::testing::mouseEventAt (surface, c.at, c.mods));
        surface.mouseUp (handpan::testing::mouseEventAt (surface, c.at, c.mods));
        // Every click is let go when the mouse comes up, the shell's too.
        ASSERT_EQ (surface.events.size(), 2u);
        const auto& e = surface.events[0];
        EXPECT_EQ (e.kind, c.kind);
        EXPECT_EQ (e.field, c.field);
        EXPECT_EQ (e.ownStroke, c.ownStroke);
        if (c.ownStroke)
        {
            EXPECT_EQ (e.stroke, c.stroke);
        }
        if (c.kind == UiEventKind::strikeField)
        {
            EXPECT_EQ (e.note, tuned[c.field]);
            EXPECT_EQ (e.soundNote, tuned[c.field]);
            expectEvent (1, UiEventKind::releaseField, c.field, tuned[c.field], 0.8f, -1);
        }
        else
        {
            // A shell stroke has no pitch, so its note field carries a key made from stroke and
            // position. The release must carry the same key to match the strike it ends.
            EXPECT_EQ (e.note, UiEvent::shellKey (c.stroke, c.field));
            EXPECT_NEAR (e.velocity, 0.83f, 1.0e-4f);
            EXPECT_EQ (surface.events[1].kind, UiEventKind::releaseField);
            EXPECT_EQ (surface.events[1].note, e.note);
        }
    }

    // Outside the shell and the spot a click plays nothing.
    surface.events.clear();
    for (const auto at : { juce::Point<float> (20.0f, 300.0f), juce::Point<float> (600.0f, 520.0f) })
    {
        surface.mouseDown (mouseAt (surface, at));
        surface.mouseUp (mouseAt (surface, at));
    }
    EXPECT_TRUE (surface.events.empty());
}

TEST (PanSurfaceShell, TheMouseLetsGoOfTheGuAndTheKnocksAsOfAField)
{
    // With "Let ring" off, what the mouse struck is damped when it comes up; with it on, it rings.
    const juce::Point<float> places[] = { PanSurface::guSpot().getCentre(), shellNearRim, shellBetweenFields, centreOf (0) };
    // Each combination gets its own processor and surface, so a voice left ringing by one case
    // cannot be counted in the next.
    for (const bool ring : { false, true })
        for (const auto at : places)
        {
            SCOPED_TRACE ((ring ? "ringing, at " : "damped, at ") + at.toString().toStdString());
            ProcessorHarness h;
            h.processor.setParameterValue ("ring", ring ? 1.0f : 0.0f);
            h.processor.setParameterValue ("release", 10.0f);
            PanSurface surface (h.processor);
            surface.setBounds (0, 0, 626, 584);
            surface.mouseDown (mouseAt (surface, at));
            h.run (256);
            ASSERT_EQ (h.processor.strikeVoices().sounding(), 1);
            surface.mouseUp (mouseAt (surface, at));
            // Holds for the Ding as well, which never sets a shell key.
            EXPECT_EQ (surface.heldShellKey(), -1);
            for (int i = 0; i < 4; ++i)
                h.run (512);
            EXPECT_EQ (h.processor.strikeVoices().sounding(), ring ? 1 : 0);
        }

    // Closing the surface while it holds the Gu lets the Gu go.
    ProcessorHarness h;
    h.processor.setParameterValue ("ring", 0.0f);
    h.processor.setParameterValue ("release", 10.0f);
    auto surface = std::make_unique<PanSurface> (h.processor);
    surface->setBounds (0, 0, 626, 584);
    surface->mouseDown (mouseAt (*surface, PanSurface::guSpot().getCentre()));
    // Confirms that the surface really holds the Gu, since otherwise destroying it would have
    // nothing to release.
    EXPECT_EQ (surface->heldShellKey(), UiEvent::shellKey (Stroke::gu, 0));
    h.run (256);
    surface.reset();
    for (int i = 0; i < 4; ++i)
        h.run (512);
    EXPECT_EQ (h.processor.strikeVoices().sounding(), 0);
}

TEST_F (PanSurfaceTest, TheGuSpotGlowsWhileTheGuSoundsFromTheMouseOrItsKey)
{
    // A point on the spot's lip, where the glow is drawn, outside the "Gu" letters.
    const auto spot = PanSurface::guSpot();
    // 1.5 units in from the right end of the spot, so the pixel lies on the lip and not on the
    // background beyond it.
    const auto lip = spot.getCentre().translated (spot.getWidth() * 0.5f - 1.5f, 0.0f).toInt();
    const auto away = juce::Point<float> (20.0f, 300.0f);
    const auto lipBrightness = [&] (const char* png = nullptr) {
        const auto image = surface.createComponentSnapshot (surface.getLocalBounds());
        if (png != nullptr)
            writePng (image, png);
        return image.getPixelAt (lip.x, lip.y).getBrightness();
    };
    // The brightness of the unlit lip, which later readings must exceed by 0.05 while the Gu
    // sounds and match within 0.01 once it has faded.
    const float silent = lipBrightness();

    // A knock is no Gu.
    h.processor.postUiEvent (UiEvent::shellStroke (Stroke::knock, 0, 0.9f));
    h.run (256);
    EXPECT_EQ (h.processor.guActivity(), 0.0f);

    surface.mouseDown (mouseAt (surface, spot.getCentre()));
    h.run (256);
    // The button comes up far from the spot, so the brightness read next is not taken with the
    // pointer resting on it.
    surface.mouseUp (mouseAt (surface, away));
    EXPECT_GT (h.processor.guActivity(), 0.5f);
    EXPECT_GT (lipBrightness ("pan-surface-gu-glow.png"), silent + 0.05f);

    // It fades as a field's glow does, and the Gu key lights it again ("Consecutive pads": the
    // key above the nine pads from C4).
    for (int i = 0; i < 94; ++i)
        h.run (512);
    EXPECT_LT (h.processor.guActivity(), 0.02f);
    EXPECT_NEAR (lipBrightness(), silent, 0.01f);
    juce::MidiBuffer midi;
    // C4 is note 60 here, so the nine pads take 60 to 68 and the Gu key is 69.
    midi.addEvent (juce::MidiMessage::noteOn (1, 69, (juce::uint8) 110), 0);
    h.run (256, midi);
    EXPECT_GT (h.processor.guActivity(), 0.5f);
    EXPECT_GT (lipBrightness(), silent + 0.05f);
}

// The shell knocks only when the press itself lands on it. Crossing it in mid-sweep just releases
// field 7, hence four events and not six.
TEST_F (PanSurfaceTest, ASweepOverTheShellRollsOnWithoutKnocking)
{
    surface.mouseDown (mouseAt (surface, offDimple (7)));
    surface.mouseDrag (mouseAt (surface, shellBetweenFields, true));
    surface.mouseDrag (mouseAt (surface, offDimple (8), true));
    surface.mouseUp (mouseAt (surface, offDimple (8), true));
    ASSERT_EQ (surface.events.size(), 4u);
    // Passing the event's own velocity leaves it unchecked, because these points are off centre
    // and their height sets the loudness.
    expectEvent (0, UiEventKind::strikeField, 7, 72, surface.events[0].velocity, 72);
    expectEvent (1, UiEventKind::releaseField, 7, 72, 0.8f, -1);
    expectEvent (2, UiEventKind::strikeField, 8, 74, surface.events[2].velocity, 74);
    expectEvent (3, UiEventKind::releaseField, 8, 74, 0.8f, -1);
}

TEST_F (PanSurfaceTest, TheTooltipSaysWhatAClickThereDoes)
{
    for (int field : { 0, 5 })
    {
        const auto tip = PanSurface::tooltipAt (offDimple (field));
        for (const char* words :
             { "current stroke", "centre dimple for a harmonic", "Shift+click for a slap", "Alt+click for a mute", "roll" })
            EXPECT_TRUE (tip.contains (words)) << field << ": " << words;
    }
    EXPECT_TRUE (PanSurface::tooltipAt (shellNearRim).contains ("knock"));
    EXPECT_TRUE (PanSurface::tooltipAt (shellBetweenFields).contains ("between the fields"));
    EXPECT_TRUE (PanSurface::tooltipAt (PanSurface::guSpot().getCentre()).startsWith ("Gu:"));
    EXPECT_TRUE (PanSurface::tooltipAt ({ 20.0f, 300.0f }).isEmpty());
}

TEST_F (PanSurfaceTest, TheGuSpotLiesBesideTheShellClearOfTheHelpLines)
{
    const auto spot = PanSurface::guSpot();
    const juce::Point<float> centre { PanSurface::pictureX + PanSurface::pictureSide * 0.5f,
                                      PanSurface::pictureY + PanSurface::pictureSide * 0.5f };
    // The gap between the two circles is the distance of their centres less both radii; at least
    // 10 units must remain between shell and spot.
    EXPECT_GT (centre.getDistanceFrom (spot.getCentre()) - spot.getWidth() * 0.5f,
               PanSurface::pictureSide * PanSurface::shellRadius + 10.0f);
    EXPECT_TRUE (surface.getLocalBounds().toFloat().reduced (10.0f).contains (spot));
    EXPECT_LT (spot.getBottom(), 543.0f) << "above the help lines";
    // The spot must not count as shell, or a click on it could be taken for a knock.
    EXPECT_EQ (PanSurface::knockPositionAt (spot.getCentre()), -1);
}

TEST_F (PanSurfaceTest, EachStrokeLightsItsFieldItsOwnWayAndAKnockLightsWhereItWasStruck)
{
    const int field = 2;
    const auto area = PanSurface::fieldRepaintArea (field);
    // Strikes the field, photographs it while lit, then silences it, so the next stroke is drawn
    // on a dark field. The snapshot has to come before the panic.
    const auto litBy = [&] (Stroke stroke) {
        h.processor.postUiEvent (UiEvent::fieldStroke (field, h.processor.noteForField (field), 0.9f, stroke));
        h.run (512);
        EXPECT_EQ (h.processor.fieldActivity (field).stroke, stroke);
        EXPECT_GT (h.processor.fieldActivity (field).level, 0.5f);
        auto image = surface.createComponentSnapshot (area);
        h.processor.postUiEvent ({ UiEventKind::panic, 0, -1, 0.8f, -1 });
        h.run (512);
        return image;
    };
    // Both images must have the same size, since the first one's bounds are used to read the
    // second.
    const auto differing = [] (const juce::Image& a, const juce::Image& b) {
        int count = 0;
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                count += a.getPixelAt (x, y) != b.getPixelAt (x, y) ? 1 : 0;
        return count;
    };
    const std::array<Stroke, 4> strokes { Stroke::tone, Stroke::slap, Stroke::mute, Stroke::harmonic };
    std::array<juce::Image, 4> images;
    for (size_t i = 0; i < strokes.size(); ++i)
        images[i] = litBy (strokes[i]);
    // Compares each pair once, six in all, so no two strokes may look alike.
    for (size_t i = 0; i < strokes.size(); ++i)
        for (size_t j = i + 1; j < strokes.size(); ++j)
            EXPECT_GT (differing (images[i], images[j]), 300) << (int) strokes[i] << " and " << (int) strokes[j];

    // A knock lights the shell where the mouse struck it, not elsewhere.
    const juce::Point<float> rim (PanSurface::pictureX + 0.2f * PanSurface::pictureSide,
                                  PanSurface::pictureY + 0.15f * PanSurface::pictureSide);
    // The point is 0.3 and 0.35 of the picture side from the centre, about 0.46 in a straight
    // line, and must count as knock position 0.
    ASSERT_EQ (PanSurface::knockPositionAt (rim), 0);
    const juce::Rectangle<int> around (juce::Point<int> ((int) rim.x - 20, (int) rim.y - 20),
                                       juce::Point<int> ((int) rim.x + 20, (int) rim.y + 20));
    const auto before = surface.createComponentSnapshot (around);
    surface.mouseDown (mouseAt (surface, rim));
    h.run (512);
    surface.mouseUp (mouseAt (surface, rim));
    EXPECT_GT (h.processor.knockActivity (0), 0.1f);
    // The glow has to follow the actual click, not the default spot of that knock position.
    EXPECT_EQ (surface.knockSpot (0), rim);
    EXPECT_TRUE (surface.knockRepaintArea (0).contains (around.getCentre()));
    EXPECT_GT (differing (before, surface.createComponentSnapshot (around)), 100);
    const auto elsewhere = PanSurface::defaultKnockSpot (1);
    ASSERT_EQ (PanSurface::knockPositionAt (elsewhere), 1);
    // Position 1 must stay dark, which shows that activity is kept separately for each knock
    // position.
    EXPECT_LT (h.processor.knockActivity (1), 0.01f);
}
