/*
 * Checks how presets are named, saved, read back, listed and locked, partly through the processor
 * and partly on the library itself. The fixture gives a test its own temporary folder and builds
 * file text from a live state snapshot, so the documents follow the current state format. Expected
 * messages are compared word for word, so rewording one in the library means rewording it here.
 * The last two tests are a pair: one starts this executable again so that the other can hold the
 * lock in a second process, and they signal each other through marker files in a shared folder.
 */
#include "TemporaryFolder.h"
#include "presets/PresetLibrary.h"
#include "presets/StateDocument.h"
#include "processor/HandpanProcessor.h"

#include <gtest/gtest.h>

using namespace handpan;
using handpan::testing::TemporaryFolder;

namespace
{
// Member order matters: JUCE comes up first, and the paths exist before the processor that is
// built from them. Destruction runs backwards, so the processor goes while JUCE and the folder are
// still there.
struct PresetFixture : ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI juce;
    TemporaryFolder temp;
    juce::File folder = temp.file ("Presets");
    HandpanProcessor processor { temp.file ("tunings.json"), folder };

    // The state is captured at the moment of the call, before savePreset runs, so parameters set
    // earlier in the test end up in the file.
    bool save (const juce::String& name, bool overwrite = false)
    {
        return processor.savePreset (name, processor.snapshotState(), overwrite);
    }

    /** A file in the folder holding this text. */
    juce::File write (const juce::String& fileName, const juce::String& text)
    {
        // Writing text does not create parent folders, so the folder is made first; creating one
        // that already exists does no harm.
        folder.createDirectory();
        auto file = folder.getChildFile (fileName);
        file.replaceWithText (text);
        return file;
    }

    juce::String stateXml() { return processor.snapshotState().createXml()->toString(); }

    // Wraps the current state in a preset root. Name and format are pasted in without XML
    // escaping, so pass no quotes, ampersands or angle brackets. The format is text so that tests
    // can ask for unsupported values such as "2" or "7". The inner state is written without its
    // header, because an XML declaration may only stand at the very start of a document.
    juce::String presetXml (const juce::String& name, const juce::String& format = "1")
    {
        return "<?xml version=\"1.0\"?>\n<TavikHandpanPreset format=\"" + format + "\" name=\"" + name + "\">"
               + processor.snapshotState().createXml()->toString (juce::XmlElement::TextFormat().withoutHeader())
               + "</TavikHandpanPreset>";
    }

    // Reads a file and returns the message, checking on the way that the three signs of success
    // agree: a true result, an empty message and a valid tree. A refused read must therefore hand
    // back an invalid tree, and callers need only compare the message.
    static juce::String read (const juce::File& file, juce::ValueTree& tree, juce::String& name)
    {
        juce::String message;
        const bool ok = PresetLibrary::readPresetFile (file, tree, name, message);
        EXPECT_EQ (ok, message.isEmpty());
        EXPECT_EQ (ok, tree.isValid());
        return message;
    }
};
} // namespace

TEST (PresetNames, FileSafeNamesOfOneTo48Characters)
{
    // Names that merely resemble Windows device names pass: COM10, COM0, Con1 and LPT are not
    // reserved here, while COM9 and lpt1 below are. The last entry is 26 + 22 = 48 letters, the
    // longest allowed. The accented name needs the explicit UTF-8 pointer, since a plain char
    // pointer is taken as ASCII by juce::String.
    for (const auto* name : { "A", "My bronze sound", "COM10", "CONSOLE", "Con1", "COM0", "LPT", "x.y",
                              "\xc3\x89toile \xe2\x80\x94 nuit", "abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuv" })
        EXPECT_TRUE (isValidPresetName (juce::CharPointer_UTF8 (name))) << name;

    // A device name is refused in either letter case and also with an extension, as in Con.old and
    // prn.x.y, so the part before the first dot decides. The last entry has 26 + 23 = 49 letters,
    // one too many.
    for (const auto* name : { "",        " lead",
                              "trail ",  "end.",
                              "a:b",     "a/b",
                              "a\\b",    "a<b",
                              "a>b",     "a\"b",
                              "a|b",     "a?b",
                              "a*b",     "con",
                              "Con.old", "lpt1",
                              "COM9",    "nul",
                              "prn.x.y", "aux",
                              "..",      "abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvw" })
        EXPECT_FALSE (isValidPresetName (name)) << name;

    EXPECT_FALSE (isValidPresetName ("tab\there"));
}

TEST_F (PresetFixture, SavedPresetIsAWholeUtf8FileThatLoadsBack)
{
    processor.setParameterValue ("reverbDecay", 6.0f);
    processor.setParameterValue ("chordQuality", 5.0f);
    ASSERT_TRUE (save ("Night Sky")) << processor.lastPresetMessage();
    EXPECT_EQ (processor.lastPresetMessage(), "");
    // -1 stands for no factory sound; the saved state carries the same value in its preset
    // attribute, checked further down.
    EXPECT_EQ (processor.currentFactorySound.load(), -1);
    EXPECT_EQ (processor.userPresetName(), "Night Sky");
    EXPECT_EQ (processor.userPresetFile(), "Night Sky.thpan");
    EXPECT_FALSE (processor.isUserPresetModified());

    const auto file = folder.getChildFile ("Night Sky.thpan");
    ASSERT_TRUE (file.existsAsFile());
    juce::MemoryBlock bytes;
    // Raw bytes are loaded because reading the file as a string would swallow a byte-order mark
    // and hide it from the check below.
    file.loadFileAsData (bytes);
    const auto text = bytes.toString();
    EXPECT_TRUE (text.startsWith ("<?xml")) << "no byte-order mark";
    EXPECT_TRUE (text.contains ("\r\n"));
    // Once the CRLF pairs are taken out, a line feed that is still there must have stood alone.
    EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n')) << "every line break is CRLF";

    const auto xml = juce::XmlDocument::parse (file);
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("TavikHandpanPreset"));
    EXPECT_EQ (xml->getIntAttribute ("format"), 1);
    EXPECT_EQ (xml->getStringAttribute ("name"), "Night Sky");
    ASSERT_EQ (xml->getNumChildElements(), 1);
    const auto* state = xml->getFirstChildElement();
    // The snapshot was taken before the save ran, so the new identity has to be put into the
    // document during saving, not simply copied from the snapshot.
    EXPECT_EQ (state->getIntAttribute ("preset"), -1);
    EXPECT_EQ (state->getStringAttribute ("userPresetName"), "Night Sky");
    EXPECT_EQ (state->getStringAttribute ("userPresetFile"), "Night Sky.thpan");

    ASSERT_EQ (processor.presets().entries().size(), 1u);
    EXPECT_EQ (processor.presets().entries()[0].name, "Night Sky");

    // Another instance loads it into a different instrument.
    HandpanProcessor other { temp.file ("tunings.json"), folder };
    // Set to something other than the saved 6.0, so that finding 6.0 afterwards can only come from
    // the load.
    other.setParameterValue ("reverbDecay", 2.0f);
    ASSERT_TRUE (other.loadPreset (file)) << other.lastPresetMessage();
    EXPECT_FLOAT_EQ (other.parameterValue ("reverbDecay"), 6.0f);
    EXPECT_FLOAT_EQ (other.parameterValue ("chordQuality"), 5.0f);
    EXPECT_EQ (other.currentFactorySound.load(), -1);
    EXPECT_EQ (other.userPresetName(), "Night Sky");
    EXPECT_EQ (other.userPresetFile(), "Night Sky.thpan");
    EXPECT_TRUE (other.resetRequest.load());

    // Moving a parameter away marks the preset modified; moving it back clears that again.
    EXPECT_FALSE (other.isUserPresetModified());
    // A step of 0.01 must already count as a change, which limits how coarse the comparison with
    // the saved values may be.
    other.setParameterValue ("reverbDecay", 6.01f);
    EXPECT_TRUE (other.isUserPresetModified());
    other.setParameterValue ("reverbDecay", 6.0f);
    EXPECT_FALSE (other.isUserPresetModified());

    // The identity travels with the host state.
    other.setParameterValue ("strike", 30.0f);
    juce::MemoryBlock hostState;
    other.getStateInformation (hostState);
    HandpanProcessor third { temp.file ("tunings.json"), folder };
    third.setStateInformation (hostState.getData(), (int) hostState.getSize());
    EXPECT_EQ (third.userPresetName(), "Night Sky");
    EXPECT_EQ (third.userPresetFile(), "Night Sky.thpan");
    EXPECT_TRUE (third.isUserPresetModified()) << "stored as modified, it stays modified";
    third.setParameterValue ("strike", 110.0f);
    EXPECT_TRUE (third.isUserPresetModified());
}

TEST_F (PresetFixture, RefusedSavesChangeNothing)
{
    ASSERT_TRUE (save ("Mine"));
    const auto file = folder.getChildFile ("Mine.thpan");
    const auto original = file.loadFileAsString();

    // Makes the current state differ from the file, so a save that wrongly went through would show
    // up as changed text.
    processor.setParameterValue ("strike", 20.0f);
    struct Case
    {
        juce::String name;
        juce::ValueTree document;
        const char* message;
    };
    // One above the current schema rather than a fixed number, so the document stays unsupported
    // when the schema constant is raised.
    auto invalid = processor.snapshotState();
    invalid.setProperty ("schema", currentStateSchema + 1, nullptr);

    // Each refusal is isolated: the documents for bad names are good, and the name Other is good
    // where the document is bad. "natural BRONZE" shows that factory names are protected whatever
    // the letter case.
    for (const auto& c :
         { Case { "natural BRONZE", processor.snapshotState(), "Factory names are protected. Choose a different name." },
           Case { "Mine", processor.snapshotState(), "A preset with this name already exists." },
           Case { "mine", processor.snapshotState(), nullptr },
           Case { "a:b", processor.snapshotState(), "Use a name of 1-48 characters, without file-path characters." },
           Case { "../escape", processor.snapshotState(), "Use a name of 1-48 characters, without file-path characters." },
           Case { "Other", invalid, "This preset needs a different Handpan version." },
           Case { "Other", juce::ValueTree(), "This file belongs to a different instrument." } })
    {
        if (c.message == nullptr)
        {
            // The same name in other letter case is the same file on Windows and macOS; on this
            // system it is a file of its own. Either way the first file is untouched.
            if (juce::File::areFileNamesCaseSensitive())
                continue;
        }
        EXPECT_FALSE (processor.savePreset (c.name, c.document, false)) << c.name;
        EXPECT_EQ (processor.lastPresetMessage(), c.message) << c.name;
        EXPECT_EQ (processor.userPresetName(), "Mine");
        EXPECT_EQ (file.loadFileAsString(), original);
    }
    // Counts recursively and includes folders and hidden entries, so a temporary file or subfolder
    // left behind by a refused save would be noticed.
    EXPECT_EQ (folder.findChildFiles (juce::File::findFilesAndDirectories, true).size(), 1);
    // This is where "../escape" would land: one level above the preset folder.
    EXPECT_FALSE (temp.file ("escape.thpan").exists());

    // A name never chooses a path outside the folder.
    EXPECT_EQ (processor.presets().fileForName ("Good one"), folder.getChildFile ("Good one.thpan"));
    // An unusable name gives an empty File, which callers must tell apart from a real path.
    for (const auto* name : { "../escape", "..", "/abs", "sub/inner", "C:evil", "" })
        EXPECT_EQ (processor.presets().fileForName (name), juce::File()) << name;

    // Overwriting replaces the file; a name with spaces around it is trimmed.
    ASSERT_TRUE (processor.savePreset ("  Mine ", processor.snapshotState(), true));
    EXPECT_NE (file.loadFileAsString(), original);
    EXPECT_EQ (processor.lastPresetMessage(), "");
}

TEST_F (PresetFixture, ReadingRefusesFilesThatAreNotNamedPresets)
{
    juce::ValueTree tree;
    juce::String name;

    struct Case
    {
        const char* fileName;
        juce::String text;
        const char* message;
    };
    // The padding alone is 262145 bytes, one more than 256 KiB, however long the state is.
    // Trailing spaces are legal XML, so size is the only ground for refusal.
    const juce::String bigText = presetXml ("Big") + juce::String::repeatedString (" ", 262145);
    // Seven bytes count as too small and never get the "not valid" message that longer non-XML
    // text gets. The doctype is in lower case to show that its spelling does not matter. A missing
    // format and a second child are refused like a wrong format. The con.thpan case is a good
    // state document, but a bare state is named after its file, and con is a reserved name.
    for (const auto& c :
         { Case { "seven.thpan", "1234567", "This preset is missing, empty, or too large." },
           Case { "big.thpan", bigText, "This preset is missing, empty, or too large." },
           Case { "doctype.thpan",
                  "<?xml version=\"1.0\"?><!doctype x [<!entity a \"b\">]>"
                      + presetXml ("X").fromFirstOccurrenceOf ("?>", false, false),
                  "Unsupported preset document." },
           Case { "notxml.thpan", "this is not xml at all", "The preset is not a valid Handpan file." },
           Case { "format2.thpan", presetXml ("X", "2"), "This preset format is not supported." },
           Case { "noformat.thpan", presetXml ("X").replace (" format=\"1\"", ""), "This preset format is not supported." },
           Case { "two.thpan", presetXml ("X").replace ("</TavikHandpanPreset>", "<extra/></TavikHandpanPreset>"),
                  "This preset format is not supported." },
           Case { "badname.thpan", presetXml ("a/b"), "The file is not a named Handpan preset." },
           Case { "other.thpan", "<OtherRoot/>", "The file is not a named Handpan preset." },
           Case { "inner.thpan", "<TavikHandpanPreset format=\"1\" name=\"X\"><OtherState/></TavikHandpanPreset>",
                  "The file is not a named Handpan preset." },
           Case { "con.thpan", stateXml(), "The file is not a named Handpan preset." } })
    {
        EXPECT_EQ (read (write (c.fileName, c.text), tree, name), c.message) << c.fileName;
        // The variable is shared by the whole loop and starts empty, so this also shows that a
        // refused read leaves no name behind. It holds only while the successful reads come after
        // the refusals.
        EXPECT_EQ (name, "") << c.fileName;
    }
    EXPECT_EQ (read (folder.getChildFile ("absent.thpan"), tree, name), "This preset is missing, empty, or too large.");
    // A directory is treated like a missing file.
    EXPECT_EQ (read (folder, tree, name), "This preset is missing, empty, or too large.");

    // A bare state document takes its file's name; the binary form as the host stores it reads too.
    EXPECT_EQ (read (write ("Bare One.thpan", stateXml()), tree, name), "");
    EXPECT_EQ (name, "Bare One");
    EXPECT_TRUE (tree.hasType ("TavikHandpanState"));

    juce::MemoryBlock binary;
    juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (presetXml ("Packed")), binary);
    const auto packed = folder.getChildFile ("packed.thpan");
    // Written directly, without the helper, which works because earlier calls to it have already
    // made the folder.
    packed.replaceWithData (binary.getData(), binary.getSize());
    EXPECT_EQ (read (packed, tree, name), "");
    // The name comes from the document's attribute, with its capital P, and not from the file name
    // packed.
    EXPECT_EQ (name, "Packed");
}

TEST_F (PresetFixture, LoadingChecksTheDocumentAndNamesTheFileOnlyInsideTheFolder)
{
    processor.setParameterValue ("strike", 33.0f);
    // Kept as text so that one comparison after both failed loads shows whether they touched the
    // state.
    const auto before = processor.snapshotState().createXml()->toString();

    auto wrongSchema = processor.snapshotState();
    wrongSchema.setProperty ("schema", currentStateSchema + 1, nullptr);
    const auto bad = write ("Future.thpan", wrongSchema.createXml()->toString());
    EXPECT_FALSE (processor.loadPreset (bad));
    EXPECT_EQ (processor.lastPresetMessage(), "This preset needs a different Handpan version.");
    EXPECT_FALSE (processor.loadPreset (folder.getChildFile ("absent.thpan")));
    EXPECT_EQ (processor.lastPresetMessage(), "This preset is missing, empty, or too large.");
    EXPECT_EQ (processor.snapshotState().createXml()->toString(), before);

    // A file from elsewhere: the name is known, the file is not one of the folder's.
    auto document = processor.snapshotState();
    // A ValueTree is a handle to a shared node, so setting the property on the returned child
    // edits the document itself.
    document.getChildWithProperty ("id", "strike").setProperty ("value", 90.0, nullptr);
    const auto outside = temp.file ("Travelling.thpan");
    outside.replaceWithText (document.createXml()->toString());
    ASSERT_TRUE (processor.loadPreset (outside)) << processor.lastPresetMessage();
    EXPECT_EQ (processor.lastPresetMessage(), "");
    EXPECT_FLOAT_EQ (processor.parameterValue ("strike"), 90.0f);
    EXPECT_EQ (processor.userPresetName(), "Travelling");
    EXPECT_EQ (processor.userPresetFile(), "");

    // A factory sound ends the preset identity.
    processor.forgetUserPreset();
    EXPECT_EQ (processor.userPresetName(), "");
    EXPECT_FALSE (processor.isUserPresetModified());
}

TEST_F (PresetFixture, ScanListsReadableFilesByNameAndCountsTheRest)
{
    // File name and preset name differ on purpose: the entry must show beta but point to
    // zeta.thpan.
    write ("zeta.thpan", presetXml ("beta"));
    write ("Alpha.thpan", stateXml());
    // The three broken files fail differently: cut-off XML, too few bytes and an unsupported
    // format. Together they make the 3 in the message; the .txt file and the one in the subfolder
    // are neither listed nor counted.
    write ("broken1.thpan", "<TavikHandpanPreset");
    write ("broken2.thpan", "1234");
    write ("broken3.thpan", presetXml ("X", "7"));
    write ("ignored.txt", stateXml());
    folder.getChildFile ("sub").createDirectory();
    folder.getChildFile ("sub/Deep.thpan").replaceWithText (stateXml());

    auto& library = processor.presets();
    EXPECT_TRUE (library.rescan());
    ASSERT_EQ (library.entries().size(), 2u);
    EXPECT_EQ (library.entries()[0].name, "Alpha");
    EXPECT_EQ (library.entries()[1].name, "beta");
    EXPECT_EQ (library.entries()[1].file, folder.getChildFile ("zeta.thpan"));
    EXPECT_EQ (library.message(), "3 unreadable preset file(s) were left unchanged.");

    // A successful write rescans and drops the scan's message.
    ASSERT_TRUE (library.writePreset ("Gamma", processor.snapshotState(), false));
    EXPECT_EQ (library.entries().size(), 3u);
    EXPECT_EQ (library.message(), "");

    // A file where the folder should be: the list stays as it was.
    TemporaryFolder other;
    other.folder.deleteRecursively();
    other.folder.replaceWithText ("not a folder");
    PresetLibrary misplaced (other.folder);
    EXPECT_FALSE (misplaced.rescan());
    EXPECT_EQ (misplaced.message(), "The preset folder is not a directory.");
    EXPECT_FALSE (misplaced.writePreset ("New", processor.snapshotState(), false));
    EXPECT_EQ (misplaced.message(), "The preset folder could not be created.");
    EXPECT_TRUE (misplaced.entries().empty());
    other.folder.deleteFile();

    // A missing folder has no presets and is made by the first save.
    PresetLibrary fresh (temp.file ("Later/Presets"));
    EXPECT_TRUE (fresh.entries().empty());
    EXPECT_EQ (fresh.message(), "");
    EXPECT_TRUE (fresh.writePreset ("First", processor.snapshotState(), false)) << fresh.message();
    EXPECT_TRUE (temp.file ("Later/Presets/First.thpan").existsAsFile());
}

TEST (PresetLibrary, LockNameIsTheFolderHashInLowerCase)
{
    const juce::File folder (juce::File::getCurrentWorkingDirectory().getChildFile ("Some/Presets"));
    const auto lower = folder.getFullPathName().toLowerCase();
    // Recomputes the hash independently: 101 times the running value plus the next character,
    // wrapping at 64 bits. For "ab" that is 97, then 97 * 101 + 98 = 9895. Characters are Unicode
    // code points, not UTF-8 bytes. Instances exclude each other only if they arrive at the same
    // name, so the formula must not drift.
    juce::uint64 hash = 0;
    for (auto p = lower.getCharPointer(); ! p.isEmpty();)
        hash = 101 * hash + (juce::uint64) p.getAndAdvance();
    EXPECT_EQ (PresetLibrary::lockNameFor (folder), "TavikHandpanPresets-" + juce::String::toHexString ((juce::int64) hash));
    // Paths that differ only in letter case must share one lock, since they can mean the same
    // folder.
    EXPECT_EQ (PresetLibrary::lockNameFor (folder),
               PresetLibrary::lockNameFor (juce::File (folder.getFullPathName().toUpperCase())));
}

//==================================================================================================
// Another instance saving at the same time: this test program, started a second time, holds the
// folder's lock while the first one tries to write.
namespace
{
// A fixed path, because both processes must arrive at the same folder, and so at the same lock
// name, without passing anything between them.
juce::File sharedLockFolder()
{
    return juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("tavik-preset-lock-test");
}
} // namespace

// The DISABLED_ prefix keeps this out of a normal run, where nobody would signal its release; the
// next test starts it by name in a second process. The lock is given up when the object goes out
// of scope.
TEST (PresetLock, DISABLED_HoldForAnotherProcess)
{
    juce::InterProcessLock lock (PresetLibrary::lockNameFor (sharedLockFolder()));
    ASSERT_TRUE (lock.enter (10000));
    // Created only once the lock is held, so the other process may take the marker's presence as
    // proof of that.
    ASSERT_TRUE (sharedLockFolder().getChildFile ("locked").create().wasOk());

    // Held until the other side has tried its write, however slow the machine is.
    const auto release = sharedLockFolder().getChildFile ("release");
    // Stops after about 30 seconds (3000 rounds of 10 ms), so the process does not linger if the
    // first one ends without giving the signal.
    for (int waited = 0; ! release.exists() && waited < 30000; waited += 10)
        juce::Thread::sleep (10);
}

TEST (PresetLock, AWriterWaitsTwoSecondsForAnotherInstanceThenGivesUp)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const auto folder = sharedLockFolder();
    // Markers from an interrupted run must go: an old "locked" would end the wait below too early,
    // and an old "release" would make the holder let go at once.
    folder.deleteRecursively();
    ASSERT_TRUE (folder.createDirectory().wasOk());

    juce::ChildProcess holder;
    ASSERT_TRUE (holder.start (
        juce::StringArray { juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName(),
                            "--gtest_also_run_disabled_tests", "--gtest_filter=PresetLock.DISABLED_HoldForAnotherProcess" }));
    const auto marker = folder.getChildFile ("locked");
    // Also ends when the holder exits early, so a failed start is reported without sitting out the
    // full ten seconds.
    for (int waited = 0; ! marker.exists() && holder.isRunning() && waited < 10000; waited += 10)
        juce::Thread::sleep (10);
    // The output is read only if the assertion fails. Reading it blocks until the process ends,
    // which on success would be waiting for a release not yet given.
    ASSERT_TRUE (marker.exists()) << holder.readAllProcessOutput();

    PresetLibrary library (folder);
    juce::ValueTree document ("TavikHandpanState");
    // Taken after the library is built, so the time covers the write attempt alone.
    const auto start = juce::Time::getMillisecondCounterHiRes();
    EXPECT_FALSE (library.writePreset ("Blocked", document, false));
    // The bound sits 100 ms below two seconds to allow for timer inaccuracy. There is no upper
    // bound, since a slow machine may take longer.
    EXPECT_GE (juce::Time::getMillisecondCounterHiRes() - start, 1900.0);
    EXPECT_EQ (library.message(), "Another Handpan instance is saving presets. Try again.");
    EXPECT_FALSE (folder.getChildFile ("Blocked.thpan").exists());

    ASSERT_TRUE (folder.getChildFile ("release").create().wasOk());
    // Waiting for the process to end makes sure the lock is free before the retry.
    ASSERT_TRUE (holder.waitForProcessToFinish (30000));
    // Same library, name and document as the refused attempt, so this shows that giving up leaves
    // nothing in the way of trying again.
    EXPECT_TRUE (library.writePreset ("Blocked", document, false)) << library.message();
    folder.deleteRecursively();
}
