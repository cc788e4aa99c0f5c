#pragma once

#include "performance/Groove.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <vector>

namespace handpan
{
/** The keys that play a groove's strikes back on the instrument, and the tempo its flams are
    timed at. */
struct GrooveKeys
{
    std::array<int, 9> fieldNotes {}; // the key of each field's place
    int gu = 28;
    std::array<int, 2> knocks { 29, 29 };
    int strokeSwitch = 24; // Tone, Slap, Mute, Harmonic from here up
    double tempo = 120.0;
    float swing = 0.0f;
};

/** One note of an exported groove. */
struct GrooveNote
{
    int tick = 0;
    int note = 0;
    int velocity = 0; // 1..127
    int length = 0;   // ticks

    bool operator== (const GrooveNote& o) const noexcept
    {
        return tick == o.tick && note == o.note && velocity == o.velocity && length == o.length;
    }
};

inline constexpr int grooveTicksPerQuarter = 960;

/** The notes a groove exports as, in time order: every strike (whatever its chance) with its
    flam and roll (a grace before the first strike at the end, where a looped clip plays it
    just before the first strike), and before a field strike whose stroke differs from the last one a stroke
    key switch, so that the track plays the groove back on the instrument. */
std::vector<GrooveNote> grooveNotes (const Groove& groove, const GrooveKeys& keys, int passes = 1);

/** The groove as a standard MIDI file of one track on channel 1, with its tempo and metre. */
juce::MidiFile grooveMidiFile (const Groove& groove, const GrooveKeys& keys, int passes = 1);
/** Writes it; false when the file cannot be written. */
bool writeGrooveMidi (const Groove& groove, const GrooveKeys& keys, const juce::File& file, int passes = 1);

/** The notes of a MIDI file's tracks, in time order, in the file's ticks. */
std::vector<GrooveNote> readGrooveNotes (const juce::MidiFile& file);
} // namespace handpan
