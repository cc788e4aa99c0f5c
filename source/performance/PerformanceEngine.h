#pragma once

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

/** Turns MIDI into strikes. In "Notes" play mode every message goes on to the voices, which map
    keys to fields; in "Chord keys" mode every key plays a chord: voiced by the chord library,
    struck down, up or as an arpeggio (once, or repeating in tempo), scheduled sample by sample on
    the engine's own clock and handed to the voices when due. Runs on the audio thread only,
    except lastChordKey. */
class PerformanceEngine
{
public:
    PerformanceEngine (StrikeVoices& voices, const ChordLibrary& chords);

    /** Stores the rate and forgets everything. */
    void prepare (double sampleRate);

    /** Follows the settings of the block; called before the block's events. */
    void update (const ChordSnapshot& settings, int transpose);

    /** One MIDI message at the current sample. */
    void handleMidi (const MidiEvent& event);
    void handleMidi (const juce::MidiMessage& message) { handleMidi (decodeMidi (message)); }

    /** Voices and strikes a chord. */
    void playChord (const ChordRequest& request);

    /** What falls due at the clock's sample: the arpeggio's next step, the due events. */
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
    /** A stroke key switch while "Chord keys" plays: true when it was consumed. */
    bool handleStrokeKey (const MidiEvent& event) noexcept;

    StrikeVoices& voices;
    const ChordLibrary& chords;
    VoicingCache voicingCache;
    ChordSnapshot settings;
    int transpose = 0;
    double sampleRate = 48000.0;
    std::int64_t clock = 0;

    std::array<std::array<HeldKey, 128>, 16> heldKeys {};
    std::uint64_t keyOrder = 0;
    std::array<bool, 16> chordSustain {};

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
