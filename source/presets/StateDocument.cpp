/*
 * Turns the text values of a state document into checked numbers and decides whether a whole
 * document fits the processor's parameters. validateState works on the value tree: it settles the
 * schema first, then the document's own attributes, then each stored parameter, and last adds the
 * parameters an older schema could not know. The two number readers underneath test the complete
 * text before they hand out a result, so a half-readable value counts as unreadable. The cent
 * offset and controller binding functions come in pairs, one writing the text the other reads.
 * Nothing here keeps state between calls; failures travel back through return values and the
 * message argument.
 */
#include "presets/StateDocument.h"

#include "parameters/ParameterTable.h"

#include <cmath>
#include <map>
#include <set>

namespace handpan
{
namespace
{
constexpr auto differentInstrument = "This file belongs to a different instrument.";
constexpr auto differentVersion = "This preset needs a different Handpan version.";
// Texts that end in a colon and a space get the parameter ID or attribute name appended by
// validateState.
constexpr auto unknownParameter = "The preset contains an unknown or duplicate parameter: ";
constexpr auto incompleteParameter = "The preset contains an incomplete parameter: ";
constexpr auto invalidValue = "The preset contains an invalid parameter value: ";
constexpr auto incompleteDocument = "The preset is incomplete: ";
constexpr auto invalidCents = "The preset contains invalid cent offsets.";
constexpr auto invalidSetting = "The preset contains an invalid setting: ";

const juce::Identifier paramType { "PARAM" };
const juce::Identifier idProperty { "id" };
const juce::Identifier valueProperty { "value" };
const juce::Identifier schemaProperty { "schema" };

constexpr int maximumNumberDigits = 40;
constexpr int maximumExponentDigits = 4;
// Nine digits reach at most 999999999, which fits a 32-bit int, so readStateInteger needs no
// overflow test.
constexpr int maximumIntegerDigits = 9;

/** The document's whole-number attributes besides the schema. */
const char* const integerProperties[] { "preset", "effectPage", "performancePage" };

// Returns false so that a caller can set the message and leave in one statement.
bool fail (juce::String& message, const juce::String& text)
{
    message = text;
    return false;
}

// Compares the plain value, not the normalised one, with the parameter's range. The value is only
// judged: one that lies slightly outside but within the tolerance passes and stays in the tree as
// written.
bool isValidValue (const juce::RangedAudioParameter& parameter, const juce::var& value)
{
    double number = 0.0;
    // Correct syntax is not enough: a four-digit exponent such as 1e9999 lies far beyond the range
    // of a double.
    if (! readStateNumber (value.toString(), number) || ! std::isfinite (number))
        return false;

    const auto& range = parameter.getNormalisableRange();
    constexpr double tolerance = 0.0001;
    if (number < (double) range.start - tolerance || number > (double) range.end + tolerance)
        return false;

    // Stepped parameters with an interval of 1 or more take whole numbers only: 3.00005 passes,
    // 3.4 does not. Finer intervals are not checked.
    if (range.interval >= 1.0f && std::abs (number - std::round (number)) > tolerance)
        return false;

    return true;
}
} // namespace

// The fallback of 1 makes an ID without a table row mandatory in every schema, so validateState
// refuses a document lacking it instead of filling it in.
int requiredSchema (const juce::String& id)
{
    const auto* row = findParameter (id);
    return row != nullptr ? row->sinceSchema : 1;
}

bool isNonFiniteText (const juce::String& text)
{
    auto word = text.trim().toLowerCase();
    // Only a minus is stripped, so "-inf" matches while "+inf" does not and later fails as an
    // invalid value.
    if (word.startsWithChar ('-'))
        word = word.substring (1);
    return word == "nan" || word == "inf" || word == "infinity";
}

// Walks the text once to check its form and converts it only afterwards; on failure the caller's
// number is left untouched.
bool readStateNumber (const juce::String& text, double& number)
{
    const auto trimmed = text.trim();
    auto p = trimmed.getCharPointer();

    if (*p == '-')
        ++p;

    int digits = 0;
    while (p.isDigit())
    {
        ++p;
        ++digits;
    }
    if (*p == '.')
    {
        ++p;
        while (p.isDigit())
        {
            ++p;
            ++digits;
        }
    }
    // Digits on both sides of the point count together, so "5." and ".5" are accepted, while "."
    // alone is not. Leading zeros count towards the limit too.
    if (digits == 0 || digits > maximumNumberDigits)
        return false;

    if (*p == 'e' || *p == 'E')
    {
        ++p;
        if (*p == '+' || *p == '-')
            ++p;
        int exponentDigits = 0;
        while (p.isDigit())
        {
            ++p;
            ++exponentDigits;
        }
        // (JUCE's reader would overflow on a longer exponent.)
        if (exponentDigits == 0 || exponentDigits > maximumExponentDigits)
            return false;
    }

    // Anything left over, as in "1.2.3" or "5 Hz", makes the whole text invalid.
    if (! p.isEmpty())
        return false;

    // The syntax is checked above; JUCE reads it without regard to the C locale.
    auto start = trimmed.getCharPointer();
    number = juce::CharacterFunctions::readDoubleValue (start);
    return true;
}

bool readStateInteger (const juce::String& text, int& number)
{
    const auto trimmed = text.trim();
    auto p = trimmed.getCharPointer();
    const bool negative = *p == '-';
    if (negative)
        ++p;

    int digits = 0;
    int value = 0;
    for (; p.isDigit(); ++p)
    {
        // The limit is tested before the multiplication, so the value cannot overflow. "-12"
        // builds 1, then 12, and is negated at the end.
        if (++digits > maximumIntegerDigits)
            return false;
        value = value * 10 + (int) (*p - '0');
    }
    if (digits == 0 || ! p.isEmpty())
        return false;

    number = negative ? -value : value;
    return true;
}

bool hasPlainParameters (const juce::XmlElement& document)
{
    for (auto* child : document.getChildIterator())
    {
        if (child->isTextElement())
            return false;
        // Elements of another type pass here; validateState refuses them, since it accepts only
        // PARAM children.
        if (! child->hasTagName (paramType.toString()))
            continue;
        if (child->getNumChildElements() != 0)
            return false;
        for (int i = 0; i < child->getNumAttributes(); ++i)
            if (const auto name = child->getAttributeName (i); name != idProperty.toString() && name != valueProperty.toString())
                return false;
    }
    return true;
}

juce::String centOffsetsText (const FieldCents& cents)
{
    juce::StringArray numbers;
    for (const auto c : cents)
        numbers.add (juce::String (c));
    return numbers.joinIntoString (" ");
}

// All or nothing: one unreadable number, or eight or ten instead of nine, gives no offsets at all.
// Repeated spaces do no harm, as empty tokens are removed before counting.
std::optional<FieldCents> readCentOffsets (const juce::String& text)
{
    juce::StringArray numbers;
    numbers.addTokens (text, " ", "");
    numbers.removeEmptyStrings();
    if (numbers.size() != 9)
        return std::nullopt;

    FieldCents cents {};
    for (int field = 0; field < 9; ++field)
        if (! readStateNumber (numbers[field], cents[(size_t) field]))
            return std::nullopt;
    if (! areValidCentOffsets (cents))
        return std::nullopt;
    return cents;
}

juce::String midiLearnText (const std::vector<std::pair<int, juce::String>>& bindings)
{
    juce::StringArray pairs;
    for (const auto& [controller, id] : bindings)
        pairs.add (juce::String (controller) + ":" + id);
    return pairs.joinIntoString (" ");
}

// Unlike the cent offsets, a bad entry costs only itself: "20:reverb 200:delayMix 21:" yields just
// controller 20 with "reverb". Repeated controllers are all kept in order, and IDs are not
// compared with the parameters.
std::vector<std::pair<int, juce::String>> readMidiLearn (const juce::String& text)
{
    std::vector<std::pair<int, juce::String>> bindings;
    juce::StringArray pairs;
    pairs.addTokens (text, " ", "");
    pairs.removeEmptyStrings();
    for (const auto& pair : pairs)
    {
        const auto number = pair.upToFirstOccurrenceOf (":", false, false);
        // Without a colon this is empty, so the entry is skipped below.
        const auto id = pair.fromFirstOccurrenceOf (":", false, false);
        if (number.isEmpty() || ! number.containsOnly ("0123456789") || number.length() > 3 || id.isEmpty())
            continue;
        if (const int controller = number.getIntValue(); controller < 128)
            bindings.emplace_back (controller, id);
    }
    return bindings;
}

// The pointers still belong to the processor and must not outlive it.
juce::Array<juce::RangedAudioParameter*> rangedParameters (const juce::AudioProcessor& processor)
{
    juce::Array<juce::RangedAudioParameter*> result;
    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            result.add (ranged);
    return result;
}

float defaultPlainValue (const juce::RangedAudioParameter& parameter)
{
    // getDefaultValue is normalised to 0..1, whereas documents store plain values.
    return parameter.convertFrom0to1 (parameter.getDefaultValue());
}

bool validateState (juce::ValueTree& tree, juce::String& message, const juce::AudioProcessor& processor)
{
    message.clear();

    if (! tree.hasType (stateDocumentType))
        return fail (message, differentInstrument);

    // A document without a schema attribute counts as schema 1, the oldest.
    int schema = 1;
    if (tree.hasProperty (schemaProperty) && ! readStateInteger (tree[schemaProperty].toString(), schema))
        return fail (message, differentVersion);
    if (schema < 1 || schema > currentStateSchema)
        return fail (message, differentVersion);

    for (const auto* name : integerProperties)
        if (int number = 0; tree.hasProperty (name) && ! readStateInteger (tree[name].toString(), number))
            return fail (message, invalidSetting + juce::String (name));

    if (tree.hasProperty (tuningCentsProperty) && ! readCentOffsets (tree[tuningCentsProperty].toString()).has_value())
        return fail (message, invalidCents);

    const auto parameters = rangedParameters (processor);
    std::map<juce::String, juce::RangedAudioParameter*> byId;
    for (auto* parameter : parameters)
        byId[parameter->getParameterID()] = parameter;

    // Serves twice: it exposes duplicates in this loop and tells the next one which parameters are
    // absent.
    std::set<juce::String> seen;
    for (auto child : tree)
    {
        const auto id = child.getProperty (idProperty).toString();
        const auto found = byId.find (id);

        if (! child.hasType (paramType) || found == byId.end() || seen.count (id) != 0)
            return fail (message, unknownParameter + id);

        seen.insert (id);
        auto& parameter = *found->second;

        if (! child.hasProperty (valueProperty))
        {
            // From schema 5 on a missing value is an error; earlier documents get the default. The
            // child shares its data with the tree, so setting the property changes the caller's
            // document.
            if (schema >= 5)
                return fail (message, incompleteParameter + id);
            child.setProperty (valueProperty, defaultPlainValue (parameter), nullptr);
        }

        // Older builds stored a host's NaN as it came; such a value falls back to the default
        // instead of costing the whole document.
        if (isNonFiniteText (child.getProperty (valueProperty).toString()))
            child.setProperty (valueProperty, defaultPlainValue (parameter), nullptr);

        // Comes after both substitutions, so a default put in above is checked like a stored
        // value.
        if (! isValidValue (parameter, child.getProperty (valueProperty)))
            return fail (message, invalidValue + id);
    }

    for (auto* parameter : parameters)
    {
        const auto id = parameter->getParameterID();
        if (seen.count (id) != 0)
            continue;

        // Absence is excused only when the parameter is newer than the document: with schema 6,
        // one introduced in 7 is added, one from 6 or before is an error.
        if (schema >= requiredSchema (id))
            return fail (message, incompleteDocument + id);

        juce::ValueTree child (paramType);
        child.setProperty (idProperty, id, nullptr);
        const auto* row = findParameter (id);
        // A value the table gives for older documents takes precedence over the parameter's
        // present default.
        const auto older = row != nullptr ? row->olderDocumentValue : std::nullopt;
        child.setProperty (valueProperty, older.value_or (defaultPlainValue (*parameter)), nullptr);
        tree.appendChild (child, nullptr);
    }

    return true;
}
} // namespace handpan
