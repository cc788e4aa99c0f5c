#include "AllocationGuard.h"
#include "TestArchive.h"
#include "engine/SampleBank.h"

#include <gtest/gtest.h>

using namespace handpan;
using handpan::testing::makeFlac;
using handpan::testing::makeToneFlac;
using handpan::testing::TestArchive;
using ZonedEntry = TestArchive::ZonedEntry;
using StrokeEntry = TestArchive::StrokeEntry;

namespace
{
SampleBank bankFrom (const juce::MemoryBlock& zip) { return SampleBank (zip.getData(), zip.getSize()); }

/** The layer ranges of an archive recorded at three strengths, whose soft, medium and hard takes
    fill layers 0, 2 and 4 (the missing layers between empty at the zone's end). */
std::array<int, numLayers> fromThreeLayers (std::array<int, 3> ranges, int size)
{
    return { ranges[0], size, ranges[1], size, ranges[2] };
}

std::array<int, 9> takesPerField (const SampleBank& bank)
{
    std::array<int, 9> counts {};
    for (int field = 0; field < 9; ++field)
        counts[(size_t) field] = (int) bank.fieldTakes (field).size();
    return counts;
}
} // namespace

TEST (SampleBank, ShippedArchiveHoldsEveryFieldsOwnRecordingsAndFurtherPitches)
{
    const SampleBank bank;
    if (bank.takeCount() == 0)
        GTEST_SKIP() << "resources/handpan.zip holds no recordings yet";

    // Four takes of each of the five strengths for every field, one soft and one hard at further
    // pitches.
    EXPECT_EQ (takesPerField (bank), (std::array<int, 9> { 20, 20, 20, 20, 20, 20, 20, 20, 20 }));
    EXPECT_GT (bank.zones().size(), 9u);

    double longest = 0.0;
    int total = 0;
    for (const auto& zone : bank.zones())
    {
        for (int layer = 0; layer < numLayers; ++layer)
        {
            if (zone.field >= 0 || layer == 0 || layer == numLayers - 1)
            {
                EXPECT_GT (zone.layerEnd[(size_t) layer], zone.layerBegin[(size_t) layer]) << zone.note << " layer " << layer;
            }
        }
        for (const auto& take : zone.takes)
        {
            EXPECT_EQ (take.audio.getNumChannels(), 2);
            EXPECT_TRUE (take.sampleRate == 44100.0 || take.sampleRate == 22050.0) << take.sampleRate;
            EXPECT_GT (take.strength, 0.0f);
            EXPECT_LT (take.loudness, 0.0f);
            for (int channel = 0; channel < 2; ++channel)
                for (int i = take.length(); i < take.audio.getNumSamples(); ++i)
                    EXPECT_EQ (take.audio.getSample (channel, i), 0.0f);
            longest = std::max (longest, take.length() / take.sampleRate);
            ++total;
        }
    }
    for (const auto& zone : bank.strokeZones())
        total += (int) zone.takes.size();
    EXPECT_EQ (bank.takeCount(), total);
    EXPECT_LE (bank.audioBytes(), 320u * 1000u * 1000u) << "the decoded bank outgrows its memory";
    EXPECT_GE (bank.longestDuration(), longest);
    EXPECT_GT (bank.longestDuration(), 6.0);
    EXPECT_LE (bank.longestDuration(), 10.0);
}

TEST (SampleBank, DecodesTakesWithPaddingPeakAndOnset)
{
    const int length = 8820;
    TestArchive archive;
    archive.add ("samples/A3_01.flac", makeToneFlac (220.0, length / 44100.0, 44100.0, 300))
        .add ("samples/D4_01.flac", makeFlac (1, 1000, 22050.0, [] (int, int i) { return i == 10 ? -0.75f : 0.0f; }))
        .manifest ({ { 57, "samples/A3_01.flac" }, { 62, "samples/D4_01.flac" } });
    const auto bank = bankFrom (archive.build());

    ASSERT_EQ (bank.takeCount(), 2);
    const auto& ding = bank.fieldTakes (0).front();
    EXPECT_EQ (ding.length(), length);
    EXPECT_EQ (ding.audio.getNumSamples(), length + 4);
    EXPECT_NEAR (ding.peak, 0.5f, 0.01f);
    EXPECT_NEAR (ding.onset, 300, 3);

    // A mono recording plays on both channels; its own rate is kept.
    const auto& mono = bank.fieldTakes (1).front();
    EXPECT_DOUBLE_EQ (mono.sampleRate, 22050.0);
    EXPECT_NEAR (mono.audio.getSample (0, 10), -0.75f, 1.0e-5f);
    EXPECT_NEAR (mono.audio.getSample (1, 10), -0.75f, 1.0e-5f);
    EXPECT_NEAR (mono.peak, 0.75f, 1.0e-5f);
    EXPECT_EQ (mono.onset, 10);
    EXPECT_DOUBLE_EQ (bank.longestDuration(), length / 44100.0);
}

TEST (SampleBank, OnsetIsZeroWhenTheFirstFifthOfASecondStaysQuiet)
{
    // 0.3 s of silence before the strike: nothing in the first 0.2 s exceeds 2 % of the peak.
    TestArchive archive;
    archive.add ("a.flac", makeToneFlac (220.0, 0.6, 44100.0, 13230)).manifest ({ { 57, "a.flac" } });
    const auto bank = bankFrom (archive.build());
    ASSERT_EQ (bank.takeCount(), 1);
    EXPECT_EQ (bank.fieldTakes (0).front().onset, 0);
}

struct BrokenArchiveCase
{
    const char* name;
    std::function<juce::MemoryBlock()> archive;
    std::array<int, 9> expectedTakes;
};

void PrintTo (const BrokenArchiveCase& c, std::ostream* os) { *os << c.name; }

class SampleBankFailures : public ::testing::TestWithParam<BrokenArchiveCase>
{};

TEST_P (SampleBankFailures, KeepExactlyTheTakesBeforeTheFailure)
{
    const auto zip = GetParam().archive();
    const auto bank = bankFrom (zip);
    EXPECT_EQ (takesPerField (bank), GetParam().expectedTakes);

    int total = 0;
    for (int count : GetParam().expectedTakes)
        total += count;
    EXPECT_EQ (bank.takeCount(), total);
    EXPECT_LE (bank.audioBytes(), 320u * 1000u * 1000u) << "the decoded bank outgrows its memory";
}

namespace
{
juce::MemoryBlock tone() { return makeToneFlac (220.0, 0.2); }

juce::MemoryBlock twoGoodThen (int badNote, const juce::String& badFile, const juce::MemoryBlock& badData)
{
    TestArchive archive;
    archive.add ("a.flac", tone()).add ("b.flac", tone()).add ("c.flac", tone());
    if (badData.getSize() > 0)
        archive.add ("bad.flac", badData);
    archive.manifest ({ { 57, "a.flac" }, { 62, "b.flac" }, { badNote, badFile }, { 64, "c.flac" } });
    return archive.build();
}

/** Two zoned takes, then a bad entry, then a good one. */
juce::MemoryBlock twoZonedThen (ZonedEntry bad)
{
    TestArchive archive;
    archive.add ("a.flac", tone())
        .add ("b.flac", tone())
        .add ("c.flac", tone())
        .add ("bad.flac", juce::MemoryBlock ("garbage!", 8));
    archive.zonedManifest ({ { 57, 0, true, "a.flac" }, { 62, 2, false, "b.flac" }, bad, { 64, 1, false, "c.flac" } });
    return archive.build();
}

/** Two tone takes, then a stroke entry that cannot be used, then a good one. */
juce::MemoryBlock twoTonesThen (StrokeEntry bad)
{
    TestArchive archive;
    archive.add ("a.flac", tone()).add ("b.flac", tone()).add ("c.flac", tone());
    archive.strokeManifest ({ { {}, 57, 0, true, {}, "a.flac" },
                              { juce::var ("tone"), 62, 2, false, {}, "b.flac" },
                              bad,
                              { juce::var ("slap"), 64, 1, false, {}, "c.flac" } });
    return archive.build();
}

/** Many good takes around one unreadable recording: the decoding is spread over threads, and still
    exactly the takes before the bad one stay. */
juce::MemoryBlock manyThenUnreadable()
{
    TestArchive archive;
    std::vector<std::pair<int, juce::String>> list;
    for (int i = 0; i < 24; ++i)
    {
        const auto file = "t" + juce::String (i) + ".flac";
        archive.add (file, i == 13 ? juce::MemoryBlock ("garbage!", 8) : tone());
        list.emplace_back (recordedNotes[(size_t) (i % 9)], file);
    }
    return archive.manifest (list).build();
}
} // namespace

INSTANTIATE_TEST_SUITE_P (
    BadArchives, SampleBankFailures,
    ::testing::Values (
        BrokenArchiveCase { "NotAZip", [] { return juce::MemoryBlock ("not a zip archive", 17); }, {} },
        BrokenArchiveCase { "NoManifest", [] { return TestArchive().add ("a.flac", tone()).build(); }, {} },
        BrokenArchiveCase {
            "ManifestWithOtherCase", [] { return TestArchive().add ("Manifest.json", juce::String ("[]")).build(); }, {} },
        BrokenArchiveCase { "ManifestNotAnArray",
                            [] {
                                return TestArchive()
                                    .add ("a.flac", tone())
                                    .add ("manifest.json", juce::String (R"({"note":57,"file":"a.flac"})"))
                                    .build();
                            },
                            {} },
        BrokenArchiveCase {
            "ManifestNotJson", [] { return TestArchive().add ("manifest.json", juce::String ("[{\"note\": 57,")).build(); }, {} },
        BrokenArchiveCase {
            "EmptyManifest", [] { return TestArchive().add ("manifest.json", juce::String ("[]")).build(); }, {} },
        BrokenArchiveCase { "NoteNotRecorded", [] { return twoGoodThen (58, "a.flac", {}); }, { 1, 1 } },
        BrokenArchiveCase { "MissingFile", [] { return twoGoodThen (64, "missing.flac", {}); }, { 1, 1 } },
        BrokenArchiveCase { "FileNameWithOtherCase", [] { return twoGoodThen (64, "A.flac", {}); }, { 1, 1 } },
        BrokenArchiveCase {
            "NotAudio", [] { return twoGoodThen (64, "bad.flac", juce::MemoryBlock ("garbage!", 8)); }, { 1, 1 } },
        BrokenArchiveCase { "OneSampleRecording",
                            [] { return twoGoodThen (64, "bad.flac", makeFlac (2, 1, 44100.0, [] (int, int) { return 0.5f; })); },
                            { 1, 1 } },
        BrokenArchiveCase { "ZonedNoteAbove127",
                            [] {
                                return twoZonedThen ({ 128, 1, false, "c.flac" });
                            },
                            { 1, 1 } },
        BrokenArchiveCase { "ZonedNoteBelowZero",
                            [] {
                                return twoZonedThen ({ -1, 1, false, "c.flac" });
                            },
                            { 1, 1 } },
        BrokenArchiveCase { "ZonedLayerAboveHard",
                            [] {
                                return twoZonedThen ({ 60, 3, false, "c.flac" });
                            },
                            { 1, 1 } },
        BrokenArchiveCase { "ZonedLayerBelowSoft",
                            [] {
                                return twoZonedThen ({ 60, -1, false, "c.flac" });
                            },
                            { 1, 1 } },
        BrokenArchiveCase { "ZonedMissingFile",
                            [] {
                                return twoZonedThen ({ 60, 1, false, "missing.flac" });
                            },
                            { 1, 1 } },
        BrokenArchiveCase { "ZonedNotAudio",
                            [] {
                                return twoZonedThen ({ 60, 1, false, "bad.flac" });
                            },
                            { 1, 1 } },
        BrokenArchiveCase { "UnreadableAmongMany", manyThenUnreadable, { 2, 2, 2, 2, 1, 1, 1, 1, 1 } },
        BrokenArchiveCase { "UnknownStroke",
                            [] {
                                return twoTonesThen ({ juce::var ("flam"), 64, 1, false, {}, "c.flac" });
                            },
                            { 1, 1 } },
        BrokenArchiveCase { "StrokeWithOtherCase",
                            [] {
                                return twoTonesThen ({ juce::var ("Slap"), 64, 1, false, {}, "c.flac" });
                            },
                            { 1, 1 } },
        BrokenArchiveCase { "StrokeNotText",
                            [] {
                                return twoTonesThen ({ juce::var (1), 64, 1, false, {}, "c.flac" });
                            },
                            { 1, 1 } },
        BrokenArchiveCase { "SlapNoteAbove127",
                            [] {
                                return twoTonesThen ({ juce::var ("slap"), 128, 1, false, {}, "c.flac" });
                            },
                            { 1, 1 } },
        BrokenArchiveCase { "GuLayerAboveHard",
                            [] {
                                return twoTonesThen ({ juce::var ("gu"), {}, 3, {}, {}, "c.flac" });
                            },
                            { 1, 1 } },
        BrokenArchiveCase { "GuMissingFile",
                            [] {
                                return twoTonesThen ({ juce::var ("gu"), {}, 2, {}, {}, "missing.flac" });
                            },
                            { 1, 1 } },
        BrokenArchiveCase { "KnockWithoutPosition",
                            [] {
                                return twoTonesThen ({ juce::var ("knock"), {}, 0, {}, {}, "c.flac" });
                            },
                            { 1, 1 } },
        BrokenArchiveCase { "KnockPositionBeyondLast",
                            [] {
                                return twoTonesThen ({ juce::var ("knock"), {}, 0, {}, numKnockPositions, "c.flac" });
                            },
                            { 1, 1 } },
        BrokenArchiveCase { "KnockPositionBelowZero",
                            [] {
                                return twoTonesThen ({ juce::var ("knock"), {}, 0, {}, -1, "c.flac" });
                            },
                            { 1, 1 } }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

TEST (SampleBank, ProcessWideBankIsSharedWhileHeldAndRebuiltAfter)
{
    ASSERT_FALSE (sharedSampleBankIsAlive());
    auto first = sharedSampleBank();
    auto second = sharedSampleBank();
    EXPECT_EQ (first.get(), second.get());
    EXPECT_TRUE (sharedSampleBankIsAlive());

    first.reset();
    EXPECT_TRUE (sharedSampleBankIsAlive());
    second.reset();
    EXPECT_FALSE (sharedSampleBankIsAlive());
}

TEST (SampleBank, FirstFormArchiveMakesOneMediumZonePerField)
{
    const auto zip = handpan::testing::makeToneBank ({ 2, 1, 1, 1, 1, 1, 1, 1, 3 });
    const auto bank = bankFrom (zip);
    ASSERT_EQ (bank.takeCount(), 12);
    ASSERT_EQ (bank.zones().size(), 9u);
    for (int field = 0; field < 9; ++field)
    {
        const auto& zone = bank.zones()[(size_t) field];
        EXPECT_EQ (zone.note, recordedNotes[(size_t) field]);
        EXPECT_EQ (zone.ding, field == 0);
        EXPECT_EQ (zone.field, field);
        EXPECT_EQ (&zone.takes, &bank.fieldTakes (field));
        const int size = (int) zone.takes.size();
        EXPECT_EQ (zone.layerBegin, fromThreeLayers ({ size, 0, size }, size));
        EXPECT_EQ (zone.layerEnd, fromThreeLayers ({ size, size, size }, size));
        for (const auto& take : zone.takes)
        {
            EXPECT_EQ (take.note, zone.note);
            EXPECT_EQ (take.layer, 2);
            EXPECT_FLOAT_EQ (take.strength, 0.55f);
            EXPECT_FLOAT_EQ (take.loudness, juce::Decibels::gainToDecibels (take.peak)) << "levelled by its peak";
            EXPECT_EQ (take.ding, field == 0);
        }
    }
    // Takes keep the manifest order within a field (the test bank raises the level take by take).
    EXPECT_LT (bank.fieldTakes (8)[0].peak, bank.fieldTakes (8)[1].peak);
    EXPECT_LT (bank.fieldTakes (8)[1].peak, bank.fieldTakes (8)[2].peak);
}

namespace
{
/** A zoned bank: Ding zones at 50 and 57 (the Ding's own), tone zones at 48, 62 (field 1's own)
    and 80, plus a Ding-kind recording at 62, which is nobody's own; the manifest order mixes
    layers and zones. Each take's level tells which manifest entry it came from. */
SampleBank zonedBank()
{
    const std::vector<ZonedEntry> entries {
        // clang-format off
        { 57, 2, true, "f0.flac" },  { 48, 1, false, "f1.flac" }, { 57, 0, true, "f2.flac" },  { 62, 1, false, "f3.flac" },
        { 57, 2, true, "f4.flac" },  { 50, 0, true, "f5.flac" },  { 80, 2, false, "f6.flac" }, { 62, 1, true, "f7.flac" },
        { 57, 1, true, "f8.flac" },
        // clang-format on
    };
    TestArchive archive;
    for (size_t i = 0; i < entries.size(); ++i)
        archive.add (entries[i].file, makeToneFlac (220.0, 0.1, 44100.0, 0, 0.1f + 0.05f * (float) i));
    const auto zip = archive.zonedManifest (entries).build();
    return bankFrom (zip);
}

int entryOf (const Take& take) { return (int) std::lround ((take.peak - 0.1f) / 0.05f); }
} // namespace

TEST (SampleBank, ZonedArchiveGroupsTakesByPitchPlaceAndLayer)
{
    const auto bank = zonedBank();
    ASSERT_EQ (bank.takeCount(), 9);

    struct Expected
    {
        int note;
        bool ding;
        int field;
        std::vector<int> entries;
        std::array<int, 3> begin, end;
    };
    const std::vector<Expected> expected {
        { 48, false, -1, { 1 }, { 1, 0, 1 }, { 1, 1, 1 } },        { 50, true, -1, { 5 }, { 0, 1, 1 }, { 1, 1, 1 } },
        { 57, true, 0, { 2, 8, 0, 4 }, { 0, 1, 2 }, { 1, 2, 4 } }, { 62, false, 1, { 3 }, { 1, 0, 1 }, { 1, 1, 1 } },
        { 62, true, -1, { 7 }, { 1, 0, 1 }, { 1, 1, 1 } },         { 80, false, -1, { 6 }, { 1, 1, 0 }, { 1, 1, 1 } },
    };
    ASSERT_EQ (bank.zones().size(), expected.size());
    for (size_t z = 0; z < expected.size(); ++z)
    {
        const auto& zone = bank.zones()[z];
        SCOPED_TRACE (zone.note);
        EXPECT_EQ (zone.note, expected[z].note);
        EXPECT_EQ (zone.ding, expected[z].ding);
        EXPECT_EQ (zone.field, expected[z].field);
        std::vector<int> entries;
        for (const auto& take : zone.takes)
        {
            entries.push_back (entryOf (take));
            EXPECT_EQ (take.note, zone.note);
            EXPECT_EQ (take.ding, zone.ding);
        }
        EXPECT_EQ (entries, expected[z].entries);
        const int size = (int) zone.takes.size();
        EXPECT_EQ (zone.layerBegin, fromThreeLayers (expected[z].begin, size));
        EXPECT_EQ (zone.layerEnd, fromThreeLayers (expected[z].end, size));
        for (int layer = 0; layer < numLayers; ++layer)
            for (int t = zone.layerBegin[(size_t) layer]; t < zone.layerEnd[(size_t) layer]; ++t)
                EXPECT_EQ (zone.takes[(size_t) t].layer, layer);
    }

    EXPECT_EQ (bank.fieldTakes (0).size(), 4u);
    EXPECT_EQ (bank.fieldTakes (1).size(), 1u);
    for (int field = 2; field < 9; ++field)
        EXPECT_TRUE (bank.fieldTakes (field).empty());
}

TEST (SampleBank, ZoneForPlaysTheNearestRecordingOfTheFieldsKind)
{
    const auto bank = zonedBank();
    struct Case
    {
        int field;
        int note;
        int zoneNote;
        bool zoneDing;
    };
    const Case cases[] {
        // clang-format off
        { 0, 57, 57, true },    // the Ding's own recordings
        { 0, 53, 50, true },    // nearest Ding zone below
        { 0, 54, 57, true },    // nearer above
        { 0, 60, 62, true },    // a Ding recording at 62 that is nobody's own
        { 0, 20, 50, true },
        { 1, 62, 62, false },   // field 1's own
        { 3, 65, 62, false },   // field 3 has no recordings of its own: nearest tone zone
        { 2, 55, 62, false },   // 48 and 62 are 7 away: the higher one
        { 2, 54, 48, false },
        { 8, 71, 80, false },   // 62 and 80 are 9 away: the higher one
        { 8, 127, 80, false },
        // clang-format on
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (::testing::Message() << "field " << c.field << " note " << c.note);
        const Zone* zone = nullptr;
        {
            // The voices ask on the audio thread.
            const handpan::testing::AllocationGuard guard;
            zone = bank.zoneFor (c.field, c.note);
            EXPECT_EQ (guard.allocations(), 0u);
        }
        ASSERT_NE (zone, nullptr);
        EXPECT_EQ (zone->note, c.zoneNote);
        EXPECT_EQ (zone->ding, c.zoneDing);
    }
}

TEST (SampleBank, ZoneForFallsBackToAnyKindAndIsEmptyForAnEmptyBank)
{
    TestArchive archive;
    archive.add ("a.flac", tone())
        .add ("b.flac", tone())
        .zonedManifest ({ { 45, 1, false, "a.flac" }, { 70, 1, false, "b.flac" } });
    const auto zip = archive.build();
    const auto toneOnly = bankFrom (zip);
    ASSERT_NE (toneOnly.zoneFor (0, 57), nullptr);
    EXPECT_EQ (toneOnly.zoneFor (0, 57)->note, 45);
    EXPECT_EQ (toneOnly.zoneFor (0, 58)->note, 70);

    const auto empty = bankFrom (TestArchive().add ("manifest.json", juce::String ("[]")).build());
    EXPECT_EQ (empty.zoneFor (0, 57), nullptr);
    EXPECT_EQ (empty.zoneFor (4, 67), nullptr);
    EXPECT_TRUE (empty.zones().empty());
}

namespace
{
/** Tones on the Ding and field 1, with slaps, mutes, harmonics, Gu and knocks around them; each
    take's level tells which manifest entry it came from. */
std::vector<StrokeEntry> strokeEntries()
{
    const juce::var slap ("slap"), mute ("mute"), harmonic ("harmonic"), gu ("gu"), knock ("knock");
    return {
        // clang-format off
        { {}, 57, 1, true, {}, "t0.flac" },                  // 0 tone, Ding
        { slap, 62, 2, false, {}, "s1.flac" },               // 1 slap, field 1's own
        { knock, {}, 2, {}, 1, "k2.flac" },                  // 2 knock on the shoulder
        { juce::var ("tone"), 62, 1, false, {}, "t3.flac" }, // 3 tone, field 1's own
        { slap, 62, 0, false, {}, "s4.flac" },               // 4 slap, field 1's own, soft
        { gu, {}, 2, {}, {}, "g5.flac" },                    // 5 Gu, hard
        { slap, 50, 1, false, {}, "s6.flac" },               // 6 slap at a further pitch
        { mute, 57, 0, true, {}, "m7.flac" },                // 7 mute, the Ding's own
        { harmonic, 70, 2, false, {}, "h8.flac" },           // 8 harmonic, field 6's own
        { gu, {}, 0, {}, {}, "g9.flac" },                    // 9 Gu, soft
        { knock, {}, 0, {}, 0, "k10.flac" },                 // 10 knock near the rim
        // clang-format on
    };
}

juce::MemoryBlock archiveOf (const std::vector<StrokeEntry>& entries)
{
    TestArchive archive;
    for (size_t i = 0; i < entries.size(); ++i)
        archive.add (entries[i].file, makeToneFlac (220.0, 0.1, 44100.0, 0, 0.1f + 0.05f * (float) i));
    return archive.strokeManifest (entries).build();
}

const Zone* strokeZone (const SampleBank& bank, Stroke stroke, int note, bool ding)
{
    for (const auto& zone : bank.strokeZones())
        if (zone.stroke == stroke && zone.note == note && zone.ding == ding)
            return &zone;
    return nullptr;
}
} // namespace

TEST (SampleBank, StrokesGetZonesOfTheirOwnAndLeaveTheToneZonesAsTheyWere)
{
    const auto bank = bankFrom (archiveOf (strokeEntries()));
    ASSERT_EQ (bank.takeCount(), 11);

    // The tone zones are exactly those of the same archive without its strokes.
    std::vector<StrokeEntry> tonesOnly;
    for (const auto& e : strokeEntries())
        if (e.stroke.isVoid() || e.stroke == juce::var ("tone"))
            tonesOnly.push_back (e);
    const auto toneBank = bankFrom (archiveOf (tonesOnly));
    ASSERT_EQ (bank.zones().size(), toneBank.zones().size());
    for (size_t z = 0; z < bank.zones().size(); ++z)
    {
        EXPECT_EQ (bank.zones()[z].note, toneBank.zones()[z].note);
        EXPECT_EQ (bank.zones()[z].field, toneBank.zones()[z].field);
        EXPECT_EQ (bank.zones()[z].takes.size(), toneBank.zones()[z].takes.size());
        for (const auto& take : bank.zones()[z].takes)
            EXPECT_EQ (take.stroke, Stroke::tone);
    }
    EXPECT_EQ (bank.fieldTakes (1).size(), 1u);

    struct Expected
    {
        Stroke stroke;
        int position;
        int note;
        bool ding;
        int field;
        std::vector<int> entries;
        std::array<int, 3> begin, end;
    };
    const std::vector<Expected> expected {
        { Stroke::slap, 0, 50, false, -1, { 6 }, { 1, 0, 1 }, { 1, 1, 1 } },
        { Stroke::slap, 0, 62, false, 1, { 4, 1 }, { 0, 2, 1 }, { 1, 2, 2 } },
        { Stroke::mute, 0, 57, true, 0, { 7 }, { 0, 1, 1 }, { 1, 1, 1 } },
        { Stroke::harmonic, 0, 70, false, 6, { 8 }, { 1, 1, 0 }, { 1, 1, 1 } },
        { Stroke::gu, 0, 0, false, -1, { 9, 5 }, { 0, 2, 1 }, { 1, 2, 2 } },
        { Stroke::knock, 0, 0, false, -1, { 10 }, { 0, 1, 1 }, { 1, 1, 1 } },
        { Stroke::knock, 1, 0, false, -1, { 2 }, { 1, 1, 0 }, { 1, 1, 1 } },
    };
    ASSERT_EQ (bank.strokeZones().size(), expected.size());
    size_t bytes = 0;
    for (const auto* list : { &bank.zones(), &bank.strokeZones() })
        for (const auto& zone : *list)
            for (const auto& take : zone.takes)
                bytes += 2 * (size_t) take.audio.getNumSamples() * sizeof (float);
    EXPECT_EQ (bank.audioBytes(), bytes);

    for (size_t z = 0; z < expected.size(); ++z)
    {
        const auto& zone = bank.strokeZones()[z];
        SCOPED_TRACE (z);
        EXPECT_EQ (zone.stroke, expected[z].stroke);
        EXPECT_EQ (zone.position, expected[z].position);
        EXPECT_EQ (zone.note, expected[z].note);
        EXPECT_EQ (zone.ding, expected[z].ding);
        EXPECT_EQ (zone.field, expected[z].field);
        const int size = (int) zone.takes.size();
        EXPECT_EQ (zone.layerBegin, fromThreeLayers (expected[z].begin, size));
        EXPECT_EQ (zone.layerEnd, fromThreeLayers (expected[z].end, size));
        std::vector<int> entries;
        for (const auto& take : zone.takes)
        {
            entries.push_back (entryOf (take));
            EXPECT_EQ (take.stroke, zone.stroke);
            EXPECT_EQ (take.position, zone.position);
            EXPECT_EQ (take.note, zone.note);
        }
        EXPECT_EQ (entries, expected[z].entries);
    }
}

TEST (SampleBank, ZoneForAStrokePlaysItsNearestRecordingElseTheTone)
{
    const auto bank = bankFrom (archiveOf (strokeEntries()));
    const auto* slapAt62 = strokeZone (bank, Stroke::slap, 62, false);
    const auto* slapAt50 = strokeZone (bank, Stroke::slap, 50, false);
    const auto* muteOnDing = strokeZone (bank, Stroke::mute, 57, true);
    const auto* harmonicAt70 = strokeZone (bank, Stroke::harmonic, 70, false);
    ASSERT_TRUE (slapAt62 && slapAt50 && muteOnDing && harmonicAt70);

    struct Case
    {
        int field;
        int note;
        Stroke stroke;
        const Zone* expected;
    };
    const Case cases[] {
        // clang-format off
        { 1, 62, Stroke::slap, slapAt62 },
        { 3, 57, Stroke::slap, slapAt62 },     // 5 above against 7 below
        { 3, 55, Stroke::slap, slapAt50 },     // 5 below against 7 above
        { 0, 57, Stroke::slap, slapAt62 },     // no Ding slap: the nearest slap of any kind
        { 0, 50, Stroke::mute, muteOnDing },
        { 4, 67, Stroke::mute, muteOnDing },   // no tone-field mute: the Ding's
        { 2, 40, Stroke::harmonic, harmonicAt70 },
        { 1, 62, Stroke::tone, bank.zoneFor (1, 62) },
        { 0, 45, Stroke::tone, bank.zoneFor (0, 45) },
        { 0, 57, Stroke::gu, bank.shellZone (Stroke::gu, 0) },
        { 5, 69, Stroke::knock, bank.shellZone (Stroke::knock, 0) },
        // clang-format on
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (::testing::Message() << "field " << c.field << " note " << c.note << " stroke " << (int) c.stroke);
        const handpan::testing::AllocationGuard guard;
        EXPECT_EQ (bank.zoneFor (c.field, c.note, c.stroke), c.expected);
        EXPECT_EQ (guard.allocations(), 0u);
    }

    // A bank without strokes plays its tones for every tone-field stroke, and has no shell zones.
    const auto toneBank = bankFrom (handpan::testing::makeToneBank ({ 1, 1, 1, 1, 1, 1, 1, 1, 1 }));
    EXPECT_TRUE (toneBank.strokeZones().empty());
    for (const auto stroke : { Stroke::slap, Stroke::mute, Stroke::harmonic })
        for (int field = 0; field < numFields; ++field)
            EXPECT_EQ (toneBank.zoneFor (field, recordedNotes[(size_t) field] - 3, stroke),
                       toneBank.zoneFor (field, recordedNotes[(size_t) field] - 3));
    EXPECT_EQ (toneBank.shellZone (Stroke::gu, 0), nullptr);
    EXPECT_EQ (toneBank.shellZone (Stroke::knock, 1), nullptr);
}

TEST (SampleBank, ShellZoneFindsGuAndTheNearestKnockPosition)
{
    const auto bank = bankFrom (archiveOf (strokeEntries()));
    const handpan::testing::AllocationGuard guard;
    ASSERT_NE (bank.shellZone (Stroke::gu, 0), nullptr);
    EXPECT_EQ (bank.shellZone (Stroke::gu, 0)->stroke, Stroke::gu);
    EXPECT_EQ (bank.shellZone (Stroke::gu, 1), bank.shellZone (Stroke::gu, 0));
    for (const auto& [asked, found] : { std::pair { 0, 0 }, { 1, 1 }, { 5, 1 }, { -3, 0 } })
    {
        const auto* zone = bank.shellZone (Stroke::knock, asked);
        ASSERT_NE (zone, nullptr);
        EXPECT_EQ (zone->stroke, Stroke::knock);
        EXPECT_EQ (zone->position, found) << "asked " << asked;
    }
    for (const auto stroke : { Stroke::tone, Stroke::slap, Stroke::mute, Stroke::harmonic })
        EXPECT_EQ (bank.shellZone (stroke, 0), nullptr);
    EXPECT_EQ (guard.allocations(), 0u);

    // Knocks recorded at one position only: every position plays it.
    const auto oneKnock = bankFrom (archiveOf ({ { juce::var ("knock"), {}, 0, {}, 1, "k.flac" } }));
    ASSERT_NE (oneKnock.shellZone (Stroke::knock, 0), nullptr);
    EXPECT_EQ (oneKnock.shellZone (Stroke::knock, 0)->position, 1);
    EXPECT_EQ (oneKnock.shellZone (Stroke::gu, 0), nullptr);
}
