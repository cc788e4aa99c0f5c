/*
 * Checks the factory scales, the note parser, the lock name and the custom tuning file, which a
 * store reads when it is constructed and again when it saves. Tests on the fixture get a folder of
 * their own; they write text or save through a store, then compare its list, its last error and
 * the raw bytes on disk. A second store on the same path plays the part of another instance and
 * shows what really reached the file. The two lock tests start a helper program instead, because
 * they need separate processes.
 */
#include "tunings/TuningStore.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#if JUCE_LINUX || JUCE_MAC
#include <csignal>
#include <sys/resource.h>
#endif

using namespace handpan;

namespace handpan
{
// GoogleTest finds this by argument-dependent lookup, so it has to live in the namespace of
// Tuning; elsewhere, a failed comparison would not print through it.
void PrintTo (const Tuning& tuning, std::ostream* os)
{
    *os << '"' << tuning.name << "\" {";
    for (const auto note : tuning.notes)
        *os << ' ' << note;
    *os << " }";
}
} // namespace handpan

namespace
{
using Notes = std::array<int, 9>;

// MIDI note numbers, with C1 as 24 and C7 as 96. This is the first factory scale and also the
// fallback when no factory entry can be used.
constexpr Notes recorded { 57, 62, 64, 65, 67, 69, 70, 72, 74 };
constexpr Notes kurd { 50, 57, 58, 60, 62, 64, 65, 67, 69 };

// These texts are compared word for word with lastError(), so a change of wording in the store has
// to be repeated here. The first five concern the content of the file; a save reports them too,
// because it reads the file again.
constexpr auto notValidJson = "The custom tuning file is not valid JSON. It has been left unchanged.";
constexpr auto notAList = "The custom tuning file must contain a tuning list. It has been left unchanged.";
constexpr auto invalidEntry = "The custom tuning file contains an invalid entry. It has been left unchanged.";
constexpr auto factoryConflict = "A custom tuning conflicts with a factory name. The file has been left unchanged.";
constexpr auto duplicateNames = "The custom tuning file contains duplicate names. It has been left unchanged.";
constexpr auto badNameOrNotes = "Use a name of 1-48 characters and nine notes from C1 to C7.";
// The same clash has two messages: this one when the name is passed to a save, factoryConflict
// when the name already stands in the file.
constexpr auto factoryNameTaken = "Choose a custom name; factory tunings cannot be overwritten.";
constexpr auto lockTimedOut = "Another instance is saving tunings. Try again.";
constexpr auto writeFailed = "Could not write the custom tuning file. No in-memory tuning was replaced.";

// Relies on the store listing its factory tunings first and the custom ones after them. The result
// is a copy, so it may be taken from a temporary store that is gone by the end of the statement.
std::vector<Tuning> customPart (const TuningStore& store)
{
    const auto& all = store.tunings();
    return { all.begin() + store.factoryTuningCount(), all.end() };
}

std::vector<juce::String> names (const std::vector<Tuning>& tunings)
{
    std::vector<juce::String> result;
    for (const auto& t : tunings)
        result.push_back (t.name);
    return result;
}

/** A fresh folder under the system's temporary folder, removed afterwards. */
class TuningFiles : public ::testing::Test
{
protected:
    // The random part of the name keeps tests that run at the same time apart. Only the folder is
    // created: a test that needs a file writes or saves one itself, and until then a store sees a
    // missing file. A failed assertion here skips the test body.
    void SetUp() override
    {
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getChildFile ("tavik-tunings-test-" + juce::Uuid().toString());
        ASSERT_TRUE (folder.createDirectory().wasOk());
        file = folder.getChildFile ("tunings.json");
    }

    // Runs after a failed assertion in the test body as well, so a failing test also removes its
    // folder.
    void TearDown() override { folder.deleteRecursively(); }

    // Replaces the whole content of the file, byte for byte. A failed assertion only leaves this
    // helper; the calling test carries on.
    void write (const juce::String& text) const
    {
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        // JUCE opens an existing file for writing at its end. Without going back to 0 and
        // truncating, a second call would append, and "[]" written after a list would give two
        // lists in one file.
        ASSERT_TRUE (out.setPosition (0) && out.truncate().wasOk());
        ASSERT_TRUE (out.write (text.toRawUTF8(), text.getNumBytesAsUTF8()));
    }

    // A file that does not exist gives an empty block, not a failure.
    juce::MemoryBlock bytes() const
    {
        juce::MemoryBlock block;
        file.loadFileAsData (block);
        return block;
    }

    /** Every file of the folder, hidden ones too (a left-over temporary file would show here). */
    juce::StringArray folderContents() const
    {
        juce::StringArray result;
        for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, true))
            result.add (f.getRelativePathFrom (folder));
        // The order in which a directory is listed depends on the file system, so the names are
        // sorted to be comparable.
        result.sort (true);
        return result;
    }

    juce::File folder, file;
};
} // namespace

//==================================================================================================
TEST (TuningCatalogue, ShipsTheSeventeenFactoryScalesInOrder)
{
    // The comparison below covers names, notes and order. A new factory scale has to be added
    // here, and the literal 17 in this and later tests has to follow.
    const std::vector<Tuning> expected {
        { "Recorded D minor", recorded },
        { "D Kurd 9", kurd },
        { "C# Kurd / Annaziska 9", { 49, 56, 57, 59, 61, 63, 64, 66, 68 } },
        { "E Kurd 9", { 52, 59, 60, 62, 64, 66, 67, 69, 71 } },
        { "D Celtic / Amara 9", { 50, 57, 60, 62, 64, 65, 67, 69, 72 } },
        { "C# Amara 9", { 49, 56, 59, 61, 63, 64, 66, 68, 71 } },
        { "E Amara 9", { 52, 59, 62, 64, 66, 67, 69, 71, 74 } },
        { "B Amara 9", { 47, 54, 57, 59, 61, 62, 64, 66, 69 } },
        { "D Integral 9", { 50, 57, 58, 60, 62, 64, 65, 69, 72 } },
        { "D Mystic 9", { 50, 57, 58, 62, 64, 65, 69, 72, 74 } },
        { "F2 Low Pygmy 9", { 41, 53, 55, 56, 60, 63, 65, 67, 68 } },
        { "D Hijaz 9", { 50, 55, 57, 58, 61, 62, 64, 65, 69 } },
        { "E Romanian Hijaz 9", { 52, 57, 59, 60, 63, 64, 66, 67, 71 } },
        { "F# Romanian Hijaz 9", { 54, 59, 61, 62, 65, 66, 68, 69, 73 } },
        { "G Akebono 9", { 55, 60, 62, 63, 67, 68, 72, 74, 75 } },
        { "E Equinox 9", { 52, 55, 59, 60, 62, 64, 66, 67, 71 } },
        { "E La Sirena 9", { 52, 55, 59, 61, 62, 64, 66, 67, 71 } },
    };

    // This folder is never created, so the store meets a missing file in a missing folder. That
    // counts as having no custom tunings and not as an error.
    const auto folder =
        juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("tavik-none-" + juce::Uuid().toString());
    const TuningStore store (folder.getChildFile ("tunings.json"));

    EXPECT_EQ (store.factoryTuningCount(), 17);
    EXPECT_EQ (store.tunings(), expected);
    EXPECT_EQ (store.lastError(), "");
    EXPECT_FALSE (folder.exists()) << "reading must never create the folder";
}

TEST (TuningCatalogue, SkipsBadEntriesAndFallsBackToTheRecordedTuning)
{
    const Tuning fallback { "Recorded D minor", recorded };
    // In the first case only "Kurd" survives: the others have an empty name, eight notes, no name,
    // a note of 97 (one above the limit) or are not an object. When nothing survives, or the text
    // is not an object with a "presets" list, the result is the recorded tuning alone, never an
    // empty list.
    const struct
    {
        const char* json;
        std::vector<Tuning> expected;
    } cases[] = {
        { R"({"schema": 1, "presets": [
              {"name": "", "notes": [50, 57, 58, 60, 62, 64, 65, 67, 69]},
              {"name": "Eight", "notes": [50, 57, 58, 60, 62, 64, 65, 67]},
              {"name": "Kurd", "notes": [50, 57, 58, 60, 62, 64, 65, 67, 69]},
              {"notes": [50, 57, 58, 60, 62, 64, 65, 67, 69]},
              {"name": "High", "notes": [50, 57, 58, 60, 62, 64, 65, 67, 97]},
              "not an entry"]})",
          // clang-format off
          { { "Kurd", kurd } } },
        { R"({"presets": [{"name": "Fraction", "notes": [50, 57, 58, 60, 62, 64, 65, 67, 69.5]}]})", { fallback } },
        { R"({"presets": []})", { fallback } },
        { R"({"tunings": [{"name": "Kurd", "notes": [50, 57, 58, 60, 62, 64, 65, 67, 69]}]})", { fallback } },
        { R"([{"name": "Kurd", "notes": [50, 57, 58, 60, 62, 64, 65, 67, 69]}])", { fallback } },
        { "{ broken", { fallback } },
        { "", { fallback } },
        // clang-format on
    };

    for (const auto& c : cases)
        EXPECT_EQ (TuningStore::factoryTuningsFrom (c.json), c.expected) << c.json;
}

TEST (TuningNotes, AcceptsOnlyNineWholeNumbersFromC1ToC7)
{
    const auto parse = [] (const juce::String& json) { return parseTuningNotes (juce::JSON::parse (json)); };

    EXPECT_EQ (parse ("[57, 62, 64, 65, 67, 69, 70, 72, 74]"), std::optional<Notes> (recorded));
    // Numbers may be written as floating point if their value is whole: 62.0 is 62 and 6.5e1 is
    // 65. The limits 24 and 96 are themselves allowed.
    EXPECT_EQ (parse ("[24, 62.0, 64, 6.5e1, 67, 69, 70, 72, 96]"),
               std::optional<Notes> ({ 24, 62, 64, 65, 67, 69, 70, 72, 96 }));

    // A juce::var converts freely, so "74" in quotes would turn into 74 if it were simply cast to
    // int. The parser therefore has to look at the type of each element as well as at its value.
    const char* rejected[] = {
        "[57, 62, 64, 65, 67, 69, 70, 72]",
        "[57, 62, 64, 65, 67, 69, 70, 72, 74, 76]",
        "[]",
        "[23, 62, 64, 65, 67, 69, 70, 72, 74]",
        "[57, 62, 64, 65, 67, 69, 70, 72, 97]",
        "[57, 62, 64, 65, 67, 69, 70, 72, 60.5]",
        "[57, 62, 64, 65, 67, 69, 70, 72, \"74\"]",
        "[57, 62, 64, 65, 67, 69, 70, 72, true]",
        "[57, 62, 64, 65, 67, 69, 70, 72, null]",
        "[57, 62, 64, 65, 67, 69, 70, 72, [74]]",
        "[57, 62, 64, 65, 67, 69, 70, 72, 4294967370]", // 74 + 2^32: must not wrap into range
        "{\"notes\": [57, 62, 64, 65, 67, 69, 70, 72, 74]}",
    };
    for (const auto* json : rejected)
        EXPECT_FALSE (parse (json).has_value()) << json;

    // JSON text cannot express these two values, so the list is built by hand. NaN makes every
    // ordered comparison false: a check written as "below 24 or above 96" would let it through.
    for (const double odd : { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity() })
    {
        juce::Array<juce::var> notes { 57, 62, 64, 65, 67, 69, 70, 72 };
        notes.add (odd);
        EXPECT_FALSE (parseTuningNotes (notes).has_value());
    }
    EXPECT_FALSE (parseTuningNotes (juce::var()).has_value());
}

TEST (TuningStoreLocation, DefaultsToTheSharedFileInTheUserApplicationDataFolder)
{
    // Instances share their tunings only because they agree on this path.
    const auto expected = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                              .getChildFile ("Tavik Audio/Tavik Handpan/tunings.json");
    EXPECT_EQ (TuningStore::defaultCustomTuningsFile(), expected);
}

#if ! JUCE_WINDOWS
// Instances exclude each other only if they derive the same name from the same path. The short
// case can be checked by hand with a hash that multiplies by 101 and adds the next character: '/'
// is 47 and 'a' is 97, so 47 * 101 + 97 = 4844, which is 12ec in hexadecimal.
TEST (TuningStoreLocation, LockIsNamedAfterAHashOfTheFilesPath)
{
    EXPECT_EQ (TuningStore::lockNameFor (juce::File ("/a")), "TavikHandpanTunings-12ec");
    // A hash past the sign bit is written as an unsigned number.
    EXPECT_EQ (TuningStore::lockNameFor (juce::File ("/tmp/tavik/tunings.json")), "TavikHandpanTunings-9f93a5735e83f511");
}
#endif

//==================================================================================================
struct BadFileCase
{
    // Becomes part of the test's name, so it has to be unique and made of letters, digits or
    // underscores.
    const char* label;
    const char* content;
    const char* message;
};

// Prints the label alone, since the content may hold bytes that are not readable text.
void PrintTo (const BadFileCase& c, std::ostream* os) { *os << c.label; }

// WithParamInterface adds only the parameter. TestWithParam would bring in a second
// ::testing::Test base beside the one from TuningFiles.
class UnreadableCustomFile : public TuningFiles, public ::testing::WithParamInterface<BadFileCase>
{};

// A file is taken whole or not at all: one bad entry hides the good ones too, and a save must not
// write over what the user might still repair by hand.
TEST_P (UnreadableCustomFile, ListsNoneOfItsTuningsAndIsNeverRewritten)
{
    // The plain char constructor of juce::String is meant for ASCII, and one case holds bytes
    // above 127.
    write (juce::String::fromUTF8 (GetParam().content));
    const auto before = bytes();

    TuningStore store (file);
    EXPECT_EQ (store.lastError(), GetParam().message);
    EXPECT_EQ (store.tunings().size(), 17u);

    // Starts with an entry so that the check below proves a failed read empties the list and does
    // not merely leave it alone.
    std::vector<Tuning> list { { "stale", recorded } };
    EXPECT_FALSE (store.readCustomTunings (list));
    EXPECT_TRUE (list.empty());

    // A save reads the file again and stops there: the file is not repaired or replaced.
    EXPECT_FALSE (store.saveCustomTuning ("New tuning", kurd));
    EXPECT_EQ (store.lastError(), GetParam().message);
    EXPECT_EQ (store.tunings().size(), 17u);
    EXPECT_EQ (bytes(), before);
    EXPECT_EQ (folderContents(), juce::StringArray ("tunings.json"));
}

#define TAVIK_NOTES "[50, 57, 58, 60, 62, 64, 65, 67, 69]"
// The name must be a string literal, because the pieces are joined at compile time. It goes into
// the JSON without escaping.
#define TAVIK_ENTRY(name) "{\"name\": \"" name "\", \"notes\": " TAVIK_NOTES "}"

// Many cases put the good entry "Mine" first, so a store that kept what it had read so far would
// list 18 tunings instead of 17. Text after the list is tested because a parser that stops at the
// closing bracket would accept it. Names are compared trimmed and without regard to case: " d kurd
// 9 " clashes with "D Kurd 9", and "MINE " repeats "Mine". NameOf49 is 26 + 23 letters, one over
// the limit. The function at the end turns each label into the test's name.
INSTANTIATE_TEST_SUITE_P (
    TuningFiles, UnreadableCustomFile,
    ::testing::Values (
        BadFileCase { "Truncated", "[" TAVIK_ENTRY ("Mine") ", {\"name\": \"Two\", \"no", notValidJson },
        BadFileCase { "Empty", "", notValidJson }, BadFileCase { "OnlyWhiteSpace", " \r\n ", notValidJson },
        BadFileCase { "BinaryGarbage", "\x01\x02\xff\xfe garbage", notValidJson },
        BadFileCase { "TextAfterTheList", "[" TAVIK_ENTRY ("Mine") "] trailing", notValidJson },
        BadFileCase { "TwoLists", "[" TAVIK_ENTRY ("Mine") "][" TAVIK_ENTRY ("Other") "]", notValidJson },
        BadFileCase { "Object", "{\"tunings\": [" TAVIK_ENTRY ("Mine") "]}", notAList },
        BadFileCase { "SingleEntryObject", TAVIK_ENTRY ("Mine"), notAList }, BadFileCase { "Number", "42", notAList },
        BadFileCase { "FractionalNote", "[{\"name\": \"Mine\", \"notes\": [50, 57, 58, 60, 62, 64, 65, 67, 60.5]}]",
                      invalidEntry },
        BadFileCase { "NoteAsText", "[{\"name\": \"Mine\", \"notes\": [50, 57, 58, 60, 62, 64, 65, 67, \"69\"]}]", invalidEntry },
        BadFileCase { "EightNotes", "[{\"name\": \"Mine\", \"notes\": [50, 57, 58, 60, 62, 64, 65, 67]}]", invalidEntry },
        BadFileCase { "NoteTooLow", "[{\"name\": \"Mine\", \"notes\": [23, 57, 58, 60, 62, 64, 65, 67, 69]}]", invalidEntry },
        BadFileCase { "EmptyName", "[" TAVIK_ENTRY ("   ") "]", invalidEntry },
        BadFileCase { "NameOf49", "[" TAVIK_ENTRY ("abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvw") "]", invalidEntry },
        BadFileCase { "NameNotText", "[{\"name\": [\"Mine\"], \"notes\": " TAVIK_NOTES "}]", invalidEntry },
        BadFileCase { "NoName", "[{\"notes\": " TAVIK_NOTES "}]", invalidEntry },
        BadFileCase { "EntryNotAnObject", "[" TAVIK_ENTRY ("Mine") ", 7]", invalidEntry },
        BadFileCase { "GoodEntryThenBadOne", "[" TAVIK_ENTRY ("Mine") ", {\"name\": \"Bad\"}]", invalidEntry },
        BadFileCase { "FactoryName", "[" TAVIK_ENTRY ("Mine") ", " TAVIK_ENTRY (" d kurd 9 ") "]", factoryConflict },
        BadFileCase { "DuplicateNames", "[" TAVIK_ENTRY ("Mine") ", " TAVIK_ENTRY ("Other") ", " TAVIK_ENTRY ("MINE ") "]",
                      duplicateNames }),
    [] (const ::testing::TestParamInfo<BadFileCase>& testCase) { return std::string (testCase.param.label); });

//==================================================================================================
TEST_F (TuningFiles, ReadsEntriesInFileOrderWithTrimmedNamesAndWholeFloatNotes)
{
    // "Zed" stands before "Alpha" to show that the list is not sorted. The unknown property
    // "extra" is ignored, and 57.0 equals 57.
    write ("[{\"name\": \"  Zed  \", \"notes\": [50, 57.0, 58, 60, 62, 64, 65, 67, 69], \"extra\": true},\r\n"
           " {\"name\": \"Alpha\", \"notes\": [57, 62, 64, 65, 67, 69, 70, 72, 74]}]");
    const TuningStore store (file);

    EXPECT_EQ (store.lastError(), "");
    EXPECT_EQ (customPart (store), (std::vector<Tuning> { { "Zed", kurd }, { "Alpha", recorded } }));

    // An empty list is a usable file that adds nothing to the 17 factory tunings.
    write ("[]");
    EXPECT_EQ (TuningStore (file).tunings().size(), 17u);
}

TEST_F (TuningFiles, FirstSaveCreatesTheFolderAndWritesCrlfJson)
{
    // Two levels below the test's folder are missing, so the save has to create both.
    const auto nested = folder.getChildFile ("Tavik Audio/Tavik Handpan/tunings.json");
    TuningStore store (nested);
    ASSERT_TRUE (store.saveCustomTuning ("  My Kurd  ", kurd)) << store.lastError();

    EXPECT_EQ (store.lastError(), "");
    EXPECT_EQ (customPart (store), (std::vector<Tuning> { { "My Kurd", kurd } }));

    const auto text = nested.loadFileAsString();
    EXPECT_TRUE (text.contains ("\r\n"));
    // With the CRLF pairs taken out, a remaining CR or LF must have stood alone; containsAnyOf
    // looks for either character, not for the pair.
    EXPECT_FALSE (text.replace ("\r\n", "").containsAnyOf ("\r\n")) << "every line break is CRLF";
    // Parsing and printing on one line removes the layout, so this checks the content and the
    // order of the properties but not the indentation.
    EXPECT_EQ (juce::JSON::toString (juce::JSON::parse (text), true),
               R"([{"name": "My Kurd", "notes": [50, 57, 58, 60, 62, 64, 65, 67, 69]}])");

    // Another instance created afterwards sees it.
    EXPECT_EQ (customPart (TuningStore (nested)), customPart (store));
}

TEST_F (TuningFiles, SavingAnExistingNameInOtherCaseReplacesItInPlace)
{
    TuningStore store (file);
    ASSERT_TRUE (store.saveCustomTuning ("First", recorded));
    ASSERT_TRUE (store.saveCustomTuning ("Second", recorded));
    ASSERT_TRUE (store.saveCustomTuning ("Third", recorded));

    // Trimmed and compared without case, this is "Second". The entry keeps its place in the middle
    // but takes the new spelling and the new notes.
    ASSERT_TRUE (store.saveCustomTuning (" SECOND ", kurd));

    const std::vector<Tuning> expected { { "First", recorded }, { "SECOND", kurd }, { "Third", recorded } };
    EXPECT_EQ (customPart (store), expected);
    EXPECT_EQ (customPart (TuningStore (file)), expected);
}

TEST_F (TuningFiles, SaveRereadsTheFileSoOtherInstancesEntriesSurvive)
{
    // Both stores read the missing file here, so neither knows what the other saves later. If a
    // save wrote only the list in memory, the second save would drop "From second".
    TuningStore first (file), second (file);
    ASSERT_TRUE (second.saveCustomTuning ("From second", kurd));
    ASSERT_TRUE (first.saveCustomTuning ("From first", recorded));

    EXPECT_EQ (names (customPart (first)), (std::vector<juce::String> { "From second", "From first" }));
    EXPECT_EQ (names (customPart (second)), (std::vector<juce::String> { "From second" })) << "read only when it saves";
}

TEST_F (TuningFiles, NamesAndNotesRoundTripExactly)
{
    // The literal is split because a hex escape swallows every hex digit that follows: "\xad"
    // directly before "as" would take in the "a". The quotes and the backslash need escaping in
    // JSON, so they test that both ways.
    const juce::String umlauts (juce::CharPointer_UTF8 ("D\xc3\xad"
                                                        "as \xe2\x80\x94"
                                                        " \"quoted\" \\ / 9"));
    // 26 + 22 letters, the longest name allowed; the tests for refused names use one letter more.
    const juce::String longest ("abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuv");
    ASSERT_EQ (longest.length(), 48);

    TuningStore store (file);
    ASSERT_TRUE (store.saveCustomTuning (umlauts, { 24, 30, 40, 50, 60, 70, 80, 90, 96 }));
    ASSERT_TRUE (store.saveCustomTuning (longest, kurd));

    const std::vector<Tuning> expected { { umlauts, { 24, 30, 40, 50, 60, 70, 80, 90, 96 } }, { longest, kurd } };
    EXPECT_EQ (customPart (TuningStore (file)), expected);
    EXPECT_TRUE (juce::CharPointer_UTF8::isValidString (static_cast<const char*> (bytes().getData()), (int) bytes().getSize()));
}

TEST_F (TuningFiles, RejectedSavesChangeNothing)
{
    TuningStore store (file);
    ASSERT_TRUE (store.saveCustomTuning ("Mine", kurd));
    const auto before = bytes();
    // Without a reference, auto makes a copy, so a change to the store's own list could not alter
    // what it is compared with.
    const auto listBefore = store.tunings();

    // "Mine" with a note of 97 names an existing entry, so the notes must be checked before that
    // entry is replaced. The factory names are refused in other case and with spaces around them
    // too.
    const struct
    {
        const char* name;
        Notes notes;
        const char* message;
    } cases[] = {
        // clang-format off
        { "abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvw", kurd, badNameOrNotes },
        { "", kurd, badNameOrNotes },
        { " \t ", kurd, badNameOrNotes },
        { "Low", { 23, 57, 58, 60, 62, 64, 65, 67, 69 }, badNameOrNotes },
        { "High", { 50, 57, 58, 60, 62, 64, 65, 67, 97 }, badNameOrNotes },
        { "Mine", { 50, 57, 58, 60, 62, 64, 65, 67, 97 }, badNameOrNotes },
        { "d kurd 9", kurd, factoryNameTaken },
        { "  RECORDED D MINOR ", recorded, factoryNameTaken },
        // clang-format on
    };

    for (const auto& c : cases)
    {
        EXPECT_FALSE (store.saveCustomTuning (c.name, c.notes)) << c.name;
        EXPECT_EQ (store.lastError(), c.message) << c.name;
        EXPECT_EQ (store.tunings(), listBefore) << c.name;
        EXPECT_EQ (bytes(), before) << c.name;
    }

    ASSERT_TRUE (store.saveCustomTuning ("Other", kurd));
    EXPECT_EQ (store.lastError(), "") << "a success clears the last failure";
}

TEST_F (TuningFiles, FolderThatCannotBeCreatedFailsTheSave)
{
    const auto blocker = folder.getChildFile ("Tavik Audio");
    // A plain file in the place of a folder stops the folder from being created whatever rights
    // the test runs with.
    ASSERT_TRUE (blocker.replaceWithText ("a file where the folder should be"));

    TuningStore store (blocker.getChildFile ("Tavik Handpan/tunings.json"));
    EXPECT_FALSE (store.saveCustomTuning ("Mine", kurd));
    EXPECT_EQ (store.lastError(), writeFailed);
    EXPECT_EQ (store.tunings().size(), 17u);
    EXPECT_EQ (folderContents(), juce::StringArray ("Tavik Audio"));
}

TEST_F (TuningFiles, FailedWriteLeavesThePreviousFileInPlace)
{
#if JUCE_LINUX || JUCE_MAC
    TuningStore store (file);
    ASSERT_TRUE (store.saveCustomTuning ("Mine", kurd));
    const auto before = bytes();
    const auto listBefore = store.tunings();

    // The disk "fills up" part way through the new file: a file-size limit smaller than the text.
    rlimit previous {};
    ASSERT_EQ (getrlimit (RLIMIT_FSIZE, &previous), 0);
    // Going over the limit raises SIGXFSZ, which ends the process by default. With the signal
    // ignored, the write returns an error that the store can handle.
    auto* const previousHandler = std::signal (SIGXFSZ, SIG_IGN);
    // The copy keeps the hard limit. Only the soft one is lowered, so it can be raised again
    // without special rights.
    rlimit small = previous;
    // 40 bytes are too few even for one entry with nine notes, so the write breaks off after it
    // has begun.
    small.rlim_cur = 40;
    ASSERT_EQ (setrlimit (RLIMIT_FSIZE, &small), 0);

    // The result is kept and checked later, because the limit holds for the whole process: a
    // failed assertion here would leave it in force for the tests that follow.
    const bool saved = store.saveCustomTuning ("Another tuning", recorded);

    setrlimit (RLIMIT_FSIZE, &previous);
    std::signal (SIGXFSZ, previousHandler);

    EXPECT_FALSE (saved);
    EXPECT_EQ (store.lastError(), writeFailed);
    EXPECT_EQ (store.tunings(), listBefore);
    EXPECT_EQ (bytes(), before);
    EXPECT_EQ (folderContents(), juce::StringArray ("tunings.json")) << "no temporary file is left behind";
#else
    GTEST_SKIP() << "needs a file-size limit to make the disk refuse a write";
#endif
}

//==================================================================================================
namespace
{
// The path is compiled in through TAVIK_TUNING_HELPER. Without it the empty File is not an
// existing file, and the tests that need the helper are skipped.
juce::File helperProgram()
{
#ifdef TAVIK_TUNING_HELPER
    return juce::File (TAVIK_TUNING_HELPER);
#else
    return {};
#endif
}
} // namespace

TEST_F (TuningFiles, LockHeldByAnotherProcessFailsTheSaveAndChangesNothing)
{
    const auto helper = helperProgram();
    if (! helper.existsAsFile())
        GTEST_SKIP() << "the tuning helper program was not built";

    TuningStore store (file);
    ASSERT_TRUE (store.saveCustomTuning ("Mine", kurd));
    const auto before = bytes();
    const auto listBefore = store.tunings();

    // The save below must not start before this file exists, or it could take the lock ahead of
    // the helper.
    const auto marker = folder.getChildFile ("locked");
    juce::ChildProcess holder;
    // The helper has to hold the lock for longer than a save is willing to wait; otherwise the
    // save would get its turn and succeed.
    ASSERT_TRUE (holder.start (
        juce::StringArray { helper.getFullPathName(), "hold", file.getFullPathName(), "4000", marker.getFullPathName() }));
    // Ends when the marker appears, when the helper exits early or after 1000 rounds of 10 ms,
    // about ten seconds. The assertion that follows tells the first outcome from the others.
    for (int waited = 0; ! marker.exists() && holder.isRunning() && waited < 10000; waited += 10)
        juce::Thread::sleep (10);
    ASSERT_TRUE (marker.exists()) << holder.readAllProcessOutput();

    const auto start = juce::Time::getMillisecondCounterHiRes();
    EXPECT_FALSE (store.saveCustomTuning ("Another", recorded));
    const auto waited = juce::Time::getMillisecondCounterHiRes() - start;

    EXPECT_EQ (store.lastError(), lockTimedOut);
    // There is only a lower bound, so a slow machine does not fail the test.
    EXPECT_GE (waited, 1900.0) << "a save waits for the other instance before giving up";
    EXPECT_EQ (store.tunings(), listBefore);
    EXPECT_EQ (bytes(), before);

    // Once the holder is gone, the same store can save again: a timeout leaves nothing behind that
    // blocks later saves.
    ASSERT_TRUE (holder.waitForProcessToFinish (10000));
    EXPECT_EQ (holder.getExitCode(), 0u);
    EXPECT_TRUE (store.saveCustomTuning ("Another", recorded)) << store.lastError();
}

TEST_F (TuningFiles, TwoProcessesSavingAtTheSameMomentLoseNoEntry)
{
    const auto helper = helperProgram();
    if (! helper.existsAsFile())
        GTEST_SKIP() << "the tuning helper program was not built";

    ASSERT_TRUE (TuningStore (file).saveCustomTuning ("Already there", kurd));

    // Both processes begin saving at the same wall-clock moment, each a run of saves in a row,
    // so that their reads and writes of the file interleave.
    constexpr int savesEach = 25;
    // The start lies 1.5 seconds ahead, so that both processes can be up and waiting by then.
    const auto startAt = juce::String (juce::Time::currentTimeMillis() + 1500);
    juce::ChildProcess a, b;
    ASSERT_TRUE (a.start (
        juce::StringArray { helper.getFullPathName(), "save", file.getFullPathName(), "A", juce::String (savesEach), startAt }));
    ASSERT_TRUE (b.start (
        juce::StringArray { helper.getFullPathName(), "save", file.getFullPathName(), "B", juce::String (savesEach), startAt }));

    ASSERT_TRUE (a.waitForProcessToFinish (60000));
    ASSERT_TRUE (b.waitForProcessToFinish (60000));
    EXPECT_EQ (a.getExitCode(), 0u) << a.readAllProcessOutput();
    EXPECT_EQ (b.getExitCode(), 0u) << b.readAllProcessOutput();

    const TuningStore store (file);
    // Checked before the count, since a damaged file would list no custom tunings and hide the
    // real cause.
    ASSERT_EQ (store.lastError(), "");
    const auto saved = customPart (store);
    // 1 + 2 * 25 = 51. If one process wrote back a list it had read before the other's save, that
    // entry would be missing and the count lower.
    ASSERT_EQ (saved.size(), (size_t) (1 + 2 * savesEach)) << names (saved).size();
    EXPECT_EQ (saved.front(), (Tuning { "Already there", kurd }));

    for (const auto* prefix : { "A", "B" })
        for (int i = 0; i < savesEach; ++i)
        {
            // The first note runs from 30 to 54, so each entry shows which save wrote it. The
            // names and notes have to match what the helper saves. The entries are searched for
            // because the order in which the two processes take turns is not fixed.
            const Tuning expected { juce::String (prefix) + " " + juce::String (i), { 30 + i, 62, 64, 65, 67, 69, 70, 72, 74 } };
            EXPECT_NE (std::find (saved.begin(), saved.end(), expected), saved.end()) << expected.name;
        }
}

TEST_F (TuningFiles, CentOffsetsAreWrittenOnlyWhenATuningHasThem)
{
    TuningStore store (file);
    // Includes the lower limit of -50 and a fraction, both of which are allowed.
    const FieldCents offsets { 0, 0, 0, 0, 0, 31, 0, -50, 12.5 };
    ASSERT_TRUE (store.saveCustomTuning ("Plain", kurd));
    ASSERT_TRUE (store.saveCustomTuning ("Hand tuned", kurd, offsets)) << store.lastError();

    // The plain entry keeps the form older versions read; the other carries nine offsets.
    const auto document = juce::JSON::parse (file.loadFileAsString());
    EXPECT_FALSE (document[0].hasProperty ("cents"));
    // Whole offsets are expected without a decimal point, 31 and not 31.0, while 12.5 keeps its
    // fraction.
    EXPECT_EQ (juce::JSON::toString (document[1]["cents"], true), "[0, 0, 0, 0, 0, 31, 0, -50, 12.5]");

    // The first tuning leaves its offsets at their default, so an entry without "cents" has to
    // read back as exactly that.
    const std::vector<Tuning> expected { { "Plain", kurd }, { "Hand tuned", kurd, offsets } };
    EXPECT_EQ (customPart (TuningStore (file)), expected);

    // Offsets outside -50..+50 are refused, in a save and in the file.
    const auto before = bytes();
    EXPECT_FALSE (store.saveCustomTuning ("Too far", kurd, { 0, 0, 0, 0, 0, 50.5, 0, 0, 0 }));
    EXPECT_EQ (store.lastError(), "Use cent offsets from -50 to +50.");
    EXPECT_EQ (bytes(), before);
    // One offset above the limit, eight offsets instead of nine, text in place of a number, and no
    // list at all. Each makes the whole entry invalid; the offsets are not just dropped.
    for (const auto* cents :
         { "[0, 0, 0, 0, 0, 0, 0, 0, 51]", "[0, 0, 0, 0, 0, 0, 0, 0]", "[0, 0, 0, 0, 0, 0, 0, 0, \"5\"]", "7" })
    {
        write (juce::String (R"([{"name": "X", "notes": [50, 57, 58, 60, 62, 64, 65, 67, 69], "cents": )") + cents + "}]");
        const TuningStore reread (file);
        EXPECT_EQ (reread.lastError(), invalidEntry) << cents;
        EXPECT_EQ (reread.tunings().size(), 17u) << cents;
    }
}
