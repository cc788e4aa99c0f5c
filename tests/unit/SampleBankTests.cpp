#include "TestArchive.h"
#include "engine/SampleBank.h"

#include <gtest/gtest.h>

using namespace handpan;
using handpan::testing::makeFlac;
using handpan::testing::makeToneFlac;
using handpan::testing::TestArchive;

namespace
{
SampleBank bankFrom (const juce::MemoryBlock& zip) { return SampleBank (zip.getData(), zip.getSize()); }

std::array<int, 9> takesPerField (const SampleBank& bank)
{
    std::array<int, 9> counts {};
    for (int field = 0; field < 9; ++field)
        counts[(size_t) field] = (int) bank.fieldTakes (field).size();
    return counts;
}
} // namespace

TEST (SampleBank, ShippedArchiveHoldsEveryTakeOfEveryField)
{
    const SampleBank bank;
    if (bank.takeCount() == 0)
        GTEST_SKIP() << "resources/handpan.zip holds no recordings yet";

    EXPECT_EQ (bank.takeCount(), 51);
    EXPECT_EQ (takesPerField (bank), (std::array<int, 9> { 5, 7, 6, 6, 6, 6, 5, 5, 5 }));

    double longest = 0.0;
    for (int field = 0; field < 9; ++field)
        for (const auto& take : bank.fieldTakes (field))
        {
            EXPECT_EQ (take.audio.getNumChannels(), 2);
            EXPECT_DOUBLE_EQ (take.sampleRate, 44100.0);
            for (int channel = 0; channel < 2; ++channel)
                for (int i = take.length(); i < take.audio.getNumSamples(); ++i)
                    EXPECT_EQ (take.audio.getSample (channel, i), 0.0f);
            longest = std::max (longest, take.length() / take.sampleRate);
        }
    EXPECT_DOUBLE_EQ (bank.longestDuration(), longest);
    EXPECT_GT (bank.longestDuration(), 4.0);
    EXPECT_LE (bank.longestDuration(), 4.7);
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

class SampleBankFailures : public ::testing::TestWithParam<BrokenArchiveCase> {};

TEST_P (SampleBankFailures, KeepExactlyTheTakesBeforeTheFailure)
{
    const auto zip = GetParam().archive();
    const auto bank = bankFrom (zip);
    EXPECT_EQ (takesPerField (bank), GetParam().expectedTakes);

    int total = 0;
    for (int count : GetParam().expectedTakes)
        total += count;
    EXPECT_EQ (bank.takeCount(), total);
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

} // namespace

INSTANTIATE_TEST_SUITE_P (
    BadArchives, SampleBankFailures,
    ::testing::Values (
        BrokenArchiveCase { "NotAZip", [] { return juce::MemoryBlock ("not a zip archive", 17); }, {} },
        BrokenArchiveCase { "NoManifest", [] { return TestArchive().add ("a.flac", tone()).build(); }, {} },
        BrokenArchiveCase { "ManifestWithOtherCase",
                            [] { return TestArchive().add ("Manifest.json", juce::String ("[]")).build(); }, {} },
        BrokenArchiveCase { "ManifestNotAnArray",
                            [] { return TestArchive().add ("a.flac", tone()).add ("manifest.json", juce::String (R"({"note":57,"file":"a.flac"})")).build(); },
                            {} },
        BrokenArchiveCase { "ManifestNotJson",
                            [] { return TestArchive().add ("manifest.json", juce::String ("[{\"note\": 57,")).build(); }, {} },
        BrokenArchiveCase { "EmptyManifest", [] { return TestArchive().add ("manifest.json", juce::String ("[]")).build(); }, {} },
        BrokenArchiveCase { "NoteNotRecorded", [] { return twoGoodThen (58, "a.flac", {}); }, { 1, 1 } },
        BrokenArchiveCase { "MissingFile", [] { return twoGoodThen (64, "missing.flac", {}); }, { 1, 1 } },
        BrokenArchiveCase { "FileNameWithOtherCase", [] { return twoGoodThen (64, "A.flac", {}); }, { 1, 1 } },
        BrokenArchiveCase { "NotAudio", [] { return twoGoodThen (64, "bad.flac", juce::MemoryBlock ("garbage!", 8)); }, { 1, 1 } },
        BrokenArchiveCase { "OneSampleRecording",
                            [] { return twoGoodThen (64, "bad.flac", makeFlac (2, 1, 44100.0, [] (int, int) { return 0.5f; })); },
                            { 1, 1 } }),
    [] (const auto& info) { return std::string (info.param.name); });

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
