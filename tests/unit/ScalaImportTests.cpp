// Scala scales and keyboard mappings made into tunings: what the fields sound, measured, and the
// messages for broken files, which leave everything as it was.

#include "PitchMeasure.h"
#include "FreshInstrument.h"
#include "tunings/ScalaImport.h"

#include <gtest/gtest.h>

using namespace handpan;
using handpan::testing::playFresh;
using handpan::testing::centsBetween;
using handpan::testing::measureFrequency;

namespace
{
constexpr double rate = 48000.0;

/** 7-limit just intonation: a major scale with the harmonic seventh and eleventh's neighbours. */
const char* const justScale = "! seven-limit.scl\n"
                              "!\n"
                              "7-limit just intonation\n"
                              " 8\n"
                              "!\n"
                              "9/8\n"
                              "5/4\n"
                              "4/3   the fourth\n"
                              "3/2\n"
                              "5/3\n"
                              "7/4\n"
                              "15/8\n"
                              "2/1\n";
// What each field should sound against the Ding, by field number. The 1.0 in front is the starting
// pitch, which a Scala file leaves unlisted; the other eight repeat the pitches of justScale in
// file order and must change with them.
const double justRatios[] = { 1.0, 9.0 / 8, 5.0 / 4, 4.0 / 3, 3.0 / 2, 5.0 / 3, 7.0 / 4, 15.0 / 8, 2.0 };

// Writes the 24 pitches as cents, from 50.0 to 1200.0. The one decimal place matters: a Scala
// pitch with a point is read as cents, while a plain 50 would be the ratio 50/1.
juce::String quarterToneScale()
{
    juce::String text ("! quarter-tones.scl\n24-tone equal temperament\n24\n");
    for (int degree = 1; degree <= 24; ++degree)
        text << juce::String (degree * 50.0, 1) << "\n";
    return text;
}

/** MIDI note (with fraction) that each field should sound. */
using Targets = std::array<double, 9>;

// Each test gets its own paths for the tuning list and the Scala files, so tunings saved by one
// test don't show up in the next. The sample bank alone is shared by the whole suite.
struct ScalaImport : ::testing::Test
{
    // Holding one reference from before the first test until after the last keeps the bank alive
    // while the processors of single tests come and go.
    static void SetUpTestSuite() { bankHold = sharedSampleBank(); }
    static void TearDownTestSuite() { bankHold.reset(); }
    static inline std::shared_ptr<const SampleBank> bankHold;

    // A TemporaryFile only picks a path and creates nothing, so a test can use the absence of this
    // file as proof that no tuning was stored.
    juce::TemporaryFile tuningsFile { ".json" };
    juce::TemporaryFile folder;

    // Writing the same name again replaces the content. The name counts, because the importer's
    // messages quote it and a tuning without a description is called after it.
    juce::File write (const juce::String& name, const juce::String& text)
    {
        folder.getFile().createDirectory();
        auto file = folder.getFile().getChildFile (name);
        EXPECT_TRUE (file.replaceWithText (text));
        return file;
    }

    /** Frequency of field `field` struck as a pad (Consecutive pads from MIDI 60) on a fresh
        instrument with this tuning; the fresh instrument always strikes the same recording. */
    static double play (const Tuning& tuning, int field, double near)
    {
        const auto left = playFresh (
            [&tuning] (HandpanProcessor& p) {
                // A field's pitch is set in two parts: the whole MIDI note goes through a
                // parameter, the remaining fraction through the cent offset. Leaving out either
                // one would measure a different tuning.
                for (int f = 0; f < 9; ++f)
                {
                    p.setParameterValue (f == 0 ? juce::String ("tuneDing") : "tuneField" + juce::String (f),
                                         (float) tuning.notes[(size_t) f]);
                    p.setFieldCents (f, tuning.cents[(size_t) f]);
                }
            },
            { { 2, juce::MidiMessage::noteOn (1, 60 + field, (juce::uint8) 100) } });
        return measureFrequency (left.data(), (int) left.size(), rate, near);
    }

    /** Imports, then plays every field against the same notes without offsets (which cancels the
        recordings' own few cents): each must sound its target within 1 cent. */
    void expectFieldsSound (const juce::File& scale, const juce::File& mapping, const Targets& targets)
    {
        HandpanProcessor processor { tuningsFile.getFile() };
        // Without a mapping the scale starts on the note the Ding already has, so this must come
        // before the import. The targets of the unmapped tests count from 50.
        processor.setParameterValue ("tuneDing", 50.0f);
        ASSERT_TRUE (processor.importScala (scale, mapping)) << processor.tuningImportMessage();
        EXPECT_EQ (processor.tuningImportMessage(), "");
        const auto description = scalaDescription (scale.loadFileAsString());
        // The name is the description cut to 48 characters and then trimmed, or the file name
        // without its extension when the description is empty.
        EXPECT_EQ (processor.currentTuningName(),
                   description.isNotEmpty() ? description.substring (0, 48).trim() : scale.getFileNameWithoutExtension());
        Tuning imported { "", processor.currentTuningNotes(), processor.currentTuningCents() };

        // Saved like any custom tuning.
        const TuningStore reread (tuningsFile.getFile());
        // A second store reads the file from disk, so this checks what was written and not what
        // the processor remembers. The 17 factory tunings come first and the import is last.
        ASSERT_EQ (reread.tunings().size(), 18u);
        // Compared exactly, so the offsets must survive being written and read without rounding.
        EXPECT_EQ (reread.tunings().back().cents, imported.cents);

        Tuning plain = imported;
        plain.cents = {};
        double worst = 0.0;
        for (int field = 0; field < 9; ++field)
        {
            // The nearest whole note, with halves going up here: 50.5 gives note 51 and leaves -50
            // cents. The importer has to round the same way.
            const int note = (int) std::lround (targets[(size_t) field]);
            EXPECT_EQ (imported.notes[(size_t) field], note) << "field " << field;
            const double hz = 440.0 * std::exp2 ((targets[(size_t) field] - 69.0) / 12.0);
            // The measured distance between the two renderings, less the offset it should have.
            // For 5/4 above note 50 the target is about 53.863, so the note is 54 and the imported
            // field should sound about 13.7 cents below the plain one.
            const double error = centsBetween (play (imported, field, hz), play (plain, field, hz))
                                 - 100.0 * (targets[(size_t) field] - note);
            EXPECT_NEAR (error, 0.0, 1.0) << "field " << field;
            worst = std::max (worst, std::abs (error));
        }
        std::cout << scale.getFileName() << ": every field within " << juce::String (worst, 3) << " cents" << std::endl;
    }
};
} // namespace

TEST_F (ScalaImport, JustIntonationPlaysEveryFieldAtItsRatio)
{
    // No mapping: the Ding keeps D3 (MIDI 50), the fields take the next degrees.
    Targets targets {};
    // A ratio becomes semitones through 12 * log2: 3/2 gives 7.01955, so field 4 aims at 57.01955,
    // which is note 57 plus about 2 cents. Field 8 lands on 62, an octave above the Ding.
    for (int field = 0; field < 9; ++field)
        targets[(size_t) field] = 50.0 + 12.0 * std::log2 (justRatios[field]);
    expectFieldsSound (write ("Seven limit.scl", justScale), {}, targets);
}

TEST_F (ScalaImport, QuarterTonesPlayEveryFieldHalfASemitoneApart)
{
    Targets targets {};
    // Every odd field falls halfway between two notes, so its offset is -50 cents, the very edge
    // of what a field can hold. Field 8 reaches only 54, a third of the way through the 24
    // degrees.
    for (int field = 0; field < 9; ++field)
        targets[(size_t) field] = 50.0 + 0.5 * field;
    expectFieldsSound (write ("Quarter tones.scl", quarterToneScale()), {}, targets);
}

TEST_F (ScalaImport, AKeyboardMappingPlacesTheDingAndSkipsUnmappedKeys)
{
    // Seven degrees on the white keys; the reference key E4 sounds 330 Hz and is degree 2.
    const auto mapping = write ("white keys.kbm", "! white keys\n12\n0\n127\n60\n64\n330.0\n7\n"
                                                  "0\nx\n1\nx\n2\n3\nx\n4\nx\n5\nx\n6\n");
    // The fields: E4 F4 G4 A4 B4 C5 D5 E5 F5, degrees 2 to 10.
    const double major[] = { 1.0, 9.0 / 8, 5.0 / 4, 4.0 / 3, 3.0 / 2, 5.0 / 3, 15.0 / 8 };
    // Cents of any degree from 0 up: the place within the seven degrees plus 1200 for each full
    // turn. Degree 8 is 9/8 an octave higher, about 203.9 + 1200.
    auto cents = [&major] (int degree) { return 1200.0 * std::log2 (major[degree % 7]) + 1200.0 * (degree / 7); };
    Targets targets {};
    // 330 Hz is slightly above the equal-tempered E4, so this is about 64.01955 and even field 0
    // needs an offset of nearly 2 cents.
    const double e4 = 69.0 + 12.0 * std::log2 (330.0 / 440.0);
    // Subtracting degree 2 anchors the scale at the reference key. Field 1 is degree 3, about
    // 498.0 - 386.3 = 111.7 cents higher, so it aims at about 65.137.
    for (int field = 0; field < 9; ++field)
        targets[(size_t) field] = e4 + (cents (2 + field) - cents (2)) / 100.0;
    const auto scale = write ("Major seven.scl", "major\n7\n9/8\n5/4\n4/3\n3/2\n5/3\n15/8\n2/1\n");
    expectFieldsSound (scale, mapping, targets);
}

TEST_F (ScalaImport, BrokenFilesNameTheLineAndWriteNothing)
{
    struct Case
    {
        const char* scale;
        const char* mapping; // nullptr: none
        // nullptr stands for the message about a mapping that ends before its reference key,
        // filled in by the loop below.
        const char* message;
    };
    const Case cases[] = {
        // clang-format off
        { "", nullptr, "broken.scl ends before its number of pitches." },
        { "! only a comment\ndescription\n", nullptr, "broken.scl ends before its number of pitches." },
        { "desc\ntwelve\n", nullptr, "Line 2 of broken.scl: \"twelve\" is not a number of pitches." },
        { "desc\n0\n", nullptr, "Line 2 of broken.scl: a scale needs 1 to 128 pitches, not 0." },
        { "desc\n129\n", nullptr, "Line 2 of broken.scl: a scale needs 1 to 128 pitches, not 129." },
        { "desc\n3\n9/8\n", nullptr, "broken.scl ends after 1 of its 3 pitches." },
        { "desc\n!\n2\n9/8\n!\n3/0\n", nullptr, "Line 6 of broken.scl: \"3/0\" is neither a ratio nor a value in cents." },
        { "desc\n2\n-9/8\n2/1\n", nullptr, "Line 3 of broken.scl: \"-9/8\" is neither a ratio nor a value in cents." },
        { "desc\n2\n100.0\nabc\n", nullptr, "Line 4 of broken.scl: \"abc\" is neither a ratio nor a value in cents." },
        { "desc\n2\n100.0\n-5.0\n", nullptr, "Line 4 of broken.scl: the last pitch, the scale's period, must lie above 1/1." },
        { "desc\n1\n2/1\n", "12\n0\n127\n60\n", nullptr },
        { "desc\n1\n2/1\n", "12\n0\n127\n60\n69\nfast\n12\n", "Line 6 of broken.kbm: \"fast\" is not a frequency in hertz." },
        { "desc\n1\n2/1\n", "1\n0\n127\n60\n69\n440.0\n1\nq\n", "Line 8 of broken.kbm: \"q\" is neither a scale degree nor x." },
        { "desc\n1\n2/1\n", "1\n0\n127\n60\n69\n440.0\n1\nx\n", "broken.kbm does not map its reference key 69." },
        { "desc\n1\n2/1\n", "0\n0\n127\n60\n125\n440.0\n1\n", "broken.kbm maps fewer than nine keys from its reference key upward." },
        { "desc\n1\n2/1\n", "0\n0\n127\n60\n69\n5000.0\n0\n", "Field 0 of this scale would sound outside C1 to C7." },
        { "desc\n1\n999999999.0\n", nullptr, "Field 1 of this scale would sound outside C1 to C7." },
        // clang-format on
    };

    HandpanProcessor processor { tuningsFile.getFile() };
    // A changed note and a changed offset make the comparison at the end meaningful: an import
    // that fell back to the default tuning would show up too.
    processor.setParameterValue ("tuneField3", 80.0f);
    processor.setFieldCents (2, 7.0);
    const auto notes = processor.currentTuningNotes();
    const auto cents = processor.currentTuningCents();
    for (const auto& c : cases)
    {
        const auto scale = write ("broken.scl", c.scale);
        // An empty File means that no mapping was chosen. A broken.kbm from an earlier row may
        // still lie in the folder, but it isn't passed on.
        const auto mapping = c.mapping != nullptr ? write ("broken.kbm", c.mapping) : juce::File();
        EXPECT_FALSE (processor.importScala (scale, mapping)) << c.scale;
        const juce::String expected = c.message != nullptr ? juce::String (c.message)
                                                           : "broken.kbm ends before the reference key.";
        EXPECT_EQ (processor.tuningImportMessage(), expected) << c.scale;
    }
    EXPECT_FALSE (tuningsFile.getFile().exists()) << "nothing written";
    EXPECT_EQ (processor.tunings().tunings().size(), 17u);
    EXPECT_EQ (processor.currentTuningNotes(), notes);
    EXPECT_EQ (processor.currentTuningCents(), cents);

    // Too large, or missing.
    juce::String huge ("big\n1\n2/1\n");
    // The padding is made of comment lines, so the scale would be valid and its size is the one
    // reason to refuse it. The text is plain ASCII, so its length in characters is also its length
    // in bytes.
    while (huge.length() <= maximumScalaFileBytes)
        huge << "! padding padding padding padding padding padding padding padding\n";
    EXPECT_FALSE (processor.importScala (write ("huge.scl", huge), {}));
    EXPECT_EQ (processor.tuningImportMessage(), "huge.scl is larger than 64 KB.");
    EXPECT_FALSE (processor.importScala (folder.getFile().getChildFile ("absent.scl"), {}));
    EXPECT_EQ (processor.tuningImportMessage(), "absent.scl could not be found.");

    // A scale described like a factory tuning is refused by the store, and nothing is written.
    EXPECT_FALSE (processor.importScala (write ("kurd.scl", "D Kurd 9\n1\n100.0\n"), {}));
    // The file itself is a valid scale of one 100-cent step, so the import gets as far as saving
    // and fails on the name.
    EXPECT_EQ (processor.tuningImportMessage(), "Choose a custom name; factory tunings cannot be overwritten.");
    EXPECT_FALSE (tuningsFile.getFile().exists());
}

TEST_F (ScalaImport, ATuningIsNamedByTheScalesDescriptionLine)
{
    struct Case
    {
        const char* file;
        juce::String text;
        juce::String name;
    };
    // A complete list of pitches for every case, so only the lines in front of it decide the name.
    const juce::String degrees = "7\n9/8\n5/4\n4/3\n3/2\n5/3\n15/8\n2/1\n";
    // The description is the first line that isn't a comment, even if it is blank. Skipping the
    // blank line in the second case would turn the 7 into the description and break the count
    // after it.
    for (const auto& c :
         { Case { "pelog.scl", "! pelog.scl\n!\n  Pelog, from a Balinese gamelan \n" + degrees,
                  "Pelog, from a Balinese gamelan" },
           Case { "Plain name.scl", "! no description follows\n\n" + degrees, "Plain name" },
           Case { "long.scl", juce::String::repeatedString ("x", 60) + "\n" + degrees, juce::String::repeatedString ("x", 48) } })
    {
        // Each case opens the same tunings file as the one before, so the store already holds the
        // earlier names.
        HandpanProcessor processor { tuningsFile.getFile() };
        ASSERT_TRUE (processor.importScala (write (c.file, c.text), {})) << processor.tuningImportMessage();
        EXPECT_EQ (processor.currentTuningName(), c.name) << c.file;
    }
}
