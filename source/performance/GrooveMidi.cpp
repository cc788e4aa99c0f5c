/*
 * Turns a groove into timed notes, wraps those in a MIDI file, writes the file to disk and reads
 * notes back out of one. The timing work sits in grooveNotes, which counts in ticks from the start
 * of the clip; grooveMidiFile adds the name, tempo, metre and note-offs, and writeGrooveMidi saves
 * its result. The functions share no state. Step times come from GroovePlayer::stepOffset, so an
 * export swings as the player does.
 */
#include "performance/GrooveMidi.h"

#include "performance/GroovePlayer.h"

#include <algorithm>
#include <cmath>

namespace handpan
{
std::vector<GrooveNote> grooveNotes (const Groove& groove, const GrooveKeys& keys, int passes)
{
    std::vector<GrooveNote> notes;
    // Only the flams need the tempo, since they are given in milliseconds; the other times are in
    // quarter notes.
    const double tempo = juce::jlimit (20.0, 400.0, keys.tempo);
    // At 960 ticks a quarter, a step of half a quarter is 480 ticks.
    const int stepTicks = (int) std::lround (groove.stepQuarters() * grooveTicksPerQuarter);
    const int lengthTicks = (int) std::lround (groove.lengthQuarters() * grooveTicksPerQuarter);
    // Matches no stroke, so the first field strike gets its key switch. It lives outside the pass
    // loop: a later pass writes a switch only where the stroke changes.
    int stroke = -1;

    for (int pass = 0; pass < std::max (1, passes); ++pass)
        for (int i = 0; i < groove.stepCount(); ++i)
        {
            const auto& step = groove.steps[(size_t) i];
            if (! step.on)
                continue;
            // With swing 0.5, the second eighth falls at 0.5 + 0.125 quarters, which is tick 600.
            const int tick = pass * lengthTicks
                             + (int) std::lround (GroovePlayer::stepOffset (groove, i, keys.swing) * grooveTicksPerQuarter);
            const auto sound = instrumentStroke (step);
            // Stands for targets that are neither a field nor a knock.
            int note = keys.gu;
            if (step.target < grooveGu)
                note = keys.fieldNotes[(size_t) step.target];
            else if (step.target == grooveKnock)
                note = keys.knocks[step.hand == GrooveHand::left ? 1 : 0];
            // At least 1, because a MIDI note-on with velocity 0 means a note-off.
            const int velocity = juce::jlimit (1, 127, (int) std::lround (grooveVelocity (step) * 127.0f));
            const int strikes = juce::jlimit (1, 4, (int) step.roll);
            // One tick short, so that a note ends before the roll's next strike on the same key:
            // three strikes in 480 ticks start 160 apart and last 159.
            const int strikeLength = std::max (1, stepTicks / strikes - 1);

            if (isFieldStroke (sound) && (int) sound != stroke)
            {
                stroke = (int) sound;
                // The switch goes a tick before the strike, and 120 ticks earlier still to leave
                // room for a grace. At tick 0 it shares the strike's tick and comes first only
                // because it is added first.
                const int at = std::max (0, tick - (step.flamMs > 0 && tick > 0 ? 120 : 0) - 1);
                notes.push_back ({ at, keys.strokeSwitch + stroke, 100, 1 });
            }
            if (step.flamMs > 0)
            {
                // Milliseconds to quarters to ticks: 25 ms at 120 BPM is 0.05 quarters, or 48
                // ticks.
                const int before = (int) std::lround (step.flamMs * 0.001 * tempo / 60.0 * grooveTicksPerQuarter);
                const int graceVelocity = juce::jlimit (1, 127, (int) std::lround (velocity * flamVelocityRatio));
                // A grace before the clip's first strike goes to its end, where a looped clip
                // plays it before the first strike again.
                const int total = std::max (1, passes) * lengthTicks;
                // Adding the total before the remainder keeps the tick from going negative: 48
                // before tick 0 in a clip of 3840 becomes 3792.
                notes.push_back ({ (tick - before + total) % total, note, graceVelocity, std::max (1, before - 1) });
            }
            for (int r = 0; r < strikes; ++r)
            {
                const int v = r == 0 ? velocity : juce::jlimit (1, 127, (int) std::lround (velocity * rollVelocityRatio));
                // Worked out from the step's start for each strike, so rounding errors don't add
                // up over the roll.
                notes.push_back ({ tick + (int) std::lround ((double) r * stepTicks / strikes), note, v, strikeLength });
            }
        }

    // Graces and switches are added out of time order. The sort must be stable to keep a switch
    // ahead of a strike on the same tick.
    std::stable_sort (notes.begin(), notes.end(), [] (const GrooveNote& a, const GrooveNote& b) { return a.tick < b.tick; });
    return notes;
}

juce::MidiFile grooveMidiFile (const Groove& groove, const GrooveKeys& keys, int passes)
{
    juce::MidiMessageSequence track;
    // Meta event type 3 is the track name. No length is passed, so the name has to end in a zero
    // byte.
    auto name = juce::MidiMessage::textMetaEvent (3, juce::String::fromUTF8 (groove.name.data()));
    track.addEvent (name, 0.0);
    // The event takes microseconds per quarter, 500000 at 120 BPM, with the same tempo limits as
    // the flams.
    track.addEvent (juce::MidiMessage::tempoMetaEvent ((int) std::lround (60000000.0 / juce::jlimit (20.0, 400.0, keys.tempo))),
                    0.0);
    // The metre of a bar: its steps over eighths, sixteenths, or (triplets) its beats over fours.
    if (groove.grid == GrooveGrid::eighthTriplet)
        track.addEvent (juce::MidiMessage::timeSignatureMetaEvent (std::max (1, groove.stepsPerBar / 3), 4), 0.0);
    else
        track.addEvent (
            juce::MidiMessage::timeSignatureMetaEvent (groove.stepsPerBar, groove.grid == GrooveGrid::eighth ? 8 : 16), 0.0);

    for (const auto& note : grooveNotes (groove, keys, passes))
    {
        track.addEvent (juce::MidiMessage::noteOn (1, note.note, (juce::uint8) note.velocity), note.tick);
        track.addEvent (juce::MidiMessage::noteOff (1, note.note), note.tick + note.length);
    }
    track.updateMatchedPairs();
    // Rests at the end of the groove still count towards the clip's length, so it loops on the
    // bar; a note that rings past that point moves the end later.
    const double end = std::max (track.getEndTime(), std::max (1, passes) * groove.lengthQuarters() * grooveTicksPerQuarter);
    track.addEvent (juce::MidiMessage::endOfTrack(), end);

    juce::MidiFile file;
    file.setTicksPerQuarterNote (grooveTicksPerQuarter);
    file.addTrack (track);
    return file;
}

bool writeGrooveMidi (const Groove& groove, const GrooveKeys& keys, const juce::File& file, int passes)
{
    // Writing goes to a temporary file first, so a failure halfway leaves an existing target as it
    // was.
    juce::TemporaryFile temporary (file);
    {
        // The inner scope closes the stream before the temporary file takes the target's place.
        juce::FileOutputStream out (temporary.getFile());
        if (! out.openedOk() || ! grooveMidiFile (groove, keys, passes).writeTo (out))
            return false;
    }
    return temporary.overwriteTargetFileWithTemporary();
}

std::vector<GrooveNote> readGrooveNotes (const juce::MidiFile& file)
{
    std::vector<GrooveNote> notes;
    for (int t = 0; t < file.getNumTracks(); ++t)
    {
        const auto& track = *file.getTrack (t);
        for (int i = 0; i < track.getNumEvents(); ++i)
        {
            const auto* event = track.getEventPointer (i);
            // A note-on with velocity 0 counts as a note-off here and is skipped.
            if (! event->message.isNoteOn())
                continue;
            const double on = event->message.getTimeStamp();
            // A note without a linked note-off gets length 0.
            const double off = event->noteOffObject != nullptr ? event->noteOffObject->message.getTimeStamp() : on;
            notes.push_back ({ (int) std::lround (on), event->message.getNoteNumber(), (int) event->message.getVelocity(),
                               (int) std::lround (off - on) });
        }
    }
    // The tracks were gathered one after another; notes on the same tick stay in track order.
    std::stable_sort (notes.begin(), notes.end(), [] (const GrooveNote& a, const GrooveNote& b) { return a.tick < b.tick; });
    return notes;
}
} // namespace handpan
