// The processor's side of the grooves: their settings for the player, the editor's edits and the
// keys an exported groove plays the instrument with.

#include "processor/HandpanProcessor.h"

namespace handpan
{
GrooveSettings HandpanProcessor::grooveSettings (const PerformanceSnapshot& p, double tempo) const noexcept
{
    GrooveSettings g;
    g.enabled = parameterSlots.isOn (ParameterSlots::groovesOnSlot);
    g.firstKey = parameterSlots.integer (ParameterSlots::grooveKeySlot);
    g.hold = parameterSlots.integer (ParameterSlots::grooveTriggerSlot) == 1;
    g.level = parameterSlots.value (ParameterSlots::grooveLevelSlot) / 100.0f;
    g.swing = parameterSlots.value (ParameterSlots::grooveSwingSlot) / 100.0f;
    g.strike = p.strike;
    g.tempo = tempo;
    return g;
}

void HandpanProcessor::setGroove (int slot, const Groove& groove, const juce::String& stepName)
{
    if (! juce::isPositiveAndBelow (slot, grooveSlots))
        return;
    const EditHistory::ScopedStep step (history, stepName);
    grooveExchange.set (slot, groove);
}

GrooveKeys HandpanProcessor::grooveKeys() const
{
    const auto p = performanceSnapshot();
    GrooveKeys keys;
    for (int field = 0; field < numFields; ++field)
        keys.fieldNotes[(size_t) field] = p.mapping == NoteMapping::pads ? p.base + field : p.transpose + p.notes[(size_t) field];
    if (p.mapping == NoteMapping::pads)
    {
        // The three keys above the pads: the Gu and the two knocks.
        keys.gu = p.base + numFields;
        keys.knocks = { p.base + numFields + 1, p.base + numFields + 2 };
    }
    else
    {
        keys.gu = p.guKey;
        keys.knocks = { p.knockKey, p.knockKey };
    }
    keys.strokeSwitch = p.strokeSwitchKey;
    keys.tempo = currentTempo.load();
    keys.swing = parameterSlots.value (ParameterSlots::grooveSwingSlot) / 100.0f;
    for (auto& note : keys.fieldNotes)
        note = juce::jlimit (0, 127, note);
    return keys;
}
} // namespace handpan
