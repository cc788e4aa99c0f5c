// The processor's side of the tunings: applying a named tuning so that the audio thread never
// sees it half-applied, saving custom tunings, and naming the current nine notes.

#include "processor/HandpanProcessor.h"

#include "tunings/ScalaImport.h"

#include <cmath>

namespace handpan
{
// Works as the writer of a sequence lock: tuningRevision is odd while notes and cents are being
// written and even once they belong together, for instance 4, then 5, then 6. Both increments must
// enclose the writes, and tuningLock keeps two calls from interleaving theirs. An index outside
// the list changes nothing.
void HandpanProcessor::applyTuning (int index)
{
    const juce::ScopedLock hold (tuningLock);
    const auto& list = tuningStore.tunings();
    if (! juce::isPositiveAndBelow (index, (int) list.size()))
        return;

    const auto tuning = list[(size_t) index];
    const auto& ids = ParameterSlots::ids();

    ++tuningRevision; // odd: the audio thread keeps the last complete tuning
    for (int field = 0; field < numFields; ++field)
        setParameterValue (ids[(size_t) (ParameterSlots::firstTuning + field)], (float) tuning.notes[(size_t) field]);
    storeFieldCents (tuning.cents);
    currentTuning = tuning;
    ++tuningRevision;
}

bool HandpanProcessor::saveCustomTuning (const juce::String& name, const std::array<int, 9>& notes, const FieldCents& cents)
{
    const juce::ScopedLock hold (tuningLock);
    if (! tuningStore.saveCustomTuning (name, notes, cents))
        return false;

    // The store keeps the trimmed name, so the same form is remembered here. The parameters are
    // left alone: they are not set from the saved notes.
    currentTuning = { name.trim(), notes, cents };
    return true;
}

bool HandpanProcessor::importScala (const juce::File& scale, const juce::File& mapping)
{
    const juce::ScopedLock hold (tuningLock);
    const auto tuning = importScalaFiles (scale, mapping, currentTuningNotes()[0], importMessage);
    if (! tuning.has_value())
        return false;
    // Saved before it is applied, so a tuning the store refuses never reaches the parameters.
    if (! tuningStore.saveCustomTuning (tuning->name, tuning->notes, tuning->cents))
    {
        importMessage = tuningStore.lastError();
        return false;
    }

    const auto& list = tuningStore.tunings();
    // The store refuses custom names that differ only in letter case, so at most one entry
    // matches. applyTuning takes tuningLock again, which works because a JUCE CriticalSection is
    // re-entrant.
    for (size_t i = (size_t) tuningStore.factoryTuningCount(); i < list.size(); ++i)
        if (list[i].name.equalsIgnoreCase (tuning->name))
            applyTuning ((int) i);
    return true;
}

juce::String HandpanProcessor::tuningImportMessage() const
{
    const juce::ScopedLock hold (tuningLock);
    return importMessage;
}

void HandpanProcessor::storeFieldCents (const FieldCents& cents)
{
    for (int field = 0; field < numFields; ++field)
        fieldCents[(size_t) field].store (cents[(size_t) field]);
}

FieldCents HandpanProcessor::currentTuningCents() const
{
    FieldCents cents {};
    for (int field = 0; field < numFields; ++field)
        cents[(size_t) field] = fieldCents[(size_t) field].load();
    return cents;
}

void HandpanProcessor::setFieldCents (int field, double cents)
{
    // NaN would pass through jlimit unchanged, so non-finite values are dropped first; finite ones
    // are clamped, 72.5 to 50.
    if (! juce::isPositiveAndBelow (field, numFields) || ! std::isfinite (cents))
        return;
    fieldCents[(size_t) field].store (juce::jlimit (-maximumCentOffset, maximumCentOffset, cents));
}

std::array<int, 9> HandpanProcessor::currentTuningNotes() const
{
    std::array<int, 9> notes {};
    for (int field = 0; field < numFields; ++field)
        notes[(size_t) field] = parameterSlots.integer (ParameterSlots::firstTuning + field);
    return notes;
}

juce::String HandpanProcessor::currentTuningName() const
{
    const auto notes = currentTuningNotes();
    const auto cents = currentTuningCents();

    const juce::ScopedLock hold (tuningLock);
    // The remembered tuning goes first because several entries may share the same notes and cents
    // under different names. The comparison is exact, so a slightly moved field no longer matches.
    if (notes == currentTuning.notes && cents == currentTuning.cents && currentTuning.name.isNotEmpty())
        return currentTuning.name;

    for (const auto& tuning : tuningStore.tunings())
        if (tuning.notes == notes && tuning.cents == cents)
            return tuning.name;

    return "Custom tuning";
}
} // namespace handpan
