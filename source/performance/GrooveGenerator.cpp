/*
 * Builds a groove from a recipe and a tuning, or varies an existing one, with seeded random draws,
 * so the same inputs give the same result. Both paths rate a step with metricWeight, which finds
 * the step's place in its beat group; 0.75 or more counts as strong. Many draws are made on some
 * branches only, so adding, removing or reordering one shifts those after it and changes what a
 * known seed produces.
 */
#include "performance/GrooveGenerator.h"

#include "engine/Xorshift32.h"

#include <algorithm>
#include <cmath>

namespace handpan
{
namespace
{
/** The size of the beat group that step `index` of a bar of n steps belongs to, and where in it
    it sits. */
void beatGroup (GrooveGrid grid, int n, int index, int& size, int& position) noexcept
{
    int group = 2;
    // Eighths fall into threes in bars of 6, 9, 12 or 15 steps and into twos otherwise, so 6 is
    // 3+3 and 8 is 2+2+2+2.
    if (grid == GrooveGrid::eighthTriplet || (grid == GrooveGrid::eighth && n >= 6 && n % 3 == 0))
        group = 3;
    else if (grid == GrooveGrid::sixteenth)
        group = 4;

    int start = 0;
    while (true)
    {
        int next = group;
        const int left = n - start;
        if (left <= group + 1 && left > group) // an odd bar ends on a longer group (2+2+3)
            next = left;
        else if (left < group)
            next = left;
        // The second test ends the search at the bar's last group, whatever the index.
        if (index < start + next || start + next >= n)
        {
            size = next;
            position = index - start;
            return;
        }
        start += next;
    }
}

int pickField (Xorshift32& random, int from, const std::array<int, 9>& tuning)
{
    // A walk over the ring, one or two fields at a time, that leans towards fields sounding the
    // Ding's own pitch class or its fifth.
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        // One or two fields, for a draw from 0 up to 1.
        const int move = 1 + (int) (random.next() * 2.0f);
        int field = from + (random.next() < 0.5f ? -move : move);
        // Steps past either end are reflected back into the ring: 0 becomes 2 and -1 becomes 3,
        // while 9 becomes 7 and 10 becomes 6. Field 0, the Ding, is thus never picked.
        if (field < 1)
            field = 1 + (1 - field);
        if (field > 8)
            field = 8 - (field - 8);
        field = std::clamp (field, 1, 8);
        // Adding 12 before the second remainder keeps the interval in 0..11 for a field tuned
        // below the Ding: -5 becomes 7, a fifth.
        const int interval = ((tuning[(size_t) field] - tuning[0]) % 12 + 12) % 12;
        // Other intervals pass with a 60 percent chance on the first two tries; the third try
        // takes whatever it finds.
        if (interval == 0 || interval == 7 || attempt == 2 || random.next() < 0.6f)
            return field;
    }
    return std::clamp (from, 1, 8);
}
} // namespace

// Rates a step by its place in the bar, from 1 at the bar's start to 0.25. A bar of eight eighths
// gives 1, 0.4, 0.75, 0.4, 0.75 and so on; a four-step group after the first gives 0.75, 0.25,
// 0.5, 0.25.
float metricWeight (const Groove& groove, int stepInBar) noexcept
{
    if (stepInBar == 0)
        return 1.0f;
    int size = 2, position = 0;
    beatGroup (groove.grid, groove.stepsPerBar, stepInBar, size, position);
    if (position == 0)
        return 0.75f;
    if (size == 4)
        return position == 2 ? 0.5f : 0.25f;
    if (size == 3)
        return position == 1 ? 0.35f : 0.3f;
    return 0.4f;
}

Groove generateGroove (const GrooveRecipe& recipe, const std::array<int, 9>& tuning)
{
    Xorshift32 random (recipe.seed * 2654435761u + 0x6d2b79f5u);
    random.next();

    Groove groove;
    groove.setName ("Generated " + std::to_string (recipe.seed));
    groove.grid = recipe.grid;
    // Limits the bar and step counts, so the loop below uses the groove's own values and not the
    // recipe's.
    groove.resize (recipe.bars, recipe.stepsPerBar);

    const float density = std::clamp (recipe.density, 0.0f, 1.0f);
    const float complexity = std::clamp (recipe.complexity, 0.0f, 1.0f);
    const float mix = std::clamp (recipe.strokeMix, 0.0f, 1.0f);
    // The walk over the ring starts here and carries on through the whole groove.
    int field = 3;

    for (int i = 0; i < groove.stepCount(); ++i)
    {
        const int inBar = i % groove.stepsPerBar;
        const float weight = metricWeight (groove, inBar);
        const bool strong = weight >= 0.75f;
        // Straight grooves fill the strong steps first; syncopated ones lean on the weak ones.
        const float lean = weight * (1.0f - complexity) + (1.05f - weight) * complexity * 0.9f;
        // At density 0.5 and complexity 0, a beat of weight 0.75 strikes with 0.71 and a step of
        // weight 0.25 with 0.34. At complexity 1 this turns round, to 0.35 and 0.69.
        const float onChance = std::clamp (density * 1.5f * (0.2f + lean), 0.0f, 1.0f);
        auto& step = groove.steps[(size_t) i];
        const float roll = random.next();
        // A bar's first step always strikes, even at density 0.
        step.on = inBar == 0 || roll < onChance;
        // Hands alternate by position, rests included, so a rest does not shift the hands of later
        // strikes.
        step.hand = (i % 2) == 0 ? GrooveHand::right : GrooveHand::left;
        if (! step.on)
            continue;

        // One draw is compared with rising limits, so the difference between two limits is a
        // stroke's share: at full mix a weak step is a ghost 35 percent of the time, a slap 15, a
        // knock 8 and a mute 6.
        const float strokeRoll = random.next();
        if (inBar == 0)
        {
            // The Gu can replace the Ding once the mix exceeds 0.5: at 0.8 the chance is 30
            // percent.
            step.target = mix > 0.5f && strokeRoll < (mix - 0.5f) ? (std::uint8_t) grooveGu : 0;
            step.accent = GrooveAccent::accent;
        }
        else if (strong)
        {
            // The walk's position changes only when a ring field is picked, so after a Ding it
            // resumes from the last one.
            step.target = random.next() < 0.55f ? 0 : (std::uint8_t) (field = pickField (random, field, tuning));
            if (strokeRoll < mix * 0.25f)
                step.stroke = GrooveStroke::slap;
            else if (strokeRoll < mix * 0.3f)
                step.stroke = GrooveStroke::harmonic;
        }
        else
        {
            step.target = (std::uint8_t) (field = pickField (random, field, tuning));
            if (strokeRoll < mix * 0.35f)
                step.stroke = GrooveStroke::ghost;
            else if (strokeRoll < mix * 0.5f)
                step.stroke = GrooveStroke::slap;
            else if (strokeRoll < mix * 0.58f)
                step.target = grooveKnock;
            else if (strokeRoll < mix * 0.64f)
                step.stroke = GrooveStroke::mute;
            else if (random.next() < 0.3f)
                step.accent = GrooveAccent::soft;
        }

        // Above a complexity of 0.4, some weak steps get a chance of 50 to 85 percent and so
        // differ between loops.
        if (! strong && complexity > 0.4f && random.next() < complexity * 0.4f)
            step.probability = (std::uint8_t) (50 + (int) (random.next() * 36.0f));
        if (step.accent == GrooveAccent::accent && inBar != 0 && random.next() < complexity * 0.3f)
            step.flamMs = (std::uint8_t) (20 + (int) (random.next() * 11.0f));
        // A bar's last step may become a roll of 2 or 3 strikes.
        if (inBar == groove.stepsPerBar - 1 && random.next() < complexity * 0.35f)
            step.roll = (std::uint8_t) (2 + (int) (random.next() * 2.0f));
        if (strong && inBar != 0 && random.next() < 0.2f + complexity * 0.3f)
            step.accent = GrooveAccent::accent;
    }
    return groove;
}

// Changes some steps of a copy, which keeps the name, length and grid. The groove's first step is
// left alone, as are strikes on the Gu and knocks.
Groove varyGroove (const Groove& groove, std::uint32_t seed, float amount)
{
    Xorshift32 random (seed * 2246822519u + 0x1b873593u);
    random.next();
    auto varied = groove;
    const int count = groove.stepCount();
    // The choice of an index below needs at least one step after the first.
    if (count < 2)
        return varied;

    // Eight steps at an amount of 0.25 give 2 changes; an amount of 0 still gives 1.
    const int changes = std::max (1, (int) std::lround (count * std::clamp (amount, 0.0f, 1.0f)));
    // Steps the rules leave alone (a strong empty step, a slap on the beat) are tried again, so
    // that a variation changes as many steps as it should where the groove lets it.
    int changed = 0;
    // The limit of twelve tries per change ends the loop when too few steps can be changed.
    for (int attempt = 0; changed < changes && attempt < changes * 12; ++attempt)
    {
        // Gives 1 to count - 1; the minimum holds the index in range should the product round up
        // to count - 1.
        const int index = 1 + std::min (count - 2, (int) (random.next() * (float) (count - 1)));
        const auto before = varied.steps[(size_t) index];
        if (before != groove.steps[(size_t) index])
            continue; // changed once already
        auto& step = varied.steps[(size_t) index];
        const bool weak = metricWeight (groove, index % groove.stepsPerBar) < 0.75f;
        const float what = random.next();
        if (step.on && step.target < grooveGu)
        {
            // A strong or accented strike is not silenced; it falls through to the choices below.
            if (what < 0.3f && weak && step.accent != GrooveAccent::accent)
                step.on = false;
            else if (what < 0.7f && step.target > 0)
                step.target = (std::uint8_t) std::clamp (step.target + (random.next() < 0.5f ? -1 : 1), 1, 8);
            else if (step.stroke == GrooveStroke::tone || step.stroke == GrooveStroke::ghost)
                step.stroke = step.stroke == GrooveStroke::tone ? GrooveStroke::ghost : GrooveStroke::tone;
        }
        else if (! step.on && weak)
        {
            // A neighbour's field, softly.
            const auto& neighbour = varied.steps[(size_t) (index - 1)];
            // Clears what a silenced step may still hold, such as a flam or a roll, before it
            // becomes a strike.
            step = {};
            step.on = true;
            // The neighbour is read from the variation, so it may itself have been changed
            // already.
            step.target = neighbour.on && neighbour.target < grooveGu ? neighbour.target
                                                                      : (std::uint8_t) (1 + (int) (random.next() * 8.0f));
            step.stroke = what < 0.6f ? GrooveStroke::ghost : GrooveStroke::tone;
            step.accent = GrooveAccent::soft;
            step.hand = (index % 2) == 0 ? GrooveHand::right : GrooveHand::left;
        }
        // A try without effect, such as field 8 moved up, is not counted.
        if (step != before)
            ++changed;
    }
    return varied;
}
} // namespace handpan
