// Documents and values from outside the instrument that once crashed, hung or wiped it: the
// host's state, preset files, the shared tunings file and a host writing NaN.

#include "AllocationGuard.h"
#include "MessageLoop.h"
#include "StateChunks.h"
#include "TemporaryFolder.h"
#include "core/UntrustedDocument.h"
#include "editor/HandpanEditor.h"
#include "editor/PresetBar.h"
#include "presets/PresetLibrary.h"
#include "processor/HandpanProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

#if JUCE_LINUX || JUCE_MAC
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace handpan;
using handpan::testing::AllocationGuard;
using handpan::testing::binaryXml;
using handpan::testing::TemporaryFolder;

namespace
{
juce::String repeated (const char* text, int times) { return juce::String::repeatedString (text, times); }

/** Elements nested this deep inside a root element. */
juce::String nested (const juce::String& root, int depth)
{
    // The root counts as a level too, so the document is depth + 1 levels deep: nested ("S", 63)
    // holds 63 "a" elements inside S, 64 levels in all.
    return "<" + root + ">" + repeated ("<a>", depth) + repeated ("</a>", depth) + "</" + root + ">";
}

bool isSafe (const juce::String& text, DocumentKind kind = DocumentKind::xml)
{
    // The length is in UTF-8 bytes without the terminating zero, so the check sees the text's own
    // bytes and nothing behind them. A count of characters would cut a text short wherever it
    // holds a multi-byte character.
    return isSafeToParse (text.toRawUTF8(), text.getNumBytesAsUTF8(), kind);
}

// Every test gets a fresh fixture, hence its own folder, files and processor. The order of the
// members matters: JUCE starts first and the folder exists before the paths into it, while
// destruction runs backwards, so the processor goes while its folder and JUCE are still there. The
// tunings file and the preset folder are only paths at this point; a test creates them when it
// needs them.
struct HostileFixture : ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI juce;
    TemporaryFolder temp;
    juce::File tuningsFile = temp.file ("tunings.json");
    juce::File presetFolder = temp.file ("Presets");
    std::unique_ptr<HandpanProcessor> processor = std::make_unique<HandpanProcessor> (tuningsFile, presetFolder);

    // Tests compare two of these blocks byte for byte to show that a refused document left no
    // trace, so saving an untouched instrument twice has to give identical bytes.
    juce::MemoryBlock save()
    {
        juce::MemoryBlock block;
        processor->getStateInformation (block);
        return block;
    }

    void restore (const juce::MemoryBlock& block) { processor->setStateInformation (block.getData(), (int) block.getSize()); }

    // Values set and read through the returned parameter are normalised to 0..1, unlike
    // parameterValue(), which tests use for plain units.
    juce::RangedAudioParameter& parameter (const juce::String& id)
    {
        auto* found = processor->parameterTree().getParameter (id);
        // An unknown id throws, which fails the test at once instead of dereferencing null.
        if (found == nullptr)
            throw std::runtime_error ("no parameter " + id.toStdString());
        return *found;
    }

    juce::File writePreset (const juce::String& fileName, const juce::String& text)
    {
        // The fixture does not create the folder, so the first preset written has to.
        presetFolder.createDirectory();
        auto file = presetFolder.getChildFile (fileName);
        file.replaceWithText (text);
        return file;
    }

    juce::String presetText (const juce::String& name)
    {
        auto preset = std::make_unique<juce::XmlElement> ("TavikHandpanPreset");
        preset->setAttribute ("format", 1);
        preset->setAttribute ("name", name);
        // The instrument's current state becomes the preset's child. release() gives up ownership
        // because the parent element deletes its children.
        preset->addChildElement (processor->snapshotState().createXml().release());
        return preset->toString();
    }

    /** The custom tunings file's message when a fresh store reads it. */
    juce::String tuningMessage()
    {
        // The store is new on each call, so the message comes from this one read of the file and
        // not from an earlier save or load. An empty message means the file was accepted.
        TuningStore store (tuningsFile);
        return store.lastError();
    }
};

// Builds a JSON list of valid nine-note tunings named T0 to T(count - 1), so that only the number
// of entries or the size of the text can be the reason for a refusal.
juce::String tuningEntries (int count)
{
    juce::MemoryOutputStream text;
    text << "[";
    for (int i = 0; i < count; ++i)
        text << (i > 0 ? "," : "") << "{\"name\":\"T" << i << "\",\"notes\":[50,57,58,60,62,64,65,67,69]}";
    text << "]";
    return text.toString();
}
} // namespace

//==================================================================================================
TEST (UntrustedDocument, RefusesDeepNestingInstructionsAndEntitiesBeforeAnyParser)
{
    struct Case
    {
        // Names the case in the failure message, since the text itself may be very long.
        const char* what;
        juce::String text;
        bool safe;
    };
    // The accepted and refused texts come in near pairs, so both sides of a rule are pinned: 64
    // levels pass and 65 do not, and "<?" or "<!DOCTYPE" is harmless inside character data but
    // refused as markup. References pass only when they are predefined or numeric, as no document
    // type may declare others.
    const Case cases[] {
        // clang-format off
        { "the instrument's own document", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<S a=\"1 &amp; &lt;2&gt; &quot;&apos; &#10;&#x41;\"><PARAM id=\"x\" value=\"1\"/></S>", true },
        { "a byte-order mark, comments and character data", "\xEF\xBB\xBF<!-- a > b --><S><![CDATA[<?x?> <!DOCTYPE]]></S>", true },
        { "64 levels", nested ("S", 63), true },
        { "65 levels", nested ("S", 64), false },
        { "an instruction inside an element", "<a><?b?>x</a>", false },
        { "an instruction after the declaration", "<?xml version=\"1.0\"?><?b?><a/>", false },
        { "a declaration that is not at the head", "<a/><?xml version=\"1.0\"?>", false },
        { "a document type", "<!DOCTYPE a [<!ENTITY e \"x\">]><a>&e;</a>", false },
        { "an entity of a document type", "<a>&e;</a>", false },
        { "an entity in an attribute", "<a b=\"&e;\"/>", false },
        { "an ampersand alone", "<a>fish & chips</a>", false },
        { "an open tag at the end", "<a><b x=\"1>\"", false },
        { "an open comment at the end", "<a><!-- x", false },
        // clang-format on
    };
    for (const auto& c : cases)
        EXPECT_EQ (isSafe (c.text), c.safe) << c.what;

    // The host's form: only the text behind the header counts, as far as the header says.
    EXPECT_TRUE (isSafeToParse (binaryXml ("<S/>").getData(), binaryXml ("<S/>").getSize(), DocumentKind::binaryXml));
    EXPECT_FALSE (
        isSafeToParse (binaryXml ("<a><?b?>x</a>").getData(), binaryXml ("<a><?b?>x</a>").getSize(), DocumentKind::binaryXml));
    // Plain XML without the binary header is refused under this kind, even though the same four
    // bytes would pass as xml.
    EXPECT_FALSE (isSafeToParse ("<S/>", 4, DocumentKind::binaryXml));

    // The outer bracket plus 63 inner ones make 64 levels, the deepest that JSON may go, the same
    // bound as for XML.
    EXPECT_TRUE (isSafe ("[" + repeated ("[", 63) + repeated ("]", 63) + "]", DocumentKind::json));
    EXPECT_FALSE (isSafe (repeated ("[", 65), DocumentKind::json));
    // Objects count towards the depth just as arrays do, so 65 of them are one too many.
    EXPECT_FALSE (isSafe (repeated ("{\"a\":", 65), DocumentKind::json));
    // Brackets in strings do not count as nesting, whichever quote opens the string. In the second
    // string the backslash escapes the quote after it, so the string runs on over the three
    // brackets to the last quote; a scan that ended it early would count them as open arrays.
    EXPECT_TRUE (isSafe ("[\"" + repeated ("[", 100) + "\", '\\' [[[']", DocumentKind::json)) << "brackets inside strings";
    EXPECT_FALSE (isSafe ("[\"open", DocumentKind::json));
}

TEST_F (HostileFixture, HostStatesThatHangOrOverflowTheParserChangeNothing)
{
    // This value is part of the saved bytes, so a restore that reset or altered parameters before
    // refusing the document would show up in the comparison.
    parameter ("strike").setValueNotifyingHost (0.25f);
    const auto before = save();

    for (const auto& text :
         { juce::String ("<TavikHandpanState><?b?>x</TavikHandpanState>"), nested ("TavikHandpanState", 30000) })
    {
        restore (binaryXml (text));
        // Only the start of the text goes into the message: 30000 levels at seven characters each
        // come to more than 210000 characters.
        EXPECT_EQ (save(), before) << text.substring (0, 40);
    }
}

TEST_F (HostileFixture, PresetFilesThatHangOrOverflowTheParserAreUnreadable)
{
    const auto looping = writePreset ("Loop.thpan", "<TavikHandpanPreset format=\"1\" name=\"Loop\"><?b?>x</TavikHandpanPreset>");
    // 37000 levels at seven bytes each, plus the root's tags, make about 259 KB. That has to stay
    // under the size limit checked next, or the file would be refused for its size and the depth
    // check would go untested.
    const auto deep = writePreset ("Deep.thpan", nested ("TavikHandpanPreset", 37000));
    ASSERT_LT (deep.getSize(), maximumPresetFileSize);
    writePreset ("Good.thpan", presetText ("Good"));

    for (const auto& file : { looping, deep })
    {
        juce::ValueTree tree;
        juce::String name, message;
        // Both ways to a preset are tried: the static reader, which also reports the reason, and
        // loadPreset, which would apply the preset to the instrument.
        EXPECT_FALSE (PresetLibrary::readPresetFile (file, tree, name, message));
        EXPECT_EQ (message, "The preset is not a valid Handpan file.");
        EXPECT_FALSE (processor->loadPreset (file));
    }

    // A new instance scans the folder on creation.
    HandpanProcessor another (tuningsFile, presetFolder);
    // An assertion rather than an expectation, because the next line indexes the first entry.
    ASSERT_EQ (another.presets().entries().size(), 1u);
    EXPECT_EQ (another.presets().entries()[0].name, "Good");
    // The two are Loop and Deep. A bad file is counted and skipped, and does not stop the scan
    // from listing Good.
    EXPECT_EQ (another.presets().message(), "2 unreadable preset file(s) were left unchanged.");
}

TEST_F (HostileFixture, PresetsWithAByteOrderMarkLoadAndHiddenTemporariesAreNeverListed)
{
    presetFolder.createDirectory();
    const auto marked = presetFolder.getChildFile ("Marked.thpan");
    {
        juce::MemoryOutputStream bytes;
        // The mark is written as three raw bytes in front of the text, so the file starts with
        // exactly these bytes.
        bytes.write ("\xEF\xBB\xBF", 3);
        bytes << presetText ("Marked");
        ASSERT_TRUE (marked.replaceWithData (bytes.getData(), bytes.getDataSize()));
    }
    // A safe write's temporary left by a crash, and one half written by another instance.
    writePreset (".Marked_temp5d2a9c.thpan", presetText ("Marked"));
    // The two hidden files test different things. The first is a complete preset that would be
    // listed if its name did not rule it out; this one is cut off after 300 characters and would
    // be counted as unreadable if the scan opened it. One entry and an empty message together show
    // that neither was considered.
    writePreset (".Other_temp77f1e0.thpan", presetText ("Other").substring (0, 300));

    ASSERT_TRUE (processor->presets().rescan());
    ASSERT_EQ (processor->presets().entries().size(), 1u);
    EXPECT_EQ (processor->presets().entries()[0].file, marked);
    EXPECT_EQ (processor->presets().message(), "");
    EXPECT_TRUE (processor->loadPreset (marked)) << processor->lastPresetMessage();
    EXPECT_EQ (processor->userPresetName(), "Marked");
}

#if JUCE_LINUX || JUCE_MAC
TEST_F (HostileFixture, AnUnreadablePresetFolderSaysSoInThePresetBar)
{
    // Permission bits do not stop root from reading, so the folder could not be made unreadable.
    if (geteuid() == 0)
        GTEST_SKIP() << "every folder is readable for root";

    writePreset ("Good.thpan", presetText ("Good"));
    // Mode 0 takes away every permission, so the folder still exists but cannot be listed. That
    // must be told apart from a folder that is merely empty.
    ASSERT_EQ (chmod (presetFolder.getFullPathName().toRawUTF8(), 0), 0);

    // If the flag is not set yet, the right-hand side runs a scan, which must then fail. Either
    // way a failed scan has happened before the message is checked.
    EXPECT_TRUE (processor->presets().folderIsUnreadable() || ! processor->presets().rescan());
    EXPECT_EQ (processor->presets().message(), "The preset folder could not be read.");
    EXPECT_TRUE (processor->presets().entries().empty());

    {
        PresetBar bar (*processor);
        juce::ComboBox* combo = nullptr;
        // The bar's combo box is not reached by name: the first direct child that is a ComboBox is
        // taken, so another one added in front of it would be picked instead.
        for (auto* child : bar.getChildren())
            if (combo == nullptr)
                combo = dynamic_cast<juce::ComboBox*> (child);
        ASSERT_NE (combo, nullptr);
        bool shown = false;
        for (int i = 0; i < combo->getNumItems(); ++i)
            shown = shown || combo->getItemText (i) == "The preset folder could not be read.";
        EXPECT_TRUE (shown);
    }

    // With the permissions back, the next scan must clear the unreadable flag and find the preset
    // again, without a new processor.
    chmod (presetFolder.getFullPathName().toRawUTF8(), 0755);
    EXPECT_TRUE (processor->presets().rescan());
    EXPECT_FALSE (processor->presets().folderIsUnreadable());
    EXPECT_EQ (processor->presets().entries().size(), 1u);
}
#endif

//==================================================================================================
TEST_F (HostileFixture, TuningFilesBeyondTheLimitsAreRefusedWithTheLimitTheyBreak)
{
    const auto invalid = "The custom tuning file is not valid JSON. It has been left unchanged.";
    struct Case
    {
        const char* what;
        juce::String text;
        juce::String message;
    };
    // Each case isolates one limit. Forty repeats of an object holding an array add 80 levels to
    // the outer one, 81 in all, above the 64 allowed. An entry takes a little over 50 bytes, so
    // 50000 of them pass 1 MB, while 1001 stay near 54 KB and can only break the limit on the
    // count.
    const Case cases[] {
        // clang-format off
        { "60 000 nested arrays", repeated ("[", 60000), invalid },
        { "an instruction-free but too deep list", "[" + repeated ("{\"a\":[", 40) + "]", invalid },
        { "50 000 entries", tuningEntries (50000), "The custom tuning file is larger than 1 MB. It has been left unchanged." },
        { "1 001 entries", tuningEntries (1001), "The custom tuning file holds more than 1000 tunings. It has been left unchanged." },
        { "1 000 entries", tuningEntries (1000), "" },
        // clang-format on
    };
    for (const auto& c : cases)
    {
        ASSERT_TRUE (tuningsFile.replaceWithText (c.text));
        EXPECT_EQ (tuningMessage(), c.message) << c.what;
    }

    // The whole instrument comes up with the refused file.
    ASSERT_TRUE (tuningsFile.replaceWithText (repeated ("[", 60000)));
    HandpanProcessor instrument (tuningsFile, presetFolder);
    // With the custom file refused, the list holds exactly the factory tunings: nothing from the
    // file gets in and no built-in tuning is lost.
    EXPECT_EQ (instrument.tunings().tunings().size(), (size_t) instrument.tunings().factoryTuningCount());
}

// The limit applies to new names only; overwriting an existing tuning does not lengthen the list.
TEST_F (HostileFixture, AFullTuningListRefusesANewNameButStillReplaces)
{
    ASSERT_TRUE (tuningsFile.replaceWithText (tuningEntries (1000)));
    TuningStore store (tuningsFile);
    const std::array<int, 9> notes { 52, 59, 60, 62, 64, 66, 67, 69, 71 };

    EXPECT_FALSE (store.saveCustomTuning ("One too many", notes));
    EXPECT_EQ (store.lastError(), "There are already 1000 custom tunings. Replace one of them instead.");
    // The file's last entry is "T999", so this name matches it without regard to case and replaces
    // it. Were case to count, this would be entry 1001 and be refused.
    EXPECT_TRUE (store.saveCustomTuning ("t999", notes)) << store.lastError();
    // Read back by a fresh store, the saved file is still within the limit of 1000.
    EXPECT_EQ (tuningMessage(), "");
}

#if JUCE_LINUX || JUCE_MAC
TEST_F (HostileFixture, ATuningFileThatIsAFifoOrADeviceIsNotRead)
{
    const auto notRegular = "The custom tuning file is not a regular file. It has been left unchanged.";

    // Opening a FIFO for reading normally blocks until someone opens it for writing. Nobody does
    // here, so a store that opened it before checking its type would hang the test.
    ASSERT_EQ (mkfifo (tuningsFile.getFullPathName().toRawUTF8(), 0600), 0);
    EXPECT_EQ (tuningMessage(), notRegular) << "a FIFO";
    ASSERT_TRUE (tuningsFile.deleteFile());

    // The check has to look at what the link leads to, since the link itself sits at an ordinary
    // path. Reading the device would never reach an end.
    ASSERT_TRUE (juce::File ("/dev/zero").createSymbolicLink (tuningsFile, true));
    EXPECT_EQ (tuningMessage(), notRegular) << "a link to /dev/zero";
    HandpanProcessor instrument (tuningsFile, presetFolder);
    EXPECT_EQ (instrument.tunings().tunings().size(), (size_t) instrument.tunings().factoryTuningCount());
}
#endif

//==================================================================================================
TEST_F (HostileFixture, ANaNFromTheHostKeepsTheLastValueAndIsNeverSaved)
{
    processor->setRateAndBufferSizeDetails (48000.0, 256);
    processor->prepareToPlay (48000.0, 256);

    const auto nan = std::numeric_limits<float>::quiet_NaN();
    for (const auto* id : { "strike", "base", "velocityCurve", "ring", "reverbDecay" })
    {
        auto& p = parameter (id);
        p.setValueNotifyingHost (0.75f);
        // The value is read back rather than assumed to be 0.75, because a parameter with steps
        // may snap to another one.
        const float before = p.getValue();

        {
            // Hosts write parameters from the audio thread too.
            AllocationGuard guard;
            // The guard's scope covers this one call, so allocations of the valid write above or
            // of the checks below are not counted.
            p.setValueNotifyingHost (nan);
            EXPECT_EQ (guard.allocations(), 0u) << id;
        }
        // A NaN compares unequal to everything, itself included, so this would also fail if the
        // NaN had been stored.
        EXPECT_EQ (p.getValue(), before) << id;
    }

    // A float parameter does not even hold a NaN written without telling anyone.
    parameter ("strike").setValue (nan);
    EXPECT_FLOAT_EQ (parameter ("strike").getValue(), 0.75f);

    // The value tree state writes its tree on its timer.
    for (int i = 0; i < 20; ++i)
    {
        // Twenty rounds of 5 ms give the timer at least 100 ms to come due, and the inner loop
        // runs callbacks on this thread until the queue is empty. Without it the save might be
        // checked before the tree had been written.
        juce::Thread::sleep (5);
        while (juce::dispatchNextMessageOnSystemQueue (true))
        {}
    }

    const auto saved = save();
    const auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_FALSE (xml->toString().containsIgnoreCase ("nan"));

    // Moves strike away from 0.75, so that the value found after the restore must come from the
    // saved document.
    parameter ("strike").setValueNotifyingHost (0.1f);
    restore (saved);
    EXPECT_FLOAT_EQ (parameter ("strike").getValue(), 0.75f);
}

TEST_F (HostileFixture, AnOlderDocumentHoldingNaNLoadsWithThatParameterAtItsDefault)
{
    parameter ("human").setValueNotifyingHost (0.9f);
    auto document = processor->snapshotState();
    // The values are written as text, as an XML document would hold them. The null argument means
    // no undo manager.
    document.getChildWithProperty ("id", "strike").setProperty ("value", "nan", nullptr);
    document.getChildWithProperty ("id", "tempo").setProperty ("value", "-inf", nullptr);
    // The document was taken while human stood at 0.9. Moving both parameters afterwards makes the
    // outcomes distinct: 0.9 can only come from the document, and strike's 110 is neither its
    // value in the document nor the 0.1 set here.
    parameter ("human").setValueNotifyingHost (0.1f);
    parameter ("strike").setValueNotifyingHost (0.1f);

    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (*document.createXml(), block);
    restore (block);

    EXPECT_FLOAT_EQ (processor->parameterValue ("strike"), 110.0f);
    // An infinity is treated like a NaN: tempo falls back to its own default.
    EXPECT_FLOAT_EQ (processor->parameterValue ("tempo"), 100.0f);
    EXPECT_NEAR (parameter ("human").getValue(), 0.9f, 0.001f) << "the rest of the document loads";
}

//==================================================================================================
TEST (HostThreads, RestoresSavesProgramsAndWritesFromAHostThreadMeetTheAudioThreadAndEditorSafely)
{
    juce::ScopedJuceInitialiser_GUI juce;
    TemporaryFolder temp;
    HandpanProcessor processor (temp.file ("tunings.json"), temp.file ("Presets"));
    processor.setRateAndBufferSizeDetails (48000.0, 128);
    processor.prepareToPlay (48000.0, 128);
    // Created on this thread, which acts as the message thread from here on. The editor refers to
    // the processor, so it has to be destroyed first.
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());

    // Two documents that differ, one of them from a user preset (so a restore records baselines).
    juce::MemoryBlock first, second;
    processor.getStateInformation (first);
    processor.parameterTree().getParameter ("strike")->setValueNotifyingHost (0.2f);
    ASSERT_TRUE (processor.savePreset ("Host thread", processor.snapshotState(), true));
    processor.getStateInformation (second);

    // The host thread sets this after its last pass, and both other loops run until they see it.
    // The length of the test thus depends on the host's 300 passes alone.
    std::atomic<bool> done { false };
    std::atomic<size_t> audioAllocations { 0 };
    std::atomic<int> blocks { 0 };

    std::thread audio ([&] {
        // VST3 hosts deliver automation on the audio thread.
        auto* human = processor.parameterTree().getParameter ("human");
        juce::AudioBuffer<float> buffer (2, 128);
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, 62, (juce::uint8) 100), 0);
        for (int i = 0; ! done.load(); ++i)
        {
            // Lies before the guard, so only processBlock is held to the rule of no allocations.
            human->setValueNotifyingHost ((float) (i % 100) / 100.0f);
            AllocationGuard guard;
            processor.processBlock (buffer, midi);
            // Frees count as well as allocations, since either may take the heap's lock and stall
            // the audio thread.
            audioAllocations += guard.allocations() + guard.deallocations();
            ++blocks;
        }
    });

    std::thread host ([&] {
        // The fixed seed gives the same sequence of values on every run; only the interleaving of
        // the threads varies.
        juce::Random random (14);
        auto* strike = processor.parameterTree().getParameter ("strike");
        for (int i = 0; i < 300; ++i)
        {
            // Alternating the documents makes each restore a real change, between a state without
            // the user preset and one with it.
            const auto& block = i % 2 == 0 ? first : second;
            processor.setStateInformation (block.getData(), (int) block.getSize());
            juce::MemoryBlock saved;
            processor.getStateInformation (saved);
            if (i % 10 == 0)
                processor.setCurrentProgram (i % processor.getNumPrograms());
            strike->setValueNotifyingHost (random.nextFloat());
        }
        done.store (true);
    });

    // The message thread: the value tree state's and the editor's timers, and a slider drag.
    auto* damping = processor.parameterTree().getParameter ("dampingAmount");
    for (int i = 0; ! done.load(); ++i)
    {
        damping->setValueNotifyingHost ((float) (i % 50) / 50.0f);
        // Runs timer and asynchronous callbacks here between the slider's writes, so they overlap
        // with the restores of the other thread.
        juce::dispatchNextMessageOnSystemQueue (true);
        (void) processor.isUserPresetModified();
        (void) processor.userPresetName();
        juce::Thread::sleep (1);
    }

    // Both threads have to be finished before the editor goes and the processor is destroyed at
    // the end of the scope, as both use the processor through references.
    host.join();
    audio.join();
    editor.reset();
    // Without a single processed block, a count of zero allocations would prove nothing.
    EXPECT_GT (blocks.load(), 0);
    EXPECT_EQ (audioAllocations.load(), 0u);
}

//==================================================================================================
// The shapes a third round of fuzzing found, each as small as it was found.

namespace
{
// Works on bytes rather than a String, because the tail may be invalid UTF-8 that a String should
// not be given. strlen leaves out the terminators, so no zero byte ends up between the parts.
juce::MemoryBlock withBytes (const char* head, const juce::MemoryBlock& tail, const char* end)
{
    juce::MemoryBlock block (head, std::strlen (head));
    block.append (tail.getData(), tail.getSize());
    block.append (end, std::strlen (end));
    return block;
}

/** The text of a state document with one attribute of its root or of strike's PARAM replaced. */
juce::String editedState (HandpanProcessor& processor, const juce::String& name, const juce::String& value, bool onStrike)
{
    auto document = processor.snapshotState();
    // A ValueTree is a handle to shared data, so setting a property on the child also changes the
    // document that is written out below.
    auto target = onStrike ? document.getChildWithProperty ("id", "strike") : document;
    target.setProperty (name, value, nullptr);
    return document.createXml()->toString();
}
} // namespace

TEST_F (HostileFixture, ShapeOneAnInstructionBehindAStrayQuoteIsRefusedBeforeTheParserLoops)
{
    // The quoted "b" stands where an attribute's name should be. A check that merely paired up
    // quotes would take the instruction behind it for part of a value and let it through.
    const juce::String looping ("<TavikHandpanState><a \"b\" c=\"<?x y?>\"/></TavikHandpanState>");
    EXPECT_FALSE (isSafe (looping));
    // Each text breaks one rule for attributes: no "<" in a value, a name, a value, quotes around
    // it, white space before the next attribute, and no name twice.
    for (const auto& text : { juce::String ("<S a=\"<b\"/>"), juce::String ("<S =\"1\"/>"), juce::String ("<S a/>"),
                              juce::String ("<S a=1/>"), juce::String ("<S a=\"1\"b=\"2\"/>"), juce::String ("<S a='1' a='2'/>") })
        EXPECT_FALSE (isSafe (text)) << text;
    // The stricter rules must still allow what XML does: single quotes, spaces around the equals
    // sign and a tab between attributes.
    EXPECT_TRUE (isSafe ("<S a = '1'\tb=\"x &gt; y\" />"));

    const auto before = save();
    restore (binaryXml (looping));
    EXPECT_EQ (save(), before);

    // The same shape as a preset: every new instance scans the folder.
    const auto file = writePreset ("Loop.thpan", "<TavikHandpanPreset format=\"1\" name=\"Loop\">" + looping + "</TavikHandpanPreset>");
    EXPECT_FALSE (processor->loadPreset (file));
    HandpanProcessor another (tuningsFile, presetFolder);
    EXPECT_TRUE (another.presets().entries().empty());
}

TEST_F (HostileFixture, ShapeTwoBrokenUtf8IsRefusedBeforeAnyParser)
{
    juce::MemoryBlock ff;
    ff.setSize (100000);
    // setSize leaves the new bytes undefined. 0xFF never occurs in UTF-8, so the very first of
    // them is invalid.
    ff.fillWith (0xFF);
    const auto text = withBytes ("<TavikHandpanState></x", ff, ">");
    EXPECT_FALSE (isSafeToParse (text.getData(), text.getSize(), DocumentKind::xml));
    // The byte sequences are an overlong "/", an encoded surrogate, a code point above U+10FFFF
    // and a three-byte sequence cut after two. Numeric references and raw characters obey the same
    // limits: nothing out of range, no zero, no surrogate and no control character such as 0x01.
    for (const char* broken : { "<a>\xC0\xAF</a>", "<a>\xED\xA0\x80</a>", "<a>\xF4\x90\x80\x80</a>", "<a>\xE2\x82</a>",
                                "<a b=\"&#xFFFFFFFF;\"/>", "<a>&#0;</a>", "<a>\x01</a>", "<a>&#xD800;</a>" })
        EXPECT_FALSE (isSafe (juce::String::fromUTF8 (broken))) << broken;
    // 0xC3 announces a second byte, but the length ends the text there, so the check must not look
    // beyond it.
    EXPECT_FALSE (isValidUtf8 ("\xC3", 1));
    EXPECT_TRUE (isSafe (juce::String::fromUTF8 ("<a b=\"\xC3\xA9 \xF0\x9F\x8E\xB5 &#x1F3B5;\"/>")));

    const auto before = save();
    juce::MemoryOutputStream wrapped;
    // The host's form is put together by hand to keep the broken bytes exactly as they are: JUCE's
    // header number, the length of the text, the text and a closing zero.
    wrapped.writeInt (0x21324356);
    wrapped.writeInt ((int) text.getSize());
    wrapped << text;
    wrapped.writeByte (0);
    restore (wrapped.getMemoryBlock());
    EXPECT_EQ (save(), before);

    presetFolder.createDirectory();
    const auto file = presetFolder.getChildFile ("Broken.thpan");
    ASSERT_TRUE (file.replaceWithData (text.getData(), text.getSize()));
    EXPECT_FALSE (processor->loadPreset (file));
    EXPECT_EQ (processor->lastPresetMessage(), "The preset is not a valid Handpan file.");
}

#if JUCE_LINUX || JUCE_MAC
TEST_F (HostileFixture, ShapeThreeScalaFilesThatNeverEndAreRefused)
{
    const auto scale = temp.file ("endless.scl");
    const auto mapping = temp.file ("endless.kbm");
    const auto good = temp.file ("good.scl");
    // A valid scale, so that when the mapping is tried below, the mapping alone can be the reason
    // for the refusal.
    ASSERT_TRUE (good.replaceWithText ("desc\n3\n100.0\n700.0\n1200.0\n"));

    ASSERT_EQ (mkfifo (scale.getFullPathName().toRawUTF8(), 0600), 0);
    EXPECT_FALSE (processor->importScala (scale, {}));
    EXPECT_EQ (processor->tuningImportMessage(), "endless.scl is not a regular file.");
    ASSERT_TRUE (scale.deleteFile());

    for (const char* device : { "/dev/zero", "/dev/urandom" })
    {
        // Overwriting is allowed, so the second device replaces the link left by the first.
        ASSERT_TRUE (juce::File (device).createSymbolicLink (scale, true));
        EXPECT_FALSE (processor->importScala (scale, {})) << device;
        EXPECT_EQ (processor->tuningImportMessage(), "endless.scl is not a regular file.");
        ASSERT_TRUE (juce::File (device).createSymbolicLink (mapping, true));
        EXPECT_FALSE (processor->importScala (good, mapping)) << device;
        EXPECT_EQ (processor->tuningImportMessage(), "endless.kbm is not a regular file.");
    }

    // The same reader serves presets, which a FIFO in the folder never blocks.
    presetFolder.createDirectory();
    // The extension makes it look like a preset to the scan. If the scan opened it for reading,
    // creating the processor below would never return.
    ASSERT_EQ (mkfifo (presetFolder.getChildFile ("Pipe.thpan").getFullPathName().toRawUTF8(), 0600), 0);
    HandpanProcessor another (tuningsFile, presetFolder);
    EXPECT_TRUE (another.presets().entries().empty());
}
#endif

TEST_F (HostileFixture, ShapeFourNumbersAndElementsOnlyAsTheInstrumentWritesThem)
{
    parameter ("strike").setValueNotifyingHost (0.25f);
    const auto before = save();

    struct Case
    {
        const char* name;
        const char* value;
        bool onStrike;
    };
    // Several of these would pass as plausible numbers in a careless reader. 4294967296 is 2^32,
    // so in 32 bits the exponent of 5e4294967296 wraps to 0 and gives 5, and that of 1e4294967298
    // wraps to 2 and gives 100. Likewise schema 4294967303 is 2^32 + 7 and would become 7, as
    // "7abc" and "7.9" would in a reader that stops at the first character it does not expect.
    const Case cases[] {
        { "value", "5e4294967296", true }, { "value", "1e4294967298", true }, { "value", "1e00001", true },
        { "value", "12345678901234567890123456789012345678901", true },      { "schema", "7abc", false },
        { "schema", "+7", false },         { "schema", "7.9", false },         { "schema", "4294967303", false },
        { "preset", "7abc", false },       { "preset", "1e1", false },         { "preset", "garbage", false },
        { "effectPage", "2.5", false },    { "performancePage", "", false },  { "unit", "dB", true },
    };
    for (const auto& c : cases)
    {
        restore (binaryXml (editedState (*processor, c.name, c.value, c.onStrike)));
        EXPECT_EQ (save(), before) << c.name << "=" << c.value;
    }

    const auto plain = editedState (*processor, "value", "100", true);
    const auto strike = juce::String ("<PARAM id=\"strike\" value=\"100\"/>");
    // If the writer's format changed, replace() would find nothing and the loop would restore an
    // unedited document, so the exact text is asserted first.
    ASSERT_TRUE (plain.contains (strike));
    // A parameter element must stand alone: no child element, no text and no attribute given
    // twice, even where one of the values is acceptable.
    for (const auto& replacement : { juce::String ("<PARAM id=\"strike\" value=\"100.0\"><PARAM id=\"x\" value=\"1\"/></PARAM>"),
                                     juce::String ("<PARAM id=\"strike\" value=\"100.0\">text</PARAM>"),
                                     juce::String ("<PARAM id=\"strike\" value=\"1.0\" value=\"100.0\"/>") })
    {
        restore (binaryXml (plain.replace (strike, replacement)));
        EXPECT_EQ (save(), before) << replacement;
    }

    // The document as written, with the exponent's digits within bounds, still loads.
    restore (binaryXml (plain.replace (strike, "<PARAM id=\"strike\" value=\"1.0e0002\"/>")));
    // Four exponent digits are accepted where the five of 1e00001 were not: 1.0e0002 is 1.0 x
    // 10^2, or 100.
    EXPECT_FLOAT_EQ (processor->parameterValue ("strike"), 100.0f);
}

TEST_F (HostileFixture, ShapeFiveNamesAreCheckedOnRestoreAsWhenTyped)
{
    // Only the name in the document changes while the notes stay as they are, so the result shows
    // whether the name was believed. A refused name does not refuse the document; the tuning goes
    // by the name of its notes instead.
    const auto restoredName = [&] (const juce::String& name) {
        restore (binaryXml (editedState (*processor, "tuningName", name, false)));
        return processor->currentTuningName();
    };
    // 1 << 20 is 1048576 characters.
    EXPECT_EQ (restoredName (juce::String::repeatedString ("x", 1 << 20)), "Recorded D minor");
    EXPECT_EQ (restoredName ("Bell\x07tuning"), "Recorded D minor");
    // 0x9B lies in the second block of control characters, above ASCII, so a check for codes below
    // 32 would miss it.
    EXPECT_EQ (restoredName (juce::String::charToString (0x9B) + "x"), "Recorded D minor");
    EXPECT_EQ (restoredName ("D Kurd 9"), "Recorded D minor") << "a factory name over other notes";
    EXPECT_EQ (restoredName ("My own"), "My own") << "a name the list does not know is kept";

    // tunings.json and Scala file names: a control character is no name.
    ASSERT_TRUE (tuningsFile.replaceWithText ("[{\"name\":\"Bell\\u0007\",\"notes\":[50,57,58,60,62,64,65,67,69]}]"));
    EXPECT_EQ (tuningMessage(), "The custom tuning file contains an invalid entry. It has been left unchanged.");
    ASSERT_TRUE (tuningsFile.deleteFile());
    TuningStore store (tuningsFile);
    // A tab counts as a control character here, also for a name that is typed in.
    EXPECT_FALSE (store.saveCustomTuning ("Tab\there", { 50, 57, 58, 60, 62, 64, 65, 67, 69 }));
#if JUCE_LINUX || JUCE_MAC
    // Named by its description, or by its file where the description is empty.
    const auto described = temp.file ("described.scl");
    ASSERT_TRUE (described.replaceWithText ("Chime\x07\x1b[2J\n3\n100.0\n700.0\n1200.0\n"));
    ASSERT_TRUE (processor->importScala (described, {})) << processor->tuningImportMessage();
    // An import drops the control characters and keeps the rest, unlike tunings.json, where they
    // make the entry invalid. Removing 0x07 and 0x1B leaves the printable "[2J" behind.
    EXPECT_EQ (processor->currentTuningName(), "Chime[2J");
    const auto scale = temp.file ("Bell\x01\x1b[2J.scl");
    // The empty first line is the description, so the name comes from the file name, without its
    // extension and cleaned in the same way.
    ASSERT_TRUE (scale.replaceWithText ("\n3\n100.0\n700.0\n1250.0\n"));
    ASSERT_TRUE (processor->importScala (scale, {})) << processor->tuningImportMessage();
    EXPECT_EQ (processor->currentTuningName(), "Bell[2J");
#endif
}

TEST_F (HostileFixture, ShapeSixAnAbsurdPrepareLeavesTheInstrumentSilentUntilASaneOne)
{
    const auto nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    // Returns the loudest sample of eight blocks with a note-on in each, so silence cannot be put
    // down to missing input.
    const auto play = [&] (double rate, int size) {
        processor->prepareToPlay (rate, size);
        // The constructor leaves the samples uninitialised, so a peak of exactly 0 requires
        // processBlock to write silence and not merely return early.
        juce::AudioBuffer<float> buffer (2, 512);
        float peak = 0.0f;
        for (int block = 0; block < 8; ++block)
        {
            juce::MidiBuffer midi;
            midi.addEvent (juce::MidiMessage::noteOn (1, 62, (juce::uint8) 110), 0);
            processor->processBlock (buffer, midi);
            peak = std::max (peak, buffer.getMagnitude (0, 512));
        }
        return peak;
    };

    // The formats cover rates that are not finite, rates that are finite but too low or too high,
    // a block size of zero and one of 2^30 samples. The last would demand gigabytes if buffers
    // were sized by it.
    for (const auto& [rate, size] : { std::pair { inf, 512 }, std::pair { nan, 512 }, std::pair { -inf, 512 }, std::pair { 1.0, 512 },
                                      std::pair { 1.0e7, 512 }, std::pair { 48000.0, 0 }, std::pair { 48000.0, 1 << 30 } })
    {
        EXPECT_FALSE (isSaneStreamFormat (rate, size)) << rate << " Hz, " << size;
        EXPECT_EQ (play (rate, size), 0.0f) << rate << " Hz, " << size;
    }
    // The same processor is used throughout, so a refused format must not leave it silent for
    // good.
    EXPECT_GT (play (44100.0, 512), 0.01f) << "a sane prepare brings the sound back";
}

TEST_F (HostileFixture, ShapeSevenAVoiceReadTooFastIsSilentAndAFloodPlaysWithinTheVoices)
{
    processor->setRateAndBufferSizeDetails (48000.0, 512);
    processor->prepareToPlay (48000.0, 512);
    processor->setParameterValue ("mpe", 1.0f);
    juce::AudioBuffer<float> buffer (2, 512);

    // MPE: the member channels' bend range set to 96 by RPN 0, the wheel at full on channel 2.
    const auto block = [&] (const std::function<void (juce::MidiBuffer&)>& fill) {
        juce::MidiBuffer midi;
        fill (midi);
        processor->processBlock (buffer, midi);
        return buffer.getMagnitude (0, 512);
    };
    block ([] (juce::MidiBuffer& midi) {
        midi.addEvents (juce::MPEMessages::setLowerZone (15, 96, 2), 0, -1, 0);
    });
    // Read 256 times faster than recorded, the voice passes through its recording in silence
    // (the pad's fundamental lies far above the output's Nyquist frequency) at no cost.
    float bent = 0.0f;
    // The note starts in the first block only; the other three check that the voice stays silent
    // as it runs on. 96 semitones are eight octaves, and 2^8 is the factor of 256. The wheel is
    // added before the note at the same sample, so the voice starts with the full bend.
    for (int i = 0; i < 4; ++i)
        bent = std::max (bent, block ([i] (juce::MidiBuffer& midi) {
            if (i == 0)
            {
                midi.addEvent (juce::MidiMessage::pitchWheel (2, 16383), 0);
                midi.addEvent (juce::MidiMessage::noteOn (2, 62, (juce::uint8) 110), 0);
            }
        }));
    EXPECT_EQ (bent, 0.0f);
    EXPECT_GT (block ([] (juce::MidiBuffer& midi) {
                   // Channel 3 is another member channel with its wheel at the centre, 8192, so
                   // the bend on channel 2 does not reach it. This shows that the silence came
                   // from the bend and not from the MPE setup.
                   midi.addEvent (juce::MidiMessage::pitchWheel (3, 8192), 0);
                   midi.addEvent (juce::MidiMessage::noteOn (3, 62, (juce::uint8) 110), 0);
               }),
               0.0f)
        << "unbent, the same note sounds";

    // Chord keys: 2000 note-ons in one block play as many chords as the voices allow.
    processor->setParameterValue ("mpe", 0.0f);
    processor->setParameterValue ("midiPlay", 1.0f);
    juce::Random random (25);
    for (int b = 0; b < 4; ++b)
        block ([&] (juce::MidiBuffer& midi) {
            // Notes from 36 to 95 at random positions, 8000 over the four blocks, far more than
            // there can be voices.
            for (int i = 0; i < 2000; ++i)
                midi.addEvent (juce::MidiMessage::noteOn (1, 36 + random.nextInt (60), (juce::uint8) 100), random.nextInt (512));
        });
    // The bound alone would also hold if the flood had silenced the instrument, so the block
    // without events below checks that it still sounds.
    EXPECT_LE (processor->strikeVoices().sounding(), StrikeVoices::maxVoices);
    EXPECT_GT (block ([] (juce::MidiBuffer&) {}), 0.0f);
}
