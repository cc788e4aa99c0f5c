#pragma once

#include "core/NoteNames.h"
#include "parameters/ParameterTable.h"

namespace handpan
{
/** The text of a tuning parameter: "57 / A3". */
juce::String tuneParameterText (int midiNote);

/** Where a value's text is shown. The host's list and the effect knobs have always shown some
    values apart ("2.5 kHz" in the host, "2.50 kHz" on the knob; a knob's milliseconds with up to
    six figures), and both stay as they are. */
enum class TextStyle
{
    host,
    knob
};

/** A float parameter's value with its unit and a precision that fits it. The host's style:
    "110", "12 %", "-0.7 dB", "35.0 Hz", "6.0 kHz", "250 ms", "1.20 s", "6.0:1", "100.0 BPM";
    the knob's: "350 ms", "2.50 kHz", "4.0:1", "-6.0 dB". A high-cut position is shown as the
    frequency it stands for. */
juce::String valueText (ValueUnit unit, double value, TextStyle style = TextStyle::host);

/** Reads a value a user typed into a host: a number with the parameter's unit or without one,
    in either letter case, with SI prefixes ("6k", "6 kHz", "6000 Hz"; "250 ms", "0.25 s").
    A number without a unit is in the unit the parameter shows. Text that is no number reads
    as 0, as the framework's own parameters do; the host's range then limits the value. The
    host's reading gives a float's precision. A knob reads its text's leading number, times 1000
    when it says kHz; a high-cut knob turns the frequency (held to 1200..19200 Hz) back into its
    position. */
double textValue (ValueUnit unit, const juce::String& text, TextStyle style = TextStyle::host);

/** The text of an effect knob: valueText in the knob's style. */
inline juce::String knobText (ValueUnit unit, double value) { return valueText (unit, value, TextStyle::knob); }

/** The LV2 unit (its URI) a host shows beside a value of this unit; empty for none. A high-cut
    position has none, since its value is a position and not the frequency it stands for. */
juce::String lv2UnitUri (ValueUnit unit);
} // namespace handpan
