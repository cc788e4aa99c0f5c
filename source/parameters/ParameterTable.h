#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

namespace handpan
{
/** The four kinds of host parameter. */
enum class ParameterKind
{
    floating, // juce::AudioParameterFloat, interval 0
    integer,  // juce::AudioParameterInt, steps of 1
    choice,   // juce::AudioParameterChoice, index into the choices
    onOff     // SwitchParameter
};

/** What a parameter's value measures. A float parameter's texts follow it; an int parameter
    shows its own texts, and its unit only tells hosts what the number is. */
enum class ValueUnit
{
    none,
    percent,
    decibels,
    hertz,
    milliseconds,
    seconds,
    ratio,
    highCut, // a position 0..100 that stands for 1200 * 16^(v / 100) Hz
    beatsPerMinute,
    pitchHertz, // a pitch in hertz, always with one decimal ("432.0 Hz")
    midiNote,   // a MIDI key (int parameters)
    semitones,  // a transposition in semitones (int parameters)
    octaves     // an octave number (int parameters)
};

/** The groups a host shows the parameters in: the editor's pages and panels. A host lists the
    parameters group by group, so a group holds a run of consecutive parameters; where the host
    order leaves a page's parameters apart (the effect pages' switches and types, and
    parameters added later), the later run forms a group of its own. */
enum class ParameterGroup
{
    playing,
    midi,
    arpeggiator,
    tuning,
    tone,
    comp,
    drive,
    mod,
    delay,
    reverb,
    output,
    effectSwitches,
    effectTypes,
    chordLibrary,
    grooves
};

/** One host parameter: everything the layout, the slots, the state document and the editor need
    to know of it. */
struct ParameterInfo
{
    using IntText = juce::String (*) (int value);
    using ChoiceList = juce::StringArray (*)();

    juce::String id;
    juce::String name;
    ParameterKind kind = ParameterKind::floating;
    /** Plain range and default; choices run from 0 to their count - 1, switches from 0 to 1. The
        default is the value of the first factory sound, which a new instance starts as. */
    float minimum = 0.0f;
    float maximum = 1.0f;
    float defaultValue = 0.0f;
    float skew = 1.0f;
    ValueUnit unit = ValueUnit::none;
    juce::StringArray choices;
    /** Choices known only at run time (the chord library's quality names); null for a fixed list. */
    ChoiceList runtimeChoices = nullptr;
    /** The value text of an int parameter; null for the framework's own. */
    IntText intText = nullptr;
    ParameterGroup group = ParameterGroup::playing;
    /** Where the audio thread reads it (ParameterSlots). */
    int slot = -1;
    /** The lowest state document schema that must hold the parameter; documents of older
        schemas load without it and it takes its default. */
    int sinceSchema = 1;
    /** The value documents older than sinceSchema load with, where it is not the default (a
        feature that new instruments start with switched on stays off in older songs). */
    std::optional<float> olderDocumentValue;

    /** The choice list, fixed or from the run time source. */
    juce::StringArray choiceList() const { return runtimeChoices != nullptr ? runtimeChoices() : choices; }
};

/** Every host parameter, once, in host order. New parameters are only ever appended. */
const std::vector<ParameterInfo>& parameterTable();

/** The row of the parameter with this ID (exact letter case); null when there is none. */
const ParameterInfo* findParameter (const juce::String& id);

/** The choices of the choice parameter with this ID; empty for any other ID. */
juce::StringArray parameterChoices (const juce::String& id);

/** The host name of a group: "Playing", "MIDI", ... "Chord library". */
juce::String parameterGroupName (ParameterGroup group);

/** The ID of a group: "playing", "midi", ... "chordLibrary". */
juce::String parameterGroupId (ParameterGroup group);
} // namespace handpan
