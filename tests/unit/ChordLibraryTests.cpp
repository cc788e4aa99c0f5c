/*
 * Tests a chord catalogue, the reading and writing of chord symbols, shared ownership of the
 * catalogue, and the text shown for pitches. Catalogue tests check sampled rows and then rules
 * that hold over all 48 entries, while the symbol tests use tables of cases and then a full
 * write-and-read round trip. Most tests reach the library through one shared accessor. The
 * ownership test instead drops the test-held reference first, and it needs no other holder to be
 * alive at that point.
 */
#include "harmony/ChordLibrary.h"
#include "SharedChords.h"
#include "parameters/ParameterText.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

using namespace handpan;

namespace
{
using handpan::testing::chordLibrary;

// Scans for the first exact, case-sensitive match. The -1 for an absent name can't equal a valid
// catalogue index, so a mistyped name in a test table shows up as a mismatch.
int qualityNamed (const juce::String& name)
{
    for (int k = 0; k < chordLibrary().count(); ++k)
        if (chordLibrary().name (k) == name)
            return k;
    return -1;
}
} // namespace

TEST (ChordLibrary, EmbeddedCatalogueHoldsTheFortyEightQualitiesInCatalogueOrder)
{
    const auto& chords = chordLibrary();
    // Stops the test on a wrong count, because the rows below index up to 47.
    ASSERT_EQ (chords.count(), 48);

    struct Row
    {
        int index;
        const char* name;
        const char* suffix;
        std::vector<int> intervals;
        const char* group;
    };
    // Intervals are semitones above the root, folded into one octave and ascending: in the minor
    // eleventh the ninth (14) is stored as 2 and the eleventh (17) as 5.
    const Row rows[] = {
        { 0, "Major", "", { 0, 4, 7 }, "Triads" },
        { 1, "Minor", "m", { 0, 3, 7 }, "Triads" },
        { 6, "Power fifth", "5", { 0, 7 }, "Triads" },
        { 11, "Half diminished", "m7b5", { 0, 3, 6, 10 }, "Sevenths" },
        { 23, "Six nine", "6/9", { 0, 2, 4, 7, 9 }, "Sixths & added tones" },
        { 31, "Minor eleventh", "m11", { 0, 2, 3, 5, 7, 10 }, "Extensions" },
        { 32, "Dominant thirteen (no 5, 11)", "13", { 0, 2, 4, 9, 10 }, "Extensions" },
        { 45, "Major seventh flat fifth", "maj7b5", { 0, 4, 6, 11 }, "Altered" },
        // The last two are extensions although they follow the altered chords: no sorting.
        { 46, "Minor seventh add eleventh", "m7add11", { 0, 3, 5, 7, 10 }, "Extensions" },
        { 47, "Major seventh add thirteenth", "maj7add13", { 0, 4, 7, 9, 11 }, "Extensions" },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.index);
        EXPECT_EQ (chords.name (row.index), row.name);
        EXPECT_EQ (chords.suffix (row.index), row.suffix);
        EXPECT_EQ (chords.intervals (row.index), row.intervals);
        EXPECT_EQ (chords.group (row.index), row.group);
    }

    const std::set<juce::String> groups { "Triads", "Sevenths", "Sixths & added tones", "Extensions", "Altered" };
    std::set<juce::String> names, suffixes;
    for (int k = 0; k < chords.count(); ++k)
    {
        EXPECT_EQ (groups.count (chords.group (k)), 1u) << k;
        // The root comes first in each entry. front() also requires a non-empty interval list.
        EXPECT_EQ (chords.intervals (k).front(), 0) << k;
        names.insert (chords.name (k));
        // Lowercasing before insertion makes suffixes that differ only in case collide and shrink
        // the set. The empty suffix of "Major" counts as one of the 48.
        suffixes.insert (chords.suffix (k).toLowerCase());
    }
    EXPECT_EQ (names.size(), 48u);
    EXPECT_EQ (suffixes.size(), 48u) << "every suffix must be found by the case-blind lookup";
    EXPECT_EQ (chords.names().size(), 48);
    EXPECT_EQ (chords.names()[1], "Minor");
}

TEST (ChordLibrary, PitchClassSetWrapsEveryInterval)
{
    EXPECT_EQ (pitchClassSet ({ 0, 4, 7 }, 0), 0b000010010001);
    // Bit n stands for pitch class n. From root 9 the intervals reach 9, 12, 16 and 19, which wrap
    // to 9, 0, 4 and 7.
    EXPECT_EQ (pitchClassSet ({ 0, 3, 7, 10 }, 9), (1 << 9) | (1 << 0) | (1 << 4) | (1 << 7));
    // A negative root must wrap upwards: -1 + 0 becomes 11, not a negative shift.
    EXPECT_EQ (pitchClassSet ({ 0, 4, 7 }, -1), (1 << 11) | (1 << 3) | (1 << 6));
    // Octave duplicates merge: 2, 14 and 26 all set bit 2.
    EXPECT_EQ (pitchClassSet ({ 0, 12, 24 }, 2), 1 << 2);
}

TEST (ChordLibrary, ChordSymbols)
{
    struct Case
    {
        int root, quality, bass;
        const char* symbol;
    };
    // A bass of -1 means no slash part, whereas a root of -1 is a pitch that wraps to 11, B.
    const Case cases[] = {
        // clang-format off
        { 6, 9, -1, "F#m7" },
        { 2, 1, 5, "Dm/F" },
        { 0, 23, -1, "C6/9" },
        { 2, 1, 2, "Dm" },     // a bass equal to the root adds nothing
        { 2, 1, 14, "Dm" },    // ... in any octave
        { 0, 0, 0, "C" },      // "Major" has no suffix
        { 10, 0, 2, "Bb/D" },
        { 11, 47, 3, "Bmaj7add13/Eb" },
        { -1, 1, -1, "Bm" },   // roots wrap
        { 0, 48, -1, "" },     // unknown qualities have no symbol
        { 0, -1, -1, "" },
        // clang-format on
    };
    for (const auto& c : cases)
        EXPECT_EQ (chordLibrary().chordSymbol (c.root, c.quality, c.bass), c.symbol) << c.root << " " << c.quality << " " << c.bass;
}

TEST (ChordLibrary, ParsesTypedChordText)
{
    struct Case
    {
        const char* text;
        int root;
        const char* quality;
        int bass;
    };
    // A slash can belong to the suffix or introduce the bass: "C6/9" has no bass because 9 is no
    // note name, while "Cm6/9/Eb" splits at its last slash. Capital M is distinct from m, so "CM"
    // is major and "cm" minor. An explicit bass equal to the root is kept, so "C/C" gives bass 0.
    // Accidentals wrap, taking "Cb" to 11 and "B#" to 0.
    const Case cases[] = {
        // clang-format off
        { "F#m7", 6, "Minor seventh", -1 },
        { "Dm/F", 2, "Minor", 5 },
        { "C6/9", 0, "Six nine", -1 },
        { "Cm6/9/Eb", 0, "Minor six nine", 3 },
        { "CM7", 0, "Major seventh", -1 },
        { "Cmaj7", 0, "Major seventh", -1 },
        { "Cmaj", 0, "Major", -1 },
        { "CM", 0, "Major", -1 },
        { "C", 0, "Major", -1 },
        { "C-", 0, "Minor", -1 },
        { "Cmin", 0, "Minor", -1 },
        { "Bb/D", 10, "Major", 2 },
        { "d m7b5", 2, "Half diminished", -1 },
        { "  Eb  maj9  ", 3, "Major ninth", -1 },
        { "C/e", 0, "Major", 4 },
        { "cm", 0, "Minor", -1 },
        { "C/C", 0, "Major", 0 },
        { "Cb", 11, "Major", -1 },
        { "B#dim7", 0, "Diminished seventh", -1 },
        { "Amaj7#11", 9, "Major seventh sharp eleventh", -1 },
        { "E7B9", 4, "Seventh flat ninth", -1 }, // a capital B after the root is part of the suffix
        // clang-format on
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        // No row expects -5, and it differs from both the "no bass" value and the failed-lookup
        // value -1, so an output left unwritten is caught.
        int root = -5, quality = -5, bass = -5;
        const bool parsed = chordLibrary().parseChordSymbol (c.text, root, quality, bass);
        ASSERT_TRUE (parsed);
        EXPECT_EQ (root, c.root);
        EXPECT_EQ (quality, qualityNamed (c.quality));
        EXPECT_EQ (bass, c.bass);
    }
}

TEST (ChordLibrary, RejectsTextThatNamesNoChord)
{
    // The near misses mark the limits of the grammar: "min" works alone but not in "Cmin7",
    // "CMaj7" fails although "Cmaj7" parses, and a bass takes at most one accidental with nothing
    // after it.
    for (const char* text :
         { "", "   ", "H7", "7", "#m", "C/E7", "C/Ebb", "C/", "C//E", "Cmin7", "CMaj7", "GMAJ7#11", "C7/9", "Cx", "Dm/H", "C/#" })
    {
        int root = 0, quality = 0, bass = 0;
        EXPECT_FALSE (chordLibrary().parseChordSymbol (text, root, quality, bass)) << "'" << text << "'";
    }
}

TEST (ChordLibrary, EverySymbolReadsBackAsItsChord)
{
    const auto& chords = chordLibrary();
    // Covers every quality on all twelve roots with no bass, the root as bass, and basses 4 and 10
    // semitones above it.
    for (int quality = 0; quality < chords.count(); ++quality)
        for (int root = 0; root < 12; ++root)
            for (int bass : { -1, root, (root + 4) % 12, (root + 10) % 12 })
            {
                const auto symbol = chords.chordSymbol (root, quality, bass);
                // The bass starts at -2 because -1 is a legitimate result.
                int r = -1, q = -1, b = -2;
                ASSERT_TRUE (chords.parseChordSymbol (symbol, r, q, b)) << symbol;
                EXPECT_EQ (r, root) << symbol;
                EXPECT_EQ (q, quality) << symbol;
                // A bass equal to the root is not written, so it can't be read back: root 2,
                // minor, bass 2 gives "Dm", which parses with bass -1.
                EXPECT_EQ (b, bass == root ? -1 : bass) << symbol;
            }
}

TEST (ChordLibrary, TakesEveryCatalogueEntryAsWritten)
{
    // Missing members read as empty text, nothing is validated or sorted.
    const ChordLibrary custom (R"({ "schema": 9, "qualities": [
        { "name": "Cluster", "suffix": "cl", "intervals": [0, 1, 2], "group": "Odd" },
        { "suffix": "x" },
        { "name": "Wide", "suffix": "w", "intervals": [0, 19, 7], "group": "Odd" } ] })");
    ASSERT_EQ (custom.count(), 3);
    EXPECT_EQ (custom.name (1), "");
    EXPECT_EQ (custom.group (1), "");
    EXPECT_TRUE (custom.intervals (1).empty());
    // The 19 is neither folded to 7 nor moved behind it.
    EXPECT_EQ (custom.intervals (2), (std::vector<int> { 0, 19, 7 }));
    EXPECT_EQ (custom.chordSymbol (9, 2, 0), "Aw/C");
    // Index 3 is one past the last entry, so the symbol is empty.
    EXPECT_EQ (custom.chordSymbol (0, 3, -1), "");

    int root = 0, quality = 0, bass = 0;
    ASSERT_TRUE (custom.parseChordSymbol ("Gcl", root, quality, bass));
    EXPECT_EQ (quality, 0);
    EXPECT_FALSE (custom.parseChordSymbol ("G", root, quality, bass)) << "this catalogue has no empty suffix";

    // Unparsable text and a "qualities" member that is not an array both yield an empty catalogue.
    EXPECT_EQ (ChordLibrary ("not json").count(), 0);
    EXPECT_EQ (ChordLibrary (R"({ "qualities": 4 })").count(), 0);
}

TEST (ChordLibrary, OneLibraryPerProcessWhileHeld)
{
    // The reference kept for the other tests would otherwise keep the library alive and defeat the
    // lifetime checks below.
    handpan::testing::heldChordLibrary.reset();
    ASSERT_FALSE (sharedChordLibraryIsAlive()) << "no processor or test holds the library now";

    auto first = sharedChordLibrary();
    auto second = sharedChordLibrary();
    EXPECT_EQ (first.get(), second.get());

    // Holders created at the same moment on different threads share one library.
    std::shared_ptr<const ChordLibrary> fromThreads[4];
    {
        std::vector<std::thread> threads;
        // Each thread writes only its own array element, captured by reference, so the slots need
        // no lock. The library is still held by first, so every thread must receive that instance.
        for (auto& slot : fromThreads)
            threads.emplace_back ([&slot] { slot = sharedChordLibrary(); });
        // Joining makes the slots safe to read afterwards. Destroying a thread that is still
        // joinable would terminate the program.
        for (auto& thread : threads)
            thread.join();
    }
    for (const auto& holder : fromThreads)
        EXPECT_EQ (holder.get(), first.get());

    // It dies with the last holder and is built again, complete, by the next one.
    std::weak_ptr<const ChordLibrary> watch = first;
    // The weak pointer adds no ownership, so after these resets and the next one first is the sole
    // owner.
    for (auto& holder : fromThreads)
        holder.reset();
    second.reset();
    EXPECT_TRUE (sharedChordLibraryIsAlive());
    first.reset();
    EXPECT_TRUE (watch.expired());
    EXPECT_FALSE (sharedChordLibraryIsAlive());

    const auto rebuilt = sharedChordLibrary();
    EXPECT_TRUE (sharedChordLibraryIsAlive());
    EXPECT_EQ (rebuilt->count(), 48);
}

TEST (PitchNames, PitchClassesAndNotes)
{
    const char* expected[] = { "C", "C#", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B" };
    for (int p = 0; p < 12; ++p)
    {
        EXPECT_EQ (pitchClassName (p), expected[p]);
        // Whole octaves up or down leave the name unchanged, including for negative input.
        EXPECT_EQ (pitchClassName (p + 24), expected[p]);
        EXPECT_EQ (pitchClassName (p - 36), expected[p]);
    }

    struct Case
    {
        int note;
        const char* name;
    };
    // The octave is the note divided by 12, rounded down, minus 1: 60 gives 5 - 1 = 4. Rounding
    // down matters below zero, where -1 belongs to octave -2; truncating would give "B-1", the
    // name of note 11.
    for (const auto& c : { Case { 60, "C4" }, Case { 57, "A3" }, Case { 24, "C1" }, Case { 70, "Bb4" }, Case { 96, "C7" },
                           Case { 0, "C-1" }, Case { 11, "B-1" }, Case { 127, "G9" }, Case { -1, "B-2" } })
        EXPECT_EQ (noteName (c.note), c.name) << c.note;

    // The playing surface's spelling: sharps except for Bb.
    for (const auto& c : { Case { 60, "C4" }, Case { 61, "C#4" }, Case { 54, "F#3" }, Case { 70, "Bb4" }, Case { 63, "D#4" },
                           Case { 68, "G#4" }, Case { 57, "A3" }, Case { 24, "C1" }, Case { 11, "B-1" }, Case { -2, "Bb-2" } })
        EXPECT_EQ (noteName (c.note, NoteSpelling::sharpsButBFlat), c.name) << c.note;

    // The text pairs the raw number with the note name. Both notes used here read the same in
    // either spelling.
    EXPECT_EQ (tuneParameterText (57), "57 / A3");
    EXPECT_EQ (tuneParameterText (70), "70 / Bb4");
}
