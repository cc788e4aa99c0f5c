#pragma once

#include "performance/Groove.h"
#include "harmony/Voicing.h"
#include "core/MidiEvent.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstdint>

namespace handpan
{
/** The groove settings of a block, from the parameters. */
struct GrooveSettings
{
    bool enabled = true; // "Groove keys": the key-switch range starts and stops grooves
    int firstKey = 12;   // the lowest of the twelve keys (C0)
    bool hold = false;   // "Groove trigger": Latch (false) or Hold
    float level = 0.8f;  // "Groove level", 0..1
    float swing = 0.0f;  // "Groove swing", 0..0.7 of a step pair's lengthening
    float strike = 110.0f / 127.0f;
    double tempo = 100.0; // BPM, the host's or "Standalone tempo"
};

/** Where the block stands in time. Without a playing transport the player keeps a clock of its
    own, which the tempo moves on. */
struct GrooveClock
{
    bool transport = false; // a host transport is playing and says where
    double ppq = 0.0;       // quarter notes at the block's first sample
    bool hasBar = false;    // the host says where the bar began
    double barStartPpq = 0.0;
    double barQuarters = 4.0;
};

/** One strike due now: for PerformanceEngine::strikeStroke. */
struct GrooveStrike
{
    Stroke stroke = Stroke::tone;
    int place = 0;      // a field, or a knock's position
    float velocity = 0; // with the groove level and the strike strength
    int soundNote = -1; // -1: the field's tuned note
    int channel = 0;
};

/** Hands the twelve grooves from the message thread (and host threads restoring a state) to the
    audio thread: three copies, the audio thread always reads a complete one. Writers serialise
    on a lock of their own; the audio thread never waits. */
class GrooveExchange
{
public:
    GrooveExchange();

    /** Message or host thread: the set as last written. */
    GrooveSet get() const;
    Groove get (int slot) const;
    /** Message or host thread: replaces the set (or one slot) for the audio thread. */
    void set (const GrooveSet& grooves);
    void set (int slot, const Groove& groove);

    /** Audio thread: the newest complete set. */
    const GrooveSet& read() noexcept;

private:
    void publish();

    juce::CriticalSection writerLock;
    GrooveSet written {};
    std::array<GrooveSet, 3> copies {};
    int back = 1, front = 2;
    std::atomic<int> middle { 0 }; // index, with freshBit when the writer left a new set there
    static constexpr int freshBit = 4;
};

/** Plays the grooves on the audio thread: a key of the key-switch range starts its slot's groove
    at the next bar line of the host's transport (at once on the player's own clock), the same key
    again stops it (or its release, under "Hold"), another key changes over at the next bar. The
    steps fall on their exact samples: each is placed in quarter notes from where the groove
    began and turned into a sample of the block from the block's position and tempo, so tempo
    changes, loop jumps and stops of the transport are followed as they come. A step's chance
    comes from a hash of the groove, its pass and its step, so renders repeat exactly whatever the
    block sizes. Never allocates, locks or logs. */
class GroovePlayer
{
public:
    static constexpr int capacity = 128;

    void prepare (double sampleRate) noexcept;
    /** Stops and forgets everything (the clock too). */
    void reset() noexcept;

    /** At the start of every block, before its MIDI. chord: the sounding chord of chord keys (its
        pairs take the place of the fields), null or empty for the fields themselves. */
    void beginBlock (const GrooveSet& set, const GrooveSettings& settings, const GrooveClock& clock, int numSamples,
                     const Voicing* chord) noexcept;
    /** A MIDI message at sample of the block: true when it was a groove key (which never
        sounds). */
    bool handleMidi (const MidiEvent& event, int sample) noexcept;
    /** The next strike due at or before sample; false when none is. */
    bool popDue (int sample, GrooveStrike& out) noexcept;
    /** Samples from sample to the next strike (at least 1); a large number when none waits in
        the block. */
    int samplesUntilNext (int sample) const noexcept;
    /** At the end of every block: the player's own clock moves on. */
    void endBlock() noexcept;

    /** The host's transport stopped: the groove stops with it. */
    void transportStopped() noexcept { stop(); }
    void stop() noexcept;

    /** The slot playing, -1 when none. Safe on any thread. */
    int playingSlot() const noexcept { return published.load (std::memory_order_relaxed); }
    /** The step of the playing groove last struck, -1 when none. Safe on any thread. */
    int playingStep() const noexcept { return publishedStep.load (std::memory_order_relaxed); }

    /** Quarter notes after a bar's start at which step `index` of the groove falls, with swing. */
    static double stepOffset (const Groove& groove, int index, float swing) noexcept;
    /** A step's chance, from 0 to 1: the same for the same groove slot, pass and step. */
    static float chance (int slot, std::int64_t pass, int step) noexcept;

private:
    struct Pending
    {
        double ppq = 0.0;
        int step = -1;
        GrooveStrike strike;
    };

    double ppqAt (int sample) const noexcept { return blockPpq + sample / samplesPerQuarter; }
    int sampleOf (double ppq) const noexcept;
    double nextBarLine (double ppq) const noexcept;
    void start (int slot, double at) noexcept;
    void openSteps (double untilPpq) noexcept;
    void openStep (const Groove& groove, int index, double ppq) noexcept;
    void push (const Pending& pending) noexcept;
    void seek (double ppq) noexcept;

    double sampleRate = 48000.0;
    const GrooveSet* grooves = nullptr;
    GrooveSettings settings;
    GrooveClock hostClock;
    Voicing chord;
    int blockLength = 0;
    double blockPpq = 0.0, samplesPerQuarter = 24000.0;
    double ownPpq = 0.0;            // the player's clock, at the block's start
    bool followedTransport = false; // the last block played on the host's transport
    double expectedPpq = 0.0;       // where the host's transport should be now

    int slot = -1; // the groove playing
    int channel = 0;
    int key = -1;           // the key that started it
    double passStart = 0.0; // quarter notes where the current pass began
    std::int64_t pass = 0;
    int nextIndex = 0; // the next step to open in the pass
    int nextSlot = -1; // a change of groove waiting for its bar line
    double changeAt = 0.0;

    std::array<Pending, capacity> pending {};
    int used = 0;

    std::atomic<int> published { -1 };
    std::atomic<int> publishedStep { -1 };
};
} // namespace handpan
