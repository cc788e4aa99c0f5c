/*
 * Checks how the chord library turns a root and a quality into notes on nine fields, and how the
 * processor reports the result. The small helpers reduce a voicing to plain lists or a pitch-class
 * mask so that it can be compared. The tests check the precomputed lists against a brute-force
 * count, fixed cases against a table, and custom tunings against slow reference versions of the
 * search, the ranking and the key steering. Later tests cover odd catalogues, allocation during
 * voicing and, last, the live processor, where parameters, a held key and ringing fields build on
 * the steps before them.
 */
#include "harmony/ChordLibrary.h"
#include "SharedChords.h"
#include "engine/SampleBank.h"
#include "AllocationGuard.h"
#include "ProcessorHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <optional>
#include <random>
#include <functional>
#include <limits>
#include <set>

using namespace handpan;

namespace
{
using handpan::testing::chordLibrary;

// Indexed by field, so the D minor triad 62, 65, 69 lies on fields 4, 6 and 8 here, but on 1, 3
// and 5 in the recorded tuning.
constexpr std::array<int, 9> dKurd9 { 50, 57, 58, 60, 62, 64, 65, 67, 69 };

// The second modulo handles negative notes: -1 % 12 is -1 in C++, and adding 12 before reducing
// again gives 11.
int pitch (int note) { return ((note % 12) + 12) % 12; }

// Stops at count, since entries beyond it are not part of the voicing. The order is that of the
// notes, so two voicings on the same fields give equal vectors only if their notes are ordered
// alike.
std::vector<int> fieldsOf (const Voicing& v)
{
    std::vector<int> fields;
    for (int i = 0; i < v.count; ++i)
        fields.push_back (v.notes[(size_t) i].field);
    return fields;
}

std::vector<int> notesOf (const Voicing& v)
{
    std::vector<int> notes;
    for (int i = 0; i < v.count; ++i)
        notes.push_back (v.notes[(size_t) i].note);
    return notes;
}

/** A voicing is well formed: notes ascend (equal notes by field), no field twice, fields 0..8. */
void expectWellFormed (const Voicing& v, const std::string& where)
{
    SCOPED_TRACE (where);
    // The count is checked with fatal assertions before it bounds the loop, so a bad value cannot
    // index past the notes. A failure leaves this helper but not the calling test, which carries
    // on.
    ASSERT_GE (v.count, 0);
    ASSERT_LE (v.count, 9);
    std::set<int> fields;
    for (int i = 0; i < v.count; ++i)
    {
        const auto& n = v.notes[(size_t) i];
        EXPECT_GE (n.field, 0);
        EXPECT_LE (n.field, 8);
        EXPECT_TRUE (fields.insert (n.field).second) << "field " << n.field << " twice";
        if (i > 0)
        {
            const auto& p = v.notes[(size_t) i - 1];
            // Two fields may be tuned to the same note, so equal neighbours are allowed when the
            // lower field comes first. This gives a set of fields one possible order, which the
            // comparisons by vector rely on.
            EXPECT_TRUE (p.note < n.note || (p.note == n.note && p.field < n.field));
        }
    }
}

// Bit p is set when pitch class p sounds, so octaves and doublings vanish: 62, 65, 69 and 57, 62,
// 65, 74 both give bits 2, 5 and 9, which is 548. The result is compared directly with
// pitchClassSet.
int chordSetOf (const Voicing& v)
{
    int set = 0;
    for (int i = 0; i < v.count; ++i)
        set |= 1 << pitch (v.notes[(size_t) i].note);
    return set;
}
} // namespace

//==================================================================================================
TEST (ChordVoicing, PrecomputedListsHoldEveryVoicingOnceBestFirst)
{
    const auto& chords = chordLibrary();
    int instrument = 0, extended = 0;
    for (int q = 0; q < chords.count(); ++q)
    {
        const auto& quality = chords.quality (q);
        for (int r = 0; r < 12; ++r)
        {
            const auto where = quality.name.toStdString() + " on " + std::to_string (r);
            const int chordSet = pitchClassSet (quality.intervals, r);

            const auto& own = quality.instrumentVoicings[(size_t) r];
            instrument += (int) own.size();
            std::set<std::vector<int>> seenFields;
            for (size_t i = 0; i < own.size(); ++i)
            {
                const auto& v = own[i];
                expectWellFormed (v, where);
                EXPECT_EQ (chordSetOf (v), chordSet) << where;
                EXPECT_EQ (v.kind, VoicingKind::recorded);
                EXPECT_EQ (v.shift, 0);
                EXPECT_EQ (v.root, r);
                EXPECT_EQ (v.quality, q);
                // An instrument voicing never retunes: the note must be exactly what was recorded
                // for its field, which agrees with the shift of 0 checked above.
                for (int n = 0; n < v.count; ++n)
                    EXPECT_EQ (v.notes[(size_t) n].note, recordedNotes[(size_t) v.notes[(size_t) n].field]);
                EXPECT_TRUE (seenFields.insert (fieldsOf (v)).second) << where;
                if (i > 0)
                {
                    // Lower scores are better, and equal scores may stand side by side.
                    EXPECT_LE (voicingScore (own[i - 1]), voicingScore (v)) << where;
                }
            }

            // Brute force: every subset of the recorded fields with exactly the chord's pitch classes.
            int expected = 0;
            // Bit f of m stands for field f. Nine fields give 512 masks, and starting at 1 leaves
            // out the empty set, so 511 subsets are tried.
            for (int m = 1; m < 512; ++m)
            {
                int set = 0;
                for (int f = 0; f < 9; ++f)
                    if (m & (1 << f))
                        set |= 1 << pitch (recordedNotes[(size_t) f]);
                expected += set == chordSet ? 1 : 0;
            }
            // Together with the checks above this proves the list complete: its entries are
            // distinct and spell the chord, so an equal count leaves no subset out.
            EXPECT_EQ ((int) own.size(), expected) << where;

            const auto& wide = quality.extendedVoicings[(size_t) r];
            extended += (int) wide.size();
            std::set<std::vector<int>> seenNotes;
            for (size_t i = 0; i < wide.size(); ++i)
            {
                const auto& v = wide[i];
                expectWellFormed (v, where);
                EXPECT_EQ (chordSetOf (v), chordSet) << where;
                EXPECT_EQ (v.root, r);
                // The extended list is unique by notes, not by fields: the same pitches reached
                // through another set of fields would be a duplicate here.
                EXPECT_TRUE (seenNotes.insert (notesOf (v)).second) << where << ": the same notes twice";
                if (i > 0)
                {
                    EXPECT_LE (voicingScore (wide[i - 1]), voicingScore (v)) << where;
                }
                // A chromatic voicing shifts its fields separately, so it has no common shift to
                // subtract. The range limits and the comparison with the recorded notes are
                // applied only to the other kinds.
                if (v.kind != VoicingKind::chromatic)
                {
                    EXPECT_GE (v.notes[0].note, 48);
                    EXPECT_LE (v.notes[(size_t) v.count - 1].note, 96);
                    // Taking the shared shift away must lead back to the recorded note of the same
                    // field, which shows that the notes moved together.
                    for (int n = 0; n < v.count; ++n)
                        EXPECT_EQ (v.notes[(size_t) n].note - v.shift, recordedNotes[(size_t) v.notes[(size_t) n].field]);
                    EXPECT_EQ (v.kind, v.shift == 0 ? VoicingKind::recorded : VoicingKind::transposed);
                }
            }
            EXPECT_FALSE (wide.empty()) << where << ": chromatic resampling voices every chord";
        }
    }
    // Totals over the whole catalogue. They depend on its qualities and on the rules that admit
    // voicings, so a deliberate change to either has to update them.
    EXPECT_EQ (instrument, 423);
    EXPECT_EQ (extended, 9334);
}

//==================================================================================================
namespace
{
// Gives the cases an address to pass. The pointer is not null but the notes are the recorded ones,
// which checks that the library compares the values of a tuning and not merely whether one was
// given.
constexpr std::array<int, 9> recordedTuning = recordedNotes;
// D Kurd 9 a semitone up: a tuning in which some chords fall on fields all moved together.
constexpr std::array<int, 9> dKurd9Up { 51, 58, 59, 61, 63, 65, 66, 68, 70 };

struct VoicingCase
{
    const char* name;
    // Null means the recorded tuning. Otherwise it points to an array at namespace scope, which
    // has to outlive the table of cases.
    const std::array<int, 9>* tuning;
    // A bass of -1 asks for no particular lowest note. Root and bass may exceed 11, as some cases
    // do on purpose to test the wrapping.
    int root, quality, index, bass;
    bool chromatic;
    // The key is a MIDI note, or -1 when no chord key steers the choice.
    int transpose, octave, key;
    std::vector<int> fields, notes;
    // The root after transposition, wrapped to 0..11: D minor moved down 3 gives 2 - 3 = -1, which
    // is expected as 11.
    int voicedRoot;
    VoicingKind kind;
    int shift;
    const char* text;
    int count = -1; // voicingCount for the same settings; -1 = not checked
    int score = -1; // voicingScore of the answer; -1 = not checked
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// VoicingCase. Failures then show the case name.
void PrintTo (const VoicingCase& c, std::ostream* os) { *os << c.name; }

class ChooseVoicing : public ::testing::TestWithParam<VoicingCase>
{};

// Positions in the shared library's list of qualities, so they hold only while major and minor
// stay its first two entries.
constexpr int major = 0, minor = 1;
constexpr auto recorded = VoicingKind::recorded, transposed = VoicingKind::transposed, chromaticKind = VoicingKind::chromatic,
               selected = VoicingKind::selectedTones, moved = VoicingKind::instrumentTranspose;

// Counts can be checked by hand. For D minor the recorded tuning has two Ds, one F and two As,
// giving 3 * 1 * 3 = 9 voicings; over A the low A on field 0 must be present, leaving 3 * 1 * 2 =
// 6. Chromatic shifts are folded by octaves into -36..36: C major at octave 6 needs 19, a
// transposition of 24 makes 43, and one octave down gives 31. An unknown quality yields no notes
// but is still returned in the voicing's quality.
const VoicingCase voicingCases[] = {
    // clang-format off
    // name, tuning, root, quality, index, bass, chromatic, transpose, octave, key -> fields, notes, root, kind, shift, text, count, score
    { "DMinorFirst", nullptr, 2, minor, 0, -1, false, 0, 4, -1, { 1, 3, 5 }, { 62, 65, 69 }, 2, recorded, 0, "Original recorded tones", 9, 14 },
    { "DMinorSecondAddsD5", nullptr, 2, minor, 1, -1, false, 0, 4, -1, { 1, 3, 5, 8 }, { 62, 65, 69, 74 }, 2, recorded, 0, "Original recorded tones", 9, 32 },
    { "DMinorIndexPastTheEndGivesTheLast", nullptr, 2, minor, 99, -1, false, 0, 4, -1, { 0, 1, 3, 5, 8 }, { 57, 62, 65, 69, 74 }, 2, recorded, 0, "Original recorded tones", 9 },
    { "DMinorNegativeIndexGivesTheFirst", nullptr, 2, minor, -5, -1, false, 0, 4, -1, { 1, 3, 5 }, { 62, 65, 69 }, 2, recorded, 0, "Original recorded tones" },
    { "RecordedNotesCountAsNoTuning", &recordedTuning, 2, minor, 0, -1, false, 0, 4, -1, { 1, 3, 5 }, { 62, 65, 69 }, 2, recorded, 0, "Original recorded tones", 9 },
    { "DMinorOverA", nullptr, 2, minor, 0, 9, false, 0, 4, -1, { 0, 1, 3 }, { 57, 62, 65 }, 2, recorded, 0, "Original recorded tones", 6 },
    { "DMinorOverA21MatchesBassModTwelve", nullptr, 2, minor, 0, 21, false, 0, 4, -1, { 0, 1, 3 }, { 57, 62, 65 }, 2, recorded, 0, "Original recorded tones", 6 },
    { "DMinorOverBHasNone", nullptr, 2, minor, 0, 11, false, 0, 4, -1, {}, {}, 2, recorded, 0, "Unavailable in instrument tuning", 0 },
    { "CSharpMajorIsUnavailable", nullptr, 1, major, 0, -1, false, 0, 4, -1, {}, {}, 1, recorded, 0, "Unavailable in instrument tuning", 0 },
    { "CMajorHasOne", nullptr, 0, major, 0, -1, false, 0, 4, -1, { 2, 4, 7 }, { 64, 67, 72 }, 0, recorded, 0, "Original recorded tones", 1 },
    { "UnknownQualityHasNone", nullptr, 14, 48, 0, -1, false, 0, 4, -1, {}, {}, 2, recorded, 0, "Unavailable in instrument tuning", 0 },
    { "CMajorChromaticOctave4", nullptr, 0, major, 0, -1, true, 0, 4, -1, { 3, 5, 7 }, { 60, 64, 67 }, 0, transposed, -5, "Whole-instrument transpose -5 st" },
    { "CMajorChromaticOctave6", nullptr, 0, major, 0, -1, true, 0, 6, -1, { 3, 5, 7 }, { 84, 88, 91 }, 0, transposed, 19, "Whole-instrument transpose 19 st" },
    { "CMajorChromaticOctave2", nullptr, 0, major, 0, -1, true, 0, 2, -1, { 3, 5, 7 }, { 36, 40, 43 }, 0, transposed, -29, "Whole-instrument transpose -29 st" },
    { "ChromaticOctaveIsClampedToSix", nullptr, 0, major, 0, -1, true, 0, 9, -1, { 3, 5, 7 }, { 84, 88, 91 }, 0, transposed, 19, "Whole-instrument transpose 19 st" },
    { "ChromaticFoldsAShiftAbove36DownByOctaves", nullptr, 0, major, 0, -1, true, 24, 6, -1, { 3, 5, 7 }, { 96, 100, 103 }, 0, transposed, 31, "Whole-instrument transpose 31 st" },
    { "ChromaticFoldsAShiftBelowMinus36UpByOctaves", nullptr, 0, major, 0, -1, true, -24, 2, -1, { 3, 5, 7 }, { 36, 40, 43 }, 0, transposed, -29, "Whole-instrument transpose -29 st" },
    { "DMinorTransposedUpTwo", nullptr, 2, minor, 0, -1, false, 2, 4, -1, { 1, 3, 5 }, { 64, 67, 71 }, 4, recorded, 2, "Whole-instrument transpose 2 st" },
    { "DMinorKey74TakesTheFourNoteVoicingWithD5", nullptr, 2, minor, 0, -1, false, 0, 4, 74, { 0, 1, 3, 8 }, { 57, 62, 65, 74 }, 2, recorded, 0, "Original recorded tones" },
    { "DMinorChromaticKey86", nullptr, 2, minor, 0, -1, true, 0, 4, 86, { 1, 3, 5 }, { 86, 89, 93 }, 2, recorded, 24, "Whole-instrument transpose 24 st" },
    { "KurdDMinorFirst", &dKurd9, 2, minor, 0, -1, false, 0, 4, -1, { 4, 6, 8 }, { 62, 65, 69 }, 2, selected, 0, "Selected instrument tones", 9 },
    { "KurdDMinorTransposedDownThree", &dKurd9, 2, minor, 0, -1, false, -3, 4, -1, { 4, 6, 8 }, { 59, 62, 66 }, 11, selected, -3, "Instrument transpose -3 st" },
    { "KurdDMinorChromaticTakesItsOwnFields", &dKurd9, 2, minor, 0, -1, true, 0, 4, -1, { 4, 6, 8 }, { 62, 65, 69 }, 2, selected, 0, "Selected instrument tones" },
    { "KurdUpCMajorChromaticMovesFieldsTogether", &dKurd9Up, 0, major, 0, -1, true, 0, 4, -1, { 2, 4, 6 }, { 60, 64, 67 }, 0, moved, 1, "Instrument transpose 1 st" },
    { "KurdUpDMinorChromaticShiftsEachField", &dKurd9Up, 2, minor, 0, -1, true, 0, 4, -1, { 3, 5, 7 }, { 62, 65, 69 }, 2, chromaticKind, 0, "Extended tuning: individual pitch shifts" },
    // clang-format on
};
} // namespace

TEST_P (ChooseVoicing, VoicesTheChordAsExpected)
{
    const auto& c = GetParam();
    const auto& chords = chordLibrary();
    const auto v = chords.chooseVoicing (c.root, c.quality, c.index, c.bass, c.chromatic, c.transpose, c.octave, c.key, c.tuning);

    expectWellFormed (v, c.name);
    EXPECT_EQ (fieldsOf (v), c.fields);
    EXPECT_EQ (notesOf (v), c.notes);
    EXPECT_EQ (v.root, c.voicedRoot);
    EXPECT_EQ (v.quality, c.quality);
    EXPECT_EQ (v.kind, c.kind);
    EXPECT_EQ (v.shift, c.shift);
    EXPECT_EQ (ChordLibrary::realisationText (v), juce::String (c.text));
    // The count is looked up without index, key, octave or transposition, as these choose or move
    // a voicing and are not part of the lookup.
    if (c.count >= 0)
    {
        EXPECT_EQ (chords.voicingCount (c.root, c.quality, c.bass, c.chromatic, c.tuning), c.count);
    }
    if (c.score >= 0)
    {
        EXPECT_EQ (voicingScore (v), c.score);
    }
}

// The case name becomes part of the test name, so it must be unique and made of letters and
// digits, without spaces.
INSTANTIATE_TEST_SUITE_P (ChordVoicing, ChooseVoicing, ::testing::ValuesIn (voicingCases),
                          [] (const auto& caseInfo) { return std::string (caseInfo.param.name); });

TEST (ChordVoicing, RealisationTextForEveryKind)
{
    struct Row
    {
        VoicingKind kind;
        int count, shift;
        const char* text;
    };
    // The rows fix the order of precedence: a count of 0 wins over kind and shift, a chromatic
    // voicing ignores its shift, and recorded and transposed voicings are told apart by the shift
    // and not by their kind.
    const Row rows[] = {
        { VoicingKind::recorded, 0, 5, "Unavailable in instrument tuning" },
        { VoicingKind::chromatic, 3, 7, "Extended tuning: individual pitch shifts" },
        { VoicingKind::selectedTones, 3, 0, "Selected instrument tones" },
        { VoicingKind::selectedTones, 3, 12, "Instrument transpose 12 st" },
        { VoicingKind::instrumentTranspose, 3, -2, "Instrument transpose -2 st" },
        { VoicingKind::recorded, 3, 0, "Original recorded tones" },
        { VoicingKind::transposed, 3, 0, "Original recorded tones" },
        { VoicingKind::transposed, 3, -17, "Whole-instrument transpose -17 st" },
        { VoicingKind::recorded, 3, 4, "Whole-instrument transpose 4 st" },
    };
    for (const auto& row : rows)
    {
        Voicing v;
        v.count = row.count;
        v.kind = row.kind;
        v.shift = row.shift;
        EXPECT_EQ (ChordLibrary::realisationText (v), juce::String (row.text)) << (int) row.kind << " " << row.shift;
    }
}

//==================================================================================================
namespace
{
// Squaring favours several small shifts over one large one: moving two notes by 1 and 2 semitones
// costs 5, while moving a single note by 3 costs 9.
long long assignmentCost (const Voicing& v, const std::array<int, 9>& reference)
{
    long long cost = 0;
    for (int i = 0; i < v.count; ++i)
    {
        const long long step = v.notes[(size_t) i].note - reference[(size_t) v.notes[(size_t) i].field];
        cost += step * step;
    }
    return cost;
}

/** The least cost over every way of giving the notes distinct fields, and the lowest-numbered
    field set that reaches it. */
std::pair<long long, int> bestAssignment (const std::vector<int>& notes, const std::array<int, 9>& reference)
{
    std::pair<long long, int> best { std::numeric_limits<long long>::max(), 0 };
    std::array<int, 9> fields {};
    // Depth-first search that gives note k each free field in turn. The used mask travels by
    // value, so nothing has to be undone on the way back. It is a std::function because the lambda
    // calls itself by name.
    std::function<void (size_t, int, long long)> walk = [&] (size_t k, int used, long long cost) {
        if (k == notes.size())
        {
            // Masks are compared as integers, so the highest differing field decides: fields 1 and
            // 2 give 6 and beat fields 0 and 3, which give 9. The library has to break ties in the
            // same way for the tests to agree.
            if (cost < best.first || (cost == best.first && used < best.second))
                best = { cost, used };
            return;
        }
        for (int f = 0; f < 9; ++f)
            if ((used & (1 << f)) == 0)
            {
                const long long step = notes[k] - reference[(size_t) f];
                fields[k] = f;
                walk (k + 1, used | (1 << f), cost + step * step);
            }
    };
    walk (0, 0, 0);
    return best;
}

/** A reference list of a tuning's voicings, built the slow way. */
std::vector<Voicing> referenceTuningVoicings (int root, const std::vector<int>& intervals, int quality,
                                              const std::array<int, 9>& tuning)
{
    std::vector<Voicing> list;
    const int chordSet = pitchClassSet (intervals, root);
    for (int m = 1; m < 512; ++m)
    {
        std::vector<VoicedNote> notes;
        for (int f = 0; f < 9; ++f)
            if (m & (1 << f))
                notes.push_back ({ f, tuning[(size_t) f] });
        // Fields need not rise in pitch. In one tuning below, field 7 is at 54 and field 1 at 57,
        // so the subset has to be sorted before its lowest note can serve as the bass.
        std::sort (notes.begin(), notes.end(),
                   [] (auto a, auto b) { return a.note != b.note ? a.note < b.note : a.field < b.field; });
        Voicing v;
        for (const auto& n : notes)
            v.notes[(size_t) v.count++] = n;
        v.root = pitch (root);
        v.quality = quality;
        v.kind = VoicingKind::selectedTones;
        if (chordSetOf (v) == chordSet)
            list.push_back (v);
    }
    // Orders by score, then count, then note and field from the bottom up. Two different subsets
    // always differ somewhere in this chain, so the order is total and std::sort, which is not
    // stable, still gives one fixed result.
    std::sort (list.begin(), list.end(), [] (const Voicing& a, const Voicing& b) {
        if (voicingScore (a) != voicingScore (b))
            return voicingScore (a) < voicingScore (b);
        if (a.count != b.count)
            return a.count < b.count;
        for (int i = 0; i < a.count; ++i)
        {
            const auto& x = a.notes[(size_t) i];
            const auto& y = b.notes[(size_t) i];
            if (x.note != y.note)
                return x.note < y.note;
            if (x.field != y.field)
                return x.field < y.field;
        }
        // Equal elements must compare as not less, as std::sort requires a strict ordering.
        return false;
    });
    return list;
}

// The notes ascend, so the first one is the bass. A negative bass matches anything, even an empty
// voicing, and larger values wrap: 21 asks for pitch class 9.
bool matches (const Voicing& v, int bass) { return bass < 0 || (v.count > 0 && pitch (v.notes[0].note) == bass % 12); }

// Entries past the count are ignored, so leftovers there cannot make two equal voicings differ.
bool sameVoicing (const Voicing& a, const Voicing& b)
{
    if (a.count != b.count || a.root != b.root || a.quality != b.quality || a.kind != b.kind || a.shift != b.shift)
        return false;
    for (int i = 0; i < a.count; ++i)
        if (a.notes[(size_t) i].note != b.notes[(size_t) i].note || a.notes[(size_t) i].field != b.notes[(size_t) i].field)
            return false;
    return true;
}

/** Instrument-notes choice from a list: the index-th voicing that matches the bass, then, with
    a chord key, the one whose root note is nearest the key. */
Voicing referenceChoice (const std::vector<Voicing>& list, int index, int bass, int key, int rootPitch)
{
    std::vector<Voicing> matching;
    for (const auto& v : list)
        if (matches (v, bass))
            matching.push_back (v);
    // The early return is needed because an empty list would give std::clamp an upper limit of -1,
    // below its lower one.
    if (matching.empty())
        return {};
    // The index counts within the voicings that match the bass, not within the full list, and is
    // clamped at both ends: 600 gives the last and -5 the first.
    auto result = matching[(size_t) std::clamp (index, 0, (int) matching.size() - 1)];
    if (key >= 0)
    {
        int best = 1000000;
        for (const auto& v : matching)
        {
            int distance = 10000;
            for (int i = 0; i < v.count; ++i)
                if (pitch (v.notes[(size_t) i].note) == rootPitch)
                    distance = std::min (distance, std::abs (v.notes[(size_t) i].note - key));
            // One semitone of distance outweighs any difference in count, which is at most 8. The
            // count is compared with the current result, which changes during the scan, so list
            // order matters. For D minor and key 74, the first voicing (62, 65, 69) costs 1200,
            // the second adds 74 and costs 1, and then 57, 62, 65, 74 has the same four notes as
            // the current result, costs 0 and wins.
            const int cost = std::abs (v.count - result.count) + 100 * distance;
            // The strict comparison keeps the earlier, better-ranked voicing on a tie. A voicing
            // that lacks the root costs at least 1000000 and so cannot replace the indexed choice.
            if (cost < best)
            {
                best = cost;
                result = v;
            }
        }
    }
    return result;
}

// The notes are drawn independently, so a tuning may repeat a note and need not ascend, which
// brings out ties and reordering.
std::array<int, 9> randomTuning (std::mt19937& random, int low, int high)
{
    std::uniform_int_distribution<int> note (low, high);
    std::array<int, 9> tuning {};
    for (auto& n : tuning)
        n = note (random);
    return tuning;
}
} // namespace

TEST (ChordVoicing, FieldAssignmentFindsTheLeastSquaredShift)
{
    std::mt19937 random (7);
    for (int trial = 0; trial < 300; ++trial)
    {
        const auto reference = randomTuning (random, 40, 90);
        const int n = 1 + trial % 5;
        std::vector<int> notes;
        for (int i = 0; i < n; ++i)
            notes.push_back (std::uniform_int_distribution<int> (30, 100) (random));
        // The notes are handed over in ascending order, as in a well-formed voicing, and the check
        // after the call expects that order back.
        std::sort (notes.begin(), notes.end());

        Voicing v;
        v.count = n;
        // The field 0 given to all the notes is a placeholder that assignFields has to replace.
        for (int i = 0; i < n; ++i)
            v.notes[(size_t) i] = { 0, notes[(size_t) i] };
        assignFields (v, reference);

        EXPECT_EQ (notesOf (v), notes) << "notes keep their values and order";
        int used = 0;
        for (int i = 0; i < n; ++i)
        {
            EXPECT_EQ (used & (1 << v.notes[(size_t) i].field), 0) << "a field twice";
            used |= 1 << v.notes[(size_t) i].field;
        }
        const auto best = bestAssignment (notes, reference);
        EXPECT_EQ (assignmentCost (v, reference), best.first) << "trial " << trial;
        EXPECT_EQ (used, best.second) << "trial " << trial << ": ties go to the lowest-numbered field set";
    }

    // Fields tuned alike cost the same whichever note takes which: ascending notes keep
    // ascending fields.
    Voicing alike;
    alike.count = 3;
    for (int i = 0; i < 3; ++i)
        alike.notes[(size_t) i] = { 8, 60 + i };
    // The notes 60, 61, 62 cost 4 + 1 + 0 = 5 on any three of these fields, so only the tie rules
    // decide: the lowest mask picks fields 0 to 2, and ascending order settles which note gets
    // which.
    assignFields (alike, { 62, 62, 62, 62, 62, 62, 62, 62, 62 });
    EXPECT_EQ (fieldsOf (alike), (std::vector<int> { 0, 1, 2 }));

    // Nine notes take all nine fields; notes far from every field are still assigned.
    Voicing all;
    all.count = 9;
    for (int i = 0; i < 9; ++i)
        all.notes[(size_t) i] = { 0, 1000 + i };
    // Both the notes and the recorded tuning rise strictly, so pairing them in order has the least
    // sum of squares. The large shifts also show that distance does not rule a field out.
    assignFields (all, recordedNotes);
    EXPECT_EQ (fieldsOf (all), (std::vector<int> { 0, 1, 2, 3, 4, 5, 6, 7, 8 }));
}

TEST (ChordVoicing, CustomTuningVoicingsMatchASlowSearch)
{
    const auto& chords = chordLibrary();
    std::mt19937 random (11);
    std::vector<std::array<int, 9>> tunings { dKurd9, dKurd9Up };
    for (int i = 0; i < 6; ++i)
        tunings.push_back (randomTuning (random, 24, 96));
    // Few pitch classes, repeated in several octaves: many subsets spell the same chord.
    tunings.push_back ({ 50, 57, 62, 69, 74, 81, 86, 54, 66 });
    // Three Cs, three Es and three Gs: C major alone has 7 * 7 * 7 = 343 voicings, so ranking and
    // tie-breaking are tested on long lists.
    tunings.push_back ({ 48, 52, 55, 60, 64, 67, 72, 76, 79 });

    int compared = 0;
    for (const auto& tuning : tunings)
    {
        // Takes one quality in three, since the reference tries 511 subsets for each chord.
        for (int q = 0; q < chords.count(); q += 3)
        {
            for (int root = 0; root < 12; ++root)
            {
                const auto where = chords.name (q).toStdString() + " on " + std::to_string (root);
                const auto expected = referenceTuningVoicings (root, chords.intervals (q), q, tuning);
                const auto list = chords.tuningVoicings (root, q, tuning);
                // This has to be fatal, because the next loop uses one index for both lists.
                ASSERT_EQ (list.size(), expected.size()) << where;
                for (size_t i = 0; i < list.size(); ++i)
                    ASSERT_TRUE (sameVoicing (list[i], expected[i])) << where << " voicing " << i;

                // No bass, the root, and the notes seven and three semitones above it. Some of
                // these do not belong to the chord, which covers the case where nothing matches.
                for (const int bass : { -1, root, (root + 7) % 12, (root + 3) % 12 })
                {
                    const auto count = (int) std::count_if (expected.begin(), expected.end(),
                                                            [bass] (const auto& v) { return matches (v, bass); });
                    EXPECT_EQ (chords.voicingCount (root, q, bass, false, &tuning), count) << where;
                    for (const int index : { 0, 1, 5, 600 })
                        for (const int key : { -1, 40, 62, 77 })
                        {
                            const auto v = chords.chooseVoicing (root, q, index, bass, false, 0, 4, key, &tuning);
                            const auto reference = referenceChoice (expected, index, bass, key, root);
                            EXPECT_EQ (v.count, reference.count) << where;
                            // An empty reference result carries no root or quality, while the
                            // library still fills them in, so only the counts can be compared
                            // then.
                            if (reference.count > 0)
                            {
                                EXPECT_TRUE (sameVoicing (v, reference)) << where << " index " << index << " key " << key;
                            }
                            ++compared;
                        }
                }
            }
        }
    }
    // Guards against a test that passes because the loops ran too little.
    EXPECT_GT (compared, 1000);
}

TEST (ChordVoicing, RecordedTuningChoiceFollowsThePrecomputedList)
{
    // Key steering and bass filtering on the precomputed lists, against the same rules applied
    // by hand.
    const auto& chords = chordLibrary();
    for (int q = 0; q < chords.count(); ++q)
        for (int root = 0; root < 12; ++root)
        {
            // Uses the library's own precomputed list as input, so this tests the choice and not
            // the list, which the first test covers.
            const auto& list = chords.quality (q).instrumentVoicings[(size_t) root];
            for (const int bass : { -1, root, (root + 4) % 12 })
                for (const int key : { -1, 50, 63, 74, 90 })
                {
                    const auto reference = referenceChoice (list, 2, bass, key, root);
                    const auto v = chords.chooseVoicing (root, q, 2, bass, false, 0, 4, key, nullptr);
                    ASSERT_EQ (v.count, reference.count);
                    if (v.count > 0)
                    {
                        EXPECT_TRUE (sameVoicing (v, reference)) << chords.name (q) << " on " << root << " key " << key;
                    }
                }
        }
}

TEST (ChordVoicing, CatalogueEdgesStayInBounds)
{
    // A one-note "chord" is spelled by every subset of a tuning that sounds only that pitch
    // class: all 511 subsets, the most the fixed table holds. A quality without intervals has no
    // voicing, and one of ten notes cannot be placed on nine fields by resampling.
    const ChordLibrary odd (R"({ "qualities": [
        { "name": "Unison", "suffix": "1", "intervals": [0], "group": "Triads" },
        { "name": "Nothing", "suffix": "0", "intervals": [], "group": "Triads" },
        { "name": "Ten", "suffix": "10", "intervals": [0, 1, 2, 3, 4, 5, 6, 7, 8, 9], "group": "Triads" } ] })");
    ASSERT_EQ (odd.count(), 3);

    const std::array<int, 9> allD { 38, 50, 62, 74, 86, 50, 62, 74, 62 };
    const auto list = odd.tuningVoicings (2, 0, allD);
    ASSERT_EQ (list.size(), 511u);
    EXPECT_EQ (odd.voicingCount (2, 0, -1, false, &allD), 511);
    const auto last = odd.chooseVoicing (2, 0, 510, -1, false, 0, 4, -1, &allD);
    EXPECT_TRUE (sameVoicing (last, list.back()));
    // The nearest D to key 87 is 86, one semitone away. The index of 0 would otherwise give the
    // first voicing, which lies around 62.
    const auto nearKey = odd.chooseVoicing (2, 0, 0, -1, false, 0, 4, 87, &allD);
    // The first voicing is three D4s; the key asks for D6, and the answer keeps three notes.
    EXPECT_EQ (list.front().count, 3);
    EXPECT_EQ (nearKey.count, 3);
    EXPECT_EQ (notesOf (nearKey).back(), 86);

    for (int root = 0; root < 12; ++root)
    {
        EXPECT_EQ (odd.voicingCount (root, 1, -1, true, nullptr), 0);
        EXPECT_EQ (odd.chooseVoicing (root, 1, 0, -1, true, 0, 4, -1, nullptr).count, 0);
        EXPECT_EQ (odd.voicingCount (root, 1, -1, false, &allD), 0);
        // Ten different pitch classes need ten notes, more than the nine fields can sound, so no
        // voicing exists in the recorded tuning.
        EXPECT_EQ (odd.voicingCount (root, 2, -1, false, nullptr), 0);
        for (const auto& v : odd.quality (2).extendedVoicings[(size_t) root])
            EXPECT_LE (v.count, 9);
    }
}

TEST (ChordVoicing, VoicingChordsOnTheAudioThreadNeverAllocates)
{
    // The library is fetched before the guard begins, so that any work done to build it is not
    // counted.
    const auto& chords = chordLibrary();
    int voiced = 0;
    size_t allocations = 0, frees = 0;
    {
        handpan::testing::AllocationGuard guard;
        for (const auto* tuning : { &dKurd9, &dKurd9Up, &recordedTuning })
            for (int q = 0; q < chords.count(); ++q)
                for (int root = 0; root < 12; ++root)
                    for (const bool chromatic : { false, true })
                        for (const int key : { -1, 62, 86 })
                            voiced +=
                                chords.chooseVoicing (root, q, 3, root % 3 == 0 ? -1 : root, chromatic, 1, 5, key, tuning).count
                                        > 0
                                    ? 1
                                    : 0;
        // The counts are copied out and checked after the guard has ended, so that allocations by
        // the test macros cannot be mistaken for the library's.
        allocations = guard.allocations();
        frees = guard.deallocations();
    }
    EXPECT_EQ (allocations, 0u);
    EXPECT_EQ (frees, 0u);
    // Shows that the calls really produced voicings; returning early with nothing would also avoid
    // allocating.
    EXPECT_GT (voiced, 1000);
}

//==================================================================================================
TEST (ChordVoicing, ProcessorNamesTheNoteEachFieldSoundsOrWouldSound)
{
    handpan::testing::ProcessorHarness h;
    auto& processor = h.processor;
    // Field 0 has a parameter name of its own, while the others are numbered from 1 to 8.
    const auto setTuning = [&] (const std::array<int, 9>& notes) {
        for (int f = 0; f < 9; ++f)
            processor.setParameterValue (f == 0 ? juce::String ("tuneDing") : "tuneField" + juce::String (f),
                                         (float) notes[(size_t) f]);
    };
    const auto noteForEveryField = [&] {
        std::vector<int> notes;
        for (int f = 0; f < 9; ++f)
            notes.push_back (processor.noteForField (f));
        return notes;
    };

    // Single notes: the tuned notes, moved by the transposition.
    processor.setParameterValue ("transpose", 3.0f);
    EXPECT_EQ (noteForEveryField(), (std::vector<int> { 60, 65, 67, 68, 70, 72, 73, 75, 77 }));
    // Fields outside 0..8 give 0 and are not looked up in the tuning.
    EXPECT_EQ (processor.noteForField (-1), 0);
    EXPECT_EQ (processor.noteForField (9), 0);

    // Chord keys with no key held: the chord settings' voicing (D minor, octave 5, chromatic).
    processor.setParameterValue ("midiPlay", 1.0f);
    processor.setParameterValue ("chordTuning", 1.0f);
    processor.setParameterValue ("chordOctave", 5.0f);
    auto chord = processor.voicedChord();
    EXPECT_EQ (fieldsOf (chord), (std::vector<int> { 1, 3, 5 }));
    EXPECT_EQ (notesOf (chord), (std::vector<int> { 77, 80, 84 }));
    EXPECT_EQ (chord.root, 5);
    // Fields in the chord show its notes and the rest keep their transposed tuning. Field 1 is 62
    // + 12 + 3 = 77 in the chord, while field 0 stays at 57 + 3 = 60.
    EXPECT_EQ (noteForEveryField(), (std::vector<int> { 60, 77, 67, 80, 70, 84, 73, 75, 77 }));

    // The tuning parameters are the chord's tuning.
    setTuning (dKurd9);
    processor.setParameterValue ("chordTuning", 0.0f);
    chord = processor.voicedChord();
    EXPECT_EQ (fieldsOf (chord), (std::vector<int> { 4, 6, 8 }));
    EXPECT_EQ (notesOf (chord), (std::vector<int> { 65, 68, 72 }));
    EXPECT_EQ (ChordLibrary::realisationText (chord), "Instrument transpose 3 st");

    // A held chord key is the root and steers the voicing; a ringing field names what it sounds.
    setTuning (recordedNotes);
    processor.setParameterValue ("transpose", 0.0f);
    // The root parameter is set to C on purpose: the D found below can then come only from the
    // held key.
    processor.setParameterValue ("chordRoot", 0.0f);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 74, (juce::uint8) 120), 0);
    h.run (512, midi);
    // Further blocks let the strikes happen and the sound build up before the activity level is
    // read.
    for (int block = 0; block < 20; ++block)
        h.run (512);
    ASSERT_EQ (processor.lastChordKey(), 74);
    chord = processor.voicedChord();
    EXPECT_EQ (chord.root, 2);
    EXPECT_EQ (fieldsOf (chord), (std::vector<int> { 0, 1, 3, 8 }));
    EXPECT_EQ (notesOf (chord), (std::vector<int> { 57, 62, 65, 74 }));
    // The last check depends on this: field 1 must still be ringing, or it would name the note it
    // would sound next.
    ASSERT_GT (processor.fieldActivity (1).level, 0.03f);

    processor.setParameterValue ("chordTuning", 1.0f); // now voiced as D5 F5 A5 on fields 1, 3, 5
    EXPECT_EQ (notesOf (processor.voicedChord()), (std::vector<int> { 74, 77, 81 }));
    // The new settings would place 74 on field 1, but a ringing field keeps reporting the note it
    // was struck with.
    EXPECT_EQ (processor.noteForField (1), 62) << "field 1 still rings at D4";
}
