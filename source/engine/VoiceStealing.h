#pragma once

namespace handpan
{
/** What the stealing policy needs to know of one slot of the voice pool. */
struct SlotState
{
    bool sounding = false;
    bool released = false;
    float level = 0.0f;
};

/** The slot a new strike takes, and whether the voice in it must first give way. */
struct SlotChoice
{
    int slot = 0;
    bool steals = false;
};

/** Chooses the slot for a new strike among `count` slots (at least one): the first idle slot;
    when every slot sounds, the quietest voice, a released one before any held one (the earliest
    slot on a tie). */
SlotChoice chooseSlot (const SlotState* slots, int count) noexcept;
} // namespace handpan
