#pragma once

#include "engine/StrikeVoices.h"
#include "core/MidiEvent.h"
#include "core/Snapshots.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

namespace handpan
{
/** The keys that play strokes rather than tone fields under the current mapping; -1 where none. */
struct StrokeKeys
{
    /** Tone, Slap, Mute and Harmonic switch on this key and the three above it; they never sound. */
    int firstSwitch = 24;
    int gu = -1;
    /** The keys of the knocks at positions 0 (near the rim) and 1 (between the fields). */
    std::array<int, 2> knocks { -1, -1 };
};

/** "Consecutive pads": the three keys above the nine pads play Gu and the two knocks; "Instrument
    notes": the Gu key and the knock key (position 0). A key above 127 is none. */
StrokeKeys strokeKeysOf (const PerformanceSnapshot& settings) noexcept;

/** Reads the notes and controllers of MIDI for the voices: keys to fields (by the mapping), the
    stroke key switches, Gu and knock keys, note-offs, the pedal, the wheels, volume, expression,
    pressure and the channel modes, and with MPE the lower zone, where the manager channel's
    controllers reach every member channel's and each member carries its own bend, pressure and
    slide. What it reads reaches the voices as strikes, releases and controller states. Audio
    thread only. */
class NoteIntake
{
public:
    explicit NoteIntake (StrikeVoices& voices);

    /** Follows the settings of the block; switching MPE on or off starts every channel from its
        defaults, in the new layout. */
    void update (const PerformanceSnapshot& settings);
    const PerformanceSnapshot& settings() const noexcept { return current; }

    /** One message at the current sample ("Notes" play mode: every kind; chord keys hand on all
        but their note-ons). */
    void handle (const MidiEvent& event);

    /** The field a key strikes under the mapping, -1 for none. */
    int fieldForKey (int key) const noexcept;
    /** A note-on (velocity > 0) or note-off of a stroke key switch: chooses the stroke at once on
        a note-on; true when the key is one of the four, which never sound. */
    bool strokeSwitch (int key, int velocity) noexcept;

    /** Whether the pedal of channel 0..15 holds the chord of chord keys: down since it last moved,
        unless an all-notes-off or all-sound-off let the chord go since. The voices hold their
        keys by the pedal's own state. */
    bool pedalHoldsChord (int channel) const noexcept { return chordPedals[(size_t) juce::jlimit (0, 15, channel)]; }
    /** Lets the chords go that the pedals hold (the pedals stay down for the voices). */
    void releaseChordPedals() noexcept { chordPedals = {}; }

    /** Forgets every channel's controllers and pedal, as the voices' stopAll does theirs. */
    void reset() noexcept;

private:
    /** A key switch, or a note-on of a Gu or knock key that no field claims: true when consumed. */
    bool strokeKey (int key, int velocity, int channel) noexcept;
    void handleController (const MidiEvent& event);
    bool handleMpe (const MidiEvent& event) noexcept;
    void refreshChannel (int channel) noexcept;
    void refreshFrom (int channel) noexcept;
    void resetMpe() noexcept;

    StrikeVoices& voices;
    PerformanceSnapshot current;

    /** What each channel received outside MPE: volume and expression combine into the gain. */
    std::array<ChannelControls, 16> plain {};
    std::array<bool, 16> chordPedals {};

    // MPE (while settings.mpe is on): the lower zone, what each channel received before its
    // zone's manager channel is added to it, each channel's wheel and its slide (CC 74, -1
    // before any), which moves its voices' low-pass.
    juce::MPEZoneLayout zones;
    std::array<ChannelControls, 16> received {};
    std::array<int, 16> wheels {};
    std::array<int, 16> slides {};
};
} // namespace handpan
