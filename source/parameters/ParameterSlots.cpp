/*
 * Connects slot numbers to the atomic floats that hold the parameter values, so that a reader
 * indexes an array instead of looking up an ID. The parameter table supplies both the ID and the
 * default of a slot. A new object points at shared defaults, and bind() then points it at a tree's
 * values, so the tree must outlive the reads.
 */
#include "parameters/ParameterSlots.h"

#include "parameters/ParameterTable.h"

namespace handpan
{
namespace
{
/** The parameters' default plain values by slot, for slots that are not bound to a tree. */
struct DefaultValues
{
    DefaultValues()
    {
        for (const auto& row : parameterTable())
            values[(size_t) row.slot].store (row.defaultValue);
    }

    std::array<std::atomic<float>, ParameterSlots::count> values {};
};

const std::atomic<float>& defaultValue (size_t slot)
{
    // Built once on first use and kept until the program ends, so the pointers into it stay valid.
    static const DefaultValues defaults;
    return defaults.values[slot];
}

std::array<juce::String, ParameterSlots::count> makeSlotIds()
{
    std::array<juce::String, ParameterSlots::count> result;
    for (const auto& row : parameterTable())
    {
        // Stops a debug build when a row's slot is out of range or already taken by another row.
        jassert (juce::isPositiveAndBelow (row.slot, ParameterSlots::count) && result[(size_t) row.slot].isEmpty());
        result[(size_t) row.slot] = row.id;
    }
    return result;
}
} // namespace

const std::array<juce::String, ParameterSlots::count>& ParameterSlots::ids()
{
    static const auto table = makeSlotIds();
    return table;
}

ParameterSlots::ParameterSlots()
{
    for (size_t slot = 0; slot < pointers.size(); ++slot)
        pointers[slot] = &defaultValue (slot);
}

// The pointers themselves are not atomic, so no other thread may read slots while this runs.
void ParameterSlots::bind (juce::AudioProcessorValueTreeState& tree)
{
    const auto& slotIds = ids();
    for (size_t slot = 0; slot < pointers.size(); ++slot)
    {
        const auto* raw = tree.getRawParameterValue (slotIds[slot]);
        jassert (raw != nullptr);
        pointers[slot] = raw != nullptr ? raw : &defaultValue (slot);
    }
}
} // namespace handpan
