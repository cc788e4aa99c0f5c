/*
 * Keeps the factory grooves as one-line texts and turns a text into a Groove each time one is
 * asked for, with nothing cached between calls. The set for a new instrument is built from the
 * same lookup, slot by slot from the top of the list, so the order of the texts decides which key
 * plays which groove.
 */
#include "performance/GrooveLibrary.h"

#include <array>

namespace handpan
{
namespace
{
// name|bars|steps a bar|grid|steps (see grooveText): places count from the Ding (0), G is the
// Gu, K a knock; t tone, s slap, m mute, h harmonic, g ghost; > accent, < soft, L left hand,
// p chance, f flam, r roll.
constexpr std::array<const char*, 26> factoryTexts {
    "Ding pulse|1|8|8|0t> 4g 3t 4gL 0t 5t 2g 4tL",
    "Heartbeat|1|16|16|0t> - - 2g 4t - 0t - - 3g 0t - 5s - 2g -",
    "Six-eight sway|1|6|8|0t> 3t 5tL 0t 4t 2gL",
    "Seven steps|1|7|8|0t> 4t 1t> 5tL 0t> 3t 6sL",
    "Five-four walk|1|10|8|0t> 2t 4t 0t 3t 0t> 5t 1g 4t 2t",
    "Slap backbeat|1|8|8|0t> 3g 5s> 3gL 0t 2t 5s> 4gL",
    "Ghost river|1|16|16|0t> 3g 4g 3gL 5t 4g 3g 2gL 0t 3g 4g 6tL 5t> 4g 3g 2gL",
    "Gu groove|1|8|8|Gt> 3t 4g 5tL Gt 4t 3s 2gL",
    "Knock shuffle|1|12|8t|0t> Kt< 3t 0t Kt<L 4t 0t> Kt< 5t 2t Kt<L 3g",
    "Twelve-eight bell|1|12|8|0t> 3t 5t 0t 4t 6t 0t> 5t 7t 0t 4t 2g",
    "Nine-eight run|1|9|8|0t> 2t 4t 1t> 3t 5t 2t> 4t 6t",
    "Flam dance|1|8|8|0t>f25 4g 3t 5gL 0tf20 4t 2s> 4gL",
    "Roll call|1|8|8|0t> 3t 5t 4tr2 0t 5t 6t 7tr3",
    "Harmonic chimes|2|8|8|0t> 8h 5t 8hL 0t 7h 4t 6hL 0t> 8h 5t 8hL 3t 7h 1t 2hL",
    "Mute funk|1|16|16|0t> 3m 3mL 5s - 3m 0t 3mL - 3m 5s 3mL 0t 3m 2g 4s>",
    "Two-bar song|2|8|8|0t> 2t 4t 5t 6t 5t 4t 2t 0t> 3t 5t 7t 8t 7t 5t 3t",
    "Sparse meditation|2|8|8|0t> - - 4t - - 6t - 0t - 5g - 3t - - -",
    "Busy sixteenths|1|16|16|0t> 4g 3g 4tL 0t> 5g 4g 5tL 0t 6g 5g 6s> 0t 4g 3g 2tL",
    "Bembe bell|1|12|8|0t> - 4t - 5t 3s> - 6t - 7t - 2s",
    "Son clave|2|8|8|0t> - - 4t - - 5s> - - - 3t - 6s - - -",
    "Seven-eight bounce|1|14|16|0t> 3g 4t 3gL 0t> 5g 4t 2gL 0t> 3g 5t 4g 6s 3gL",
    "Waltz|1|6|8|0t> 3g 4t> 2gL 5t> 3gL",
    "Triplet rain|1|12|8t|0t> 5g 4g 3t 5g 4g 2t> 5g 4g 3t 6g 5s",
    "Eleven-eight|1|11|8|0t> 3t 1t> 4t 2t> 5t 3t 0t> 4t 6t 7s",
    "Gu and knock|1|8|8|Gt> Kt< 3t KtL< Gt 4t KtL 5s>",
    "Drifting chances|1|16|16|0t> 3gp60 4t 3gp40 5t> 4gp70 3t 2gp50 0t 3gp60 4t 6gp40 5s> 4gp70 3t 2gp50",
};
} // namespace

// Follows the array's declared size, which has to change along with the list: a size larger than
// the list would leave null pointers at its end.
int factoryGrooveCount() noexcept { return (int) factoryTexts.size(); }

Groove factoryGroove (int index)
{
    if (index < 0 || index >= factoryGrooveCount())
        return {};
    // A text that readGroove rejects gives the same empty groove as an index outside the list, so
    // a typing error in the list shows up as silence, not as an error.
    return readGroove (factoryTexts[(size_t) index]).value_or (Groove {});
}

GrooveSet factoryGrooveSet()
{
    GrooveSet set {};
    // Slot n takes text n; a text inserted near the top shifts the grooves after it to other keys.
    for (int slot = 0; slot < grooveSlots; ++slot)
        set[(size_t) slot] = factoryGroove (slot);
    return set;
}
} // namespace handpan
