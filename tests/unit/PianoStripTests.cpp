/*
 * Checks the on-screen keyboard: which keys it shows and where, which events a mouse press, drag
 * or release sends, and how it paints its white keys. The fixture joins a strip to a processor,
 * and the recording strip gathers the sent events in a list that the tests read. A test sets
 * parameters, lays the strip out again through setMode, aims the mouse with keyBounds, then
 * compares events or pixels. The layout has to come before the aiming, because the key positions
 * depend on the mode. Where sound or lit keys matter, blocks are run first so that the processor
 * can act on the press.
 */
#include "ProcessorHarness.h"
#include "MouseEvents.h"
#include "RecordingEvents.h"
#include "editor/PianoStrip.h"

#include <gtest/gtest.h>

#include <vector>

using namespace handpan;
using handpan::testing::mouseAt;
using handpan::testing::ProcessorHarness;

namespace
{
using RecordingStrip = handpan::testing::RecordingEvents<PianoStrip>;

// The pixel checks compare these opaque colours for exact equality, so a change to the strip's
// palette has to be repeated here.
const juce::Colour playingWhite { 0xfff0e5d1 };
const juce::Colour silentWhite { 0xff8e9897 };
const juce::Colour accent { 0xffdfb67d };

struct PianoStripTest : ::testing::Test
{
    PianoStripTest()
    {
        // Later expectations rest on this size: 36 keys hold 21 white ones, each taking 1132 / 21,
        // about 53.9 pixels, its one-pixel gap included.
        strip.setBounds (0, 0, 1132, 54);
        strip.layout();
    }

    // With midiPlay 1 the strip shows chord keys; with 0, mapping 1 gives pads from the base and
    // mapping 0 the instrument's notes. The layout comes last so that it takes in these two and
    // whatever was set just before, such as base or transpose.
    void setMode (int midiPlay, int mapping)
    {
        h.processor.setParameterValue ("midiPlay", (float) midiPlay);
        h.processor.setParameterValue ("mapping", (float) mapping);
        strip.layout();
    }

    /** A point in the lower half of a white key (below every black key), or the middle of a black key. */
    juce::Point<float> on (int key, float yFraction = 0.8f)
    {
        const auto r = strip.keyBounds (key);
        return { r.getCentreX(), r.getY() + r.getHeight() * yFraction };
    }

    /** The colour of a white key's body above its dot and its label. */
    juce::Colour whiteKeyColour (const juce::Image& image, int key)
    {
        const auto r = strip.keyBounds (key);
        // For the 54-pixel height this is row 40 - 10 = 30.
        return image.getPixelAt ((int) r.getCentreX(), (int) (r.getHeight() * 0.75f) - 10);
    }

    ProcessorHarness h;
    // Declared after h, so it is destroyed first, while the processor it was built on still
    // exists.
    RecordingStrip strip { h.processor };
};
} // namespace

TEST_F (PianoStripTest, ShowsTheKeysOfTheCurrentMode)
{
    // The range opens on a C and covers whole octaves. Notes from 57 to 74 fit in 48 to 83; with
    // the highest at 96 even four octaves from 48 end one short, at 95, so 60 keys are expected.
    const struct
    {
        const char* what;
        int midiPlay, mapping, base, transpose, highest, firstKey, keyCount;
    } cases[] = {
        { "chord keys", 1, 0, 60, 0, 74, 48, 36 },
        { "pads from 60", 0, 1, 60, 0, 74, 60, 36 },
        { "pads from 100", 0, 1, 100, 0, 74, 92, 36 },
        { "pads from 5", 0, 1, 5, 0, 74, 0, 36 },
        { "instrument notes", 0, 0, 60, 0, 74, 48, 36 },
        { "highest field 96", 0, 0, 60, 0, 96, 48, 60 },
        { "transposed down an octave", 0, 0, 60, -12, 74, 36, 36 },
        { "transposed up, highest 96", 0, 0, 60, 12, 96, 60, 60 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Parameters keep their values from one case to the next, so each case sets all five, with
        // setMode last because it redoes the layout.
        h.processor.setParameterValue ("base", (float) c.base);
        h.processor.setParameterValue ("transpose", (float) c.transpose);
        h.processor.setParameterValue ("tuneField8", (float) c.highest);
        setMode (c.midiPlay, c.mapping);
        EXPECT_EQ (strip.firstShownKey(), c.firstKey);
        EXPECT_EQ (strip.shownKeyCount(), c.keyCount);

        // The white keys fill the width; the black keys straddle their neighbours.
        float whiteWidth = 0.0f;
        // Adding the gap to each white key gives its whole slot, so 21 slots (or 35 for 60 keys)
        // must add up to the strip's width.
        for (int k = c.firstKey; k < c.firstKey + c.keyCount; ++k)
            if (! PianoStrip::isBlackKey (k))
                whiteWidth += strip.keyBounds (k).getWidth() + 1.0f;
        EXPECT_NEAR (whiteWidth, 1132.0f, 0.01f);
    }

    // From base 100 the strip opens on a black key that hangs over the left edge.
    h.processor.setParameterValue ("base", 100.0f);
    // The octave of 100 starts at 96, but 36 keys from there would end at 131, past the last MIDI
    // key, 127. The start moves down to 128 - 36 = 92, which is a G sharp.
    setMode (0, 1);
    EXPECT_TRUE (PianoStrip::isBlackKey (92));
    EXPECT_LT (strip.keyBounds (92).getX(), 0.0f);
    // The transpose of 12 from the last case is still set, yet the nine pads are expected at 100
    // to 108, unshifted.
    EXPECT_EQ (strip.field (100), 0);
    EXPECT_EQ (strip.field (108), 8);
}

TEST_F (PianoStripTest, BlackKeysWinOverTheWhiteKeysBelowThem)
{
    setMode (1, 0); // 48 .. 83
    const auto cSharp = strip.keyBounds (49), c = strip.keyBounds (48), d = strip.keyBounds (50);
    EXPECT_EQ (strip.keyAt (cSharp.getCentre()), 49);
    // The probes sit one pixel above or below the black key's lower edge, near its left and right
    // sides: above it the black key answers, below it the white key on that side.
    EXPECT_EQ (strip.keyAt ({ cSharp.getX() + 2.0f, cSharp.getBottom() + 1.0f }), 48) << "below the black key";
    EXPECT_EQ (strip.keyAt ({ cSharp.getRight() - 2.0f, cSharp.getBottom() - 1.0f }), 49);
    EXPECT_EQ (strip.keyAt ({ cSharp.getRight() - 2.0f, cSharp.getBottom() + 1.0f }), 50);
    EXPECT_LT (d.getX(), cSharp.getRight());
    EXPECT_EQ (strip.keyAt (c.getTopLeft()), 48) << "left and top edges belong to the key";
    EXPECT_EQ (strip.keyAt ({ c.getRight(), c.getBottom() - 1.0f }), -1) << "the one-pixel gap belongs to no key";
    EXPECT_EQ (strip.keyAt ({ c.getCentreX(), c.getBottom() }), -1) << "the bottom edge is outside";
    // The last white slot ends at 1132 and its key one pixel earlier, at 1131, so 1131.5 falls in
    // the closing gap.
    EXPECT_EQ (strip.keyAt ({ 1131.5f, 10.0f }), -1);
    EXPECT_EQ (strip.keyAt ({ 1130.0f, 10.0f }), 83);
}

TEST_F (PianoStripTest, DraggingInNotesModeStrikesMappedFieldsAndReleasesEachKey)
{
    setMode (0, 0); // instrument notes, D minor: 57 62 64 65 67 69 70 72 74
    strip.mouseDown (mouseAt (strip, on (62)));
    // Key 63 strikes nothing, but it still counts as the key held: moving on to 64 sends a release
    // for it.
    strip.mouseDrag (mouseAt (strip, on (63, 0.3f), true)); // D#: no field
    strip.mouseDrag (mouseAt (strip, on (64), true));
    strip.mouseUp (mouseAt (strip, on (64), true));

    // A key is released before the next one is struck. Releases carry field 0 whichever field was
    // struck; their note tells which key was let go.
    const struct
    {
        UiEventKind kind;
        int field, note;
    } expected[] = {
        // clang-format off
        { UiEventKind::strikeField, 1, 62 },  { UiEventKind::releaseField, 0, 62 }, { UiEventKind::releaseField, 0, 63 },
        { UiEventKind::strikeField, 2, 64 },  { UiEventKind::releaseField, 0, 64 },
        // clang-format on
    };
    // A fatal check, since the loop below indexes the events by the expected count.
    ASSERT_EQ (strip.events.size(), std::size (expected));
    for (size_t i = 0; i < std::size (expected); ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (strip.events[i].kind, expected[i].kind);
        EXPECT_EQ (strip.events[i].field, expected[i].field);
        EXPECT_EQ (strip.events[i].note, expected[i].note);
        EXPECT_EQ (strip.events[i].soundNote, -1);
    }

    // Pads map nine consecutive keys from the base.
    strip.events.clear();
    setMode (0, 1);
    // The base is 60 here, so key 68 is 68 - 60 = 8, the last field, and 69 would be a ninth that
    // does not exist.
    strip.mouseDown (mouseAt (strip, on (68)));
    strip.mouseUp (mouseAt (strip, on (68)));
    ASSERT_EQ (strip.events.size(), 2u);
    EXPECT_EQ (strip.events[0].field, 8);
    strip.events.clear();
    strip.mouseDown (mouseAt (strip, on (69)));
    EXPECT_TRUE (strip.events.empty()) << "the tenth key has no field";
}

TEST_F (PianoStripTest, VelocityRisesFromTopToBottomOfAKey)
{
    setMode (1, 0);
    // Velocity runs from 0.45 at the top to 1.0 at the bottom: y = 27 of 54 gives 0.45 + 0.55 *
    // 0.5 = 0.725. The last case stops at 53.99 because y = 54 already lies outside the key.
    const struct
    {
        float y;
        float velocity;
    } cases[] = { { 0.0f, 0.45f }, { 27.0f, 0.725f }, { 53.99f, 1.0f } };
    for (const auto& c : cases)
    {
        strip.events.clear();
        strip.mouseDown (mouseAt (strip, { strip.keyBounds (60).getCentreX(), c.y }));
        strip.mouseUp (mouseAt (strip, { strip.keyBounds (60).getCentreX(), c.y }));
        ASSERT_EQ (strip.events.size(), 2u);
        EXPECT_EQ (strip.events[0].kind, UiEventKind::keyboardNoteOn);
        EXPECT_EQ (strip.events[0].note, 60);
        EXPECT_NEAR (strip.events[0].velocity, c.velocity, 1.0e-3f);
        EXPECT_EQ (strip.events[1].kind, UiEventKind::keyboardNoteOff);
    }
}

TEST_F (PianoStripTest, AKeyPressedInChordModeIsReleasedAsMidiAfterTheModeChanges)
{
    setMode (1, 0);
    strip.mouseDown (mouseAt (strip, on (62)));
    // The mode changes while the key is down. The release has to follow the mode of the press, or
    // the note-on would be left without its note-off.
    h.processor.setParameterValue ("midiPlay", 0.0f);
    strip.mouseUp (mouseAt (strip, on (62)));
    ASSERT_EQ (strip.events.size(), 2u);
    EXPECT_EQ (strip.events[1].kind, UiEventKind::keyboardNoteOff);
}

TEST_F (PianoStripTest, ChordKeysLightTheSoundingChordAndBrightenEveryWhiteKey)
{
    setMode (1, 0);
    strip.mouseDown (mouseAt (strip, on (65)));
    // The block lets the processor take up the press, so that the snapshot below shows the chord
    // as sounding.
    h.run (512);
    EXPECT_EQ (h.processor.lastChordKey(), 65);
    EXPECT_GT (h.processor.strikeVoices().sounding(), 0);

    const auto image = strip.createComponentSnapshot (strip.getLocalBounds());
    {
        juce::File file (juce::File::getCurrentWorkingDirectory().getChildFile ("piano-strip-chords.png"));
        // FileOutputStream appends to an existing file, so an older picture has to go first. The
        // picture is for looking at; the checks read the image in memory.
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (image, out);
    }
    for (int k = 48; k < 84; ++k)
        if (! PianoStrip::isBlackKey (k))
        {
            EXPECT_EQ (whiteKeyColour (image, k), k == 65 ? accent : playingWhite) << k;
        }
    strip.mouseUp (mouseAt (strip, on (65)));
}

TEST_F (PianoStripTest, InstrumentNotesDimTheKeysWithoutAField)
{
    setMode (0, 0);
    strip.mouseDown (mouseAt (strip, on (69)));
    h.run (512);

    const auto image = strip.createComponentSnapshot (strip.getLocalBounds());
    {
        juce::File file (juce::File::getCurrentWorkingDirectory().getChildFile ("piano-strip-notes.png"));
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (image, out);
    }
    // The list holds white keys alone, as whiteKeyColour samples no black ones.
    const std::vector<int> tuned { 57, 62, 64, 65, 67, 69, 72, 74 }; // 70 is black
    for (int k = 48; k < 84; ++k)
    {
        if (PianoStrip::isBlackKey (k))
            continue;
        const bool isTuned = std::find (tuned.begin(), tuned.end(), k) != tuned.end();
        // The held key's accent takes precedence over its being tuned: 69 is in the list too.
        EXPECT_EQ (whiteKeyColour (image, k), k == 69 ? accent : isTuned ? playingWhite : silentWhite) << k;
    }
    strip.mouseUp (mouseAt (strip, on (69)));
}

TEST (PianoStripLifetime, ClosingTheEditorWhileAKeyIsHeldLetsItGo)
{
    ProcessorHarness h;
    h.processor.setParameterValue ("ring", 0.0f);
    h.processor.setParameterValue ("release", 10.0f);
    h.processor.setParameterValue ("mapping", 0.0f);
    auto strip = std::make_unique<PianoStrip> (h.processor);
    strip->setBounds (0, 0, 1132, 54);
    strip->layout();
    // Twenty pixels below the centre is y = 47 of 54, low enough to miss the black keys.
    strip->mouseDown (mouseAt (*strip, strip->keyBounds (62).getCentre().translated (0.0f, 20.0f)));
    h.run (256);
    ASSERT_EQ (h.processor.strikeVoices().sounding(), 1);
    // With no ring and a short release, a note let go would have ended within these 15360 samples;
    // that it still sounds shows the key is holding it.
    for (int i = 0; i < 30; ++i)
        h.run (512);
    ASSERT_EQ (h.processor.strikeVoices().sounding(), 1) << "held while the key is down";

    // No mouseUp is sent, so the strip's destruction alone has to release the key.
    strip.reset();
    for (int i = 0; i < 30; ++i)
        h.run (512);
    EXPECT_EQ (h.processor.strikeVoices().sounding(), 0);
}
