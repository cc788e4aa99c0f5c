/*
 * Converts parameter values to text and typed text back to values, by unit and in two styles. The
 * host style rounds to a fixed number of decimals and reads units with their prefixes; the knob
 * style has its own formats and a simpler reader. Both share the high cut curve, whose parameter
 * holds a position from 0 to 100 but is shown and typed as a frequency. Host values pass through
 * float on the way out and in, so that text and stored value agree.
 */
#include "parameters/ParameterText.h"

#include <cmath>
#include <sstream>

namespace handpan
{
namespace
{
/** A fixed number of decimals, never "-0". */
juce::String fixed (double value, int decimals)
{
    const double scale = std::pow (10.0, decimals);
    // With one decimal, 12.34 becomes 123.4, then 123, then 12.3. For -0.04 the rounding leaves
    // -0, which equals 0.0 and is replaced below.
    double rounded = std::round (value * scale) / scale;
    if (rounded == 0.0)
        rounded = 0.0; // drops the sign of -0
    // Zero decimals go through an integer because juce::String takes a count of 0 as "as many as
    // needed", not as none.
    return decimals == 0 ? juce::String (juce::roundToInt (rounded)) : juce::String (rounded, decimals);
}

/** Two decimals below 10, one below 100, none above, judged after rounding so that 99.97 reads
    "100", not "100.0". */
juce::String threeFigures (double value)
{
    // Compares the scaled, rounded number with the scaled limit: 9.996 at two decimals is 1000,
    // not below 1000, so it falls to one decimal and reads "10.0".
    auto below = [value] (double limit, int decimals) {
        const double scale = std::pow (10.0, decimals);
        return std::abs (std::round (value * scale)) < limit * scale;
    };
    return fixed (value, below (10.0, 2) ? 2 : (below (100.0, 1) ? 1 : 0));
}

juce::String hertzText (double hz)
{
    // Judged after rounding, so 999.6 reads "1.0 kHz" and not "1000 Hz".
    if (std::round (hz) >= 1000.0)
        return fixed (hz / 1000.0, 1) + " kHz";
    return threeFigures (hz) + " Hz";
}

// Equal steps of the position multiply the frequency equally: 0 gives 1200 Hz, 50 gives 4800 Hz
// and 100 gives 19200 Hz.
double highCutHz (double position) { return 1200.0 * std::pow (16.0, position / 100.0); }

double highCutPosition (double hz)
{
    // The inverse of highCutHz(): 4800 Hz gives 100 * log 4 / log 16 = 50. The clamp keeps the
    // position within 0 to 100 and the logarithm away from zero and negative input.
    return 100.0 * std::log (juce::jlimit (highCutHz (0.0), highCutHz (100.0), hz) / 1200.0) / std::log (16.0);
}

/** The default number format: up to six significant digits, no trailing zeros. */
juce::String general (double value)
{
    std::ostringstream out;
    out << value;
    return out.str();
}

/** A knob's frequency: two decimals in kHz, two below 10 Hz, else up to six figures. */
juce::String knobHertzText (double hz)
{
    // Unlike hertzText() this judges the value before rounding, so 999.6 stays "999.6 Hz".
    if (hz >= 1000.0)
        return juce::String (hz / 1000.0, 2) + " kHz";
    return (hz < 10.0 ? juce::String (hz, 2) : general (hz)) + " Hz";
}

juce::String knobStyleText (ValueUnit unit, double value)
{
    switch (unit)
    {
        case ValueUnit::percent: return juce::String (juce::roundToInt (value)) + " %";
        case ValueUnit::decibels: return juce::String (value, 1) + " dB";
        case ValueUnit::hertz: return knobHertzText (value);
        case ValueUnit::milliseconds: return (value < 10.0 ? juce::String (value, 1) : general (value)) + " ms";
        case ValueUnit::seconds: return juce::String (value, 2) + " s";
        case ValueUnit::ratio: return juce::String (value, 1) + ":1";
        case ValueUnit::highCut: return knobHertzText (highCutHz (value));
        case ValueUnit::none:
        case ValueUnit::beatsPerMinute:
        case ValueUnit::pitchHertz:
        case ValueUnit::midiNote:
        case ValueUnit::semitones:
        case ValueUnit::octaves: break;
    }
    return general (value);
}

double knobValue (ValueUnit unit, const juce::String& text)
{
    // Reads the number at the start of the text and gives 0 when there is none; a unit after it is
    // ignored, except for kHz.
    double value = text.trim().getDoubleValue();
    if (text.containsIgnoreCase ("khz"))
        value *= 1000.0;
    if (unit == ValueUnit::highCut)
    {
        // Text without a number reads as 0, is raised to 1200 Hz here and so ends at position 0.
        const double hz = juce::jlimit (highCutHz (0.0), highCutHz (100.0), value);
        return 100.0 * std::log (hz / 1200.0) / std::log (16.0);
    }
    return value;
}

/** The symbol of the unit as typed, in lower case; empty for plain numbers. */
juce::String unitSymbol (ValueUnit unit)
{
    // Milliseconds and seconds share the symbol "s", so that the "m" of "ms" is left over as a
    // prefix and textValue() treats both units alike.
    switch (unit)
    {
        case ValueUnit::percent: return "%";
        case ValueUnit::decibels: return "db";
        case ValueUnit::hertz:
        case ValueUnit::highCut:
        case ValueUnit::pitchHertz: return "hz";
        case ValueUnit::milliseconds:
        case ValueUnit::seconds: return "s";
        case ValueUnit::ratio: return ":1";
        case ValueUnit::beatsPerMinute: return "bpm";
        case ValueUnit::midiNote:
        case ValueUnit::semitones:
        case ValueUnit::octaves:
        case ValueUnit::none: return {};
    }
    return {};
}

/** The factor of an SI prefix: "" 1, "k" 1000, "m" 0.001, "u" or "µ" 0.000001; 0 for anything else. */
double prefixFactor (const juce::String& prefix)
{
    // "5 Hz" leaves an empty prefix and counts as it is. The 0 at the end is no factor but the
    // mark for an unknown prefix, which the caller must catch before multiplying.
    if (prefix.isEmpty())
        return 1.0;
    if (prefix == "k")
        return 1.0e3;
    if (prefix == "m")
        return 1.0e-3;
    if (prefix == "u" || prefix == juce::String (juce::CharPointer_UTF8 ("\xc2\xb5")))
        return 1.0e-6;
    return 0.0;
}
} // namespace

juce::String tuneParameterText (int midiNote) { return juce::String (midiNote) + " / " + noteName (midiNote); }

juce::String valueText (ValueUnit unit, double value, TextStyle style)
{
    if (style == TextStyle::knob)
        return knobStyleText (unit, value);
    const double v = (double) (float) value; // the host's values are floats
    switch (unit)
    {
        case ValueUnit::midiNote:
        case ValueUnit::semitones:
        case ValueUnit::octaves:
        case ValueUnit::none: return fixed (v, 0);
        case ValueUnit::percent: return fixed (v, 0) + " %";
        case ValueUnit::decibels: return fixed (v, 1) + " dB";
        case ValueUnit::hertz: return hertzText (v);
        case ValueUnit::highCut: return hertzText (highCutHz (v));
        // The number of decimals is judged after rounding to tenths: 9.94 reads "9.9 ms", while
        // 9.97 rounds to 10.0 and reads "10 ms".
        case ValueUnit::milliseconds: return fixed (v, std::abs (std::round (v * 10.0)) < 100.0 ? 1 : 0) + " ms";
        case ValueUnit::seconds: return fixed (v, 2) + " s";
        case ValueUnit::ratio: return fixed (v, 1) + ":1";
        case ValueUnit::beatsPerMinute: return fixed (v, 1) + " BPM";
        case ValueUnit::pitchHertz: return fixed (v, 1) + " Hz";
    }
    return fixed (v, 2);
}

double textValue (ValueUnit unit, const juce::String& text, TextStyle style)
{
    if (style == TextStyle::knob)
        return knobValue (unit, text);

    // A typographic minus and a decimal comma read as the plain ones.
    auto typed = text.trim().replace (juce::String (juce::CharPointer_UTF8 ("\xe2\x88\x92")), "-");
    // Replaced only when there is no point, so "1,5" reads as 1.5 and a comma beside a point is
    // not turned into a second one.
    if (! typed.containsChar ('.'))
        typed = typed.replaceCharacter (',', '.');

    auto p = typed.getCharPointer();
    // Moves p past the number, so what follows from p on is the unit. Text without a number gives
    // 0.
    const double number = juce::CharacterFunctions::readDoubleValue (p);
    const auto rest = juce::String (p).removeCharacters (" \t").toLowerCase();

    // The factor that turns the typed number into the unit the parameter is shown in.
    double factor = 1.0;
    const auto symbol = unitSymbol (unit);
    // A bare "k" means thousands whatever the unit: "2k" is 2000.
    if (rest == "k")
        factor = 1.0e3;
    else if (symbol.isNotEmpty() && rest.endsWith (symbol))
    {
        // "1.5 kHz" arrives as "khz", which leaves "k" and the factor 1000. Units other than hertz
        // and seconds take no prefix, so anything left over marks the text as unknown.
        const auto prefix = rest.dropLastCharacters (symbol.length());
        const bool takesPrefixes = symbol == "hz" || symbol == "s";
        factor = takesPrefixes ? prefixFactor (prefix) : (prefix.isEmpty() ? 1.0 : 0.0);
        // "250 ms" gives 0.001 * 1000 = 1 and stays 250, while "0.25 s" gives 1000 and becomes
        // 250. A plain "250" has no symbol, skips this branch and is taken as milliseconds. An
        // unknown prefix stays 0 and is caught next.
        if (unit == ValueUnit::milliseconds)
            factor *= 1.0e3; // typed in seconds, shown in milliseconds
        if (factor == 0.0)
            factor = 1.0; // an unknown prefix: the number alone
    }

    const double value = number * factor;
    // A high cut is typed as a frequency but stored as a position, so "4.8 kHz" returns 50.
    return (double) (float) (unit == ValueUnit::highCut ? highCutPosition (value) : value);
}

juce::String lv2UnitUri (ValueUnit unit)
{
    const juce::String units ("http://lv2plug.in/ns/extensions/units#");
    switch (unit)
    {
        case ValueUnit::percent: return units + "pc";
        case ValueUnit::decibels: return units + "db";
        case ValueUnit::hertz:
        case ValueUnit::pitchHertz: return units + "hz";
        case ValueUnit::milliseconds: return units + "ms";
        case ValueUnit::seconds: return units + "s";
        case ValueUnit::ratio: return units + "coef";
        case ValueUnit::beatsPerMinute: return units + "bpm";
        case ValueUnit::midiNote: return units + "midiNote";
        case ValueUnit::semitones: return units + "semitone12TET";
        case ValueUnit::octaves: return units + "oct";
        // The high cut has no unit here because its plain value is a position, not a frequency in
        // hertz.
        case ValueUnit::highCut:
        case ValueUnit::none: return {};
    }
    return {};
}
} // namespace handpan
