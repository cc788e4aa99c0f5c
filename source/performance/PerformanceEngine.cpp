/*
 * Plays chords as strums or arpeggios, and a short audition phrase, against a clock counted in
 * samples. Chord keys, the editor and changed settings all lead to playChord, which voices the
 * chord, settles what happens to the previous one and puts strikes and releases in the queue.
 * Nothing queued sounds until playDue takes it out, and samplesUntilDue tells how far the clock
 * may run before that is needed. Outside chord key mode, MIDI goes to the note intake instead. The
 * current chord, its id and the arpeggio position are shared by nearly all of these steps.
 */
#include "performance/PerformanceEngine.h"

#include "performance/AuditionPhrase.h"
#include "engine/StrikeVoices.h"
#include "harmony/ChordLibrary.h"

#include <algorithm>
#include <cmath>

namespace handpan
{
namespace
{
/** Beats per arpeggio step for the rates "1/4", "1/8", "1/16", "1/4 triplet", "1/8 triplet",
    "1/16 triplet" and "1/8 dotted". */
constexpr std::array<double, 7> beatsPerStep { 1.0, 0.5, 0.25, 2.0 / 3.0, 1.0 / 3.0, 1.0 / 6.0, 0.75 };

constexpr float changeDampMs = 25.0f;    // chords that give way to another fade this fast
constexpr float transportDampMs = 30.0f; // a host stopping its transport damps the chord this fast
// Chords from keys use the key number, 0..127, as their id, so editor chords start above that
// range.
constexpr int firstEditorChordId = 128;
constexpr int lastEditorChordId = 1000000;
constexpr int editorChannel = 0;             // the editor, its keyboard and the phrase play on MIDI channel 1
constexpr float editorChordVelocity = 0.85f; // a chord struck in the editor

/** Whether the chord settings voice or strike the chord differently. */
bool revoices (const ChordSnapshot& a, const ChordSnapshot& b) noexcept
{
    // Settings left out here, such as swing, gate or the pattern, take effect without striking the
    // chord again.
    return a.chordRoot != b.chordRoot || a.chordQuality != b.chordQuality || a.chordVoicing != b.chordVoicing
           || a.chordBass != b.chordBass || a.chordOctave != b.chordOctave || a.chordTuning != b.chordTuning
           || a.stroke != b.stroke;
}

/** Nearest integer, halves away from zero. */
std::int64_t roundToSample (double x) noexcept { return (std::int64_t) std::llround (x); }

} // namespace

PerformanceEngine::PerformanceEngine (StrikeVoices& voicesToPlay, const ChordLibrary& library)
    : voices (voicesToPlay),
      notes (voicesToPlay),
      chords (library)
{}

void PerformanceEngine::prepare (double newSampleRate)
{
    // Queued times and the next step are counted in samples of the old rate, so everything pending
    // is dropped after a change.
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 48000.0;
    stop();
}

//==================================================================================================
double PerformanceEngine::stepLength (std::int64_t step) const noexcept
{
    // Swing lengthens the even steps and shortens the odd ones by as much, so every pair of steps
    // keeps twice the plain length.
    const double swing = (double) settings.swing * 0.5 * ((step % 2) == 0 ? 1.0 : -1.0);
    // The lower limit also keeps a host tempo of 0 from dividing by zero below.
    const double tempo = juce::jlimit (20.0, 400.0, settings.tempo);
    const double beats = beatsPerStep[(size_t) juce::jlimit (0, 6, static_cast<int> (settings.arpRate))];
    // At 48000 Hz, 120 bpm and 1/8 notes a plain step is 12000 samples; a swing of 0.5 makes the
    // even steps 15000 and the odd ones 9000, still 24000 a pair.
    return (1.0 + swing) * sampleRate * 60.0 / tempo * beats;
}

void PerformanceEngine::buildArpOrder() noexcept
{
    // Collects the indices of the chord's notes whose voice is switched on, in chord order; the
    // patterns below rearrange these indices, not pitches.
    std::array<int, 9> a {};
    int n = 0;
    for (int i = 0; i < chord.count && i < 9; ++i)
        if ((settings.voiceMask >> i) & 1u)
            a[(size_t) n++] = i;

    // Stays 0 when no voice is on. Callers must test for that before taking a step modulo the
    // length.
    arpLength = 0;
    if (n == 0)
        return;

    auto add = [this] (int pair) { arpOrder[(size_t) arpLength++] = pair; };

    switch (settings.arpPattern)
    {
        case ArpPattern::descending:
            for (int i = n - 1; i >= 0; --i)
                add (a[(size_t) i]);
            break;

        case ArpPattern::pendulum: // up, then back down without repeating either end
            for (int i = 0; i < n; ++i)
                add (a[(size_t) i]);
            // Four notes give 0 1 2 3 2 1, and nine give 16 entries, the longest order here. One
            // or two notes add nothing on the way back.
            for (int i = n - 2; i >= 1; --i)
                add (a[(size_t) i]);
            break;

        case ArpPattern::outsideIn:
            // Five notes give 0 4 1 3 2; the test for equal ends keeps the middle one from being
            // added twice.
            for (int low = 0, high = n - 1; low <= high; ++low, --high)
            {
                add (a[(size_t) low]);
                if (high != low)
                    add (a[(size_t) high]);
            }
            break;

        case ArpPattern::insideOut:
        {
            // Five notes give 2 3 1 4 0. With an even number the lower middle comes first, so four
            // give 1 2 0 3.
            const int middle = (n - 1) / 2;
            add (a[(size_t) middle]);
            for (int up = middle + 1, down = middle - 1; up < n || down >= 0; ++up, --down)
            {
                if (up < n)
                    add (a[(size_t) up]);
                if (down >= 0)
                    add (a[(size_t) down]);
            }
            break;
        }

        case ArpPattern::random: // the ascending order shuffled
            for (int i = 0; i < n; ++i)
                add (a[(size_t) i]);
            for (int k = n - 1; k >= 1; --k)
            {
                // Picks a place from 0..k for each end position in turn; the minimum keeps the
                // index within k should the product reach k + 1.
                const int j = std::min ((int) std::floor (random.next() * (float) (k + 1)), k);
                std::swap (arpOrder[(size_t) k], arpOrder[(size_t) j]);
            }
            break;

        case ArpPattern::ascending:
        default:
            for (int i = 0; i < n; ++i)
                add (a[(size_t) i]);
            break;
    }
}

void PerformanceEngine::schedule (int pair, std::int64_t time, float velocity, bool isRelease) noexcept
{
    const auto& p = chord.notes[(size_t) pair];
    // The event carries its own copy of the chord's id, channel and note, so it does not depend on
    // the chord still being current when it falls due. The pair index lets playDue drop a strike
    // whose voice has been switched off meanwhile.
    ScheduledEvent e;
    e.time = time;
    e.field = p.field;
    e.note = p.note;
    e.key = chordKey;
    e.chordId = chordId;
    e.channel = chordChannel;
    e.velocity = isRelease ? 0.0f : velocity;
    e.isRelease = isRelease;
    e.pairIndex = isRelease ? -1 : pair;
    queue.schedule (e); // a full queue drops the event
}

bool PerformanceEngine::chordKeyHeld (bool arpHold) const noexcept
{
    // An editor chord has no key and so never counts as held, not even by the arpeggio's hold.
    if (chordKey < 0)
        return false;
    const auto channel = (size_t) chordChannel;
    return heldKeys[channel][(size_t) chordKey].down || notes.pedalHoldsChord (chordChannel) || arpHold;
}

//==================================================================================================
void PerformanceEngine::update (const PerformanceSnapshot& newPlaying, const ChordSnapshot& c)
{
    // Passed on first, so the note intake already follows the new settings when a chord is
    // replayed below.
    notes.update (newPlaying);
    // This is a reference to settings, so all comparisons with the old values, and the old step
    // length, must be made before settings is overwritten further down.
    const auto& old = settings;
    const double oldStep = stepLength (arpStep);

    const bool midiPlayChanged = c.midiPlay != old.midiPlay;
    const bool changed = midiPlayChanged || revoices (old, c) || newPlaying.notes != playing.notes
                         || newPlaying.transpose != playing.transpose;

    const bool held = chordKeyHeld (c.arpHold);
    // A chord still held or running is struck again in its new form; a change of play mode ends it
    // instead.
    const bool retrigger = changed && (arpRunning || held) && ! midiPlayChanged;

    if (changed && ! retrigger)
    {
        // Here the chord is not replayed, so what is queued for it is dropped. The release comes
        // before reset, which forgets the id it needs.
        queue.clear();
        arpRunning = false;
        if (chordId >= 0 && (! newPlaying.ring || midiPlayChanged))
            voices.releaseChord (chordId, chordChannel, -1, changeDampMs);
        if (midiPlayChanged)
            reset();
    }

    // Switching a chord voice off damps its note.
    if (chordId >= 0)
        for (int i = 0; i < chord.count && i < 9; ++i)
            if (((old.voiceMask >> i) & 1u) != 0 && ((c.voiceMask >> i) & 1u) == 0)
                voices.releaseChord (chordId, chordChannel, chord.notes[(size_t) i].note, changeDampMs);

    const bool patternChanged = c.arpPattern != old.arpPattern || c.voiceMask != old.voiceMask;
    const bool arpTurnedOff = old.arp && ! c.arp;
    // Switching the arpeggio on takes up a chord from the editor or one whose key is held, but not
    // a chord merely ringing out.
    const bool arpTurnedOn = ! old.arp && c.arp && c.stroke == ChordStroke::arpeggio && chordId >= 0
                             && (chordFromEditor || chordKeyHeld (c.arpHold));
    const float oldStrike = playing.strike;

    settings = c;
    playing = newPlaying;

    if (retrigger)
    {
        // chordVelocity already contains the old strike setting and playChord multiplies by the
        // new one, so the old one is divided out: 0.4 at a strike of 0.5 goes back to 0.8. A
        // strike of 0 cannot be undone, so the stored value is used as it is.
        const float velocity = oldStrike != 0.0f ? chordVelocity / oldStrike : chordVelocity;
        auto again = chordFromEditor ? ChordRequest::fromEditor (c.stroke, velocity)
                                     : ChordRequest::fromKey (c.stroke, chordKey, chordChannel, velocity);
        again.channel = chordChannel;
        // The same key would otherwise count as a fresh strike in playChord; this lets smoothing
        // treat it as a continuation.
        again.connected = true;
        playChord (again);
        return;
    }

    if (arpTurnedOff && arpRunning)
    {
        queue.clear();
        arpRunning = false;
    }

    if (arpTurnedOn && ! changed)
    {
        // A replayed chord has returned above already. Here the standing chord gets its first step
        // at the current sample, in place of whatever was still queued.
        queue.clear();
        buildArpOrder();
        arpRunning = arpLength > 0;
        arpStep = 0;
        nextStepTime = (double) clock;
    }

    if (patternChanged && chord.count > 0)
    {
        buildArpOrder();
        // The position is folded into the new order, which may be shorter: step 7 in an order of 4
        // continues at 3.
        arpStep = arpLength > 0 ? arpStep % arpLength : 0;
    }

    // A change of tempo, rate or swing rescales the time left to the next step.
    if (arpRunning && oldStep > 0.0)
    {
        // With 3000 samples left of a 12000 sample step, a new length of 6000 leaves 1500, so the
        // beat keeps its relative place.
        const double remaining = std::max (nextStepTime - (double) clock, 0.0);
        nextStepTime = (double) clock + stepLength (arpStep) * remaining / oldStep;
    }
}

//==================================================================================================
void PerformanceEngine::handleMidi (const MidiEvent& event)
{
    if (event.kind == MidiEventKind::none || ! juce::isPositiveAndBelow (event.channel, 16))
        return;
    if (settings.midiPlay == MidiPlay::chordKeys)
    {
        if (handleChordKeys (event))
            return;
        // The message reaches the note intake first, because chordKeyReleased asks it whether the
        // pedal holds the chord and needs the updated state. A pedal pressed down passes here too
        // and finds the chord held.
        const bool released = event.kind == MidiEventKind::noteOff || event.isController (Controller::sustain)
                              || event.isController (Controller::resetControllers);
        notes.handle (event);
        if (released)
            chordKeyReleased();
        return;
    }
    // Queued events of the channel are removed as well, or an editor chord still being strummed
    // would go on after the message.
    if (event.isController (Controller::allSoundOff) || event.isController (Controller::allNotesOff))
        clearChannel (event.channel);
    notes.handle (event);
}

bool PerformanceEngine::handleChordKeys (const MidiEvent& event)
{
    // The stroke key switches still switch the stroke and play no chord; every other key is a
    // chord key, whose note-on never reaches the note intake.
    const bool isNote = event.kind == MidiEventKind::noteOn || event.kind == MidiEventKind::noteOff;
    if (isNote && notes.strokeSwitch (event.number, event.kind == MidiEventKind::noteOn ? event.value : 0))
        return true;

    const int c = event.channel;
    auto& keys = heldKeys[(size_t) c];
    if (event.kind == MidiEventKind::noteOn)
    {
        const int key = event.number;
        const float velocity = (float) event.value * (1.0f / 127.0f);
        // The growing order number marks the most recently struck key, which chordKeyReleased
        // looks for when the current one is let go.
        keys[(size_t) key] = { true, velocity, ++keyOrder };
        playChord (ChordRequest::fromKey (settings.stroke, key, c, velocity));
        return true;
    }
    // Both this and the mode messages below return false, so the caller still hands them to the
    // note intake for the voices.
    if (event.kind == MidiEventKind::noteOff)
        keys[(size_t) event.number].down = false;
    if (event.isController (Controller::allSoundOff) || event.isController (Controller::allNotesOff))
        clearChannel (c);
    return false;
}

void PerformanceEngine::clearChannel (int channel)
{
    heldKeys[(size_t) channel] = {};
    queue.removeIf ([channel] (const ScheduledEvent& e) { return e.channel == channel; });

    // Stops the steps but keeps the chord's id, so later changes of settings can still address it.
    if (chordId >= 0 && chordChannel == channel)
    {
        arpRunning = false;
        publishedChordKey.store (-1);
    }
}

//==================================================================================================
void PerformanceEngine::playChord (const ChordRequest& request)
{
    const auto stroke = request.stroke;
    const bool fromEditor = request.key < 0;
    const int key = request.key;
    const int channel = juce::jlimit (0, 15, request.channel);
    const float velocity = request.velocity;
    const bool force = request.connected;
    // Key 62 gives root 2; adding 12 before the second remainder keeps the result in 0..11 for any
    // key.
    const int root = fromEditor ? settings.chordRoot : ((key % 12) + 12) % 12;
    const int k = fromEditor ? -1 : key;

    const Voicing v = voicingCache.get (chords, root, settings.chordQuality, settings.chordVoicing, settings.chordBass,
                                        settings.chordTuning == ChordTuning::chromaticResampling, playing.transpose,
                                        settings.chordOctave, k, playing.notes);

    // A chord key let go up to 40 ms ago, 1920 samples at 48000 Hz, still counts as connected, so
    // small gaps between keys do not break the arpeggio.
    const bool recentRelease = releasePending && lastReleaseTime >= 0
                               && clock - lastReleaseTime <= (std::int64_t) std::floor (0.04 * sampleRate);
    // Asked before chordKey and chordChannel are overwritten, as it concerns the previous chord.
    const bool prevHeld = chordKeyHeld (settings.arpHold);
    // Striking the same key again is a new strike rather than a smooth change, unless the request
    // says it is connected.
    const bool smooth = settings.smoothChords && chord.count > 0 && chordId >= 0
                        && (force || fromEditor || (key != chordKey && (prevHeld || arpRunning || recentRelease)));
    const bool keepPulse = smooth && (arpRunning || recentRelease) && stroke == ChordStroke::arpeggio && settings.arp;

    // Kept because the new id must be in place for carryChord while the old chord may still have
    // to be released.
    const int prevId = chordId;
    const int prevChannel = chordChannel;
    releasePending = false;
    queue.clear();

    if (fromEditor)
    {
        // A fresh number for each editor chord lets the previous one be released without touching
        // its successor; after 1000000 the count returns to 128.
        chordId = editorChordCounter++;
        if (editorChordCounter > lastEditorChordId)
            editorChordCounter = firstEditorChordId;
    }
    else
    {
        // Striking a key again reuses its id. That works because the old chord is released below,
        // while the new strikes wait in the queue until playDue.
        chordId = key;
    }
    chordChannel = channel;
    chordKey = k;
    chordFromEditor = fromEditor;
    chord = v;
    chordVelocity = velocity * playing.strike;
    publishedChordKey.store (k);

    // A set bit marks a note of the new chord, by its index, that goes on from the old one; the
    // strum and the single arpeggio pass leave those unstruck.
    carriedMask = smooth ? voices.carryChord (chord.notes.data(), chord.count, settings.voiceMask, chordId, channel) : 0u;

    // The previous chord gives way, unless it rings on (ring without smoothing) or carryChord has
    // already damped what it did not carry (smoothing on the same channel).
    if (prevId >= 0 && ((! playing.ring && ! smooth) || (smooth && prevChannel != channel)))
        voices.releaseChord (prevId, prevChannel, -1, changeDampMs);

    buildArpOrder();
    // Returning here also keeps the step arithmetic in startArpeggio from dividing by a length of
    // 0.
    if (chord.count == 0 || arpLength == 0)
    {
        arpRunning = false;
        return;
    }

    if (stroke == ChordStroke::arpeggio)
        startArpeggio (keepPulse);
    else
        strum (stroke);

}

void PerformanceEngine::startArpeggio (bool keepPulse)
{
    arpRunning = settings.arp;

    if (keepPulse)
    {
        // The new chord joins the running step grid.
        arpStep %= arpLength;
        // Steps that passed while no chord was running are skipped, not caught up: with the next
        // step at 1000, the clock at 1300 and a length of 12000, the next becomes 13000.
        while (nextStepTime < (double) clock)
        {
            nextStepTime += stepLength (arpStep);
            ++arpStep;
        }
    }
    else
    {
        nextStepTime = (double) clock;
        arpStep = 0;
    }

    if (! settings.arp)
    {
        // One pass through the order now; the auto arpeggio's steps come from playDue.
        double t = (double) clock;
        const float strikeVelocity = settings.arpStrength * chordVelocity;
        for (int i = 0; i < arpLength; ++i)
        {
            const int p = arpOrder[(size_t) i];
            const double length = stepLength (i);
            // A carried note already sounds and gets neither strike nor release here.
            if (((carriedMask >> p) & 1u) == 0)
            {
                schedule (p, roundToSample (t), strikeVelocity, false);
                if (! playing.ring)
                    schedule (p, roundToSample (t + (double) settings.gate * length), 0.0f, true);
            }
            // Time moves on for carried notes too, so the others keep their places in the rhythm.
            t += length;
        }
    }
}

void PerformanceEngine::strum (ChordStroke stroke)
{
    // A stroke: lowest to highest note ("Strike down") or the reverse ("Strike up"), the last note
    // strumTime after the first and 8 % softer, each a little off its even place but never
    // before the previous one.
    arpRunning = false;
    std::array<int, 9> a {};
    int n = 0;
    for (int i = 0; i < chord.count && i < 9; ++i)
        if ((settings.voiceMask >> i) & 1u)
            a[(size_t) n++] = i;

    std::int64_t last = clock;
    for (int j = 0; j < n; ++j)
    {
        const int p = stroke == ChordStroke::strikeUp ? a[(size_t) (n - 1 - j)] : a[(size_t) j];
        // The skipped note leaves its slot empty, and the timing and softening of the rest do not
        // close up.
        if ((carriedMask >> p) & 1u)
            continue;

        // Runs from 0 at the first note to 1 at the last; a single note would divide by zero and
        // gets 0.
        const double f = n < 2 ? 0.0 : (double) j / (double) (n - 1);
        // With human at 1 the offset lies within 4 ms either way, 192 samples at 48000 Hz. The
        // first note has none, so the stroke begins on time.
        const double jitter = j == 0 ? 0.0 : ((double) random.next() - 0.5) * (double) playing.human * 0.008 * sampleRate;
        const std::int64_t t = clock + roundToSample ((double) settings.strumTimeMs * 0.001 * sampleRate * f + jitter);
        // Jitter larger than the spacing could swap neighbours; the maximum puts such a note
        // together with the one before it, and none lands before the clock.
        last = std::max (last, t);
        schedule (p, last, (float) (1.0 - 0.08 * f) * chordVelocity, false);
    }
}

//==================================================================================================
void PerformanceEngine::playDue()
{
    // The phrase and the arpeggio run before the queue is emptied, so a step scheduled for this
    // very sample still sounds in the same call.
    if (phraseStep >= 0 && phraseDue <= clock)
        playPhraseStep();

    // One step at most is played per call, so playDue has to be called again by the time
    // samplesUntilDue gives.
    if (arpRunning && arpLength > 0 && roundToSample (nextStepTime) <= clock)
    {
        const int p = arpOrder[(size_t) (arpStep % arpLength)];
        const double length = stepLength (arpStep);
        // With human at 1 the strength varies by up to 10 % either way.
        const float velocity = (1.0f + (random.next() - 0.5f) * playing.human * 0.2f) * chordVelocity * settings.arpStrength;
        schedule (p, clock, velocity, false);
        if (! playing.ring)
            schedule (p, clock + roundToSample ((double) settings.gate * length), 0.0f, true);

        ++arpStep;
        // The time stays fractional and is rounded when used, so rounding errors do not add up
        // over many steps. The length is that of the step just played, taken before the count went
        // up.
        nextStepTime += length;

        if (settings.arpPattern == ArpPattern::random && arpStep % arpLength == 0)
        {
            // A new random cycle never starts with the note that ended the last one.
            const int lastPlayed = p;
            buildArpOrder();
            if (arpLength > 1 && arpOrder[0] == lastPlayed)
                std::swap (arpOrder[0], arpOrder[1]);
        }
    }

    ScheduledEvent e;
    while (queue.popDue (clock, e))
    {
        // Settings are checked at the moment of sounding: a release queued before ring was
        // switched on is ignored, and a strike is dropped if its voice has been switched off
        // since.
        if (e.isRelease)
        {
            if (! playing.ring)
                voices.releaseChord (e.chordId, e.channel, e.note, 0.0f); // the release setting
        }
        else if (e.pairIndex < 0 || ((settings.voiceMask >> e.pairIndex) & 1u) != 0)
        {
            voices.strike (e.field, e.velocity, e.channel, e.key, e.note, e.chordId);
        }
    }
}

std::int64_t PerformanceEngine::samplesUntilDue() const noexcept
{
    // Nothing ahead counts as a very long wait, still far from overflowing when added to.
    constexpr std::int64_t forever = std::int64_t (1) << 40;
    std::int64_t next = clock + forever;
    if (arpRunning && arpLength > 0)
        next = std::min (next, roundToSample (nextStepTime));
    // Relies on the queue keeping its earliest event in front.
    if (! queue.empty())
        next = std::min (next, queue[0].time);
    if (phraseStep >= 0)
        next = std::min (next, phraseDue);
    // At least one sample, even when something is overdue, so a caller advancing by this amount
    // keeps moving.
    return std::max<std::int64_t> (1, next - clock);
}

void PerformanceEngine::chordKeyReleased()
{
    // An editor chord is not ended by keys, and a chord still held by its key, the pedal or the
    // arpeggio's hold goes on.
    if (chordKey < 0 || chordKeyHeld (settings.arpHold))
        return;

    // The most recent key still held takes over.
    int bestChannel = -1, bestKey = -1;
    std::uint64_t bestOrder = 0;
    for (int channel = 0; channel < 16; ++channel)
        for (int key = 0; key < 128; ++key)
        {
            const auto& held = heldKeys[(size_t) channel][(size_t) key];
            // The highest order number wins across all channels, so the last key struck takes over
            // wherever it was played.
            if (held.down && (bestKey < 0 || held.order > bestOrder))
            {
                bestChannel = channel;
                bestKey = key;
                bestOrder = held.order;
            }
        }

    if (bestKey >= 0)
    {
        // Uses the strength the key was struck with originally, as a release brings no new one.
        playChord (ChordRequest::fromKey (settings.stroke, bestKey, bestChannel,
                                          heldKeys[(size_t) bestChannel][(size_t) bestKey].velocity));
        return;
    }

    // A strum that is allowed to ring keeps its queued notes and finishes even though the key is
    // up.
    if (arpRunning || ! playing.ring)
    {
        const int id = chordId, channel = chordChannel;
        queue.removeIf ([id, channel] (const ScheduledEvent& e) { return e.chordId == id && e.channel == channel; });
    }

    // The step position and next step time are left alone, so a chord following within 40 ms can
    // join the same pulse in playChord.
    if (arpRunning && settings.smoothChords)
    {
        releasePending = true;
        lastReleaseTime = clock;
    }
    else
    {
        releasePending = false;
        lastReleaseTime = -1;
    }

    arpRunning = false;
    publishedChordKey.store (-1);
}

void PerformanceEngine::reset()
{
    // Forgets the chord without damping its voices. Callers that want it silenced must release it
    // first, while chordId is still known.
    queue.clear();
    lastReleaseTime = -1;
    chordId = -1;
    chordKey = -1;
    arpRunning = false;
    releasePending = false;
    publishedChordKey.store (-1);
    for (auto& channel : heldKeys)
        channel = {};
    notes.releaseChordPedals();
    arpStep = 0;
    carriedMask = 0;
}

void PerformanceEngine::stop()
{
    // Goes further than reset: the channels' controllers and the phrase are dropped too. The
    // voices are not called.
    reset();
    notes.reset();
    phraseStep = -1;
}

void PerformanceEngine::transportStopped()
{
    // The release needs the id that reset clears, so the order matters.
    if (chordId >= 0)
        voices.releaseChord (chordId, chordChannel, -1, transportDampMs);
    reset();
}

//==================================================================================================
void PerformanceEngine::strikeFromEditor (int field, float velocity, int key, int soundNote, bool ownStroke, Stroke stroke)
{
    // The editor's strike follows the stroke chosen by the key switches unless it brings its own.
    voices.strikeStroke (ownStroke ? stroke : voices.currentStroke(), field, velocity * playing.strike, editorChannel, key,
                         soundNote, -1);
}

void PerformanceEngine::strikeShellFromEditor (Stroke stroke, int place, float velocity, int key)
{
    // Strokes that belong to tone fields are ignored here, since place means a position on the
    // shell.
    if (! isFieldStroke (stroke))
        voices.strikeStroke (stroke, place, velocity * playing.strike, editorChannel, key);
}

void PerformanceEngine::strikeStroke (Stroke stroke, int place, float velocity, int channel, int key, int soundNote)
{
    // The velocity goes through unscaled; unlike the editor's strikes, it is not multiplied by the
    // strike setting.
    voices.strikeStroke (stroke, place, velocity, channel, key, soundNote, -1);
}

void PerformanceEngine::releaseEditorKey (int key) { voices.releaseKey (key, editorChannel); }

void PerformanceEngine::chooseStroke (Stroke stroke) noexcept { voices.chooseStroke (stroke); }

void PerformanceEngine::playEditorChord (ChordStroke stroke)
{
    // A phrase in progress ends, so the two do not play over each other.
    phraseStep = -1;
    playChord (ChordRequest::fromEditor (stroke, editorChordVelocity));
}

void PerformanceEngine::playPhrase() noexcept
{
    // Sets the start alone; the first note sounds at the next playDue, and calling this during a
    // phrase begins it again.
    phraseStep = 0;
    phraseDue = clock;
}

void PerformanceEngine::playPhraseStep()
{
    // Accents the first of every four steps: 0, 4, 8 and so on.
    const float accent = phraseStep % 4 == 0 ? 0.9f : 0.65f;
    voices.strike (phraseFields[(size_t) phraseStep], accent * playing.strike, editorChannel, -1, -1, -1);

    if (phraseStep == (int) phraseFields.size() - 1)
        phraseStep = -1;
    else
    {
        ++phraseStep;
        // The tempo is read anew at each step, so a change takes hold from the following interval.
        phraseDue = clock + phraseStepSamples (sampleRate, settings.tempo);
    }
}
} // namespace handpan
