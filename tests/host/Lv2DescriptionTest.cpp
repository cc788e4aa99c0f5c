// Reads the built LV2 bundle's description (dsp.ttl and manifest.ttl) the way an LV2 host builds
// its controls from it, and holds it to the parameter table:
// - every parameter is described once, with the table's plain range;
// - every menu point (lv2:scalePoint) lies within its parameter's range, and a choice's or a
//   switch's points are its plain values 0, 1, ...;
// - a parameter with a unit carries that unit (units:unit), one without carries none;
// - no parameter carries what belongs to ports only (groups, port properties);
// - the presets' "Program" property is defined and labelled, the version keeps its order, and
//   the plug-in's own description names a licence and no empty mailbox.
//
//   tavik_lv2_description_test <bundle.lv2>
//
// Prints one line per failed check and closes with "N passed, N failed".

#include "parameters/ParameterTable.h"
#include "parameters/ParameterText.h"

#include "CheckTally.h"

#include <juce_core/juce_core.h>

#include <iostream>
#include <map>

namespace
{
using tally::check;

/** One parameter as the description gives it. */
struct Described
{
    juce::String block;
    double minimum = 0.0, maximum = 0.0;
    bool hasRange = false;
    std::vector<double> points;
    juce::String unit;
};

/** The number after "key " on the block's line that holds it. */
bool readNumber (const juce::StringArray& lines, const juce::String& key, double& value)
{
    for (const auto& line : lines)
        if (line.trim().startsWith (key + " "))
        {
            value = line.trim().fromFirstOccurrenceOf (key + " ", false, false).getDoubleValue();
            return true;
        }
    return false;
}

std::map<juce::String, Described> describedParameters (const juce::String& dsp)
{
    std::map<juce::String, Described> result;
    juce::StringArray blocks;
    blocks.addTokens (dsp.replace ("\r\n", "\n"), "\n", {});

    // The description writes one subject per paragraph.
    juce::String paragraph;
    std::vector<juce::String> paragraphs;
    for (const auto& line : blocks)
    {
        if (line.trim().isEmpty())
        {
            if (paragraph.isNotEmpty())
                paragraphs.push_back (paragraph);
            paragraph.clear();
        }
        else
            paragraph << line << "\n";
    }
    if (paragraph.isNotEmpty())
        paragraphs.push_back (paragraph);

    for (const auto& text : paragraphs)
    {
        if (! text.startsWith ("plug:") || ! text.contains ("a lv2:Parameter ;"))
            continue;
        const auto id = text.fromFirstOccurrenceOf ("plug:", false, false).upToFirstOccurrenceOf ("\n", false, false).trim();
        juce::StringArray lines;
        lines.addLines (text);

        Described d;
        d.block = text;
        d.hasRange = readNumber (lines, "lv2:minimum", d.minimum) && readNumber (lines, "lv2:maximum", d.maximum);
        for (const auto& line : lines)
        {
            const auto trimmed = line.trim();
            if (trimmed.startsWith ("rdf:value "))
                d.points.push_back (trimmed.fromFirstOccurrenceOf ("rdf:value ", false, false).getDoubleValue());
            if (trimmed.startsWith ("units:unit "))
                d.unit = trimmed.fromFirstOccurrenceOf ("<", false, false).upToFirstOccurrenceOf (">", false, false);
        }
        result[id] = d;
    }
    return result;
}

void checkParameters (const juce::String& dsp)
{
    const auto described = describedParameters (dsp);
    const auto& table = handpan::parameterTable();
    check (described.size() == table.size(), "the description holds " + juce::String ((int) table.size())
                                                 + " parameters (found " + juce::String ((int) described.size()) + ")");

    int withUnits = 0, withPoints = 0;
    for (const auto& row : table)
    {
        const auto found = described.find (row.id);
        if (found == described.end())
        {
            check (false, row.id + " is described");
            continue;
        }
        const auto& d = found->second;
        const auto name = row.id + " (\"" + row.name + "\")";

        // A choice's range is its list's, which may be known only at run time.
        const auto maximum = row.kind == handpan::ParameterKind::choice ? (float) (row.choiceList().size() - 1) : row.maximum;
        check (d.hasRange && juce::approximatelyEqual ((float) d.minimum, row.minimum)
                   && juce::approximatelyEqual ((float) d.maximum, maximum),
               name + " has the plain range " + juce::String (row.minimum) + " to " + juce::String (maximum));
        check (! d.block.contains ("pg:group") && ! d.block.contains ("lv2:portProperty"),
               name + " carries no group and no port property, which belong to ports");

        for (const auto point : d.points)
            check (point >= d.minimum && point <= d.maximum, name + ": the menu point " + juce::String (point)
                                                                  + " lies within " + juce::String (d.minimum) + " to "
                                                                  + juce::String (d.maximum));
        if (row.kind == handpan::ParameterKind::choice || row.kind == handpan::ParameterKind::onOff)
        {
            const int count = row.kind == handpan::ParameterKind::onOff ? 2 : row.choiceList().size();
            bool plain = (int) d.points.size() == count;
            for (int i = 0; plain && i < count; ++i)
                plain = juce::approximatelyEqual (d.points[(size_t) i], (double) i);
            check (plain, name + " offers its " + juce::String (count) + " choices as the plain values 0 to "
                              + juce::String (count - 1));
        }
        withPoints += d.points.empty() ? 0 : 1;

        const auto unit = handpan::lv2UnitUri (row.unit);
        check (d.unit == unit, name + " has the unit \"" + unit + "\" (found \"" + d.unit + "\")");
        withUnits += d.unit.isEmpty() ? 0 : 1;
    }
    std::cout << described.size() << " parameters, " << withPoints << " with menu points, " << withUnits << " with units"
              << std::endl;
}

void checkPluginAndPresets (const juce::String& dsp, const juce::String& manifest)
{
    // Presets name the "Program" property; it must be defined, with a label.
    const auto program = juce::String (TAVIK_LV2_URI) + ":Program";
    check (manifest.contains ("<" + program + ">\n\ta rdf:Property") && manifest.contains ("rdfs:label \"Program\""),
           "the presets' Program property is defined and labelled");

    // 1000 * major + 2 * minor: even for a release and higher for every later one.
    const auto version = juce::StringArray::fromTokens (TAVIK_VERSION, ".", {});
    const int minor = 1000 * version[0].getIntValue() + 2 * version[1].getIntValue();
    check (dsp.contains ("lv2:minorVersion " + juce::String (minor) + " ;")
               && dsp.contains ("lv2:microVersion " + juce::String (version[2].getIntValue()) + " ;"),
           "version " + juce::String (TAVIK_VERSION) + " is minor version " + juce::String (minor));

    check (! dsp.contains ("foaf:mbox <>"), "no empty mailbox");
    check (dsp.contains ("doap:license <"), "a licence is named");
    const auto name = dsp.fromFirstOccurrenceOf ("doap:name \"", false, false).upToFirstOccurrenceOf ("\"", false, false);
    const auto description =
        dsp.fromFirstOccurrenceOf ("doap:description \"", false, false).upToFirstOccurrenceOf ("\"", false, false);
    check (description.isNotEmpty() && description != name, "the description says more than the name");
}
} // namespace

int main (int argc, char* argv[])
{
    if (argc != 2)
    {
        std::cout << "usage: tavik_lv2_description_test <bundle.lv2>" << std::endl;
        return 2;
    }
    const juce::File bundle (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    const auto dsp = bundle.getChildFile ("dsp.ttl").loadFileAsString().replace ("\r\n", "\n");
    const auto manifest = bundle.getChildFile ("manifest.ttl").loadFileAsString().replace ("\r\n", "\n");
    check (dsp.isNotEmpty() && manifest.isNotEmpty(), "the bundle " + bundle.getFullPathName() + " has its description");

    if (dsp.isNotEmpty())
    {
        checkParameters (dsp);
        checkPluginAndPresets (dsp, manifest);
    }

    return tally::finish();
}
