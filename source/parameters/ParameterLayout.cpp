#include "ParameterLayout.h"

#include "ParameterTable.h"
#include "ParameterText.h"
#include "SteppedIntParameter.h"
#include "SwitchParameter.h"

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
            const auto attributes = juce::AudioParameterFloatAttributes()
                                        .withStringFromValueFunction ([unit = row.unit] (float value, int) { return valueText (unit, value); })
                                        .withValueFromStringFunction ([unit = row.unit] (const juce::String& text) { return textValue (unit, text); });
            return std::make_unique<juce::AudioParameterFloat> (
                id, row.name, juce::NormalisableRange<float> (row.minimum, row.maximum, 0.0f, row.skew), row.defaultValue,
                attributes);
        }

        case ParameterKind::integer:
        {
            juce::AudioParameterIntAttributes attributes;
            if (row.intText != nullptr)
                attributes = attributes.withStringFromValueFunction ([text = row.intText] (int value, int) { return text (value); });
            return std::make_unique<SteppedIntParameter> (id, row.name, (int) row.minimum, (int) row.maximum,
                                                              (int) row.defaultValue, attributes);
        }

        case ParameterKind::choice:
            return std::make_unique<juce::AudioParameterChoice> (id, row.name, row.choiceList(), (int) row.defaultValue);

        case ParameterKind::onOff:
            return std::make_unique<tavik::SwitchParameter> (id, row.name, row.defaultValue > 0.5f);
    }
    jassertfalse;
    return nullptr;
}
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout parameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    for (const auto& row : parameterTable())
        layout.add (makeParameter (row));
    return layout;
}
} // namespace handpan
