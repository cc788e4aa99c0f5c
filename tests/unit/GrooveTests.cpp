// The grooves as values: their text form, the factory library, generating and varying, and the
// standard MIDI file they export as.

#include "TemporaryFolder.h"
#include "performance/GrooveGenerator.h"
#include "performance/GrooveLibrary.h"
#include "performance/GrooveMidi.h"
#include "tunings/TuningStore.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

using namespace handpan;
using handpan::testing::TemporaryFolder;

namespace
{
// Parses a text the test takes for granted. One that does not read is reported with its text, and
// the test goes on with a default groove instead of taking the value of an empty optional.
Groove grooveOf (const std::string& text)
{
    const auto groove = readGroove (text);
    EXPECT_TRUE (groove.has_value()) << text;
    return groove.value_or (Groove {});
}

} // namespace

namespace handpan
{
// GoogleTest finds this by argument-dependent lookup, so it has to stay in namespace handpan and
// not in the anonymous one. With it, a failed comparison of note lists prints entries such as {442
// 67 59 37} instead of raw bytes.
void PrintTo (const GrooveNote& n, std::ostream* out)
{
    *out << "{" << n.tick << " " << n.note << " " << n.velocity << " " << n.length << "}";
}
} // namespace handpan

namespace
{
// Looks only at the first stepCount() steps, so whatever the array holds past the groove's own
// length does not count.
int strikes (const Groove& groove)
{
    int count = 0;
    for (int i = 0; i < groove.stepCount(); ++i)
        count += groove.steps[(size_t) i].on ? 1 : 0;
    return count;
}
} // namespace

// The text form is what a groove is stored in, so reading has to be strict: a text with one wrong
// part gives no groove at all, not a repaired one.
TEST (GrooveText, ReadsWhatItWritesAndRefusesAnythingElse)
{
    // The parts are the name, the bars, the steps a bar, the grid and then the steps themselves.
    // Two bars of three make six steps, so steps[3], with every option written out, is the first
    // step of the second bar.
    const auto groove = grooveOf ("Test|2|3|8t|0t> Kt<L - 8hp40f15r4 Gs 3g");
    EXPECT_EQ (groove.bars, 2);
    EXPECT_EQ (groove.stepsPerBar, 3);
    EXPECT_EQ (groove.grid, GrooveGrid::eighthTriplet);
    const auto& full = groove.steps[3];
    EXPECT_TRUE (full.on);
    EXPECT_EQ (full.target, 8);
    EXPECT_EQ (full.stroke, GrooveStroke::harmonic);
    EXPECT_EQ (full.probability, 40);
    EXPECT_EQ (full.flamMs, 15);
    EXPECT_EQ (full.roll, 4);
    EXPECT_EQ (groove.steps[1].target, grooveKnock);
    EXPECT_EQ (groove.steps[1].hand, GrooveHand::left);
    EXPECT_EQ (groove.steps[1].accent, GrooveAccent::soft);
    // Compares the grooves and not their texts, so the writer is free to spell a step differently
    // from the line above.
    EXPECT_EQ (readGroove (grooveText (groove)), groove);

    // Some limits are tested from both sides: the full step above is accepted with field 8, a flam
    // of 15 and a roll of 4, while field 9, a flam of 10 and a roll of 5 are refused here.
    for (const char* wrong : { "A|1|4|8|0t - -",  // three steps for four
                               "A|5|4|8|- - - -", // five bars
                               "A|1|1|8|-",       // one step a bar
                               "A|1|2|4|- -",     // no such grid
                               "A|1|2|8|9t -",    // no field 9
                               "A|1|2|8|0x -",    // no stroke x
                               "A|1|2|8|0tf10 -", // a flam under 15 ms
                               "A|1|2|8|0tr5 -",  // a roll of five
                               "A|1|2|8|0tp0 -",  // no chance at all
                               "A|1|2|8|0tp -",   // a chance without its number
                               "A|1|2|8|0t? -", "A|1|2|8", "" })
        EXPECT_FALSE (readGroove (wrong).has_value()) << wrong;

    // A set keeps its slots in place; a line that does not read leaves its slot empty.
    GrooveSet set {};
    // Slots 0 and 5 are filled and those between stay empty, so the round trip fails if empty
    // slots are dropped and the later grooves move up.
    set[0] = groove;
    set[5] = factoryGroove (3);
    auto text = grooveSetText (set);
    EXPECT_EQ (readGrooveSet (text), set);
    // The word lands at the start of the second line, which is slot 1. No line break goes in with
    // it, so the lines after it keep their slots.
    text.insert (text.find ('\n') + 1, "rubbish");
    const auto damaged = readGrooveSet (text);
    EXPECT_EQ (damaged[0], set[0]);
    EXPECT_TRUE (damaged[1].empty());
}

TEST (GrooveLibrary, TwentyFourOrMoreFactoryGroovesAcrossMetres)
{
    ASSERT_GE (factoryGrooveCount(), 24);
    // insert() reports whether the name was new, so a second groove of the same name fails at
    // once, and by its name.
    std::set<std::string> names;
    std::set<int> barLengths; // in sixth-quarters, so every grid is whole
    bool triplets = false;
    for (int i = 0; i < factoryGrooveCount(); ++i)
    {
        const auto groove = factoryGroove (i);
        EXPECT_GE (strikes (groove), 3) << i;
        EXPECT_TRUE (names.insert (groove.nameText()).second) << groove.nameText();
        EXPECT_TRUE (groove.steps[0].on) << groove.nameText() << " starts on its first step";
        // A bar of 7/8 is 3.5 quarters and gives 21; a bar of 4/4 gives 24. Rounding to an int
        // lets the set look lengths up exactly, without floating-point residue.
        barLengths.insert ((int) std::lround (groove.barQuarters() * 6.0));
        triplets = triplets || groove.grid == GrooveGrid::eighthTriplet;
    }
    // 3/4 (or 6/8), 4/4, 5/4, 7/8, 9/8, 11/8 and 12/8 at least.
    for (const int sixths : { 18, 24, 30, 21, 27, 33, 36 })
        EXPECT_EQ (barLengths.count (sixths), 1u) << sixths / 6.0 << " quarters a bar";
    EXPECT_TRUE (triplets);
    // The index one past the last gives an empty groove, so a caller may ask for it without a
    // check of its own.
    EXPECT_TRUE (factoryGroove (factoryGrooveCount()).empty());
    EXPECT_EQ (factoryGrooveSet()[11], factoryGroove (11));
}

TEST (GrooveGenerator, SameSeedSameGrooveOtherSeedsDifferEveryStrikeOnAField)
{
    TemporaryFolder temp;
    const TuningStore store (temp.file ("tunings.json"));
    ASSERT_GE (store.factoryTuningCount(), 17);
    // Takes the factory tunings from the front of the store's list, so this relies on the store
    // keeping them first. The store reads from a fresh temporary folder.
    const std::vector<Tuning> tunings (store.tunings().begin(), store.tunings().begin() + store.factoryTuningCount());

    // Bars of five and seven steps are here because they do not divide evenly into pairs, and the
    // lengths run from 5 steps to 48.
    const struct
    {
        int bars, steps;
        GrooveGrid grid;
    } metres[] = { { 1, 8, GrooveGrid::eighth },
                   { 2, 7, GrooveGrid::eighth },
                   { 1, 16, GrooveGrid::sixteenth },
                   { 4, 12, GrooveGrid::eighthTriplet },
                   { 1, 5, GrooveGrid::eighth } };

    for (const auto& tuning : tunings)
        for (const auto& metre : metres)
        {
            std::set<std::string> seen;
            for (std::uint32_t seed = 1; seed <= 12; ++seed)
            {
                GrooveRecipe recipe;
                recipe.seed = seed;
                recipe.bars = metre.bars;
                recipe.stepsPerBar = metre.steps;
                recipe.grid = metre.grid;
                recipe.density = 0.6f;
                recipe.complexity = 0.6f;
                recipe.strokeMix = 0.7f;
                const auto groove = generateGroove (recipe, tuning.notes);
                // Equal recipes and notes must give equal grooves, or a seed could not bring a
                // groove back.
                ASSERT_EQ (generateGroove (recipe, tuning.notes), groove) << "seed " << seed;
                EXPECT_EQ (groove.stepCount(), metre.bars * metre.steps);

                auto steps = grooveText (groove);
                // Cuts the name off at the first bar sign. Two seeds whose grooves differ in
                // nothing but the name would then count as one, and the size check below would
                // fail.
                seen.insert (steps.substr (steps.find ('|')));
                for (int i = 0; i < groove.stepCount(); ++i)
                {
                    const auto& step = groove.steps[(size_t) i];
                    if (! step.on)
                        continue;
                    // A field's place (every tuning has the nine), the Gu or a knock.
                    ASSERT_LT (step.target, grooveTargets);
                    EXPECT_TRUE (step.target < 9 || step.target == grooveGu || step.target == grooveKnock);
                }
                // Written and read back whole: every value is one a groove may hold.
                EXPECT_EQ (readGroove (grooveText (groove)), groove);
            }
            EXPECT_EQ (seen.size(), 12u) << tuning.name << ": twelve seeds, twelve grooves";
        }
}

TEST (GrooveGenerator, DensityFillsComplexityLeavesTheBeat)
{
    const auto tuning = recordedNotes;
    // Adds up the strikes of 40 grooves, so that one unusual seed does not decide the result. Step
    // 0 is left out, but the start of the second bar, i = 16, is counted. i % 16 is the place in
    // the bar, and a weight of 0.75 or more makes it a beat.
    const auto total = [&] (float density, float complexity, bool onBeats) {
        int count = 0;
        for (std::uint32_t seed = 1; seed <= 40; ++seed)
        {
            GrooveRecipe recipe { seed, 2, 16, GrooveGrid::sixteenth, density, complexity, 0.3f };
            const auto groove = generateGroove (recipe, tuning);
            for (int i = 1; i < groove.stepCount(); ++i)
                if (groove.steps[(size_t) i].on && (metricWeight (groove, i % 16) >= 0.75f) == onBeats)
                    ++count;
        }
        return count;
    };
    EXPECT_LT (total (0.15f, 0.3f, false) + total (0.15f, 0.3f, true), total (0.9f, 0.3f, false) + total (0.9f, 0.3f, true));
    // Straight grooves fill the beats rather than the steps between; syncopated ones the reverse.
    const double straight = total (0.5f, 0.0f, false) / (double) std::max (1, total (0.5f, 0.0f, true));
    // Strikes between the beats for each one on a beat: 90 between and 30 on beats would give 3.0.
    // The max keeps the divisor from being zero when no beat is struck.
    const double syncopated = total (0.5f, 1.0f, false) / (double) std::max (1, total (0.5f, 1.0f, true));
    EXPECT_GT (syncopated, 2.0 * straight);
}

TEST (GrooveGenerator, VaryChangesAFewStepsAndKeepsTheFeel)
{
    for (int index = 0; index < factoryGrooveCount(); ++index)
    {
        const auto groove = factoryGroove (index);
        const auto varied = varyGroove (groove, 7);
        EXPECT_EQ (varyGroove (groove, 7), varied);
        EXPECT_EQ (varied.bars, groove.bars);
        EXPECT_EQ (varied.stepsPerBar, groove.stepsPerBar);
        EXPECT_EQ (varied.grid, groove.grid);
        EXPECT_EQ (varied.steps[0], groove.steps[0]) << groove.nameText();
        int changed = 0;
        // A step counts once, however many of its values have changed.
        for (int i = 0; i < groove.stepCount(); ++i)
            changed += varied.steps[(size_t) i] != groove.steps[(size_t) i] ? 1 : 0;
        // At most 15 percent of the steps may change, rounded: 2 of 16 (2.4) or 5 of 32 (4.8). A
        // very short groove may still change one step, where rounding alone would allow none.
        EXPECT_LE (changed, std::max (1, (int) std::lround (groove.stepCount() * 0.15))) << groove.nameText();
    }
    // Every seed changes every groove somewhere.
    for (int index = 0; index < factoryGrooveCount(); ++index)
        for (std::uint32_t seed = 1; seed <= 8; ++seed)
            EXPECT_NE (varyGroove (factoryGroove (index), seed), factoryGroove (index))
                << factoryGroove (index).nameText() << " seed " << seed;
}

TEST (GrooveMidi, ExportedFileReadsBackAsTheGrooveToTheTick)
{
    GrooveKeys keys;
    keys.fieldNotes = recordedNotes;
    keys.tempo = 120.0;

    // Hand-counted: sixteenths of 240 ticks; an accent is 127, a normal strike 99, a soft 70, a
    // ghost 28; a flam of 20 ms at 120 BPM comes 38 ticks early; a roll of 2 halves the step.
    const auto groove = grooveOf ("Count|1|4|16|0t> - 4sf20 Kt<r2");
    // At 960 ticks a quarter and 120 BPM, 20 ms are 38.4 ticks, so the flam before the strike at
    // 480 begins at 442. Lengths stop a tick short of what follows: 239 for a step of 240, 119 for
    // half a step, 37 for the flam. The roll strikes at 720 and 840, the second time more softly.
    const std::vector<GrooveNote> expected {
        { 0, 24, 100, 1 },    { 0, 57, 127, 239 },  { 359, 25, 100, 1 },  { 442, 67, 59, 37 },
        { 480, 67, 99, 239 }, { 720, 29, 70, 119 }, { 840, 29, 60, 119 },
    };
    EXPECT_EQ (grooveNotes (groove, keys), expected);

    for (int index : { 0, 8, 11, 12, 13, 25 })
    {
        const auto factory = factoryGroove (index);
        for (const float swing : { 0.0f, 0.5f })
        {
            keys.swing = swing;
            juce::MemoryOutputStream out;
            ASSERT_TRUE (grooveMidiFile (factory, keys, 2).writeTo (out));
            // The stream reads the bytes of out in place, without a copy, so out has to outlive it
            // and must not be written to meanwhile.
            juce::MemoryInputStream in (out.getData(), out.getDataSize(), false);
            juce::MidiFile file;
            ASSERT_TRUE (file.readFrom (in));
            // The notes can only match to the tick if the file is written at the same resolution.
            EXPECT_EQ (file.getTimeFormat(), grooveTicksPerQuarter);
            EXPECT_EQ (readGrooveNotes (file), grooveNotes (factory, keys, 2)) << factory.nameText();
            // The file has to last for both rounds, even when the groove ends on silent steps. One
            // tick of slack allows for rounding.
            EXPECT_GE (file.getLastTimestamp(), 2 * factory.lengthQuarters() * grooveTicksPerQuarter - 1.0);
        }
    }
}
