// Factory content of the processor: effect presets, factory sounds and performance presets.
#include "processor/HandpanProcessor.h"

#include "effects/EffectParameters.h"
#include "effects/EffectPresets.h"
#include "parameters/FactorySounds.h"

namespace handpan
{
void HandpanProcessor::applyEffectPreset (int page, int index)
{
    const auto& presets = effectPresets (page);
    if (! juce::isPositiveAndBelow (index, (int) presets.size()))
        return;

    const auto& preset = presets[(size_t) index];

    // The page returns to its defaults first, so a preset always sounds the same.
    for (const auto& row : effectParameterTable())
        if (row.effectPage() == page)
            setParameterValue (row.id, row.defaultValue);

    setParameterValue (effectEnableId (page), 1.0f);

    const auto& table = effectParameterTable();
    for (const auto& [row, value] : preset.values)
        if (juce::isPositiveAndBelow (row, numEffectParameters) && table[(size_t) row].effectPage() == page)
            setParameterValue (table[(size_t) row].id, value);

    if (page == delayPage)
        setParameterValue ("delaySync", (float) preset.delaySync);
    else if (const auto typeId = effectTypeId (page); typeId.isNotEmpty())
        setParameterValue (typeId, (float) preset.type);
}

void HandpanProcessor::applyPerformancePreset (int index)
{
    if (! juce::isPositiveAndBelow (index, (int) performancePresets().size()))
        return;

    const auto& preset = performancePresets()[(size_t) index];
    setParameterValue ("midiPlay", choiceValue (MidiPlay::chordKeys));
    setParameterValue ("stroke", choiceValue (ChordStroke::arpeggio));
    setParameterValue ("arp", preset.arp ? 1.0f : 0.0f);
    setParameterValue ("arpPattern", choiceValue (preset.arpPattern));
    setParameterValue ("arpRate", choiceValue (preset.arpRate));
    setParameterValue ("strumTime", 65.0f);
    setParameterValue ("arpStrength", preset.arpStrength);
    setParameterValue ("swing", preset.swing);
    setParameterValue ("gate", preset.gate);
    setParameterValue ("arpHold", 0.0f);
    setParameterValue ("smoothChords", 1.0f);
    if (preset.ringOff)
        setParameterValue ("ring", 0.0f);
}

void HandpanProcessor::applyFactorySound (int index)
{
    if (! juce::isPositiveAndBelow (index, (int) factorySoundNames.size()))
        return;

    forgetUserPreset(); // the settings no longer come from a user preset
    bulkChange.store (true);

    // The common base: every effect page at its defaults, switched on, at its first choice, then
    // the instrument's touch and the room every sound starts from.
    for (const auto& row : effectParameterTable())
        setParameterValue (row.id, row.defaultValue);
    for (int page = 0; page < numEffectPages; ++page)
        setParameterValue (effectEnableId (page), 1.0f);
    for (const auto* id : { "driveType", "modType", "reverbType", "delaySync" })
        setParameterValue (id, 0.0f);
    for (const auto& write : factorySoundBaseValues())
        setParameterValue (write.id, write.value);

    for (const auto& step : factorySoundSteps (index))
    {
        switch (step.kind)
        {
            case SoundStep::Kind::parameter: setParameterValue (step.write.id, step.write.value); break;
            case SoundStep::Kind::effectPreset: applyEffectPreset (step.page, step.preset); break;
            case SoundStep::Kind::performancePreset: applyPerformancePreset (step.preset); break;
        }
    }

    currentFactorySound.store (index);
    bulkChange.store (false);

    // The host shows the program and reads every value again.
    updateHostDisplay (ChangeDetails().withProgramChanged (true));
}
} // namespace handpan
