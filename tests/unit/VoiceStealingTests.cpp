/*
 * Checks how a slot is picked for a new voice, with each case giving the slot states, the expected
 * index and whether a sounding voice is cut off.
 */
#include "engine/VoiceStealing.h"

#include <gtest/gtest.h>

#include <vector>

using namespace handpan;

namespace
{
// The fields are, in order, whether the slot sounds, whether its note was released, and its level.
constexpr SlotState idle { false, false, 0.0f };
SlotState held (float level) { return { true, false, level }; }
SlotState released (float level) { return { true, true, level }; }
} // namespace

TEST (VoiceStealing, TakesTheFirstIdleSlotElseTheQuietestReleasedThenTheQuietestHeld)
{
    struct Case
    {
        const char* what;
        std::vector<SlotState> slots;
        int slot;
        bool steals;
    };
    // State outranks level: in the fourth case slot 1 is taken at 0.8 although slot 0 is held at
    // 0.01. Levels only decide between slots in the same state.
    const Case cases[] = {
        { "all idle: the first", { idle, idle, idle }, 0, false },
        { "the first idle, though a released voice is quieter", { held (0.9f), released (0.01f), idle, idle }, 2, false },
        { "full: the quietest held", { held (0.5f), held (0.2f), held (0.7f) }, 1, true },
        { "full: a released voice before a quieter held one", { held (0.01f), released (0.8f), held (0.3f) }, 1, true },
        { "full: the quietest of the released", { released (0.6f), held (0.0f), released (0.4f), released (0.5f) }, 2, true },
        { "full, a tie: the earliest slot", { held (0.3f), held (0.3f), held (0.3f) }, 0, true },
        { "one slot, sounding", { held (1.0f) }, 0, true },
    };
    for (const auto& c : cases)
    {
        const auto choice = chooseSlot (c.slots.data(), (int) c.slots.size());
        EXPECT_EQ (choice.slot, c.slot) << c.what;
        EXPECT_EQ (choice.steals, c.steals) << c.what;
    }
}
