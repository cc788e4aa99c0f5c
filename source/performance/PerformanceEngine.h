#pragma once

#include "../processor/Snapshots.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <cstdint>

namespace handpan
{
class StrikeVoices;

/** Turns MIDI into strikes. In "Notes" play mode every message goes on to the voices, which map
    keys to fields; in "Chord keys" mode key presses become chords. Runs on the audio thread only. */
class PerformanceEngine
{
public:
    explicit PerformanceEngine (StrikeVoices& voices);

    /** Stores the rate and forgets everything. */
    void prepare (double sampleRate);

    /** Follows the settings of the block; called before the block's events. */
    void update (const ChordSnapshot& settings, int transpose);

    /** One short MIDI message (one to three bytes) at the current sample. */
    void handleMidi (const juce::MidiMessage& message);

    /** Advances the engine's sample clock by one sample. */
    void tick();

    /** Forgets chord, held keys, arpeggio and scheduled strikes. */
    void reset();

    /** The host's transport stopped: damps the chord, then forgets it. */
    void transportStopped();

    /** The active chord key (held or arpeggiated), -1 when none. Safe on any thread. */
    int lastChordKey() const noexcept { return publishedChordKey.load(); }

private:
    struct HeldKey
    {
        bool down = false;
        float velocity = 0.0f;
        std::uint64_t order = 0;
    };

    void clearChannel (int channel);

    StrikeVoices& voices;
    ChordSnapshot settings;
    int transpose = 0;
    double sampleRate = 48000.0;
    std::int64_t clock = 0;

    std::array<std::array<HeldKey, 128>, 16> heldKeys {};
    std::uint64_t keyOrder = 0;
    std::array<bool, 16> chordSustain {};

    std::atomic<int> publishedChordKey { -1 };
};
} // namespace handpan
