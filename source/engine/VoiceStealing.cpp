#include "engine/VoiceStealing.h"

namespace handpan
{
SlotChoice chooseSlot (const SlotState* slots, int count) noexcept
{
    for (int i = 0; i < count; ++i)
        if (! slots[i].sounding)
            return { i, false };

    // Every slot sounds: the quietest voice gives way, a released one before any other.
    auto quieter = [] (const SlotState& a, const SlotState& b) {
        if (a.released != b.released)
            return a.released;
        return a.level < b.level;
    };
    int slot = 0;
    for (int i = 1; i < count; ++i)
        if (quieter (slots[i], slots[slot]))
            slot = i;
    return { slot, true };
}
} // namespace handpan
