// Chord voicing: which tone fields sound which chord notes.
//
// The library precomputes, for every quality and root, the voicings built on the recorded notes
// (exact subsets of the fields, and the chromatic-resampling list). A custom tuning is searched
// when a chord is struck: chooseVoicing runs on the audio thread, so that search works in fixed
// storage on the stack (one table entry per subset of the fields) and sorts in place.

#include "harmony/ChordLibrary.h"

#include "core/RecordedNotes.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>

namespace handpan
{
namespace
{
constexpr int fieldCount = 9;
constexpr int subsetCount = 1 << fieldCount; // 512, bit f = field f

constexpr int wrapPitch (int note) noexcept { return ((note % 12) + 12) % 12; }

bool matchesBass (const Voicing& voicing, int bass) noexcept
{
    return bass < 0 || (voicing.count >= 1 && wrapPitch (voicing.notes[0].note) == bass % 12);
}

bool sameNotes (const Voicing& a, const Voicing& b) noexcept
{
    if (a.count != b.count)
        return false;
    for (int i = 0; i < a.count; ++i)
        if (a.notes[(size_t) i].note != b.notes[(size_t) i].note)
            return false;
    return true;
}

bool isRecordedTuning (const std::array<int, 9>* tuning) noexcept { return tuning == nullptr || *tuning == recordedNotes; }

/** Equal notes keep ascending fields (a catalogue with a repeated interval can produce them). */
void orderEqualNotesByField (Voicing& voicing) noexcept
{
    for (int i = 1; i < voicing.count; ++i)
        for (int j = i; j > 0 && voicing.notes[(size_t) j].note == voicing.notes[(size_t) j - 1].note
                        && voicing.notes[(size_t) j].field < voicing.notes[(size_t) j - 1].field;
             --j)
            std::swap (voicing.notes[(size_t) j].field, voicing.notes[(size_t) j - 1].field);
}

/** Adds a candidate to a list, unless the list already holds the same notes at a score at
    least as good; a better candidate takes the place of the one it beats. */
void mergeVoicing (std::vector<Voicing>& list, const Voicing& candidate)
{
    for (auto& existing : list)
    {
        if (sameNotes (existing, candidate))
        {
            if (voicingScore (candidate) < voicingScore (existing))
                existing = candidate;
            return;
        }
    }
    list.push_back (candidate);
}

void sortByScore (std::vector<Voicing>& list)
{
    std::stable_sort (list.begin(), list.end(),
                      [] (const Voicing& a, const Voicing& b) { return voicingScore (a) < voicingScore (b); });
}

//==================================================================================================
// The voicings of a custom tuning, in fixed storage.

/** One subset of the fields whose tuned notes spell the chord. Each note is kept as
    note * 16 + field, which orders by note and then by field. */
struct TunedSubset
{
    int score = 0;
    std::int8_t count = 0;
    std::int8_t lowestPitch = 0; // pitch class of the lowest note
    std::uint16_t rootNotes = 0; // bit i: note i has the chord root's pitch class
    std::array<int, 9> codes {};
};

constexpr int codeNote (int code) noexcept { return (code >= 0 ? code : code - 15) / 16; }
constexpr int codeField (int code) noexcept { return code - 16 * codeNote (code); }

/** Every subset of the fields whose notes in the tuning have exactly the chord's pitch classes,
    best first once sorted. Lives on the caller's stack (about 23 kB); filling and sorting never
    touch the heap, and the sort moves two-byte indices rather than entries. */
struct TunedSubsetTable
{
    std::array<TunedSubset, subsetCount - 1> entries;
    std::array<std::uint16_t, subsetCount - 1> order;
    int size = 0;

    void fill (int chordSet, int root, const std::array<int, 9>& tuning) noexcept
    {
        size = 0;
        if (chordSet == 0)
            return;

        const int rootPitch = wrapPitch (root);

        // The fields in (note, field) order: a subset's notes, read in this order, ascend. The
        // subsets are walked with bit i standing for the i-th field of this order.
        std::array<int, fieldCount> codes, pitches;
        for (int f = 0; f < fieldCount; ++f)
            codes[(size_t) f] = tuning[(size_t) f] * 16 + f;
        std::sort (codes.begin(), codes.end());
        for (int i = 0; i < fieldCount; ++i)
            pitches[(size_t) i] = wrapPitch (codeNote (codes[(size_t) i]));

        // Each subset's pitch class set is its set without the lowest member, plus that member.
        std::array<std::uint16_t, subsetCount> sets;
        sets[0] = 0;
        for (int m = 1; m < subsetCount; ++m)
        {
            int lowest = 0;
            while ((m & (1 << lowest)) == 0)
                ++lowest;
            sets[(size_t) m] = (std::uint16_t) (sets[(size_t) (m & (m - 1))] | (1 << pitches[(size_t) lowest]));
            if (sets[(size_t) m] != chordSet)
                continue;

            auto& entry = entries[(size_t) size];
            order[(size_t) size] = (std::uint16_t) size;
            ++size;

            int n = 0;
            std::uint16_t rootNotes = 0;
            for (int i = lowest; i < fieldCount; ++i)
            {
                if ((m & (1 << i)) == 0)
                    continue;
                if (pitches[(size_t) i] == rootPitch)
                    rootNotes = (std::uint16_t) (rootNotes | (1 << n));
                entry.codes[(size_t) n++] = codes[(size_t) i];
            }

            entry.count = (std::int8_t) n;
            entry.rootNotes = rootNotes;
            const int lowNote = codeNote (entry.codes[0]);
            const int highNote = codeNote (entry.codes[(size_t) n - 1]);
            entry.lowestPitch = (std::int8_t) pitches[(size_t) lowest];
            entry.score = 2 * ((highNote - lowNote) + 4 * (n - 3) * (n - 3)) + (entry.lowestPitch != rootPitch ? 1000 : 0);
        }
    }

    /** Best first: by score, then fewer notes, then note by note and field by field. The sort
        runs on 64-bit keys holding the score, the count, the first three notes and the entry's
        index, each part clamped so that key order never contradicts the full order; entries whose
        keys agree up to the index are then put in full order among themselves. */
    void sort() noexcept
    {
        const auto clampTo = [] (int value, int bits) { return (std::uint64_t) juce::jlimit (0, (1 << bits) - 1, value); };
        std::array<std::uint64_t, subsetCount - 1> keys;
        for (int i = 0; i < size; ++i)
        {
            const auto& e = entries[(size_t) i];
            std::uint64_t key = clampTo (e.score, 14) << 50 | clampTo (e.count, 4) << 46;
            for (int n = 0; n < 3; ++n)
                key |= clampTo (n < e.count ? e.codes[(size_t) n] + 1 : 0, 12) << (34 - 12 * n);
            keys[(size_t) i] = key | (std::uint64_t) i;
        }
        std::sort (keys.begin(), keys.begin() + size);

        for (int i = 0; i < size; ++i)
            order[(size_t) i] = (std::uint16_t) (keys[(size_t) i] & 0x1ff);

        for (int first = 0; first < size;)
        {
            int last = first + 1;
            while (last < size && (keys[(size_t) last] >> 9) == (keys[(size_t) first] >> 9))
                ++last;
            if (last - first > 1)
                std::sort (order.begin() + first, order.begin() + last, [this] (std::uint16_t x, std::uint16_t y) {
                    const auto& a = entries[x];
                    const auto& b = entries[y];
                    if (a.score != b.score)
                        return a.score < b.score;
                    if (a.count != b.count)
                        return a.count < b.count;
                    for (int n = 0; n < a.count; ++n)
                        if (a.codes[(size_t) n] != b.codes[(size_t) n])
                            return a.codes[(size_t) n] < b.codes[(size_t) n];
                    return false;
                });
            first = last;
        }
    }

    const TunedSubset& at (int index) const noexcept { return entries[order[(size_t) index]]; }

    Voicing voicing (int index, int root, int quality) const noexcept
    {
        const auto& entry = at (index);
        Voicing v;
        v.count = entry.count;
        for (int i = 0; i < entry.count; ++i)
            v.notes[(size_t) i] = { codeField (entry.codes[(size_t) i]), codeNote (entry.codes[(size_t) i]) };
        v.root = wrapPitch (root);
        v.quality = quality;
        v.kind = VoicingKind::selectedTones;
        v.shift = 0;
        return v;
    }
};

//==================================================================================================
// The two kinds of list pickVoicing reads: size, count, bass match, the distance of the nearest
// root note from a key (10000 without one) and the voicing itself.

/** A precomputed list. */
struct PrecomputedList
{
    const std::vector<Voicing>& list;

    int size() const noexcept { return (int) list.size(); }
    int count (int i) const noexcept { return list[(size_t) i].count; }
    bool matchesBass (int i, int bass) const noexcept { return handpan::matchesBass (list[(size_t) i], bass); }
    int rootDistance (int i, int rootPitch, int key) const noexcept
    {
        const auto& v = list[(size_t) i];
        int distance = 10000;
        for (int n = 0; n < v.count; ++n)
            if (wrapPitch (v.notes[(size_t) n].note) == rootPitch)
                distance = std::min (distance, std::abs (v.notes[(size_t) n].note - key));
        return distance;
    }
    Voicing voicing (int i) const noexcept { return list[(size_t) i]; }
};

/** A custom tuning's sorted table, read in place: only the chosen entry becomes a Voicing. */
struct TunedList
{
    const TunedSubsetTable& table;
    int root, quality;

    int size() const noexcept { return table.size; }
    int count (int i) const noexcept { return table.at (i).count; }
    bool matchesBass (int i, int bass) const noexcept { return bass < 0 || table.at (i).lowestPitch == bass % 12; }
    int rootDistance (int i, int, int key) const noexcept
    {
        const auto& entry = table.at (i);
        int distance = 10000;
        for (int n = 0; n < entry.count; ++n)
            if ((entry.rootNotes & (1 << n)) != 0)
                distance = std::min (distance, std::abs (codeNote (entry.codes[(size_t) n]) - key));
        return distance;
    }
    Voicing voicing (int i) const noexcept { return table.voicing (i, root, quality); }
};

/** Picks a voicing from a list (steps shared by the precomputed lists and a tuning's table):
    the index-th voicing that matches the bass, or, when a chord key is given in instrument
    notes, the one whose root note lies nearest the key. False when nothing matches the bass. */
template <typename List>
bool pickVoicing (const List& list, int index, int bass, bool steerByKey, int key, int rootPitch, Voicing& result) noexcept
{
    const int size = list.size();
    int matching = 0;
    for (int i = 0; i < size; ++i)
        if (list.matchesBass (i, bass))
            ++matching;
    if (matching == 0)
        return false;

    const int wanted = juce::jlimit (0, matching - 1, index);
    int chosen = 0;
    for (int i = 0, seen = 0; i < size; ++i)
    {
        if (list.matchesBass (i, bass) && seen++ == wanted)
        {
            chosen = i;
            break;
        }
    }

    if (steerByKey)
    {
        int best = 1000000;
        for (int i = 0; i < size; ++i)
        {
            if (! list.matchesBass (i, bass))
                continue;

            const int distance = list.rootDistance (i, rootPitch, key);
            const int cost = std::abs (list.count (i) - list.count (chosen)) + 100 * distance;
            if (cost < best)
            {
                chosen = i;
                best = cost;
            }
        }
    }

    result = list.voicing (chosen);
    return true;
}
/** Realises a chord on the fields of a custom tuning nearest to its notes; when they all sit the
    same distance from their tuned notes, the tuning plays it as is. */
void realiseOnTuning (Voicing& result, const std::array<int, 9>& tuning) noexcept
{
    assignFields (result, tuning);
    result.kind = VoicingKind::chromatic;
    const int u = tuning[(size_t) result.notes[0].field];
    const int x0 = result.notes[0].note;
    bool together = true;
    for (int i = 0; i < result.count; ++i)
        together = together && result.notes[(size_t) i].note - tuning[(size_t) result.notes[(size_t) i].field] == x0 - u;
    if (together)
    {
        result.kind = x0 == u ? VoicingKind::selectedTones : VoicingKind::instrumentTranspose;
        result.shift = x0 - u;
    }
}

/** The move d, by whole octaves, that keeps the shift each recording needs within about three
    octaves. */
int keepShiftsInRange (const Voicing& result, int d) noexcept
{
    int lo = std::numeric_limits<int>::max();
    int hi = std::numeric_limits<int>::min();
    for (int i = 0; i < result.count; ++i)
    {
        const auto& voiced = result.notes[(size_t) i];
        const int s = d + voiced.note - recordedNotes[(size_t) voiced.field];
        lo = std::min (lo, s);
        hi = std::max (hi, s);
    }
    if (lo < -36)
    {
        const int up = ((-lo - 25) / 12) * 12;
        d += up;
        hi += up;
    }
    if (hi > 36)
        d -= ((hi - 25) / 12) * 12;
    return d;
}
} // namespace

//==================================================================================================
int voicingScore (const Voicing& v) noexcept
{
    const int n = v.count;
    if (n < 1)
        return 0;

    const int low = v.notes[0].note;
    const int high = v.notes[(size_t) n - 1].note;
    return 2 * ((high - low) + 4 * (n - 3) * (n - 3)) + 5 * std::abs (v.shift)
           + (wrapPitch (low) != wrapPitch (v.root) ? 1000 : 0) + (v.kind == VoicingKind::chromatic ? 10000 : 0);
}

void assignFields (Voicing& voicing, const std::array<int, 9>& reference) noexcept
{
    const int n = voicing.count;
    if (n < 1 || n > fieldCount)
        return;

    // Least cost of giving the first k notes the fields of each subset with k members, with the
    // last step that reached it. A reached flag (rather than a large sentinel cost) keeps far
    // notes from looking unreached.
    constexpr auto unreached = std::numeric_limits<std::int64_t>::max();
    std::array<std::int64_t, subsetCount> cost;
    std::array<std::uint16_t, subsetCount> previous;
    std::array<std::int8_t, subsetCount> lastField;
    cost.fill (unreached);
    cost[0] = 0;

    for (int m = 0; m < subsetCount; ++m)
    {
        const int k = juce::countNumberOfBits ((juce::uint32) m);
        if (k >= n || cost[(size_t) m] == unreached)
            continue;

        const auto note = (std::int64_t) voicing.notes[(size_t) k].note;
        for (int f = 0; f < fieldCount; ++f)
        {
            if ((m & (1 << f)) != 0)
                continue;
            const auto step = note - reference[(size_t) f];
            const auto c = cost[(size_t) m] + step * step;
            const int next = m | (1 << f);
            if (c < cost[(size_t) next])
            {
                cost[(size_t) next] = c;
                previous[(size_t) next] = (std::uint16_t) m;
                lastField[(size_t) next] = (std::int8_t) f;
            }
        }
    }

    int best = -1;
    for (int m = 0; m < subsetCount; ++m)
        if (juce::countNumberOfBits ((juce::uint32) m) == n && cost[(size_t) m] != unreached
            && (best < 0 || cost[(size_t) m] < cost[(size_t) best]))
            best = m;

    for (int k = n - 1, m = best; k >= 0; --k)
    {
        voicing.notes[(size_t) k].field = lastField[(size_t) m];
        m = previous[(size_t) m];
    }
}

//==================================================================================================
void ChordLibrary::computeVoicings()
{
    for (int q = 0; q < count(); ++q)
    {
        addRecordedVoicings (q);
        for (int d = 0; d < 12; ++d)
        {
            auto& list = qualities[(size_t) q].extendedVoicings[(size_t) d];
            addMovedVoicings (q, d, list);
            addBuiltVoicings (q, d, list);
            sortByScore (list);
        }
    }
}

void ChordLibrary::addRecordedVoicings (int q)
{
    auto& quality = qualities[(size_t) q];
    const auto& intervals = quality.intervals;
    // Exact subsets of the recorded fields (recorded notes ascend with the field number, so
    // the fields of a subset in ascending order are already in note order).
    for (int r = 0; r < 12; ++r)
    {
        auto& list = quality.instrumentVoicings[(size_t) r];
        const int chordSet = pitchClassSet (intervals, r);
        std::array<int, subsetCount> sets {};
        for (int m = 1; m < subsetCount; ++m)
        {
            int lowest = 0;
            while ((m & (1 << lowest)) == 0)
                ++lowest;
            sets[(size_t) m] = sets[(size_t) (m & (m - 1))] | (1 << wrapPitch (recordedNotes[(size_t) lowest]));
            if (sets[(size_t) m] != chordSet)
                continue;

            Voicing v;
            for (int f = 0; f < fieldCount; ++f)
                if ((m & (1 << f)) != 0)
                    v.notes[(size_t) v.count++] = { f, recordedNotes[(size_t) f] };
            v.root = r;
            v.quality = q;
            v.kind = VoicingKind::recorded;
            v.shift = 0;
            list.push_back (v);
        }
        sortByScore (list);
    }
}

void ChordLibrary::addMovedVoicings (int q, int d, std::vector<Voicing>& list) const
{
    const auto& quality = qualities[(size_t) q];
    // Recorded voicings of every root, moved as a whole so that a root note lands on
    // the target root in octave 4.
    for (int g = 0; g < 12; ++g)
    {
        for (const auto& source : quality.instrumentVoicings[(size_t) g])
        {
            for (int i = 0; i < source.count; ++i)
            {
                const int x = source.notes[(size_t) i].note;
                if (wrapPitch (x) != g)
                    continue;

                const int c = d + 60 - x;
                Voicing candidate = source;
                for (int j = 0; j < candidate.count; ++j)
                    candidate.notes[(size_t) j].note += c;
                candidate.root = d;
                candidate.kind = c == 0 ? VoicingKind::recorded : VoicingKind::transposed;
                candidate.shift = c;

                if (candidate.notes[0].note >= 48 && candidate.notes[(size_t) candidate.count - 1].note <= 96)
                    mergeVoicing (list, candidate);
            }
        }
    }
}

void ChordLibrary::addBuiltVoicings (int q, int d, std::vector<Voicing>& list) const
{
    const auto& intervals = qualities[(size_t) q].intervals;
    // Freely built close and open voicings in every inversion, each note on the field
    // whose recording needs the least shifting.
    const int n = (int) intervals.size();
    if (n >= 1 && n <= fieldCount)
    {
        for (int spread = 0; spread < 2; ++spread)
        {
            for (int w = 0; w < n; ++w)
            {
                Voicing candidate;
                candidate.count = n;
                for (int j = 0; j < n; ++j)
                {
                    int base = j < w ? 72 : 60;
                    if (spread == 1 && (j % 2) == 1)
                        base = j < w ? 84 : 72;
                    candidate.notes[(size_t) j].note = base + intervals[(size_t) j] + d;
                }
                std::sort (candidate.notes.begin(), candidate.notes.begin() + n,
                           [] (const VoicedNote& a, const VoicedNote& b) { return a.note < b.note; });
                assignFields (candidate, recordedNotes);
                orderEqualNotesByField (candidate);
                candidate.root = d;
                candidate.quality = q;
                candidate.kind = VoicingKind::chromatic;
                candidate.shift = 0;
                mergeVoicing (list, candidate);
            }
        }
    }
}

//==================================================================================================
std::vector<Voicing> ChordLibrary::tuningVoicings (int root, int qualityIndex, const std::array<int, 9>& tuning) const
{
    std::vector<Voicing> result;
    if (! isValidQuality (qualityIndex))
        return result;

    auto table = std::make_unique<TunedSubsetTable>();
    table->fill (pitchClassSet (intervals (qualityIndex), root), root, tuning);
    table->sort();
    result.reserve ((size_t) table->size);
    for (int i = 0; i < table->size; ++i)
        result.push_back (table->voicing (i, root, qualityIndex));
    return result;
}

int ChordLibrary::voicingCount (int root, int qualityIndex, int bass, bool chromatic, const std::array<int, 9>* tuning) const
{
    if (! isValidQuality (qualityIndex))
        return 0;

    if (chromatic || isRecordedTuning (tuning))
    {
        const auto& q = quality (qualityIndex);
        const auto& list = chromatic ? q.extendedVoicings[(size_t) wrapPitch (root)]
                                     : q.instrumentVoicings[(size_t) wrapPitch (root)];
        if (bass < 0)
            return (int) list.size();
        return (int) std::count_if (list.begin(), list.end(), [bass] (const Voicing& v) { return matchesBass (v, bass); });
    }

    auto table = std::make_unique<TunedSubsetTable>();
    table->fill (pitchClassSet (intervals (qualityIndex), root), root, *tuning);
    int matching = 0;
    for (int i = 0; i < table->size; ++i)
        if (bass < 0 || table->entries[(size_t) i].lowestPitch == bass % 12)
            ++matching;
    return matching;
}

Voicing ChordLibrary::chooseVoicing (int root, int qualityIndex, int index, int bass, bool chromatic, int transpose, int octave,
                                     int key, const std::array<int, 9>* tuning) const noexcept
{
    Voicing result;
    result.root = wrapPitch (root + transpose);
    result.quality = qualityIndex;
    result.kind = VoicingKind::recorded;
    result.shift = 0;
    if (! isValidQuality (qualityIndex))
        return result;

    const bool custom = ! isRecordedTuning (tuning);
    const int h = wrapPitch (root);
    const bool steerByKey = ! chromatic && key >= 0;

    if (! chromatic && custom)
    {
        TunedSubsetTable table; // fixed storage on this thread's stack
        table.fill (pitchClassSet (intervals (qualityIndex), root), root, *tuning);
        table.sort();
        if (! pickVoicing (TunedList { table, root, qualityIndex }, index, bass, steerByKey, key, h, result))
            return result;
    }
    else
    {
        const auto& q = quality (qualityIndex);
        const auto& list = chromatic ? q.extendedVoicings[(size_t) h] : q.instrumentVoicings[(size_t) h];
        if (! pickVoicing (PrecomputedList { list }, index, bass, steerByKey, key, h, result))
            return result;
    }

    int d = transpose;
    if (chromatic)
    {
        d = key < 0 ? transpose + 12 * juce::jlimit (2, 6, octave) - 48 : transpose + 12 * juce::jlimit (3, 7, key / 12) - 60;

        if (custom)
            realiseOnTuning (result, *tuning);
        if (result.count > 0)
            d = keepShiftsInRange (result, d);
    }

    for (int i = 0; i < result.count; ++i)
        result.notes[(size_t) i].note += d;

    result.root = wrapPitch (root + transpose);
    result.shift += d;
    return result;
}

juce::String ChordLibrary::realisationText (const Voicing& v)
{
    if (v.count == 0)
        return "Unavailable in instrument tuning";
    if (v.kind == VoicingKind::chromatic)
        return "Extended tuning: individual pitch shifts";
    if (v.kind == VoicingKind::selectedTones && v.shift == 0)
        return "Selected instrument tones";
    if (v.kind == VoicingKind::selectedTones || v.kind == VoicingKind::instrumentTranspose)
        return "Instrument transpose " + juce::String (v.shift) + " st";
    if ((v.kind == VoicingKind::recorded || v.kind == VoicingKind::transposed) && v.shift != 0)
        return "Whole-instrument transpose " + juce::String (v.shift) + " st";
    return "Original recorded tones";
}
} // namespace handpan
