// What a DAW shows of the instrument's parameters, read through the hosted VST3 bundle: value
// texts as a host displays them and typed texts as it parses them back, the step counts and the
// groups.
//
// Prints the texts, steps and groups it reads; the caller's check counts and reports each result.

#include "parameters/ParameterTable.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <iostream>
#include <vector>

namespace
{
/** The bundle test's own check: counts the result and prints a failure. */
using Check = std::function<void (bool, const juce::String&)>;

juce::AudioProcessorParameter* parameterNamed (juce::AudioPluginInstance& plugin, const juce::String& name)
{
    for (auto* parameter : plugin.getParameters())
        if (parameter->getName (128) == name)
            return parameter;
    return nullptr;
}

/** The texts of a new instance (the first factory sound) as a host shows them, and texts a user
    types, each with the text the host shows after reading it. */
void checkTexts (juce::AudioPluginInstance& plugin, const Check& check)
{
    struct Row
    {
        const char* parameter;
        const char* shown;
        std::initializer_list<const char*> typed;
    };
    const Row rows[] = {
        // clang-format off
        { "Strike strength", "110", { "110", "110.2" } },
        { "Human variation", "12 %", { "12", "12%", "12 %" } },
        { "Note release", "250 ms", { "250", "250 ms", "250MS", "0.25 s", "0.25s" } },
        { "Standalone tempo", "100.0 BPM", { "100", "100 bpm", "100BPM" } },
        { "Impact", "0 %", { "0", "0 %", "-0.2 %" } },
        { "Tone High cut", "13.8 kHz", { "13.8k", "13.8 kHz", "13800 Hz", "13800", "13.8KHZ" } },
        { "Tone Low cut", "35.0 Hz", { "35", "35 Hz", "0.035 kHz", "35hz" } },
        { "Comp Ratio", "6.0:1", { "6", "6:1", "6.0:1" } },
        { "Comp Attack", "12 ms", { "12", "12 ms", "0.012 s", "12000 us" } },
        { "Drive Tone", "6.0 kHz", { "6k", "6 kHz", "6000 Hz", "6000", "6K", "6 khz" } },
        { "Mod Rate", "0.32 Hz", { "0.32", "0.32 Hz", "320 mHz" } },
        { "Reverb Decay", "1.20 s", { "1.2", "1.2 s", "1200 ms", "1.2S" } },
        { "Reverb Pre-delay", "8.0 ms", { "8", "8 ms", "0.008 s" } },
        { "Output Limiter ceiling", "-0.7 dB", { "-0.7", "-0.7 dB", "-0.7dB", "-0.7 DB", "\xe2\x88\x92" "0.7 dB", "-0,7 dB" } },
        { "First-to-last strike time", "60 ms", { "60", "60 ms", "0.06 s" } },
        // clang-format on
    };

    std::cout << "Parameter texts as the host shows them and reads them back:" << std::endl;
    for (const auto& row : rows)
    {
        auto* parameter = parameterNamed (plugin, row.parameter);
        check (parameter != nullptr, juce::String ("the host sees a parameter named ") + row.parameter);
        if (parameter == nullptr)
            continue;

        const auto expected = juce::String::fromUTF8 (row.shown);
        const auto shown = parameter->getText (parameter->getValue(), 64);
        auto line = "  " + juce::String (row.parameter).paddedRight (' ', 28) + " shows " + shown.quoted().paddedRight (' ', 12);
        juce::StringArray readBacks;
        for (const char* typed : row.typed)
        {
            const auto text = juce::String::fromUTF8 (typed);
            readBacks.add (parameter->getText (parameter->getValueForText (text), 64));
            line << " | " << text << " -> " << readBacks.strings.getLast();
        }
        std::cout << line << std::endl;

        check (shown == expected, juce::String (row.parameter) + " shows \"" + expected + "\", not \"" + shown + "\"");
        int i = 0;
        for (const char* typed : row.typed)
        {
            const auto& readBack = readBacks[i++];
            check (readBack == expected, juce::String (row.parameter) + ": typing \"" + juce::String::fromUTF8 (typed)
                                             + "\" reads back as \"" + readBack + "\"");
        }
    }
}

/** Ints, choices and switches reach the host in whole steps; floats are continuous. */
void checkSteps (juce::AudioPluginInstance& plugin, const Check& check)
{
    const std::pair<const char*, int> rows[] = {
        // clang-format off
        { "First pad MIDI key", 120 }, { "Transpose whole instrument", 25 }, { "Chord voicing", 2048 },
        { "Chord root octave", 5 },    { "Ding tuning", 73 },                { "Field 8 tuning", 73 },
        { "Velocity response", 3 },    { "Delay", 7 },                       { "Let ring", 2 },
        // clang-format on
    };
    std::cout << "Steps a host sees:";
    for (const auto& [name, steps] : rows)
    {
        auto* parameter = parameterNamed (plugin, name);
        if (parameter == nullptr)
        {
            check (false, juce::String ("the host sees a parameter named ") + name);
            continue;
        }
        std::cout << " " << name << " " << parameter->getNumSteps() << (parameter->isDiscrete() ? "" : " (continuous)") << ";";
        check (parameter->isDiscrete() && parameter->getNumSteps() == steps,
               juce::String (name) + " has " + juce::String (steps) + " steps, not " + juce::String (parameter->getNumSteps())
                   + (parameter->isDiscrete() ? "" : " (continuous)"));
    }
    std::cout << std::endl;

    for (const char* name : { "Strike strength", "Reverb Decay", "Impact" })
        if (auto* parameter = parameterNamed (plugin, name))
            check (! parameter->isDiscrete(), juce::String (name) + " is continuous");
}

/** The host sees the instrument's parameters in named groups, each a run of consecutive
    parameters, so that grouping them changed no index. */
void checkGroups (juce::AudioPluginInstance& plugin, const Check& check)
{
    // The runs of the instrument's own table, in host order.
    std::vector<std::pair<juce::String, int>> expected;
    const handpan::ParameterInfo* last = nullptr;
    for (const auto& row : handpan::parameterTable())
    {
        if (last == nullptr || row.group != last->group)
            expected.emplace_back (handpan::parameterGroupName (row.group), 0);
        ++expected.back().second;
        last = &row;
    }

    // Runs of consecutive parameters (in host index order) that share a group.
    const auto& parameters = plugin.getParameters();
    std::vector<std::pair<juce::String, int>> runs;
    const juce::AudioProcessorParameterGroup* previous = nullptr;
    for (auto* parameter : parameters)
    {
        const auto groups = plugin.getParameterTree().getGroupsForParameter (parameter);
        const auto* group = groups.isEmpty() ? nullptr : groups.getLast();
        if (group == nullptr)
            continue; // the wrapper's own controls
        if (group != previous || runs.empty())
            runs.emplace_back (group->getName(), 0);
        ++runs.back().second;
        previous = group;
    }

    juce::StringArray seen;
    for (const auto& [name, count] : runs)
        seen.add (name + " " + juce::String (count));
    std::cout << "Groups a host sees: " << seen.joinIntoString (", ") << std::endl;

    juce::StringArray wanted;
    for (const auto& [name, count] : expected)
        wanted.add (name + " " + juce::String (count));
    check (seen == wanted, "the groups are " + wanted.joinIntoString (", "));

    int distinct = 0;
    for (auto* group : plugin.getParameterTree().getSubgroups (false))
        distinct += group->getName().isNotEmpty() ? 1 : 0;
    check (distinct == (int) expected.size(), "each run is a group of its own (" + juce::String (distinct) + " groups)");
}
} // namespace

/** Loads the bundle once more and checks how a host presents its parameters. */
void checkParameterPresentation (const juce::File& bundle, const Check& check)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, bundle.getFullPathName());
    juce::String error;
    auto plugin = types.isEmpty() ? nullptr : format.createInstanceFromDescription (*types[0], 44100.0, 512, error);
    check (plugin != nullptr, "the bundle loads for the parameter presentation checks: " + error);
    if (plugin == nullptr)
        return;

    checkTexts (*plugin, check);
    checkSteps (*plugin, check);
    checkGroups (*plugin, check);
}
