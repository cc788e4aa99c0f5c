#include "harmony/ChordLibrary.h"
#include "engine/SampleBank.h"
#include "AllocationGuard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <optional>
#include <random>
#include <set>

using namespace handpan;

namespace
{
std::shared_ptr<const ChordLibrary> held;

const ChordLibrary& library()
{
    if (held == nullptr)
        held = sharedChordLibrary();
    return *held;
}

constexpr std::array<int, 9> dKurd9 { 50, 57, 58, 60, 62, 64, 65, 67, 69 };

int pitch (int note) { return ((note % 12) + 12) % 12; }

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
            EXPECT_TRUE (p.note < n.note || (p.note == n.note && p.field < n.field));
        }
    }
}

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
    const auto& chords = library();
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
                for (int n = 0; n < v.count; ++n)
                    EXPECT_EQ (v.notes[(size_t) n].note, recordedNotes[(size_t) v.notes[(size_t) n].field]);
                EXPECT_TRUE (seenFields.insert (fieldsOf (v)).second) << where;
                if (i > 0)
                    EXPECT_LE (voicingScore (own[i - 1]), voicingScore (v)) << where;
            }

            // Brute force: every subset of the recorded fields with exactly the chord's pitch classes.
            int expected = 0;
            for (int m = 1; m < 512; ++m)
            {
                int set = 0;
                for (int f = 0; f < 9; ++f)
                    if (m & (1 << f))
                        set |= 1 << pitch (recordedNotes[(size_t) f]);
                expected += set == chordSet ? 1 : 0;
            }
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
                EXPECT_TRUE (seenNotes.insert (notesOf (v)).second) << where << ": the same notes twice";
                if (i > 0)
                    EXPECT_LE (voicingScore (wide[i - 1]), voicingScore (v)) << where;
                if (v.kind != VoicingKind::chromatic)
                {
                    EXPECT_GE (v.notes[0].note, 48);
                    EXPECT_LE (v.notes[(size_t) v.count - 1].note, 96);
                    for (int n = 0; n < v.count; ++n)
                        EXPECT_EQ (v.notes[(size_t) n].note - v.shift, recordedNotes[(size_t) v.notes[(size_t) n].field]);
                    EXPECT_EQ (v.kind, v.shift == 0 ? VoicingKind::recorded : VoicingKind::transposed);
                }
            }
            EXPECT_FALSE (wide.empty()) << where << ": chromatic resampling voices every chord";
        }
    }
    EXPECT_EQ (instrument, 423);
    EXPECT_EQ (extended, 9334);
}

//==================================================================================================
namespace
{
constexpr std::array<int, 9> recordedTuning = recordedNotes;
// D Kurd 9 a semitone up: a tuning in which some chords fall on fields all moved together.
constexpr std::array<int, 9> dKurd9Up { 51, 58, 59, 61, 63, 65, 66, 68, 70 };

struct VoicingCase
{
    const char* name;
    const std::array<int, 9>* tuning;
    int root, quality, index, bass;
    bool chromatic;
    int transpose, octave, key;
    std::vector<int> fields, notes;
    int voicedRoot;
    VoicingKind kind;
    int shift;
    const char* text;
    int count = -1; // voicingCount for the same settings; -1 = not checked
    int score = -1; // voicingScore of the answer; -1 = not checked
};

void PrintTo (const VoicingCase& c, std::ostream* os) { *os << c.name; }

class ChooseVoicing : public ::testing::TestWithParam<VoicingCase> {};

constexpr int major = 0, minor = 1;
constexpr auto recorded = VoicingKind::recorded, transposed = VoicingKind::transposed,
               chromaticKind = VoicingKind::chromatic, selected = VoicingKind::selectedTones,
               moved = VoicingKind::instrumentTranspose;

const VoicingCase voicingCases[] = {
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
};
} // namespace

TEST_P (ChooseVoicing, VoicesTheChordAsExpected)
{
    const auto& c = GetParam();
    const auto& chords = library();
    const auto v = chords.chooseVoicing (c.root, c.quality, c.index, c.bass, c.chromatic, c.transpose, c.octave, c.key, c.tuning);

    expectWellFormed (v, c.name);
    EXPECT_EQ (fieldsOf (v), c.fields);
    EXPECT_EQ (notesOf (v), c.notes);
    EXPECT_EQ (v.root, c.voicedRoot);
    EXPECT_EQ (v.quality, c.quality);
    EXPECT_EQ (v.kind, c.kind);
    EXPECT_EQ (v.shift, c.shift);
    EXPECT_EQ (ChordLibrary::realisationText (v), juce::String (c.text));
    if (c.count >= 0)
        EXPECT_EQ (chords.voicingCount (c.root, c.quality, c.bass, c.chromatic, c.tuning), c.count);
    if (c.score >= 0)
        EXPECT_EQ (voicingScore (v), c.score);
}

INSTANTIATE_TEST_SUITE_P (ChordVoicing, ChooseVoicing, ::testing::ValuesIn (voicingCases),
                          [] (const auto& info) { return std::string (info.param.name); });

TEST (ChordVoicing, RealisationTextForEveryKind)
{
    struct Row { VoicingKind kind; int count, shift; const char* text; };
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
