/*
 * Turns the rows of the parameter table into JUCE parameter objects and packs them into groups for
 * the value tree state. makeParameter() picks the class and the text conversion by the row's kind,
 * and parameterLayout() walks the table in order and opens a new group whenever the row's group
 * changes. Ownership moves upwards: a parameter into its group, a finished group into the layout,
 * the layout to the caller.
 */
#include "parameters/ParameterLayout.h"

#include "parameters/FiniteParameters.h"
#include "parameters/ParameterTable.h"
#include "parameters/ParameterText.h"
#include "parameters/SteppedIntParameter.h"
#include "parameters/SwitchParameter.h"

#include <optional>

namespace handpan
{
namespace
{
std::unique_ptr<juce::RangedAudioParameter> makeParameter (const ParameterInfo& row)
{
    const juce::ParameterID id { row.id, 1 };
    switch (row.kind)
    {
        case ParameterKind::floating:
        {
            // Both functions capture a copy of the unit, not the row, so they don't depend on the
            // row's lifetime. Text typed in the host goes back through textValue() with the same
            // unit it was shown in.
            const auto attributes = juce::AudioParameterFloatAttributes()
                                        .withStringFromValueFunction (
                                            [unit = row.unit] (float value, int) { return valueText (unit, value); })
                                        .withValueFromStringFunction ([unit = row.unit] (const juce::String& text) {
                                            return (float) textValue (unit, text);
                                        });
            // The interval of 0 leaves the range continuous. A skew below 1 gives the low values
            // more of the knob's travel.
            return std::make_unique<FiniteFloatParameter> (
                id, row.name, juce::NormalisableRange<float> (row.minimum, row.maximum, 0.0f, row.skew), row.defaultValue,
                attributes);
        }

        case ParameterKind::integer:
        {
            juce::AudioParameterIntAttributes attributes;
            // A row without its own text function keeps the attributes' default number text.
            if (row.intText != nullptr)
                attributes = attributes.withStringFromValueFunction (
                    [text = row.intText] (int value, int) { return text (value); });
            return std::make_unique<SteppedIntParameter> (id, row.name, (int) row.minimum, (int) row.maximum,
                                                          (int) row.defaultValue, attributes);
        }

        case ParameterKind::choice:
            return std::make_unique<FiniteChoiceParameter> (id, row.name, row.choiceList(), (int) row.defaultValue);

        case ParameterKind::onOff: return std::make_unique<SwitchParameter> (id, row.name, row.defaultValue > 0.5f);
    }
    jassertfalse;
    return nullptr;
}
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout parameterLayout()
{
    // One group per run of consecutive rows of the same group, so that the host order (which
    // the framework takes from the group tree) stays the table's order. A group's second run
    // takes the host index of its first parameter into its ID.
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    std::unique_ptr<juce::AudioProcessorParameterGroup> run;
    std::optional<ParameterGroup> runGroup;
    juce::StringArray usedIds;
    const auto& table = parameterTable();
    for (size_t index = 0; index < table.size(); ++index)
    {
        const auto& row = table[index];
        // An empty optional differs from any group, so the first row opens a run and addChild()
        // below finds one.
        if (row.group != runGroup)
        {
            if (run != nullptr)
                layout.add (std::move (run));
            auto id = parameterGroupId (row.group);
            // The Playing rows at 0 to 5 get the ID "playing"; the run that starts at index 102
            // finds it taken and becomes "playing102".
            if (usedIds.contains (id))
                id << juce::String ((int) index);
            usedIds.add (id);
            run = std::make_unique<juce::AudioProcessorParameterGroup> (id, parameterGroupName (row.group), " | ");
            runGroup = row.group;
        }
        run->addChild (makeParameter (row));
    }
    // A run is closed by the first row of the next one, and the last run has no such row, so it is
    // added here.
    if (run != nullptr)
        layout.add (std::move (run));
    return layout;
}
} // namespace handpan
