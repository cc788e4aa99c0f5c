#pragma once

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
    keyboardNoteOff = 8
};

/** One editor-to-audio message: plain data, copied through the event queue. */
struct UiEvent
{
    UiEventKind kind = UiEventKind::strikeField;
    int field = 0;
    int note = -1;          // the key note
    float velocity = 0.8f;
    int soundNote = -1;     // the note to sound; -1 = the field's tuned note
};

static_assert (sizeof (UiEvent) == 20, "UiEvent is a 20-byte record");
} // namespace handpan
