#include "ParameterSlots.h"

#include "../effects/EffectParameters.h"

namespace handpan
{
namespace
{
const std::atomic<float>& unboundSlot()
{
    static const std::atomic<float> zero { 0.0f };
    return zero;
}

std::array<juce::String, ParameterSlots::count> makeSlotIds()
{
    std::array<juce::String, ParameterSlots::count> result;
    size_t slot = 0;
    for (const auto& row : effectParameterTable())
        result[slot++] = row.id;
    for (int page = 0; page < numEffectPages; ++page)
        result[slot++] = effectEnableId (page);
    for (const char* id : { "strike", "human", "dampingAmount", "release", "velocityCurve",
                            "ring", "mapping", "base", "transpose", "tempo" })
        result[slot++] = id;
    for (const int page : effectChoicePages)
        result[slot++] = effectTypeId (page);
    for (const char* id : { "midiPlay", "chordRoot", "chordQuality", "chordVoicing", "chordBass",
                            "chordOctave", "chordTuning", "stroke", "arp", "arpPattern", "arpRate",
                            "arpHold", "smoothChords", "strumTime", "arpStrength", "swing", "gate" })
        result[slot++] = id;
    for (int voice = 1; voice <= 9; ++voice)
        result[slot++] = "voice" + juce::String (voice);
    result[slot++] = "tuneDing";
    for (int field = 1; field <= 8; ++field)
        result[slot++] = "tuneField" + juce::String (field);
    result[slot++] = "impact";
    jassert (slot == (size_t) ParameterSlots::count);
    return result;
}
} // namespace

const std::array<juce::String, ParameterSlots::count>& ParameterSlots::ids()
{
    static const auto table = makeSlotIds();
    return table;
}

ParameterSlots::ParameterSlots() noexcept
{
    pointers.fill (&unboundSlot());
}

void ParameterSlots::bind (juce::AudioProcessorValueTreeState& tree)
{
    const auto& slotIds = ids();
    for (size_t slot = 0; slot < pointers.size(); ++slot)
    {
        const auto* raw = tree.getRawParameterValue (slotIds[slot]);
        jassert (raw != nullptr);
        pointers[slot] = raw != nullptr ? raw : &unboundSlot();
    }
}
} // namespace handpan
