// Holds the instrument's recordings (resources/handpan.zip) to their format and to the acoustics
// of a struck handpan, take by take and field by field, so that the sound cannot silently regress.

#include "RecordingAnalysis.h"

#include <engine/SampleBank.h>

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_cryptography/juce_cryptography.h>

#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace
{
using handpan::analysis::TakeFigures;

constexpr std::array<const char*, 9> noteNames { "A3", "D4", "E4", "F4", "G4", "A4", "Bb4", "C5", "D5" };
constexpr std::array<int, 9> takesPerField { 5, 7, 6, 6, 6, 6, 5, 5, 5 };

juce::String expectedFileName (int field, int take)
{
    return "samples/" + juce::String (noteNames[(size_t) field]) + "_" + juce::String (take + 1).paddedLeft ('0', 2) + ".flac";
}

/** One entry of the archive's central directory, read straight from the bytes. */
struct DirectoryEntry
{
    juce::String name;
    int method = -1;
    juce::uint32 uncompressedSize = 0;
};

/** Lists the archive's entries with their compression method (0 = stored). */
std::vector<DirectoryEntry> readCentralDirectory (const juce::MemoryBlock& zip)
{
    const auto* bytes = static_cast<const juce::uint8*> (zip.getData());
    const auto size = (int) zip.getSize();
    auto u16 = [&] (int at) { return (int) juce::ByteOrder::littleEndianShort (bytes + at); };
    auto u32 = [&] (int at) { return juce::ByteOrder::littleEndianInt (bytes + at); };

    std::vector<DirectoryEntry> entries;
    for (int end = size - 22; end >= 0 && end >= size - 22 - 65535; --end)
    {
        if (u32 (end) != 0x06054b50)
            continue;
        int at = (int) u32 (end + 16);
        for (int i = 0; i < u16 (end + 10) && at + 46 <= size && u32 (at) == 0x02014b50; ++i)
        {
            const int nameLength = u16 (at + 28);
            entries.push_back ({ juce::String::fromUTF8 (reinterpret_cast<const char*> (bytes + at + 46), nameLength),
                                 u16 (at + 10), u32 (at + 24) });
            at += 46 + nameLength + u16 (at + 30) + u16 (at + 32);
        }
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
        int field = 0;
        const handpan::Take* take = nullptr;
        TakeFigures figures;
    };

    Recordings()
    {
        juce::File (TAVIK_RECORDINGS_ARCHIVE).loadFileAsData (archive);
        bank = std::make_unique<handpan::SampleBank> (archive.getData(), archive.getSize());
        for (int field = 0; field < handpan::numFields; ++field)
        {
            int number = 0;
            for (const auto& take : bank->fieldTakes (field))
            {
                takes.push_back ({ juce::String (noteNames[(size_t) field]) + "_" + juce::String (++number).paddedLeft ('0', 2),
                                   field, &take,
                                   handpan::analysis::analyseTake (take.audio.getReadPointer (0), take.audio.getReadPointer (1),
                                                                   take.length(), take.sampleRate,
                                                                   handpan::recordedNotes[(size_t) field]) });
            }
        }
    }

    std::vector<const Take*> ofField (int field) const
    {
        std::vector<const Take*> result;
        for (const auto& t : takes)
            if (t.field == field)
                result.push_back (&t);
        return result;
    }

    juce::MemoryBlock archive;
    std::unique_ptr<handpan::SampleBank> bank;
    std::vector<Take> takes;
};

const Recordings& recordings()
{
    static const Recordings shared;
    return shared;
}

//==============================================================================
TEST (RecordingArchive, IsAStoredZipWhoseManifestMatchesEveryEntry)
{
    const auto& archive = recordings().archive;
    ASSERT_GT (archive.getSize(), 0u) << "cannot read " << TAVIK_RECORDINGS_ARCHIVE;

    const auto directory = readCentralDirectory (archive);
    ASSERT_EQ (directory.size(), 52u);
    for (const auto& entry : directory)
        EXPECT_EQ (entry.method, 0) << entry.name << " is compressed";

    juce::MemoryInputStream stream (archive, false);
    juce::ZipFile zip (stream);
    auto entryData = [&zip] (const juce::String& name)
    {
        juce::MemoryBlock data;
        if (const auto* entry = zip.getEntry (name))
            if (std::unique_ptr<juce::InputStream> in { zip.createStreamForEntry (*entry) })
                in->readIntoMemoryBlock (data);
        return data;
    };

    const auto manifest = juce::JSON::parse (entryData ("manifest.json").toString());
    ASSERT_TRUE (manifest.isArray());
    ASSERT_EQ (manifest.size(), 51);

    int index = 0;
    for (int field = 0; field < 9; ++field)
    {
        for (int take = 0; take < takesPerField[(size_t) field]; ++take, ++index)
        {
            const auto& item = manifest[index];
            const auto file = item.getProperty ("file", {}).toString();
            SCOPED_TRACE (file.toStdString());
            EXPECT_EQ ((int) item.getProperty ("note", {}), handpan::recordedNotes[(size_t) field]);
            EXPECT_EQ (file, expectedFileName (field, take));

            const auto data = entryData (file);
            ASSERT_GT (data.getSize(), 0u);
            EXPECT_EQ ((juce::int64) item.getProperty ("bytes", {}), (juce::int64) data.getSize());
            const auto digest = item.getProperty ("sha256", {}).toString();
            EXPECT_EQ (digest, juce::SHA256 (data.getData(), data.getSize()).toHexString());
            EXPECT_TRUE (digest.length() == 64 && digest.containsOnly ("0123456789abcdef"));

            // 44100 Hz, stereo, 24-bit FLAC.
            juce::FlacAudioFormat flac;
            std::unique_ptr<juce::AudioFormatReader> reader (
                flac.createReaderFor (new juce::MemoryInputStream (data, true), true));
            ASSERT_NE (reader, nullptr);
            EXPECT_EQ (reader->sampleRate, 44100.0);
            EXPECT_EQ (reader->numChannels, 2u);
            EXPECT_EQ (reader->bitsPerSample, 24u);
        }
    }
}

TEST (RecordingArchive, BankHoldsEveryTakeWithTheDingLongestAndHigherFieldsShorter)
{
    const auto& r = recordings();
    ASSERT_EQ (r.bank->takeCount(), 51);

    std::array<double, 9> shortest {}, longest {};
    for (int field = 0; field < 9; ++field)
    {
        const auto& takes = r.bank->fieldTakes (field);
        ASSERT_EQ ((int) takes.size(), takesPerField[(size_t) field]) << "field " << field;
        shortest[(size_t) field] = 1.0e9;
        for (const auto& take : takes)
        {
            const double seconds = take.length() / take.sampleRate;
            shortest[(size_t) field] = std::min (shortest[(size_t) field], seconds);
            longest[(size_t) field] = std::max (longest[(size_t) field], seconds);
        }
    }
    EXPECT_NEAR (r.bank->longestDuration(), 4.6, 0.01);
    EXPECT_NEAR (shortest[8], 1.6, 0.01);
    for (int field = 1; field < 9; ++field)
    {
        EXPECT_GT (shortest[0], longest[(size_t) field]) << "the Ding must be the longest, field " << field;
        EXPECT_LE (longest[(size_t) field], shortest[(size_t) field - 1]) << "field " << field << " outlasts the one below it";
    }
}

//==============================================================================
class EveryTake : public testing::TestWithParam<int>
{
};

TEST_P (EveryTake, MeetsTheAcousticTargets)
{
    const auto& takes = recordings().takes;
    ASSERT_LT ((size_t) GetParam(), takes.size());
    const auto& t = takes[(size_t) GetParam()];
    const auto missed = handpan::analysis::missedTargets (t.figures, t.field == 0);
    EXPECT_TRUE (missed.isEmpty()) << t.name << ": " << missed.joinIntoString ("; ") << "\n"
                                   << handpan::analysis::figuresHeading() << "\n"
                                   << handpan::analysis::formatFigures (t.name, t.figures);
}

std::string takeTestName (const testing::TestParamInfo<int>& param)
{
    int field = 0;
    int index = param.param;
    while (field < 8 && index >= takesPerField[(size_t) field])
        index -= takesPerField[(size_t) field++];
    return std::string (noteNames[(size_t) field]) + "_" + std::to_string (index + 1);
}

INSTANTIATE_TEST_SUITE_P (Recordings, EveryTake, testing::Range (0, 51), takeTestName);

//==============================================================================
TEST (RecordingFields, FundamentalRingsShorterFromTheDingToField8)
{
    const auto& r = recordings();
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

TEST (RecordingFields, TakesOfAFieldDifferInLevelBalanceAndSoundWithinLimits)
{
    const auto& r = recordings();
    for (int field = 0; field < 9; ++field)
    {
        const auto takes = r.ofField (field);
        double lowest = 1.0e9, highest = -1.0e9;
        for (const auto* t : takes)
        {
            lowest = std::min (lowest, t->figures.peakDb);
            highest = std::max (highest, t->figures.peakDb);
        }
        EXPECT_LE (highest - lowest, 4.0) << noteNames[(size_t) field] << ": peak levels spread too far";

        for (size_t a = 0; a < takes.size(); ++a)
        {
            for (size_t b = a + 1; b < takes.size(); ++b)
            {
                const auto& ta = *takes[a];
                const auto& tb = *takes[b];
                const auto difference = handpan::analysis::takeDifferenceDb (
                    ta.take->audio.getReadPointer (0), ta.take->audio.getReadPointer (1), ta.take->length(),
                    tb.take->audio.getReadPointer (0), tb.take->audio.getReadPointer (1), tb.take->length());
                EXPECT_GT (difference, -30.0) << ta.name << " and " << tb.name << " are (nearly) identical";

                const double balance = std::max (std::abs (ta.figures.partials[1].levelDb - tb.figures.partials[1].levelDb),
                                                  std::abs (ta.figures.partials[2].levelDb - tb.figures.partials[2].levelDb));
                EXPECT_GE (balance, 0.25) << ta.name << " and " << tb.name << " have the same partial balance";
            }
        }
    }
}

//==============================================================================
// The targets themselves must catch what a poor recording does wrong.

struct FaultCase
{
    const char* name;
    const char* expectedMiss;
};

class FaultyRecording : public testing::TestWithParam<FaultCase>
{
protected:
    /** A good take of field 5 (A4), spoilt as the case says. */
    static juce::AudioBuffer<float> spoilt (const juce::String& fault)
    {
        const auto& good = *recordings().ofField (5).front()->take;
        const int length = good.length();
        juce::AudioBuffer<float> audio (2, length);
        for (int c = 0; c < 2; ++c)
            audio.copyFrom (c, 0, good.audio, c, 0, length);

        if (fault == "sine beep")
        {
            for (int i = 0; i < length; ++i)
            {
                const float v = 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 * i / 44100.0)
                                * (i < 441 ? (float) i / 441.0f : 1.0f) * (i > length - 441 ? (float) (length - i) / 441.0f : 1.0f);
                audio.setSample (0, i, v);
                audio.setSample (1, i, v);
            }
        }
        else if (fault == "cut off")
        {
            // Ends at 1.6 s while the pan still rings loudly.
            audio.setSize (2, (int) (1.6 * 44100), true);
        }
        else if (fault == "noise before onset")
        {
            juce::Random random (7);
            for (int i = 0; i < 100; ++i)
                for (int c = 0; c < 2; ++c)
                    audio.setSample (c, i, 0.005f * (random.nextFloat() * 2.0f - 1.0f));
        }
        else if (fault == "mono")
        {
            audio.copyFrom (1, 0, audio, 0, 0, length);
        }
        return audio;
    }
};

std::string faultTestName (const testing::TestParamInfo<FaultCase>& param)
{
    return std::to_string (param.index) + "_" + juce::String (param.param.name).removeCharacters (" ").toStdString();
}

TEST_P (FaultyRecording, MissesItsTarget)
{
    const auto audio = spoilt (GetParam().name);
    const auto figures = handpan::analysis::analyseTake (audio.getReadPointer (0), audio.getReadPointer (1),
                                                         audio.getNumSamples(), 44100.0, 69);
    const auto missed = handpan::analysis::missedTargets (figures, false).joinIntoString ("; ");
    EXPECT_TRUE (missed.contains (GetParam().expectedMiss)) << "missed: " << missed;
}

INSTANTIATE_TEST_SUITE_P (Targets, FaultyRecording,
                          testing::Values (FaultCase { "sine beep", "octave" },
                                           FaultCase { "sine beep", "neither fundamental nor octave beats" },
                                           FaultCase { "sine beep", "attack is not brighter" },
                                           FaultCase { "cut off", "last 10 ms" },
                                           FaultCase { "noise before onset", "before the onset" },
                                           FaultCase { "mono", "correlation" }),
                          faultTestName);
} // namespace
