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
