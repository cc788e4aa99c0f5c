// Holds the instrument's recordings (resources/handpan.zip) to their format and to the acoustics
// of a struck handpan, take by take and field by field, so that the sound cannot silently regress.

#include "RecordingAnalysis.h"

#include <engine/SampleBank.h>

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_cryptography/juce_cryptography.h>

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <map>

namespace
{
using handpan::Stroke;
using handpan::analysis::StrokeFigures;
using handpan::analysis::TakeFigures;

// The position in this list is the layer number, softest first. The words go into the archive's
// file names through expectedFileName, so renaming one here makes the manifest lookup fail for
// that layer's takes.
constexpr std::array<const char*, handpan::numLayers> layerNames { "soft", "gentle", "medium", "firm", "hard" };
constexpr int hardLayer = handpan::numLayers - 1, firmLayer = hardLayer - 1; // the firm layer: the softest at the full rate

/** Takes recorded for each layer: the nine fields' own recordings have four at every layer,
    further pitches one soft and one hard. */
int takesPerLayer (const handpan::Zone& zone, int layer) { return zone.field >= 0 ? 4 : layer == 0 || layer == hardLayer ? 1 : 0; }

/** The rate a tone take is recorded at: half for the nine fields' soft to medium layers and the
    soft takes of the further tone fields below the D minor pan. */
double expectedRate (const handpan::Zone& zone, int layer)
{
    // The nine fields are split by layer alone, so their firm and hard takes are at the full rate.
    // Further pitches are split by kind and pitch as well: a tone zone below recordedNotes[0] is
    // at half rate when soft and at full rate when hard, while a further Ding is at full rate in
    // both.
    const bool half = zone.field >= 0 ? layer < 3 : ! zone.ding && zone.note < handpan::recordedNotes[0] && layer < hardLayer;
    return half ? 22050.0 : 44100.0;
}

// These names end up as test names, and GoogleTest accepts only letters, digits and underscores
// there, so the sharp sign is spelt "s": a Ding at note 58 becomes "Ding_As3". File names follow
// another spelling, see expectedFileName.
juce::String zoneName (const handpan::Zone& zone)
{
    return juce::String (zone.ding ? "Ding_" : "")
           + juce::MidiMessage::getMidiNoteName (zone.note, true, true, 4).replace ("#", "s");
}

// Builds the path exactly as the manifest spells it: take counts from 0 but the file number from
// 1, in two digits, and A sharp is written as B flat while other sharps keep their sign. Note 69,
// layer 4, take 1 gives "samples/A4_hard_02.flac", and a Ding at note 58, layer 0, take 0 gives
// "samples/Ding_Bb3_soft_01.flac".
juce::String expectedFileName (const handpan::Zone& zone, int layer, int take)
{
    return "samples/" + juce::String (zone.ding ? "Ding_" : "")
           + juce::MidiMessage::getMidiNoteName (zone.note, true, true, 4).replace ("A#", "Bb") + "_" + layerNames[(size_t) layer]
           + "_" + juce::String (take + 1).paddedLeft ('0', 2) + ".flac";
}

/** One entry of the archive's central directory, read straight from the bytes. */
struct DirectoryEntry
{
    juce::String name;
    // Starts at -1 because 0 is a real method (stored), so an entry that was never filled in
    // cannot pass for an uncompressed one.
    int method = -1;
    juce::uint32 uncompressedSize = 0;
};

/** Lists the archive's entries with their compression method (0 = stored). */
std::vector<DirectoryEntry> readCentralDirectory (const juce::MemoryBlock& zip)
{
    const auto* bytes = static_cast<const juce::uint8*> (zip.getData());
    const auto size = (int) zip.getSize();
    // ZIP stores its numbers little-endian, whatever the machine. Neither reader checks bounds, so
    // the offset has to be known to lie inside the block before the call.
    auto u16 = [&] (int at) { return (int) juce::ByteOrder::littleEndianShort (bytes + at); };
    auto u32 = [&] (int at) { return juce::ByteOrder::littleEndianInt (bytes + at); };

    std::vector<DirectoryEntry> entries;
    // The end record is 22 bytes long and may be followed by a comment of up to 65535 bytes, so
    // the search walks backwards from the last place it can start. In a 1000-byte archive without
    // a comment it is found at once, at 978. A block shorter than 22 bytes skips the loop and
    // gives an empty list.
    for (int end = size - 22; end >= 0 && end >= size - 22 - 65535; --end)
    {
        if (u32 (end) != 0x06054b50)
            continue;
        // The end record holds the directory's offset at byte 16 and its number of entries at byte
        // 10.
        int at = (int) u32 (end + 16);
        // The walk ends at the stated count, or earlier when a 46-byte header no longer fits or
        // does not start with the entry signature. A damaged directory therefore gives a shorter
        // list, which the caller notices by comparing the count.
        for (int i = 0; i < u16 (end + 10) && at + 46 <= size && u32 (at) == 0x02014b50; ++i)
        {
            const int nameLength = u16 (at + 28);
            entries.push_back ({ juce::String::fromUTF8 (reinterpret_cast<const char*> (bytes + at + 46), nameLength),
                                 u16 (at + 10), u32 (at + 24) });
            // Each header is 46 fixed bytes followed by the name, an extra field and a comment,
            // all of variable length, and all three must be skipped to land on the next signature.
            // For "manifest.json" (13 characters) with neither extra field nor comment, the step
            // is 59 bytes.
            at += 46 + nameLength + u16 (at + 30) + u16 (at + 32);
        }
        // Only the record nearest the end counts; searching on could match the same four bytes by
        // chance inside the audio data.
        break;
    }
    return entries;
}

/** The archive as shipped, decoded and measured once for all tests. */
struct Recordings
{
    struct Take
    {
        juce::String name;
        // Points into the bank, as take does, so both are valid only as long as the bank lives.
        // figuresOf compares this address to tell zones apart.
        const handpan::Zone* zone = nullptr;
        int layer = 1;
        const handpan::Take* take = nullptr;
        TakeFigures figures;
    };

    /** A recording of a stroke other than the tone, with what its targets are measured against:
        for a slap the tone takes of the same field and strength. */
    struct StrokeTake
    {
        juce::String name;
        const handpan::Zone* zone = nullptr;
        int layer = 0;
        const handpan::Take* take = nullptr;
        StrokeFigures figures;
        // Means over the matching tone takes, filled in by the constructor. They stay 0 for Gu and
        // knocks, which belong to no field.
        double toneCentroidHz = 0.0, toneT60Seconds = 0.0;
    };

    // Loads the archive, lets the bank decode it, then measures each tone take and after that each
    // stroke take. The zones and takes are visited by reference because their addresses are
    // stored.
    Recordings()
    {
        // The result is not checked here: a file that cannot be read leaves the block empty, and
        // the first archive test reports that with the path.
        juce::File (TAVIK_RECORDINGS_ARCHIVE).loadFileAsData (archive);
        bank = std::make_unique<handpan::SampleBank> (archive.getData(), archive.getSize());
        for (const auto& zone : bank->zones())
        {
            // Counts the takes of each layer afresh for every zone, so numbering starts at 1 in
            // each layer and the resulting names stay distinct, for example "A4_hard_1" and
            // "A4_hard_2".
            std::array<int, handpan::numLayers> numbers {};
            for (const auto& take : zone.takes)
            {
                takes.push_back ({ zoneName (zone) + "_" + layerNames[(size_t) take.layer] + "_"
                                       + juce::String (++numbers[(size_t) take.layer]),
                                   &zone, take.layer, &take,
                                   handpan::analysis::analyseTake (take.audio.getReadPointer (0), take.audio.getReadPointer (1),
                                                                   take.length(), take.sampleRate, zone.note) });
            }
        }

        // This loop has to come after the tone takes are complete: ofField searches them for a
        // stroke's reference, and it returns pointers into the vector, which further push_backs
        // could invalidate.
        for (const auto& zone : bank->strokeZones())
        {
            std::array<int, handpan::numLayers> numbers {};
            for (const auto& take : zone.takes)
            {
                StrokeTake t;
                // The middle part of the name depends on the kind of stroke: the note for a stroke
                // on a field, the position for a knock, and nothing for the Gu.
                t.name = juce::String (handpan::manifestName (zone.stroke)) + "_"
                         + (zone.field >= 0                ? zoneName (zone)
                            : zone.stroke == Stroke::knock ? juce::String (zone.position)
                                                           : juce::String())
                         + "_" + layerNames[(size_t) take.layer] + "_" + juce::String (++numbers[(size_t) take.layer]);
                // The Gu's empty middle part leaves two underscores side by side; they are folded
                // into one.
                t.name = t.name.replace ("__", "_");
                t.zone = &zone;
                t.layer = take.layer;
                t.take = &take;
                t.figures = handpan::analysis::analyseStroke (take.audio.getReadPointer (0), take.audio.getReadPointer (1),
                                                              take.length(), take.sampleRate, zone.note);
                if (zone.field >= 0)
                {
                    // The same layer is used on purpose: a harder strike is brighter, so a soft
                    // slap held against hard tones would be judged by the wrong centroid.
                    const auto tones = ofField (zone.field, take.layer);
                    for (const auto* tone : tones)
                    {
                        // Dividing each term by the count inside the loop gives the mean without a
                        // separate division, so a field without tone takes leaves 0 instead of
                        // dividing by zero.
                        t.toneCentroidHz += tone->figures.earlyCentroidHz / (double) tones.size();
                        t.toneT60Seconds += tone->figures.partials[0].t60Seconds / (double) tones.size();
                    }
                }
                strokeTakes.push_back (t);
            }
        }
    }

    // A negative layer selects all layers. The pointers refer to elements of takes, so they hold
    // only while that vector does not grow. Takes come back in the bank's order, which makes
    // front() the same recording on each run.
    std::vector<const Take*> ofField (int field, int layer = -1) const
    {
        std::vector<const Take*> result;
        for (const auto& t : takes)
            if (t.zone->field == field && (layer < 0 || t.layer == layer))
                result.push_back (&t);
        return result;
    }

    // Matches by the zone's address, which also reaches the further pitches that have no field
    // number of their own. The argument must therefore be a zone of this very bank; a copy of one
    // would find nothing.
    std::vector<TakeFigures> figuresOf (const handpan::Zone& zone, int layer) const
    {
        std::vector<TakeFigures> result;
        for (const auto& t : takes)
            if (t.zone == &zone && t.layer == layer)
                result.push_back (t.figures);
        return result;
    }

    // Declared before the bank so that it is destroyed after it: the bank is built from a pointer
    // to these bytes.
    juce::MemoryBlock archive;
    std::unique_ptr<handpan::SampleBank> bank;
    std::vector<Take> takes;
    std::vector<StrokeTake> strokeTakes;
};

// Built on the first call and then shared, because decoding and measuring the whole archive is far
// too slow to repeat per test. The parameterised suites ask for its size while GoogleTest
// registers them, so this work happens before the first test, even when a filter selects just one.
const Recordings& recordings()
{
    static const Recordings shared;
    return shared;
}

//==============================================================================
TEST (RecordingArchive, IsAStoredZipWhoseManifestMatchesEveryEntry)
{
    const auto& r = recordings();
    const auto& archive = r.archive;
    ASSERT_GT (archive.getSize(), 0u) << "cannot read " << TAVIK_RECORDINGS_ARCHIVE;
    // The limit is in decimal megabytes, 128,000,000 bytes.
    EXPECT_LE (archive.getSize(), 128u * 1000u * 1000u) << "the archive outgrows its place in the repository";

    const auto directory = readCentralDirectory (archive);
    // One entry per recording plus the manifest itself, so a stray file in the archive fails here
    // as much as a lost one. It is an ASSERT because the checks that follow rely on the two sides
    // agreeing.
    ASSERT_EQ (directory.size(), r.takes.size() + r.strokeTakes.size() + 1);
    for (const auto& entry : directory)
        EXPECT_EQ (entry.method, 0) << entry.name << " is compressed";

    // The false makes the stream read the archive's memory in place instead of copying it. The zip
    // object in turn only refers to the stream, so the three must live in this order.
    juce::MemoryInputStream stream (archive, false);
    juce::ZipFile zip (stream);
    // Returns the bytes of one entry, or an empty block when the name is not in the archive.
    // Callers check the size, or, for the manifest, that the text parses as an array.
    auto entryData = [&zip] (const juce::String& name) {
        juce::MemoryBlock data;
        if (const auto* entry = zip.getEntry (name))
            if (std::unique_ptr<juce::InputStream> in { zip.createStreamForEntry (*entry) })
                in->readIntoMemoryBlock (data);
        return data;
    };

    const auto manifest = juce::JSON::parse (entryData ("manifest.json").toString());
    ASSERT_TRUE (manifest.isArray());
    ASSERT_EQ (manifest.size(), (int) (r.takes.size() + r.strokeTakes.size()));

    // Every place and layer has its takes, named after them.
    std::map<juce::String, const juce::var*> byFile;
    // The map points into the manifest's own array, so the manifest must stay alive and unchanged.
    // Two entries naming the same file would fall on one key, with the later one kept.
    for (const auto& item : *manifest.getArray())
        byFile[item.getProperty ("file", {}).toString()] = &item;
    for (const auto& zone : r.bank->zones())
    {
        for (int layer = 0; layer < handpan::numLayers; ++layer)
        {
            // layerBegin and layerEnd mark a half-open range of indices into the zone's takes, so
            // their difference is the number of takes and an unrecorded layer is an empty range.
            EXPECT_EQ (zone.layerEnd[(size_t) layer] - zone.layerBegin[(size_t) layer], takesPerLayer (zone, layer))
                << zoneName (zone) << " " << layer;
            for (int take = 0; take < takesPerLayer (zone, layer); ++take)
            {
                const auto file = expectedFileName (zone, layer, take);
                SCOPED_TRACE (file.toStdString());
                // Besides checking the name, this protects the next line: the map's index operator
                // would insert a null pointer for an unknown file, and it would then be
                // dereferenced.
                ASSERT_EQ (byFile.count (file), 1u);
                const auto& item = *byFile[file];
                EXPECT_EQ ((int) item.getProperty ("note", {}), zone.note);
                EXPECT_EQ ((int) item.getProperty ("layer", {}), layer);
                EXPECT_EQ ((bool) item.getProperty ("ding", {}), zone.ding);
                // Its strength within its layer's, and its loudness, as the bank reads them.
                EXPECT_EQ ((int) item.getProperty ("layers", {}), handpan::numLayers);
                // Relies on the bank keeping a layer's takes in the order of their file numbers.
                // If that order changed, the strength and loudness comparisons below would pair
                // the wrong recordings.
                const auto& decoded = zone.takes[(size_t) (zone.layerBegin[(size_t) layer] + take)];
                // The fields' five layers sit at 0.1, 0.3, 0.5, 0.7 and 0.9; a further pitch has
                // 0.2 for its soft take and 0.9 for its hard one.
                const double nominal = zone.field >= 0 ? 0.1 + 0.2 * layer : layer == 0 ? 0.2 : 0.9;
                // The tolerance grows with the strength: 0.1 may vary by 0.009, 0.9 by 0.073.
                // Neighbouring layers of a field therefore cannot overlap.
                EXPECT_NEAR ((double) item.getProperty ("strength", {}), nominal, 0.08 * nominal + 1.0e-3);
                EXPECT_FLOAT_EQ (decoded.strength, (float) (double) item.getProperty ("strength", {}));
                EXPECT_FLOAT_EQ (decoded.loudness, (float) (double) item.getProperty ("loudness", {}));

                const auto data = entryData (file);
                ASSERT_GT (data.getSize(), 0u);
                EXPECT_EQ ((juce::int64) item.getProperty ("bytes", {}), (juce::int64) data.getSize());
                const auto digest = item.getProperty ("sha256", {}).toString();
                // The digest covers the FLAC file's bytes, not the decoded sound, so encoding a
                // take again with other settings needs a new manifest entry even if no sample
                // changes.
                EXPECT_EQ (digest, juce::SHA256 (data.getData(), data.getSize()).toHexString());
                // A SHA-256 digest is 32 bytes, hence 64 digits. Lower case is required because
                // the comparison above is by text.
                EXPECT_TRUE (digest.length() == 64 && digest.containsOnly ("0123456789abcdef"));

                // Stereo, 16-bit FLAC.
                juce::FlacAudioFormat flac;
                // The stream keeps its own copy of the data, and the reader owns the stream. The
                // last true has the stream deleted when the data is not valid FLAC, in which case
                // the reader is null.
                std::unique_ptr<juce::AudioFormatReader> reader (
                    flac.createReaderFor (new juce::MemoryInputStream (data, true), true));
                ASSERT_NE (reader, nullptr);
                EXPECT_EQ (reader->sampleRate, expectedRate (zone, layer));
                EXPECT_EQ (reader->numChannels, 2u);
                EXPECT_EQ (reader->bitsPerSample, 16u);
            }
        }
    }

    // The other strokes: named, described and recorded as their manifest entries say. Harmonics
    // and Gu are recorded at half the rate (their sound lies far below 11 kHz).
    for (const auto& t : r.strokeTakes)
    {
        SCOPED_TRACE (t.name.toStdString());
        const auto stroke = t.zone->stroke;
        const juce::var* item = nullptr;
        // Properties a stroke does not carry are read as 0, so a Gu or a knock matches only if its
        // zone's note is 0 too. All takes of one place and layer match alike and the last one
        // stays, so the checks below concern what those entries share, not one particular take.
        for (const auto& entry : *manifest.getArray())
            if (entry.getProperty ("stroke", {}).toString() == handpan::manifestName (stroke)
                && (int) entry.getProperty ("layer", {}) == t.layer && (int) entry.getProperty ("position", 0) == t.zone->position
                && (int) entry.getProperty ("note", 0) == t.zone->note)
                item = &entry;
        ASSERT_NE (item, nullptr);
        // The search above treats a missing property like 0, so whether it is present has to be
        // checked on its own.
        EXPECT_EQ (item->hasProperty ("note"), handpan::isFieldStroke (stroke));
        EXPECT_EQ (item->hasProperty ("ding"), handpan::isFieldStroke (stroke));
        EXPECT_EQ (item->hasProperty ("position"), stroke == Stroke::knock);
        EXPECT_TRUE (item->getProperty ("file", {})
                         .toString()
                         .startsWith (juce::String ("samples/") + handpan::manifestName (stroke) + "_"));
        EXPECT_EQ (t.take->sampleRate, stroke == Stroke::harmonic || stroke == Stroke::gu ? 22050.0 : 44100.0);
        EXPECT_EQ (t.take->audio.getNumChannels(), 2);
    }
}

TEST (RecordingArchive, EveryFieldHasEachStrokeAtTwoStrengthsAndTheShellItsGuAndKnocks)
{
    const auto& bank = *recordings().bank;
    // Checks that a zone has the given number of takes in its soft and hard layers and none in
    // between, since these strokes are recorded at two strengths only.
    auto expectLayers = [] (const handpan::Zone* zone, int takesPerLayer, const juce::String& what) {
        ASSERT_NE (zone, nullptr) << what;
        EXPECT_EQ (zone->layerEnd[0] - zone->layerBegin[0], takesPerLayer) << what;
        for (int layer = 1; layer < hardLayer; ++layer)
            EXPECT_EQ (zone->layerEnd[(size_t) layer] - zone->layerBegin[(size_t) layer], 0) << what;
        EXPECT_EQ (zone->layerEnd[hardLayer] - zone->layerBegin[hardLayer], takesPerLayer) << what;
    };
    for (const auto stroke : { Stroke::slap, Stroke::mute, Stroke::harmonic })
        for (int field = 0; field < handpan::numFields; ++field)
        {
            // The zone's own stroke and field are compared afterwards, so a lookup that answered
            // with a different stroke or a neighbouring field would not go unnoticed.
            const auto* zone = bank.zoneFor (field, handpan::recordedNotes[(size_t) field], stroke);
            const auto what = juce::String (handpan::manifestName (stroke)) + " on field " + juce::String (field);
            expectLayers (zone, 3, what);
            EXPECT_EQ (zone->stroke, stroke) << what;
            EXPECT_EQ (zone->field, field) << what;
        }
    expectLayers (bank.shellZone (Stroke::gu, 0), 4, "Gu");
    for (int position = 0; position < handpan::numKnockPositions; ++position)
    {
        const auto* zone = bank.shellZone (Stroke::knock, position);
        expectLayers (zone, 3, "knock " + juce::String (position));
        EXPECT_EQ (zone->position, position);
    }
    // Three field strokes on nine fields, one Gu and two knock positions make 30 zones. The loops
    // above show that the expected ones exist; this count shows that there are no others.
    EXPECT_EQ (bank.strokeZones().size(), 3u * 9u + 1u + 2u);
}

TEST (RecordingArchive, EveryFieldHasItsOwnRecordingsAndTheDingRingsLongest)
{
    const auto& r = recordings();
    for (int field = 0; field < 9; ++field)
    {
        // Four takes in each of the five layers.
        ASSERT_EQ (r.bank->fieldTakes (field).size(), 20u) << "field " << field;
        for (const auto& take : r.bank->fieldTakes (field))
        {
            EXPECT_EQ (take.note, handpan::recordedNotes[(size_t) field]);
            EXPECT_EQ (take.ding, field == 0);
        }
    }

    // Each recording is as long as its own decay into the room's floor: the harder the strike, the
    // longer; the Ding 4 to 8.5 s, the highest field 1.7 to 4.25 s, higher fields shorter (compared
    // layer by layer).
    auto meanSeconds = [&r] (int field, int layer) {
        double sum = 0.0;
        const auto takes = r.ofField (field, layer);
        for (const auto* t : takes)
            sum += t->figures.seconds / (double) takes.size();
        return sum;
    };
    for (int layer = 0; layer < handpan::numLayers; ++layer)
    {
        // The ranges are written as centre and half-width: 6.25 within 2.25 is 4 to 8.5 s, and
        // 2.975 within 1.275 on the next line is 1.7 to 4.25 s.
        EXPECT_NEAR (meanSeconds (0, layer), 6.25, 2.25) << layerNames[(size_t) layer];
        EXPECT_NEAR (meanSeconds (8, layer), 2.975, 1.275) << layerNames[(size_t) layer];
        // The layer condition sits in the loop header because the softest layer has no softer one
        // to compare with; for layer 0 the loop does not run.
        for (int field = 0; field < 9 && layer > 0; ++field)
            EXPECT_GT (meanSeconds (field, layer), meanSeconds (field, layer - 1)) << "field " << field << " " << layerNames[(size_t) layer];
        // D5, whose fundamental D4's octave rings along with (and outlasts), only below D4.
        for (int field = 1; field < 8; ++field)
            EXPECT_LT (meanSeconds (field, layer), meanSeconds (field - 1, layer))
                << "field " << field << " " << layerNames[(size_t) layer];
        EXPECT_LT (meanSeconds (8, layer), meanSeconds (1, layer)) << layerNames[(size_t) layer];
    }
}

TEST (RecordingArchive, EveryNoteOfEveryTuningHasARecordingOfItsKindWithinTwoSemitones)
{
    const auto& bank = *recordings().bank;
    // Semitones between a note and the recording the bank would play for it. A missing zone, or a
    // Ding recording offered for a tone field or the reverse, gives 99, which fails the limit of 2
    // without needing a separate check.
    auto distance = [&bank] (int field, int note) {
        const auto* zone = bank.zoneFor (field, note);
        if (zone == nullptr || zone->ding != (field == 0))
            return 99;
        return std::abs (zone->note - note);
    };

    const auto tunings = juce::JSON::parse (juce::File (TAVIK_TUNINGS_FILE).loadFileAsString());
    const auto* presets = tunings.getProperty ("presets", {}).getArray();
    ASSERT_NE (presets, nullptr);
    // Guards against a tunings file that parses but has lost presets; adding a preset means
    // raising this number.
    ASSERT_EQ (presets->size(), 17);
    for (const auto& preset : *presets)
    {
        const auto* notes = preset.getProperty ("notes", {}).getArray();
        ASSERT_NE (notes, nullptr);
        // The position in a preset's list is the field number, so its first note is the Ding's and
        // is looked up among the Ding recordings.
        for (int field = 0; field < notes->size(); ++field)
            EXPECT_LE (distance (field, (int) (*notes)[field]), 2)
                << preset.getProperty ("name", {}).toString() << " field " << field;
    }

    // Every note from C2 to C6 on a tone field, and every Ding from F2 to B3 (the Ding is the pan's lowest note).
    for (int note = 36; note <= 84; ++note)
        for (int field = 1; field < 9; ++field)
            EXPECT_LE (distance (field, note), 2) << "field " << field << " note " << note;
    for (int note = 41; note <= 59; ++note)
        EXPECT_LE (distance (0, note), 2) << "Ding at " << note;

    // The nine fields keep their own recordings.
    for (int field = 0; field < 9; ++field)
        EXPECT_EQ (&bank.zoneFor (field, handpan::recordedNotes[(size_t) field])->takes, &bank.fieldTakes (field));
}

//==============================================================================
class EveryTake : public testing::TestWithParam<int>
{};

// The parameter is an index into the shared takes, so each recording passes or fails as a test of
// its own. On failure the message holds the missed targets and also the full row of figures, to
// show how far off the take is.
TEST_P (EveryTake, MeetsTheAcousticTargets)
{
    const auto& takes = recordings().takes;
    ASSERT_LT ((size_t) GetParam(), takes.size());
    const auto& t = takes[(size_t) GetParam()];
    const auto missed = handpan::analysis::missedTargets (t.figures, t.zone->ding);
    EXPECT_TRUE (missed.isEmpty()) << t.name << ": " << missed.joinIntoString ("; ") << "\n"
                                   << handpan::analysis::figuresHeading() << "\n"
                                   << handpan::analysis::formatFigures (t.name, t.figures);
}

// Called while the tests are being registered, outside any test, so an index out of range falls
// back to the plain number instead of an assertion. The names must be unique within the suite.
std::string takeTestName (const testing::TestParamInfo<int>& param)
{
    const auto& takes = recordings().takes;
    return (size_t) param.param < takes.size() ? takes[(size_t) param.param].name.toStdString() : std::to_string (param.param);
}

INSTANTIATE_TEST_SUITE_P (Recordings, EveryTake, testing::Range (0, (int) recordings().takes.size()), takeTestName);

class EveryStrokeTake : public testing::TestWithParam<int>
{};

// The tone references passed on here were averaged in the constructor of Recordings, from the same
// field and layer as the stroke.
TEST_P (EveryStrokeTake, MeetsItsStrokesTargets)
{
    const auto& takes = recordings().strokeTakes;
    ASSERT_LT ((size_t) GetParam(), takes.size());
    const auto& t = takes[(size_t) GetParam()];
    const auto missed = handpan::analysis::missedStrokeTargets (t.zone->stroke, t.figures, t.toneCentroidHz, t.toneT60Seconds);
    EXPECT_TRUE (missed.isEmpty()) << t.name << ": " << missed.joinIntoString ("; ");
}

std::string strokeTestName (const testing::TestParamInfo<int>& param)
{
    const auto& takes = recordings().strokeTakes;
    return (size_t) param.param < takes.size() ? takes[(size_t) param.param].name.toStdString() : std::to_string (param.param);
}

INSTANTIATE_TEST_SUITE_P (Recordings, EveryStrokeTake, testing::Range (0, (int) recordings().strokeTakes.size()), strokeTestName);

//==============================================================================
TEST (RecordingFields, FundamentalRingsShorterFromTheDingToField8)
{
    const auto& r = recordings();
    // Higher than any decay time that could be measured, so the Ding passes its comparison and
    // sets the first real bound. Each later field must then lie strictly below the one before it,
    // over the mean of all its layers.
    double previous = 1.0e9;
    for (int field = 0; field < 9; ++field)
    {
        double sum = 0.0;
        const auto takes = r.ofField (field);
        ASSERT_FALSE (takes.empty());
        for (const auto* t : takes)
            sum += t->figures.partials[0].t60Seconds;
        const double mean = sum / (double) takes.size();
        EXPECT_LT (mean, previous) << "field " << field << " rings as long as the one below it";
        previous = mean;
    }
}

/** Two takes of one layer: peaks within 4 dB, not identical, their partial balance different. */
void expectDistinctTakes (const Recordings::Take& ta, const Recordings::Take& tb)
{
    // Three checks that complement each other. The same recording turned down by 2 dB would pass
    // the level limit and also the difference, as about a fifth of the signal remains, but its
    // partials would keep their balance exactly and miss the 0.25 dB below.
    EXPECT_LE (std::abs (ta.figures.peakDb - tb.figures.peakDb), 4.0) << ta.name << ": peak levels spread too far";
    const auto difference = handpan::analysis::takeDifferenceDb (
        ta.take->audio.getReadPointer (0), ta.take->audio.getReadPointer (1), ta.take->length(), tb.take->audio.getReadPointer (0),
        tb.take->audio.getReadPointer (1), tb.take->length());
    // A difference of -30 dB is about 3 % of the first take's amplitude; anything closer counts as
    // the same recording.
    EXPECT_GT (difference, -30.0) << ta.name << " and " << tb.name << " are (nearly) identical";

    // The larger of the two changes counts, so it is enough that either the octave or the fifth
    // has moved against the fundamental.
    const double balance = std::max (std::abs (ta.figures.partials[1].levelDb - tb.figures.partials[1].levelDb),
                                     std::abs (ta.figures.partials[2].levelDb - tb.figures.partials[2].levelDb));
    EXPECT_GE (balance, 0.25) << ta.name << " and " << tb.name << " have the same partial balance";
}

TEST (RecordingFields, TakesOfALayerDifferInLevelBalanceAndSoundWithinLimits)
{
    const auto& r = recordings();
    for (int field = 0; field < 9; ++field)
        for (int layer = 0; layer < handpan::numLayers; ++layer)
        {
            // Four takes make six pairs, each compared once because b starts after a.
            const auto takes = r.ofField (field, layer);
            ASSERT_EQ (takes.size(), 4u);
            for (size_t a = 0; a < takes.size(); ++a)
                for (size_t b = a + 1; b < takes.size(); ++b)
                    expectDistinctTakes (*takes[a], *takes[b]);
        }
}

TEST (RecordingLayers, StrengthBrightensTheStrikeMoreThanItRaisesTheFundamental)
{
    const auto& r = recordings();
    for (const auto& zone : r.bank->zones())
    {
        const auto figures = handpan::analysis::compareLayers (r.figuresOf (zone, 0), r.figuresOf (zone, hardLayer));
        const auto missed = handpan::analysis::missedLayerTargets (figures, zone.note);
        EXPECT_TRUE (missed.isEmpty()) << zoneName (zone) << ": " << missed.joinIntoString ("; ");

        // Every layer between lies between its neighbours: louder and brighter step by step.
        double level = 0.0, centroid = 0.0;
        // Each layer is measured against the soft one, not against its neighbour, so the level
        // rises add up and have to keep growing: rises of 5, 9, 12 and 14 dB pass, while 5, 9, 8
        // and 14 dB fail at the third step.
        for (int layer = 1; layer < handpan::numLayers; ++layer)
        {
            // Further pitches have no takes in the middle layers, and comparing an empty layer
            // would mean nothing. For them only the step from soft to hard is left.
            if (takesPerLayer (zone, layer) == 0)
                continue;
            const auto step = handpan::analysis::compareLayers (r.figuresOf (zone, 0), r.figuresOf (zone, layer));
            EXPECT_GT (step.levelRiseDb, level) << zoneName (zone) << " " << layerNames[(size_t) layer];
            EXPECT_GT (step.centroidRatio, centroid) << zoneName (zone) << " " << layerNames[(size_t) layer];
            level = step.levelRiseDb;
            centroid = step.centroidRatio;
        }
    }
}

TEST (RecordingAir, HardStrikesStandFarAboveTheRoomAndManyTakesTogetherStayBelow70)
{
    const auto& r = recordings();
    for (const auto& t : r.takes)
    {
        if (t.layer == hardLayer)
        {
            // Both figures are in dBFS, so their difference does not depend on how loudly the take
            // was levelled: a peak at -3 over a floor at -80 stands 77 dB above it and passes the
            // 74 dB limit.
            EXPECT_GE (t.figures.peakDb - t.figures.noiseFloorDb, handpan::analysis::targets::minHardPeakOverFloorDb) << t.name;
        }
    }

    // The 64 longest takes (of those at the full rate), struck one after another and levelled to
    // full scale together.
    std::vector<const handpan::Take*> longest;
    // The mix is computed at one sample rate, so takes at half rate would sound at the wrong pitch
    // and length in it.
    for (const auto& t : r.takes)
        if (t.take->sampleRate == 44100.0)
            longest.push_back (t.take);
    std::sort (longest.begin(), longest.end(), [] (auto* a, auto* b) { return a->length() > b->length(); });
    // Needs at least 64 candidates, since growing the vector would add null pointers. The nine
    // fields alone supply 72, from four firm and four hard takes each.
    longest.resize (64);
    std::vector<std::array<const float*, 2>> channels;
    std::vector<int> lengths;
    for (const auto* take : longest)
    {
        channels.push_back ({ take->audio.getReadPointer (0), take->audio.getReadPointer (1) });
        lengths.push_back (take->length());
    }
    const double floor = handpan::analysis::polyphonicNoiseFloorDb (channels, lengths, 44100.0);
    std::cout << "64 takes together, levelled to full scale: noise floor " << floor << " dBFS" << std::endl;
    // A lower bound as well, because a silent or empty mix would otherwise satisfy the upper limit
    // trivially.
    EXPECT_GT (floor, -150.0);
    EXPECT_LE (floor, handpan::analysis::targets::maxPolyphonicNoiseFloorDb);
}

//==============================================================================
// The targets themselves must catch what a poor recording does wrong.

struct FaultCase
{
    const char* name;
    // Part of the sentence that missedTargets writes for the target in question. Rewording that
    // sentence means changing the text here too.
    const char* expectedMiss;
};

/** A recording to measure: its audio, the note it is meant to be and whether it is a Ding. */
struct Spoilt
{
    juce::AudioBuffer<float> audio;
    int note = 69;
    bool ding = false;
};

// The shared takes are const and used by all tests, so whatever is to be spoilt has to be copied
// first.
juce::AudioBuffer<float> copyOf (const handpan::Take& take)
{
    juce::AudioBuffer<float> audio (2, take.length());
    for (int c = 0; c < 2; ++c)
        audio.copyFrom (c, 0, take.audio, c, 0, take.length());
    return audio;
}

/** The recording behind the given number of silent samples. */
juce::AudioBuffer<float> delayed (const juce::AudioBuffer<float>& audio, int samples)
{
    juce::AudioBuffer<float> later (2, audio.getNumSamples() + samples);
    // A new AudioBuffer's samples are undefined, so the lead-in would hold garbage without this.
    later.clear();
    for (int c = 0; c < 2; ++c)
        later.copyFrom (c, samples, audio, c, 0, audio.getNumSamples());
    return later;
}

// Adds noise spread evenly between plus and minus the amplitude, drawn separately for each
// channel. The fixed seed makes the noise the same on each run, so a test cannot pass or fail by
// chance.
void addWhiteNoise (juce::AudioBuffer<float>& audio, float amplitude, int seed)
{
    juce::Random random (seed);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            audio.addSample (c, i, amplitude * (random.nextFloat() * 2.0f - 1.0f));
}

class FaultyRecording : public testing::TestWithParam<FaultCase>
{
protected:
    /** A good firm take of field 5 (A4) or of the Ding, spoilt as the case says. */
    static Spoilt spoilt (const juce::String& fault)
    {
        // The firm layer is used because MissesItsTarget measures at 44.1 kHz, and softer takes of
        // a field are recorded at half that rate.
        const auto& good = *recordings().ofField (5, firmLayer).front()->take;
        Spoilt result { copyOf (good) };
        // A reference to the result's buffer: the branches below change or replace the audio
        // through it, and the note and Ding flag keep their defaults, A4 and false.
        auto& audio = result.audio;
        const int length = good.length();
        constexpr double rate = 44100.0;

        if (fault == "sine beep")
        {
            for (int i = 0; i < length; ++i)
            {
                // A single frequency with 10 ms ramps (441 samples) at both ends, so there is no
                // octave, no beating and no bright click at the start. These are the three misses
                // listed for it.
                const float v = 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 * i / rate)
                                * (i < 441 ? (float) i / 441.0f : 1.0f)
                                * (i > length - 441 ? (float) (length - i) / 441.0f : 1.0f);
                audio.setSample (0, i, v);
                audio.setSample (1, i, v);
            }
        }
        else if (fault == "cut off")
        {
            // Ends at 1.6 s while the pan still rings loudly.
            audio.setSize (2, (int) (1.6 * rate), true);
        }
        else if (fault == "faded early")
        {
            // Fades out over a quarter second while the pan still rings 40 dB above its end.
            const int end = (int) (2.4 * rate), fade = (int) (0.25 * rate);
            // The true keeps the samples while the length shrinks to 105840. The ramp then runs
            // over the last 11025 of them, from 2.15 s to the end.
            audio.setSize (2, end, true);
            for (int c = 0; c < 2; ++c)
                audio.applyGainRamp (c, end - fade, fade, 1.0f, 0.0f);
        }
        else if (fault == "late strike")
        {
            // Six milliseconds of digital silence before the contact.
            audio = delayed (audio, (int) (0.006 * rate));
        }
        else if (fault == "noise before onset")
        {
            // The 441 samples of lead-in are filled with noise at 1 % of the peak. That is -40 dB,
            // well over the -60 dB allowed before the onset, yet under the 2 % that marks an
            // onset, so the strike itself is still found as the onset.
            const int lead = (int) (0.01 * rate);
            audio = delayed (audio, lead);
            juce::Random random (7);
            for (int i = 0; i < lead; ++i)
                for (int c = 0; c < 2; ++c)
                    audio.setSample (c, i, 0.01f * good.peak * (random.nextFloat() * 2.0f - 1.0f));
        }
        else if (fault == "trimmed contact")
        {
            // Starts at the onset: the finger's contact is cut.
            const int start = good.onset + 1;
            // A second buffer is needed because source and destination would overlap if the
            // samples were moved down in place.
            juce::AudioBuffer<float> trimmed (2, length - start);
            for (int c = 0; c < 2; ++c)
                trimmed.copyFrom (c, 0, audio, c, start, length - start);
            audio = trimmed;
        }
        else if (fault == "mono")
        {
            // Two equal channels correlate at 1, above the upper limit of 0.975.
            audio.copyFrom (1, 0, audio, 0, 0, length);
        }
        else if (fault == "hissing")
        {
            // Half a percent of the peak is -46 dB, and the RMS of such evenly spread noise lies
            // nearly 5 dB lower, at about -51 dB re peak. It also stays under the 2 % onset
            // threshold, so the onset is not moved.
            addWhiteNoise (audio, 0.005f * good.peak, 11);
        }
        else if (fault == "plain modes" || fault == "clean modes")
        {
            // Three exponentially decaying partials with a beating fundamental and a click, with a
            // faint noise floor or none, but nothing that swells.
            juce::Random random (3);
            for (int i = 0; i < length; ++i)
            {
                const double t = i / rate, w = 2.0 * juce::MathConstants<double>::pi * 440.0 * t;
                // The decay and beating are chosen inside their targets. The second sine at 1.004
                // times 440 Hz beats at 1.76 Hz with a depth of about 3.5 dB (1.2 against 0.8),
                // and the decay rates 1.8, 1.7 and 2.9 give T60s of about 3.8, 4.1 and 2.4 s. The
                // octave only falls, so there is no bloom.
                const double tone = std::exp (-1.8 * t) * (std::sin (w) + 0.2 * std::sin (w * 1.004))
                                    + 0.5 * std::exp (-1.7 * t) * std::sin (2.0 * w)
                                    + 0.2 * std::exp (-2.9 * t) * std::sin (3.0 * w);
                const double ramp = std::min (1.0, t / 0.001);
                for (int c = 0; c < 2; ++c)
                    audio.setSample (c, i,
                                     (float) (0.2 * ramp * tone * (c == 0 ? 1.0 : 0.9))
                                         + (fault == "plain modes" ? 2.0e-5f * (random.nextFloat() - 0.5f) : 0.0f));
            }
        }
        else if (fault == "Ding stretched down")
        {
            // The A3 Ding resampled to D3, stretching its cavity and attack with it.
            const auto& ding = *recordings().ofField (0, firmLayer).front()->take;
            // Seven semitones down, from 57 to 50, is a ratio of about 0.667: all frequencies drop
            // by a third and the take gets half as long again. A cavity at 85 Hz would land near
            // 57 Hz, below the 65 Hz minimum.
            const double ratio = std::pow (2.0, -7.0 / 12.0);
            // The two samples held back keep the interpolation inside the source, as each output
            // sample also reads the one after its position.
            const int stretched = (int) ((ding.length() - 2) / ratio);
            juce::AudioBuffer<float> slower (2, stretched);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < stretched; ++i)
                {
                    const double at = i * ratio;
                    const int k = (int) at;
                    const float frac = (float) (at - k);
                    slower.setSample (c, i, ding.audio.getSample (c, k) * (1.0f - frac) + ding.audio.getSample (c, k + 1) * frac);
                }
            // Replaces note and Ding flag along with the audio: the cavity is only required of a
            // Ding, so without the true this fault would not be tested at all.
            result = { slower, 50, true };
        }
        // A name that matches no branch arrives here with the take unspoilt. As EveryTake holds
        // that take to the same targets, a misspelt case fails instead of passing unnoticed.
        return result;
    }
};

std::string faultTestName (const testing::TestParamInfo<FaultCase>& param)
{
    // The index keeps names unique, since one fault may be listed with several expected misses,
    // and spaces are not allowed in test names: the first case becomes "0_sinebeep".
    return std::to_string (param.index) + "_" + juce::String (param.param.name).removeCharacters (" ").toStdString();
}

TEST_P (FaultyRecording, MissesItsTarget)
{
    const auto recording = spoilt (GetParam().name);
    const auto& audio = recording.audio;
    const auto figures = handpan::analysis::analyseTake (audio.getReadPointer (0), audio.getReadPointer (1),
                                                         audio.getNumSamples(), 44100.0, recording.note);
    const auto missed = handpan::analysis::missedTargets (figures, recording.ding).joinIntoString ("; ");
    // Only the named target has to be missed. A spoilt recording often misses others as well, and
    // these are not held against the case.
    EXPECT_TRUE (missed.contains (GetParam().expectedMiss)) << "missed: " << missed;
}

INSTANTIATE_TEST_SUITE_P (
    Targets, FaultyRecording,
    testing::Values (FaultCase { "sine beep", "octave" }, FaultCase { "sine beep", "neither fundamental nor octave beats" },
                     FaultCase { "sine beep", "attack is not brighter" }, FaultCase { "cut off", "last 100 ms" },
                     FaultCase { "faded early", "falls in a step" }, FaultCase { "late strike", "onset is later" },
                     FaultCase { "noise before onset", "before the onset" }, FaultCase { "trimmed contact", "no contact rise" },
                     FaultCase { "trimmed contact", "begins inside the contact" }, FaultCase { "mono", "correlation" },
                     FaultCase { "hissing", "noise floor" }, FaultCase { "plain modes", "octave does not bloom" },
                     FaultCase { "clean modes", "noise floor" },
                     FaultCase { "Ding stretched down", "cavity resonance is not between" }),
    faultTestName);

TEST (FaultyLayers, LayersThatDifferOnlyInLevelMissEveryStrengthTarget)
{
    // Each hard take of the Ding, made "soft" by turning it down 14 dB.
    const auto& r = recordings();
    std::vector<TakeFigures> hard, quieter;
    for (const auto* t : r.ofField (0, hardLayer))
    {
        auto audio = copyOf (*t->take);
        // Gain alone changes neither spectrum nor pitch, so the centroid ratio stays near 1 (1.5
        // is needed), octave and fifth rise by the same 14 dB as the fundamental (1 dB more is
        // needed), and the glide difference stays near 0 (2 cents are needed).
        audio.applyGain (0.2f);
        hard.push_back (t->figures);
        quieter.push_back (handpan::analysis::analyseTake (audio.getReadPointer (0), audio.getReadPointer (1),
                                                           audio.getNumSamples(), 44100.0, 57));
    }
    // compareLayers takes the softer layer first. Note 57 lies above lowestGlideNote, so the glide
    // is among the targets checked.
    const auto missed =
        handpan::analysis::missedLayerTargets (handpan::analysis::compareLayers (quieter, hard), 57).joinIntoString ("; ");
    EXPECT_TRUE (missed.contains ("early centroid does not rise")) << missed;
    EXPECT_TRUE (missed.contains ("fundamental grows as fast")) << missed;
    EXPECT_TRUE (missed.contains ("does not glide")) << missed;
}

TEST (FaultyAir, NoisyTakesTogetherRiseAbove70DbFs)
{
    auto noisy = copyOf (*recordings().ofField (5, hardLayer).front()->take);
    addWhiteNoise (noisy, 0.003f * noisy.getMagnitude (0, noisy.getNumSamples()), 5);
    // All 64 entries point at the same buffer, so it must not be resized or destroyed before the
    // measurement. The noise amplitude is 0.3 % of the take's peak, about -50 dB.
    const std::vector<std::array<const float*, 2>> channels (64, { noisy.getReadPointer (0), noisy.getReadPointer (1) });
    const std::vector<int> lengths (64, noisy.getNumSamples());
    EXPECT_GT (handpan::analysis::polyphonicNoiseFloorDb (channels, lengths, 44100.0),
               handpan::analysis::targets::maxPolyphonicNoiseFloorDb);
}
TEST (RecordingStrokes, TheGuBendsDownInSomeTakesAndStaysSteadyInOthers)
{
    const auto& r = recordings();
    // Each strength is judged separately, because the targets ask for both bending and steady
    // takes within one layer; a mix found only across the two layers would not do.
    for (const int layer : { 0, hardLayer })
    {
        std::vector<StrokeFigures> gu;
        for (const auto& t : r.strokeTakes)
            if (t.zone->stroke == Stroke::gu && t.layer == layer)
                gu.push_back (t.figures);
        ASSERT_EQ (gu.size(), 4u);
        const auto missed = handpan::analysis::missedGuBendTargets (gu);
        EXPECT_TRUE (missed.isEmpty()) << layerNames[(size_t) layer] << ": " << missed.joinIntoString ("; ");

        // Only the steady takes, or only the bending ones, miss.
        std::vector<StrokeFigures> steady, bending;
        // The conditional yields one of the two vectors itself, not a copy, so the push_back lands
        // in the right one. A take exactly at the limit counts as bending.
        for (const auto& f : gu)
            (f.lowBendHz >= handpan::analysis::targets::minGuBendHz ? bending : steady).push_back (f);
        // On a StringArray, contains looks for an entry equal to the whole text, unlike the
        // searches in joined strings elsewhere here, which accept a part. The wording must
        // therefore match the full sentence.
        EXPECT_TRUE (handpan::analysis::missedGuBendTargets (steady).contains ("no take's boom bends down"));
        EXPECT_TRUE (handpan::analysis::missedGuBendTargets (bending).contains ("every take's boom bends"));
    }
}

//==============================================================================
// The strokes' targets catch a recording that is not the stroke it claims to be.

struct StrokeFaultCase
{
    const char* name;
    // The stroke whose targets are applied, not the one that was played; in most cases here the
    // recording is deliberately something else.
    Stroke stroke;
    const char* expectedMiss;
};

class FaultyStroke : public testing::TestWithParam<StrokeFaultCase>
{
protected:
    /** The figures of a recording spoilt as the case says, measured as the case's stroke, with the
        tone reference of field 5's hard takes. */
    static juce::StringArray missed (const StrokeFaultCase& c)
    {
        const auto& r = recordings();
        const auto hardTones = r.ofField (5, hardLayer);
        // The tone reference is built as in the constructor of Recordings: means of the early
        // centroid and of the fundamental's T60, here over field 5's hard takes.
        double toneCentroid = 0.0, toneT60 = 0.0;
        for (const auto* t : hardTones)
        {
            toneCentroid += t->figures.earlyCentroidHz / (double) hardTones.size();
            toneT60 += t->figures.partials[0].t60Seconds / (double) hardTones.size();
        }

        const juce::String fault (c.name);
        juce::AudioBuffer<float> audio;
        double rate = 44100.0;
        // A4, the note of field 5. It is kept for the Ding tone and the knock too, because the
        // measurement ignores the note for Gu and knocks.
        int note = 69;
        if (fault == "tone struck for the stroke")
        {
            audio = copyOf (*hardTones.front()->take);
        }
        else if (fault == "Ding tone struck for the Gu")
        {
            audio = copyOf (*r.ofField (0, hardLayer).front()->take);
        }
        else
        {
            // A knock at position 0, or otherwise the mute on field 5. Names other than the two
            // tone faults all end up in this branch.
            const auto* zone = fault == "knock with a ringing field" ? r.bank->shellZone (Stroke::knock, 0)
                                                                     : r.bank->zoneFor (5, 69, Stroke::mute);
            const auto& take = zone->takes[(size_t) zone->layerBegin[hardLayer]];
            audio = copyOf (take);
            // Taken from the recording itself, since the sine's pitch, the cut length and the
            // measurement all have to agree with it.
            rate = take.sampleRate;
            // The added sine falls by a factor of e each second. Starting 12 dB below the peak, it
            // is meant to leave less than the 20 dB margin a knock must keep above tuned partials.
            if (fault == "knock with a ringing field")
            {
                // The A4 field rings along 12 dB below the knock's peak.
                for (int i = 0; i < audio.getNumSamples(); ++i)
                    for (int ch = 0; ch < 2; ++ch)
                        audio.addSample (ch, i,
                                         0.25f * take.peak
                                             * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 * i / rate)
                                             * (float) std::exp (-i / rate));
            }
            else if (fault == "mute cut short")
            {
                // Leaves the first 60 ms, which is 2646 samples at 44.1 kHz, so the recording
                // stops while the fundamental is still loud.
                audio.setSize (2, (int) (0.06 * rate), true);
            }
        }
        const auto figures = handpan::analysis::analyseStroke (audio.getReadPointer (0), audio.getReadPointer (1),
                                                               audio.getNumSamples(), rate, note);
        // The tone reference is handed over for each stroke, though it is the slap that is held
        // against it.
        return handpan::analysis::missedStrokeTargets (c.stroke, figures, toneCentroid, toneT60);
    }
};

TEST_P (FaultyStroke, MissesItsTarget)
{
    const auto misses = missed (GetParam()).joinIntoString ("; ");
    EXPECT_TRUE (misses.contains (GetParam().expectedMiss)) << "missed: " << misses;
}

INSTANTIATE_TEST_SUITE_P (
    Targets, FaultyStroke,
    testing::Values (StrokeFaultCase { "tone struck for the stroke", Stroke::slap, "is not twice the tone's" },
                     StrokeFaultCase { "tone struck for the stroke", Stroke::slap, "more than half the tone's" },
                     StrokeFaultCase { "tone struck for the stroke", Stroke::mute, "the fundamental falls only" },
                     StrokeFaultCase { "tone struck for the stroke", Stroke::harmonic, "the octave lies only" },
                     StrokeFaultCase { "Ding tone struck for the Gu", Stroke::gu, "is not the cavity's boom" },
                     StrokeFaultCase { "knock with a ringing field", Stroke::knock, "a tuned partial of the fields" },
                     StrokeFaultCase { "mute cut short", Stroke::mute, "ends while still ringing" }),
    [] (const testing::TestParamInfo<StrokeFaultCase>& param) {
        // The index is needed here as well, since four cases share the name "tone struck for the
        // stroke".
        return std::to_string (param.index) + "_" + juce::String (param.param.name).removeCharacters (" ").toStdString();
    });
} // namespace
