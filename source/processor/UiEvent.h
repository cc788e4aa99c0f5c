#pragma once

#include "core/Stroke.h"

namespace handpan
{
/** What the editor asks the audio thread to do. */
enum class UiEventKind : int
{
    strikeField = 0,
    releaseField = 1,
    playPhrase = 2,
    panic = 3,
    strokeDown = 4,
    strokeUp = 5,
    strokePick = 6,
    keyboardNoteOn = 7,
    keyboardNoteOff = 8,
    strikeShell = 9,  // Gu, or a knock at a position of the shell
    chooseStroke = 10 // the stroke that plays from now on, as a key switch sets it
};

/** One editor-to-audio message: plain data, copied through the event queue. */
struct UiEvent
{
    UiEventKind kind = UiEventKind::strikeField;
    int field = 0; // strikeShell: the knock position (0 near the rim, 1 between the fields)
    int note = -1; // the key note
    float velocity = 0.8f;
    int soundNote = -1; // the note to sound; -1 = the field's tuned note
    /** strikeField: the stroke to strike with when ownStroke is set, else the current stroke
        plays; strikeShell: Stroke::gu or Stroke::knock. */
    Stroke stroke = Stroke::tone;
    bool ownStroke = false;

    /** A field struck with a stroke of its own (a harmonic, a slap, ...), whatever the current
        stroke; releaseField with the same note lets it go. */
    static constexpr UiEvent fieldStroke (int field, int note, float velocity, Stroke stroke) noexcept
    {
        return { UiEventKind::strikeField, field, note, velocity, note, stroke, true };
    }

    /** The key a shell stroke from the editor is held by until releaseField lets it go: Gu 128,
        the knocks 129 and 130, above the MIDI keys so that it never lets go of a field. */
    static constexpr int shellKey (Stroke stroke, int position) noexcept
    {
        return stroke == Stroke::gu ? 128 : 129 + (position > 0 ? 1 : 0);
    }

    /** Gu (position ignored) or a knock at position 0 or 1 of the shell, held by its shellKey. */
    static constexpr UiEvent shellStroke (Stroke stroke, int position, float velocity) noexcept
    {
        return { UiEventKind::strikeShell, position, shellKey (stroke, position), velocity, -1, stroke, true };
    }

    /** Tone, Slap, Mute or Harmonic for every strike from now on, on every MIDI channel, until
        "Stroke" next changes or a key switch chooses another; the shell strokes change nothing. */
    static constexpr UiEvent strokeChoice (Stroke stroke) noexcept
    {
        return { UiEventKind::chooseStroke, 0, -1, 0.0f, -1, stroke, true };
    }
};

static_assert (sizeof (UiEvent) == 28, "UiEvent is a 28-byte record");
} // namespace handpan
