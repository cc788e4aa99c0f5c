#pragma once

#include <juce_core/juce_core.h>

#include <optional>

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

/** What a parameter's value measures: how a float parameter's value is shown and typed, by the
    host and the knobs; an int parameter shows its own texts, and its unit only tells hosts what
    the number is. */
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
    parameters added later), the later run forms a group of its own. The seven effect pages'
    groups follow each other in chain order, from tone to output. */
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

/** One host parameter, instrument or effect alike: everything the layout, the slots, the state
    document, the effects rack and the editor need to know of it. */
struct ParameterInfo
{
    using IntText = juce::String (*) (int value);
    using ChoiceList = juce::StringArray (*)();

    /** Its place in the host's list (hosts and saved projects know parameters by it). */
    int hostIndex = -1;
    /** The lowest state document schema that must hold the parameter; documents of older
        schemas load without it and it takes its default. */
    int sinceSchema = 1;
    /** The value documents older than sinceSchema load with, where it is not the default (a
        feature that new instruments start with switched on stays off in older songs). */
    std::optional<float> olderDocumentValue;
    juce::String id;
    juce::String name;
    /** The caption of its knob on an effect page ("Dry / Wet"); the host name adds the page's. */
    juce::String label;
    ParameterKind kind = ParameterKind::floating;
    /** Plain range and default; choices run from 0 to their count - 1, switches from 0 to 1. The
        default is the value of the first factory sound, which a new instance starts as (an effect
        value's row in the effect table keeps the page's own default, which presets start from). */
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
    /** An effect value's lane in the effects rack (effectRow); -1 for every other parameter. */
    int lane = -1;

    /** A row of any kind: its place, ID, name and group and the schema it arrived in (its
        range, slot and lane are set apart). */
    static ParameterInfo of (ParameterKind kind, int hostIndex, const juce::String& id, const juce::String& name,
                             ParameterGroup group, int sinceSchema)
    {
        ParameterInfo row;
        row.kind = kind;
        row.hostIndex = hostIndex;
        row.sinceSchema = sinceSchema;
        row.id = id;
        row.name = name;
        row.group = group;
        return row;
    }

    /** A float parameter's row: as `of`, with its range, default, skew and unit. */
    static ParameterInfo floating (int hostIndex, const juce::String& id, const juce::String& name, float minimum,
                                   float maximum, float defaultValue, float skew, ValueUnit unit, ParameterGroup group,
                                   int sinceSchema)
    {
        auto row = of (ParameterKind::floating, hostIndex, id, name, group, sinceSchema);
        row.minimum = minimum;
        row.maximum = maximum;
        row.defaultValue = defaultValue;
        row.skew = skew;
        row.unit = unit;
        return row;
    }

    /** The choice list, fixed or from the run time source. */
    juce::StringArray choiceList() const { return runtimeChoices != nullptr ? runtimeChoices() : choices; }

    /** The effect page 0..6 of an effect page's parameter; -1 for the others. */
    int effectPage() const noexcept
    {
        const int page = (int) group - (int) ParameterGroup::tone;
        return page >= 0 && page <= (int) ParameterGroup::output - (int) ParameterGroup::tone ? page : -1;
    }
};
} // namespace handpan
