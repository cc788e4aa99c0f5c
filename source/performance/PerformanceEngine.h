#pragma once

#include "performance/NoteIntake.h"
#include "performance/ScheduledEvents.h"
#include "performance/VoicingCache.h"
#include "harmony/Voicing.h"
#include "engine/Xorshift32.h"
#include "core/Snapshots.h"
#include "core/MidiEvent.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <cstdint>

namespace handpan
{
class StrikeVoices;
class ChordLibrary;

/** A chord to voice and strike. */
struct ChordRequest
{
    ChordStroke stroke = ChordStroke::strikeDown;
    /** The key that plays it; -1 for the editor's chord, which plays the base chord's root. */
    int key = -1;
    int channel = 0;        // 0..15
    float velocity = 0.85f; // 0..1, before the strike strength
    /** Counts the change as connected for smooth chord changes. */
    bool connected = false;

    static ChordRequest fromKey (ChordStroke stroke, int key, int channel, float velocity) noexcept
    {
        return { stroke, key, channel, velocity, false };
    }
    static ChordRequest fromEditor (ChordStroke stroke, float velocity) noexcept { return { stroke, -1, 0, velocity, false }; }
};

/** Where everything that plays the instrument enters: host MIDI, the editor's strikes, chords
    and keyboard, and the audition phrase; what it reads reaches the voices as strikes, releases
    and controller states, never as MIDI. In "Notes" play mode the note intake maps keys to
    fields and reads the controllers; in "Chord keys" mode every key but the stroke key switches
    plays a chord: voiced by the chord library, struck down, up or as an arpeggio (once, or
    repeating in tempo). Chord notes, arpeggio steps and the phrase fall due on the engine's one
    sample clock. Runs on the audio thread only, except lastChordKey. */
class PerformanceEngine
{
public:
    PerformanceEngine (StrikeVoices& voices, const ChordLibrary& chords);

    /** Stores the rate and forgets everything (as stop). */
    void prepare (double sampleRate);

    /** Follows the settings of the block (the voices' own, given them already, and the chords');
        called before the block's events. */
    void update (const PerformanceSnapshot& playing, const ChordSnapshot& settings);

    /** One MIDI message at the current sample. */
    void handleMidi (const MidiEvent& event);
    void handleMidi (const juce::MidiMessage& message) { handleMidi (decodeMidi (message)); }

    /** Voices and strikes a chord. */
    void playChord (const ChordRequest& request);

    // The editor's playing, on channel 0 at the current sample. Its strengths are 0..1, before
    // the strike strength.
    /** A field struck with the current stroke, or (ownStroke) with the tone-field stroke given;
        key is what lets it go (releaseEditorKey), soundNote -1 the field's tuned note. */
    void strikeFromEditor (int field, float velocity, int key, int soundNote, bool ownStroke, Stroke stroke);
    /** Gu (place ignored) or a knock at position place; a tone-field stroke is ignored. */
    void strikeShellFromEditor (Stroke stroke, int place, float velocity, int key);
    void releaseEditorKey (int key);
    /** Sets the current stroke as a key switch does. */
    void chooseStroke (Stroke stroke) noexcept;
    /** A chord of the chord settings struck from the editor; it ends the audition phrase. */
    void playEditorChord (ChordStroke stroke);
    /** A strike another player placed (a groove's step): stroke, place and velocity as
        StrikeVoices::strikeStroke takes them; key is what lets it go. */
    void strikeStroke (Stroke stroke, int place, float velocity, int channel, int key, int soundNote);
    /** Starts the audition phrase at the current sample (again from its first strike). */
    void playPhrase() noexcept;

    /** What falls due at the clock's sample: the phrase's strike, the arpeggio's next step, the
        due events. */
    void playDue();

    /** How many samples from the clock's, 1 at the least, until something next falls due (after
        playDue, nothing is due at the clock's own sample). */
    std::int64_t samplesUntilDue() const noexcept;

    /** Moves the clock on by a run of samples (at most samplesUntilDue()). */
    void advance (std::int64_t samples) noexcept { clock += samples; }

    /** One sample: what falls due, then the clock moves on by one. */
    void tick()
    {
        playDue();
        advance (1);
    }

    /** Reacts to a key-up or pedal-up in "Chord keys" mode: the most recent key still held takes
        over, or the chord is let go. */
    void chordKeyReleased();

    /** Forgets chord, held keys, arpeggio and scheduled strikes. */
    void reset();
    /** Forgets everything: as reset, and the phrase, the pedals and every channel's controllers
        (for voices stopped at the same time). */
    void stop();

    /** The host's transport stopped: damps the chord, then forgets it. */
    void transportStopped();

    /** The chord sounding from chord keys, null when none. Audio thread. */
    const Voicing* soundingChord() const noexcept { return chordId >= 0 && chord.count > 0 ? &chord : nullptr; }

    /** The active chord key (held or arpeggiated), -1 when none. Safe on any thread. */
    int lastChordKey() const noexcept { return publishedChordKey.load(); }

private:
    struct HeldKey
    {
        bool down = false;
        float velocity = 0.0f;
        std::uint64_t order = 0;
    };

    double stepLength (std::int64_t step) const noexcept;
    /** The chord as an arpeggio: the auto arpeggio's pulse (joined where it runs on) or one pass
        through the order. */
    void startArpeggio (bool keepPulse);
    /** The chord as a stroke, lowest to highest note or the reverse, spread over the strum time. */
    void strum (ChordStroke stroke);
    void buildArpOrder() noexcept;
    /** Queues a strike of chord pair `pair` (velocity > 0) or its release (velocity 0). */
    void schedule (int pair, std::int64_t time, float velocity, bool isRelease) noexcept;
    bool chordKeyHeld (bool arpHold) const noexcept;
    void clearChannel (int channel);
    /** The chord keys' part of a message: true when nothing else is to read it. */
    bool handleChordKeys (const MidiEvent& event);
    void playPhraseStep();

    StrikeVoices& voices;
    NoteIntake notes;
    const ChordLibrary& chords;
    VoicingCache voicingCache;
    PerformanceSnapshot playing;
    ChordSnapshot settings;
    double sampleRate = 48000.0;
    std::int64_t clock = 0;

    std::array<std::array<HeldKey, 128>, 16> heldKeys {};
    std::uint64_t keyOrder = 0;

    // The audition phrase: the strike to play next (-1 none) and the sample it falls due.
    int phraseStep = -1;
    std::int64_t phraseDue = 0;

    // The current chord.
    Voicing chord;
    int chordId = -1;
    int editorChordCounter = 128;
    int chordKey = -1;
    int chordChannel = 0;
    bool chordFromEditor = false;
    float chordVelocity = 0.85f;
    unsigned carriedMask = 0;

    // The arpeggiator.
    std::array<int, 18> arpOrder {};
    int arpLength = 0;
    std::int64_t arpStep = 0;
    bool arpRunning = false;
    double nextStepTime = 0.0;
    bool releasePending = false;
    std::int64_t lastReleaseTime = -1;

    ScheduledEvents queue;
    Xorshift32 random { 0x153795aau };

    std::atomic<int> publishedChordKey { -1 };
};
} // namespace handpan
