/*
 * Draws a strip of piano keys that shows which notes the instrument can play and which are
 * sounding, and lets the mouse play them. Each paint and each mouse press first runs layout(),
 * which picks the visible key range from the processor's current mapping and fills the rectangles
 * that hit testing and drawing share. Presses go to the processor as UI events: keyboard notes in
 * chord mode, field strikes otherwise. One key at most is held at a time, and it is released
 * before the next is pressed.
 */
#include "editor/PianoStrip.h"

#include "processor/HandpanProcessor.h"
#include "editor/HandpanLook.h"
#include "editor/PanSurface.h"
#include "core/NoteNames.h"

#include <algorithm>

namespace handpan
{
namespace
{
const juce::Colour blackKey { 0xff182023 };
const juce::Colour playingWhite { 0xfff0e5d1 };
const juce::Colour silentWhite { 0xff8e9897 };
const juce::Colour whiteDot { 0xff66503c };
const juce::Colour keyLabel { 0xff283337 };
} // namespace

PianoStrip::PianoStrip (HandpanProcessor& processor) : instrument (processor)
{
    setComponentID ("midi-keyboard");
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

PianoStrip::~PianoStrip()
{
    // Straight to the processor: a subclass's post is gone by now.
    if (pressedKey >= 0)
        instrument.postUiEvent (
            { pressedAsMidi ? UiEventKind::keyboardNoteOff : UiEventKind::releaseField, 0, pressedKey, 0.8f, -1 });
}

// The double modulo keeps the result in 0..11 for negative keys too: -2 gives 10, which is black.
bool PianoStrip::isBlackKey (int key) noexcept
{
    switch (((key % 12) + 12) % 12)
    {
        case 1:
        case 3:
        case 6:
        case 8:
        case 10: return true;
        default: return false;
    }
}

// Gives the tone field a key plays, or -1 for none. Under pads mapping nine keys in a row from the
// base are the fields, so with base 60 key 64 is field 4. Otherwise the key must equal a field's
// note plus the transposition, and the lowest field wins when two share a note.
int PianoStrip::field (int key) const
{
    const auto s = instrument.performanceSnapshot();
    if (s.mapping == NoteMapping::pads)
        return s.base <= key && key <= s.base + 8 ? key - s.base : -1;
    for (int i = 0; i < (int) s.notes.size(); ++i)
        if (key == s.notes[(size_t) i] + s.transpose)
            return i;
    return -1;
}

// Must run before keyBounds or keyAt can be relied on, as both read the range and rectangles left
// by the last call.
void PianoStrip::layout()
{
    const auto s = instrument.performanceSnapshot();
    const bool chordMode = instrument.parameterValue ("midiPlay") > 0.5f;
    const auto [lowest, highest] = std::minmax_element (s.notes.begin(), s.notes.end());
    // Rounds down also below zero, so a very low transposed note still starts its own octave.
    const auto octaveStart = [] (int note) { return 12 * (int) std::floor (note / 12.0); };

    // Three octaves is the smallest range. A start of at most 92 keeps the last key at 127, the
    // top MIDI note, since 92 + 36 = 128.
    keyCount = 36;
    if (chordMode)
        firstKey = 48;
    else if (s.mapping == NoteMapping::pads)
        firstKey = juce::jmin (92, octaveStart (s.base));
    else
        firstKey = juce::jlimit (0, 92, octaveStart (s.transpose + *lowest));

    // Widens the strip in whole octaves until the highest note fits. Starting at 48 with a highest
    // note of 86, the distance 38 rounds down to 36, plus 12 gives 48 keys. The upper limit stops
    // the range at key 127.
    if (! chordMode && s.mapping == NoteMapping::instrumentNotes)
        keyCount = juce::jlimit (36, 128 - firstKey, octaveStart (s.transpose + *highest - firstKey) + 12);

    int whiteCount = 0;
    for (int k = firstKey; k < firstKey + keyCount; ++k)
        whiteCount += isBlackKey (k) ? 0 : 1;

    const float width = (float) getWidth(), height = (float) getHeight();
    // White keys share the width equally. Three octaves from a C hold 21 white keys, so a strip
    // 630 wide gives u = 30; the first black key then spans 20.4 to 39, across the border at 30
    // between its neighbours.
    const float u = width / (float) juce::jmax (1, whiteCount);
    int whitesBefore = 0;
    for (int i = 0; i < keyCount; ++i)
    {
        const float d = (float) whitesBefore;
        if (isBlackKey (firstKey + i))
            keys[(size_t) i] = { d * u - 0.32f * u, 0.0f, 0.62f * u, 0.61f * height };
        else
        {
            // One pixel is left free as a gap between white keys.
            keys[(size_t) i] = { d * u, 0.0f, u - 1.0f, height };
            ++whitesBefore;
        }
    }
}

juce::Rectangle<float> PianoStrip::keyBounds (int key) const
{
    if (key < firstKey || key >= firstKey + keyCount)
        return {};
    return keys[(size_t) (key - firstKey)];
}

// Black keys are tried first because they overlap the white ones beneath. Gives -1 in the gaps and
// outside the strip.
int PianoStrip::keyAt (juce::Point<float> point) const
{
    // Rectangle::contains takes the left and top edges in and leaves the right and bottom out.
    for (const bool black : { true, false })
        for (int i = 0; i < keyCount; ++i)
            if (isBlackKey (firstKey + i) == black && keys[(size_t) i].contains (point))
                return firstKey + i;
    return -1;
}

void PianoStrip::post (const UiEvent& event) { instrument.postUiEvent (event); }

// Leaves pressedKey as it is, so the caller has to replace or clear it, or the same key would be
// released twice. The event names the key and not its field.
void PianoStrip::releasePressed()
{
    if (pressedKey >= 0)
        post ({ pressedAsMidi ? UiEventKind::keyboardNoteOff : UiEventKind::releaseField, 0, pressedKey, 0.8f, -1 });
}

void PianoStrip::press (int key, float y)
{
    // Dragging within one key changes nothing, so a key sounds once until the mouse leaves it. A
    // key of -1 just releases the old one.
    if (key == pressedKey)
        return;
    releasePressed();
    pressedKey = key;
    if (key < 0)
        return;

    // The mode is remembered from the press, so the release matches it even if the parameter
    // changes while the key is held.
    pressedAsMidi = instrument.parameterValue ("midiPlay") > 0.5f;
    // Lower on the key is louder: 0.45 at the top edge, 0.725 halfway down and close to 1 at the
    // bottom.
    const float velocity = juce::jlimit (0.2f, 1.0f, y / (float) juce::jmax (1, getHeight()) * 0.55f + 0.45f);
    if (pressedAsMidi)
    {
        post ({ UiEventKind::keyboardNoteOn, 0, key, velocity, -1 });
        return;
    }

    const int f = field (key);
    if (f >= 0)
        post ({ UiEventKind::strikeField, f, key, velocity, -1 });
}

void PianoStrip::mouseDown (const juce::MouseEvent& event)
{
    layout();
    press (keyAt (event.position), event.position.y);
}

void PianoStrip::mouseDrag (const juce::MouseEvent& event) { press (keyAt (event.position), event.position.y); }

void PianoStrip::mouseUp (const juce::MouseEvent&)
{
    releasePressed();
    pressedKey = -1;
}

juce::Rectangle<float> PianoStrip::labelBounds (int key) const
{
    // As tall as the label's text, which the look raises in a small window.
    const auto r = keyBounds (key);
    return r.withTop (r.getBottom() - juce::jmax (14.0f, HandpanLook::uiFont (*this, 13.5f).getHeight()));
}

juce::Rectangle<float> PianoStrip::dotBounds (int key) const
{
    // On a white key the dot sits above the note's name, on a black key near its tip.
    const auto r = keyBounds (key);
    // With a label 14 high on a key 100 high, the label starts at 86 and the dot fills 79 to 83.
    const float bottom = isBlackKey (key) ? r.getBottom() - 12.0f : labelBounds (key).getY() - 3.0f;
    return { r.getCentreX() - 2.0f, bottom - 4.0f, 4.0f, 4.0f };
}

// Compares the note a field is really sounding, which can differ from the key that strikes it.
// Levels of 0.08 or less count as silent, the same threshold paint uses.
bool PianoStrip::soundsNow (int key) const
{
    for (int f = 0; f < 9; ++f)
        if (const auto activity = instrument.fieldActivity (f); activity.level > 0.08f && activity.note == key)
            return true;
    return false;
}

void PianoStrip::paint (juce::Graphics& g)
{
    layout();
    const bool chordMode = instrument.parameterValue ("midiPlay") > 0.5f;
    const int chordKey = instrument.lastChordKey();
    const auto labelFont = HandpanLook::uiFont (*this, 13.5f);

    // White keys are drawn first so that the black ones lie on top, the reverse of the order in
    // keyAt.
    for (const bool black : { false, true })
    {
        for (int i = 0; i < keyCount; ++i)
        {
            const int k = firstKey + i;
            if (isBlackKey (k) != black)
                continue;

            const auto r = keys[(size_t) i];
            const int f = field (k);
            // Under Pads mapping a pad's key and the key of the note it sounds both light.
            const bool lit = chordMode ? k == chordKey : (f >= 0 && instrument.fieldActivity (f).level > 0.08f) || soundsNow (k);

            // Lit wins over the key's own colour. In chord mode all unlit white keys look
            // playable, whether or not they have a field.
            g.setColour (lit                     ? juce::Colour (HandpanLook::accent)
                         : black                 ? blackKey
                         : (f >= 0 || chordMode) ? playingWhite
                                                 : silentWhite);
            g.fillRoundedRectangle (r, 3.0f);

            if (f >= 0)
            {
                g.setColour (black ? juce::Colour (HandpanLook::accent) : whiteDot);
                g.fillEllipse (dotBounds (k));
            }

            // Names go on each C for orientation and on white keys that play a field.
            if (! black && (k % 12 == 0 || f >= 0))
            {
                g.setColour (keyLabel);
                g.setFont (labelFont);
                g.drawText (noteName (k, NoteSpelling::sharpsButBFlat), labelBounds (k).toNearestInt(),
                            juce::Justification::centred, true);
            }
        }
    }
}
} // namespace handpan
