#pragma once

#include "core/NoteNames.h"
#include "parameters/ParameterTable.h"

namespace handpan
{
/** The text of a tuning parameter: "57 / A3". */
juce::String tuneParameterText (int midiNote);

/** A float parameter's value as a host shows it, with its unit and a precision that fits it:
    "110", "12 %", "-0.7 dB", "35.0 Hz", "6.0 kHz", "250 ms", "1.20 s", "6.0:1", "100.0 BPM".
    A high-cut position is shown as the frequency it stands for. */
juce::String valueText (ValueUnit unit, float value);

/** Reads a value a user typed into a host: a number with the parameter's unit or without one,
    in either letter case, with SI prefixes ("6k", "6 kHz", "6000 Hz"; "250 ms", "0.25 s").
    A number without a unit is in the unit the parameter shows. Text that is no number reads
    as 0, as the framework's own parameters do; the host's range then limits the value. */
float textValue (ValueUnit unit, const juce::String& text);

/** The LV2 unit (its URI) a host shows beside a value of this unit; empty for none. A high-cut
    position has none, since its value is a position and not the frequency it stands for. */
juce::String lv2UnitUri (ValueUnit unit);
} // namespace handpan
