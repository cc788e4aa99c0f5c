/*
 * Turns the text of a Scala scale, with or without a keyboard mapping, into nine MIDI notes with
 * cent offsets. The text is first reduced to numbered data lines, from which readScale builds
 * pitches in cents and readMapping the key layout. tuningFromScala then walks the keys upward from
 * the reference key, asks Mapping for each key's degree and Scale for its cents, and rounds the
 * sum to a note. importScalaFiles puts the file reading in front of this and the naming behind it.
 * A failure travels up as an empty optional, with the reason in the caller's message.
 */
#include "tunings/ScalaImport.h"

#include "tunings/TuningStore.h"

#include "core/UserFile.h"

#include <cmath>
#include <vector>

namespace handpan
{
namespace
{
constexpr double referenceHz = 440.0; // A4, MIDI 69

/** The lines of a Scala file that carry data, each with its line number from 1: comment lines
    (starting with "!") left out, and blank lines too, except the first data line (a scale's
    description may be empty). */
struct DataLines
{
    explicit DataLines (const juce::String& text, bool firstMayBeBlank)
    {
        const auto lines = juce::StringArray::fromLines (text);
        // A blank line is kept only while nothing has been collected, so an empty description
        // still takes entry 0 and the pitch count stays at entry 1. The stored number counts
        // skipped lines too, so that messages point at the line as it stands in the file.
        for (int i = 0; i < lines.size(); ++i)
            if (! lines[i].startsWithChar ('!') && (lines[i].trim().isNotEmpty() || (firstMayBeBlank && entries.empty())))
                entries.push_back ({ i + 1, lines[i] });
    }

    struct Entry
    {
        int number;
        juce::String text;
    };
    std::vector<Entry> entries;
};

juce::String firstToken (const juce::String& line)
{
    // Whatever follows the first space or tab is ignored, so "3/2 fifth" reads as "3/2". A blank
    // line gives an empty token, which the number readers refuse.
    return line.trim().upToFirstOccurrenceOf (" ", false, false).upToFirstOccurrenceOf ("\t", false, false);
}

bool isDigits (const juce::String& text) { return text.isNotEmpty() && text.containsOnly ("0123456789"); }

/** A whole number written with digits only (an optional minus sign where allowed), small
    enough to hold. */
std::optional<int> readWhole (const juce::String& token, bool allowNegative)
{
    const bool negative = allowNegative && token.startsWithChar ('-');
    const auto digits = negative ? token.substring (1) : token;
    // Nine digits at most, since 999999999 still fits a 32-bit int and a longer number might not.
    if (! isDigits (digits) || digits.length() > 9)
        return std::nullopt;
    return negative ? -digits.getIntValue() : digits.getIntValue();
}

/** A decimal number: an optional sign, digits, a period and digits (either side may be empty,
    not both). */
std::optional<double> readDecimal (const juce::String& token)
{
    // The sign is taken off so that only digits and a period remain to be checked, and is put back
    // at the end: "-.5" gives -0.5. A second period lands in the fraction and fails the digit
    // check, as does an exponent.
    const auto body = token.startsWithChar ('-') || token.startsWithChar ('+') ? token.substring (1) : token;
    const auto whole = body.upToFirstOccurrenceOf (".", false, false);
    const auto fraction = body.fromFirstOccurrenceOf (".", false, false);
    if ((whole.isNotEmpty() && ! isDigits (whole)) || (fraction.isNotEmpty() && ! isDigits (fraction))
        || (whole.isEmpty() && fraction.isEmpty()) || whole.length() > 9)
        return std::nullopt;
    return body.getDoubleValue() * (token.startsWithChar ('-') ? -1.0 : 1.0);
}

/** A pitch line: cents when the value has a period, else a ratio "p/q" or a whole number "p".
    Answers the pitch in cents. */
std::optional<double> readPitch (const juce::String& token)
{
    // The period alone decides the meaning: "2" is the ratio 2/1, which is 1200 cents, while "2."
    // is two cents.
    if (token.containsChar ('.'))
        return readDecimal (token);

    const auto numerator = token.upToFirstOccurrenceOf ("/", false, false);
    const auto denominator = token.containsChar ('/') ? token.fromFirstOccurrenceOf ("/", false, false) : juce::String ("1");
    // Eighteen digits fit a 64-bit integer. A sign or an empty side, as in "3/", fails the digit
    // check.
    if (! isDigits (numerator) || ! isDigits (denominator) || numerator.length() > 18 || denominator.length() > 18)
        return std::nullopt;
    const double p = (double) numerator.getLargeIntValue(), q = (double) denominator.getLargeIntValue();
    // Zero passes the digit check but has no logarithm as a ratio, and a zero denominator cannot
    // be divided by.
    if (p <= 0.0 || q <= 0.0)
        return std::nullopt;
    return 1200.0 * std::log2 (p / q);
}

/** A tuning name made of a text from a file: control characters left out, cut to the longest
    tuning name; empty when nothing is left. */
juce::String tuningNameFrom (const juce::String& text)
{
    juce::String name;
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
        if (const auto c = p.getAndAdvance(); ! (c < 32 || (c >= 0x7F && c <= 0x9F)))
            name += juce::String::charToString (c);
    // Trimmed again after the cut, because the cut may fall just behind a space and
    // isValidTuningName refuses a name with white space at either end.
    name = name.trim().substring (0, maximumTuningNameLength).trim();
    return isValidTuningName (name) ? name : juce::String();
}

juce::String at (const juce::String& file, int line) { return "Line " + juce::String (line) + " of " + file + ": "; }

struct Scale
{
    std::vector<double> cents; // degrees 1 .. n, the last one the period

    /** Cents of any degree, negative ones and those beyond the period included. */
    double degree (int d) const
    {
        // Needs at least one pitch, which readScale ensures. Rounding down rather than toward zero
        // keeps r within 0 .. n - 1 for negative degrees. With the seven pitches 200, 400, 500,
        // 700, 900, 1100, 1200, degree -1 gives octave -1 and r 6, so -1200 + 1100 = -100 cents;
        // degree 7 gives octave 1 and r 0, so 1200.
        const int n = (int) cents.size();
        const int octave = (int) std::floor ((double) d / n);
        const int r = d - octave * n;
        return octave * cents.back() + (r == 0 ? 0.0 : cents[(size_t) r - 1]);
    }
};

std::optional<Scale> readScale (const juce::String& text, const juce::String& name, juce::String& message)
{
    const DataLines lines (text, true);
    // The first data line is the description, which may be anything (even empty).
    if (lines.entries.size() < 2)
    {
        message = name + " ends before its number of pitches.";
        return std::nullopt;
    }

    const auto& countLine = lines.entries[1];
    const auto count = readWhole (firstToken (countLine.text), false);
    if (! count.has_value())
    {
        message = at (name, countLine.number) + "\"" + countLine.text.trim() + "\" is not a number of pitches.";
        return std::nullopt;
    }
    // The lower bound keeps the division and cents.back() in Scale::degree valid; the upper one
    // bounds the work a file can ask for.
    if (*count < 1 || *count > maximumScalaDegrees)
    {
        message = at (name, countLine.number) + "a scale needs 1 to " + juce::String (maximumScalaDegrees) + " pitches, not "
                  + juce::String (*count) + ".";
        return std::nullopt;
    }

    Scale scale;
    for (int i = 0; i < *count; ++i)
    {
        // Entry 0 is the description and entry 1 the count, so the pitches start at entry 2. Data
        // lines after the announced number are ignored.
        const size_t index = (size_t) i + 2;
        if (index >= lines.entries.size())
        {
            message = name + " ends after " + juce::String (i) + " of its " + juce::String (*count) + " pitches.";
            return std::nullopt;
        }
        const auto& line = lines.entries[index];
        const auto pitch = readPitch (firstToken (line.text));
        if (! pitch.has_value())
        {
            message = at (name, line.number) + "\"" + line.text.trim() + "\" is neither a ratio nor a value in cents.";
            return std::nullopt;
        }
        scale.cents.push_back (*pitch);
    }

    // The period is added once for each repeat of the scale, so with zero or less the repeats
    // would not rise. Written as a negation, the test would refuse NaN as well.
    if (! (scale.cents.back() > 0.0))
    {
        message = at (name, lines.entries[(size_t) *count + 1].number)
                  + "the last pitch, the scale's period, must lie above 1/1.";
        return std::nullopt;
    }
    return scale;
}

/** The keyboard mapping: which scale degree each key plays, and which key sounds which frequency. */
struct Mapping
{
    // A size of 0 means no list of degrees: each key from first to last is one degree above the
    // key below it, with degree 0 on middle. tuningFromScala relies on these defaults when there
    // is no mapping and sets only middle, reference and frequency.
    int size = 0, first = 0, last = 127, middle = 60, reference = 69;
    double frequency = referenceHz;
    int octaveDegree = 0;
    std::vector<int> degrees; // -1 = the key is not mapped

    /** The degree key k plays, or nothing when it is not mapped or outside the mapped keys. */
    std::optional<int> degreeOf (int key) const
    {
        if (key < first || key > last)
            return std::nullopt;
        const int offset = key - middle;
        if (size == 0)
            return offset;
        // The list repeats every size keys in both directions from middle. With size 12, middle 60
        // and octaveDegree 12, key 59 has offset -1, so octave -1 and list position 11; an entry
        // of 11 there gives degree 11 - 12 = -1.
        const int octave = (int) std::floor ((double) offset / size);
        const int entry = degrees[(size_t) (offset - octave * size)];
        if (entry < 0)
            return std::nullopt;
        return entry + octave * octaveDegree;
    }
};

std::optional<Mapping> readMapping (const juce::String& text, const juce::String& name, int scaleSize, juce::String& message)
{
    const DataLines lines (text, false);
    static const char* const what[] = { "the map size",
                                        "the first key",
                                        "the last key",
                                        "the middle key",
                                        "the reference key",
                                        "the reference frequency",
                                        "the degree of the formal octave" };
    if (lines.entries.size() < 7)
    {
        // The number of entries found is also the index of the first one missing: three entries
        // end before the middle key.
        message = name + " ends before " + what[lines.entries.size()] + ".";
        return std::nullopt;
    }

    Mapping m;
    int values[7] {};
    for (int i = 0; i < 7; ++i)
    {
        const auto& line = lines.entries[(size_t) i];
        const auto token = firstToken (line.text);
        if (i == 5)
        {
            const auto frequency = readDecimal (isDigits (token) ? token + "." : token);
            // An unreadable frequency becomes 0, so it fails the same test as a zero or negative
            // one.
            m.frequency = frequency.value_or (0.0);
            if (! (m.frequency > 0.0))
            {
                message = at (name, line.number) + "\"" + line.text.trim() + "\" is not a frequency in hertz.";
                return std::nullopt;
            }
            continue;
        }
        const auto value = readWhole (token, false);
        // 128 for the map size, 512 for the octave degree and 127, the highest MIDI key, for the
        // four keys.
        const int limit = i == 0 ? maximumScalaDegrees : (i == 6 ? 4 * maximumScalaDegrees : 127);
        if (! value.has_value() || *value > limit)
        {
            message = at (name, line.number) + "\"" + line.text.trim() + "\" is not " + what[i] + " (a whole number from 0 to "
                      + juce::String (limit) + ").";
            return std::nullopt;
        }
        values[i] = *value;
    }
    m.size = values[0];
    m.first = values[1];
    m.last = values[2];
    m.middle = values[3];
    m.reference = values[4];
    m.octaveDegree = values[6];
    // Zero would make every repeat of the map sound the same degrees, so it is read as one whole
    // period of the scale.
    if (m.size > 0 && m.octaveDegree == 0)
        m.octaveDegree = scaleSize;

    for (int i = 0; i < m.size; ++i)
    {
        // The seven header values come first, so the degrees start at entry 7, the first belonging
        // to the middle key. A short list is refused because degreeOf indexes up to size - 1
        // without a check.
        const size_t index = (size_t) i + 7;
        if (index >= lines.entries.size())
        {
            message = name + " ends after " + juce::String (i) + " of its " + juce::String (m.size) + " keys.";
            return std::nullopt;
        }
        const auto& line = lines.entries[index];
        const auto token = firstToken (line.text);
        if (token == "x" || token == "X")
        {
            // The unmapped key still takes a place in the list; leaving it out would shift the
            // keys after it.
            m.degrees.push_back (-1);
            continue;
        }
        const auto degree = readWhole (token, false);
        if (! degree.has_value() || *degree > 4 * maximumScalaDegrees)
        {
            message = at (name, line.number) + "\"" + line.text.trim() + "\" is neither a scale degree nor x.";
            return std::nullopt;
        }
        m.degrees.push_back (*degree);
    }
    return m;
}
} // namespace

std::optional<Tuning> tuningFromScala (const juce::String& scaleText, const juce::String& scaleName,
                                       const juce::String& mappingText, const juce::String& mappingName, int dingNote,
                                       juce::String& message)
{
    message.clear();
    const auto scale = readScale (scaleText, scaleName, message);
    if (! scale.has_value())
        return std::nullopt;

    Mapping mapping;
    // Empty text means no mapping, which is why importScalaFiles refuses an empty mapping file
    // before it gets here.
    const bool mapped = mappingText.isNotEmpty();
    if (mapped)
    {
        const auto read = readMapping (mappingText, mappingName, (int) scale->cents.size(), message);
        if (! read.has_value())
            return std::nullopt;
        mapping = *read;
    }
    else
    {
        // With middle and reference on the same key, the Ding is degree 0 and each key above it is
        // the next degree. The note is clamped to the tuning range first, and its frequency
        // follows from 440 Hz: note 57 gives 220.
        mapping.middle = mapping.reference = juce::jlimit (lowestTuningNote, highestTuningNote, dingNote);
        mapping.frequency = referenceHz * std::exp2 ((mapping.reference - 69) / 12.0);
    }

    const auto referenceDegree = mapping.degreeOf (mapping.reference);
    if (! referenceDegree.has_value())
    {
        message = mappingName + " does not map its reference key " + juce::String (mapping.reference) + ".";
        return std::nullopt;
    }

    // The Ding on the reference key, then the next eight mapped keys upward.
    Tuning tuning;
    int key = mapping.reference;
    for (int field = 0; field < 9; ++field)
    {
        std::optional<int> degree = field == 0 ? referenceDegree : std::nullopt;
        // The key is raised before it is asked for, so each field lies above the one before and
        // unmapped keys are passed over. Key 127 ends the search, whatever the mapping says.
        while (! degree.has_value() && key < 127)
            degree = mapping.degreeOf (++key);
        if (! degree.has_value())
        {
            message = mappingName + " maps fewer than nine keys from its reference key upward.";
            return std::nullopt;
        }

        // Measured from the reference degree, so that the reference key sounds exactly the
        // mapping's frequency even where its degree is not 0. Without a mapping and with the Ding
        // on 60, a pitch of 3/2 gives 701.955 cents and midi 67.01955, hence note 67 with an
        // offset of 1.96.
        const double cents = scale->degree (*degree) - scale->degree (*referenceDegree);
        const double midi = 69.0 + 12.0 * std::log2 (mapping.frequency / referenceHz) + cents / 100.0;
        // Checked before lround, whose result is unspecified for infinite or huge values; a failed
        // check gives note 0, which the next test refuses. The margin of one semitone leaves the
        // edge to the rounding: 96.3 becomes 96 and passes, 96.6 becomes 97 and is refused.
        const bool inRange = std::isfinite (midi) && midi > lowestTuningNote - 1 && midi < highestTuningNote + 1;
        const int note = inRange ? (int) std::lround (midi) : 0;
        if (note < lowestTuningNote || note > highestTuningNote)
        {
            message = "Field " + juce::String (field) + " of this scale would sound outside C1 to C7.";
            return std::nullopt;
        }
        tuning.notes[(size_t) field] = note;
        // The nearest note is at most half a semitone away, so the limit merely holds the result
        // to the range that areValidCentOffsets accepts on saving.
        tuning.cents[(size_t) field] = juce::jlimit (-maximumCentOffset, maximumCentOffset,
                                                     std::round ((midi - note) * 10000.0) / 100.0);
    }
    return tuning;
}

juce::String scalaDescription (const juce::String& scaleText)
{
    juce::StringArray lines;
    lines.addLines (scaleText);
    for (const auto& line : lines)
        if (! line.startsWithChar ('!'))
            return line.removeCharacters ("\t\r").trim();
    return {};
}

std::optional<Tuning> importScalaFiles (const juce::File& scale, const juce::File& mapping, int dingNote, juce::String& message)
{
    auto read = [&message] (const juce::File& file, juce::String& text) {
        juce::MemoryBlock bytes;
        switch (readUserFile (file, maximumScalaFileBytes, bytes))
        {
            case UserFileRead::ok: text = userFileText (bytes); return true;
            case UserFileRead::missing: message = file.getFileName() + " could not be found."; return false;
            case UserFileRead::tooLarge:
                message = file.getFileName() + " is larger than " + juce::String (maximumScalaFileBytes / 1024) + " KB.";
                return false;
            case UserFileRead::notRegular: message = file.getFileName() + " is not a regular file."; return false;
            // Both cases leave the switch for the general message below it.
            case UserFileRead::unreadable:
            case UserFileRead::timedOut: break;
        }
        message = file.getFileName() + " could not be read.";
        return false;
    };

    juce::String scaleText, mappingText;
    // The scale is read first, so when both files are bad the message is about the scale.
    if (! read (scale, scaleText) || (mapping != juce::File() && ! read (mapping, mappingText)))
        return std::nullopt;
    if (mapping != juce::File() && mappingText.trim().isEmpty())
    {
        message = mapping.getFileName() + " is empty.";
        return std::nullopt;
    }

    auto tuning = tuningFromScala (scaleText, scale.getFileName(), mappingText, mapping.getFileName(), dingNote, message);
    if (tuning.has_value())
    {
        // Named by the file's own description, or by the file where it has none.
        auto name = tuningNameFrom (scalaDescription (scaleText));
        if (name.isEmpty())
            name = tuningNameFrom (scale.getFileNameWithoutExtension());
        // Both sources can come out empty once control characters and white space are gone, and
        // the store refuses an empty name.
        tuning->name = name.isNotEmpty() ? name : juce::String ("Imported scale");
    }
    return tuning;
}
} // namespace handpan
