#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>

namespace handpan
{
/** What a channel message does. Messages the instrument does not play (system messages, SysEx,
    lone data bytes, messages cut short) decode as none. */
enum class MidiEventKind
{
    none,
    noteOn,          // number: note, value: velocity 1..127
    noteOff,         // number: note, value: release velocity (a note-on at velocity 0 is one too)
    controller,      // number: controller, value: 0..127
    pitchBend,       // value: the wheel 0..16383, centre 8192
    channelPressure, // value: 0..127
    polyPressure,    // number: note, value: 0..127
    programChange    // number: program
};

/** The controller numbers the instrument answers to. */
enum class Controller
{
    modWheel = 1,
    dataEntry = 6,
    volume = 7,
    expression = 11,
    dataEntryFine = 38,
    sustain = 64,
    slide = 74, // MPE's third dimension: here it opens or closes the low-pass
    nrpnFine = 98,
    nrpnCoarse = 99,
    rpnFine = 100,
    rpnCoarse = 101,
    allSoundOff = 120,
    resetControllers = 121,
    allNotesOff = 123
};

/** A sustain pedal value at or above this holds the notes. */
inline constexpr int sustainOnValue = 64;

/** One MIDI channel message, decoded once where it enters the instrument.

    Channels are 0..15 everywhere inside the instrument (the low nibble of the status byte); JUCE
    numbers them 1..16, so they are converted where the code meets JUCE's API (its messages and
    the MPE zone layout). Data bytes are 0..127. */
struct MidiEvent
{
    MidiEventKind kind = MidiEventKind::none;
    int channel = 0;
    int number = 0; // note, controller or program
    int value = 0;  // velocity, controller value, pressure or pitch wheel

    Controller controller() const noexcept { return static_cast<Controller> (number); }
    bool isController (Controller c) const noexcept { return kind == MidiEventKind::controller && controller() == c; }

    /** A note-on; velocity 0 makes it a note-off, as in MIDI. */
    static MidiEvent noteOn (int channel, int note, int velocity) noexcept;
    static MidiEvent noteOff (int channel, int note, int velocity = 0) noexcept;
};

/** Decodes one message of one to three bytes that begins with its status byte (a MIDI buffer's
    events always do: running status belongs to files and wires, and JUCE resolves it there). */
MidiEvent decodeMidi (const std::uint8_t* data, int size) noexcept;
MidiEvent decodeMidi (const juce::MidiMessage& message) noexcept;
} // namespace handpan
