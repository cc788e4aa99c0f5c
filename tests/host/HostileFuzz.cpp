// Feeds the instrument damaged documents, as a corrupted project, a careless user or a hostile
// host would: mutated host states through the built VST3 bundle, mutated preset files and
// tunings files through the processor's own loaders, and the documents that once crashed or
// hung it. Deterministic (every case comes from the seed and its number) and bounded (a case
// that takes longer than the watchdog allows counts as a hang and stops the run).
//
//   tavik_hostile_fuzz [--seed S] [--states N] [--presets N] [--tunings N] [--scala N] [--process N]
//                      [--hang-seconds S] [--bundle <bundle>]
//
// Without --bundle the host states are left out. A case (for MIDI, a block) that takes longer than
// --hang-seconds (default 10) counts as a hang. --scala mutates scale and keyboard mapping
// files (and puts devices and FIFOs in their place); --process runs N segments of random MIDI
// (MPE RPNs, bends, floods of notes) at random rates and block sizes (NaN and infinity included)
// and fails on NaN or runaway output, a sounding block after a refused prepare, or a block that
// costs, beyond what its voices may cost at their dearest, over ten times the segment's median
// block (in thread processing time, the least of three runs). Prints one line of counts per kind of input
// and exits non-zero on any crash, hang, changed parameter after a refused input or file
// changed by a refused save.

#include "HostileStates.h"
#include "core/UntrustedDocument.h"
#include "presets/StateDocument.h"
#include "processor/HandpanProcessor.h"
#include "tunings/ScalaImport.h"
#include "core/RecordedNotes.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <limits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>

#if JUCE_LINUX || JUCE_MAC
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace handpan;

namespace
{
//==================================================================================================
// Crashes and hangs: the case under way is kept in a plain buffer that a signal handler and
// the watchdog may print.

char currentCase[256] = "starting";
std::atomic<juce::int64> caseStarted { 0 };
std::atomic<bool> finished { false };
std::atomic<juce::int64> hangLimitMs { 10000 };

void describeCase (const char* kind, int index, juce::uint32 seed)
{
    std::snprintf (currentCase, sizeof (currentCase), "%s case %d (seed %u)", kind, index, (unsigned) seed);
    caseStarted.store (juce::Time::getMillisecondCounter());
}

void report (const char* what)
{
    const auto write = [] (const char* text) { (void) ! ::write (2, text, std::strlen (text)); };
    write (what);
    write (currentCase);
    write ("\n");
}

void onCrash (int)
{
    report ("CRASH in ");
    std::_Exit (4);
}

void watchdog()
{
    while (! finished.load())
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (100));
        if ((juce::int64) juce::Time::getMillisecondCounter() - caseStarted.load() > hangLimitMs.load())
        {
            report ("HANG in ");
            std::_Exit (3);
        }
    }
}

//==================================================================================================
struct Counts
{
    int cases = 0, refused = 0, accepted = 0, changedAfterRefusal = 0, filesChangedByRefusedSave = 0;
};

bool print (const char* kind, const Counts& c, bool withFiles, bool withParameters)
{
    std::cout << kind << ": " << c.cases << " cases, " << c.refused << " refused, " << c.accepted << " accepted, "
              << "0 crashes, 0 hangs";
    if (withParameters)
        std::cout << ", " << c.changedAfterRefusal << " changed parameters after a refused input";
    if (withFiles)
        std::cout << ", " << c.filesChangedByRefusedSave << " files changed by a refused save";
    std::cout << std::endl;
    return c.changedAfterRefusal == 0 && c.filesChangedByRefusedSave == 0;
}

//==================================================================================================
// Mutations.

/** Interesting values for a size field. */
juce::uint64 sizeValue (juce::Random& random, size_t actual)
{
    const juce::uint64 values[] { 0,
                                  1,
                                  7,
                                  8,
                                  0x10,
                                  0xff,
                                  0x7ffffff0,
                                  0x7fffffff,
                                  0x80000000,
                                  0xffffffff,
                                  0xffffffffffffffffULL,
                                  (juce::uint64) actual,
                                  (juce::uint64) actual + 1,
                                  (juce::uint64) actual - juce::jmin<size_t> (actual, 1) };
    return random.nextInt (4) == 0 ? (juce::uint64) random.nextInt64() : values[random.nextInt ((int) std::size (values))];
}

void writeLittleEndian (juce::MemoryBlock& block, size_t offset, juce::uint64 value, size_t bytes)
{
    for (size_t i = 0; i < bytes && offset + i < block.getSize(); ++i)
        block[offset + i] = (char) ((value >> (8 * i)) & 0xff);
}

/** A text edit at a tag boundary: something the loaders must refuse or take in their stride. */
juce::MemoryBlock textEdit (const juce::MemoryBlock& source, juce::Random& random, size_t textStart)
{
    const char* snippets[] { "<?b?>x",
                             "<!DOCTYPE a>",
                             "&e;",
                             "<a>",
                             "</a>",
                             "\xEF\xBB\xBF",
                             " value=\"nan\"",
                             " value=\"1e999\"",
                             " value=\"-0\"",
                             " id=\"strike\"",
                             "<PARAM id=\"strike\" value=\"1\"/>",
                             "<PARAM id=\"bogus\" value=\"1\"/>",
                             " schema=\"6\"",
                             " schema=\"1\"",
                             "\"",
                             "<",
                             "<!--",
                             "]]>",
                             "\x00",
                             "\xff\xfe",
                             // A quote in a name's place, instructions inside values, broken UTF-8,
                             // numbers beyond their bounds, attributes twice.
                             " a \"b\" c=\"<?x y?>\"",
                             "<a \"b\" c=\"<?x y?>\"/>",
                             " c=\"<?x y?>\"",
                             "</x\xff\xff\xff>",
                             "\xc0\xaf",
                             "\xed\xa0\x80",
                             "\xe2\x82",
                             "&#xFFFFFFFF;",
                             " value=\"5e4294967296\"",
                             " schema=\"7abc\"",
                             " preset=\"1e1\"",
                             " id=\"strike\" id=\"base\"",
                             " tuningName=\"D Kurd 9\"",
                             " tuningName=\"\x07\"",
                             ">text<" };
    const char* chosen = snippets[random.nextInt ((int) std::size (snippets))];
    std::string insert (chosen, chosen[0] == 0 ? 1 : std::strlen (chosen));
    if (random.nextInt (8) == 0)
        insert = juce::String::repeatedString ("<a>", random.nextInt (200)).toStdString();

    const auto size = source.getSize();
    auto at = textStart + (size > textStart ? (size_t) random.nextInt ((int) (size - textStart)) : 0);
    const auto* bytes = static_cast<const char*> (source.getData());
    while (at < size && bytes[at] != '<' && bytes[at] != ' ')
        ++at;

    juce::MemoryBlock result (bytes, juce::jmin (at, size));
    result.append (insert.data(), insert.size());
    if (at < size)
        result.append (bytes + at, size - at);
    return result;
}

/** One mutation of a valid document: bit flips, overwritten bytes, a truncation, a size-field
    edit, a splice with another valid document, or a text edit. sizeFields lists the offsets of
    little-endian size fields (negative: counted from the end), with their widths. */
juce::MemoryBlock mutate (const std::vector<juce::MemoryBlock>& seeds, juce::Random& random,
                          const std::vector<std::pair<int, int>>& sizeFields, size_t textStart)
{
    auto data = seeds[(size_t) random.nextInt ((int) seeds.size())];
    const auto size = data.getSize();
    if (size == 0)
        return data;

    switch (random.nextInt (6))
    {
        case 0: // bit flips
            for (int i = 1 + random.nextInt (8); --i >= 0;)
                data[(size_t) random.nextInt ((int) size)] ^= (char) (1 << random.nextInt (8));
            break;

        case 1: // overwritten bytes
            for (int i = 1 + random.nextInt (4); --i >= 0;)
                data[(size_t) random.nextInt ((int) size)] = (char) random.nextInt (256);
            break;

        case 2: // truncation
            data.setSize ((size_t) random.nextInt ((int) size));
            break;

        case 3: // a size field
            if (! sizeFields.empty())
            {
                const auto [offset, width] = sizeFields[(size_t) random.nextInt ((int) sizeFields.size())];
                const auto at = offset >= 0 ? (size_t) offset : size - juce::jmin (size, (size_t) -offset);
                writeLittleEndian (data, at, sizeValue (random, size), (size_t) width);
            }
            break;

        case 4: // a splice: the head of one valid document and the tail of another
        {
            const auto& other = seeds[(size_t) random.nextInt ((int) seeds.size())];
            const auto cut = (size_t) random.nextInt ((int) size);
            const auto otherCut = (size_t) random.nextInt ((int) juce::jmax<size_t> (1, other.getSize()));
            data.setSize (cut);
            if (otherCut < other.getSize())
                data.append (static_cast<const char*> (other.getData()) + otherCut, other.getSize() - otherCut);
            break;
        }

        default: data = textEdit (data, random, textStart); break;
    }
    return data;
}

juce::uint32 caseSeed (juce::uint32 seed, int family, int index)
{
    return seed * 2654435761u + (juce::uint32) family * 40503u + (juce::uint32) index;
}

//==================================================================================================
// Host states through the bundle.

/** What the instrument should make of a component state: true when it must be restored. The
    wrapper's trailer (when its size fits) is cut off as the wrapper does; the rest passes the
    same checks as in the processor. */
bool documentIsValid (const juce::MemoryBlock& chunk, const juce::AudioProcessor& instrument)
{
    auto size = chunk.getSize();
    const auto* bytes = static_cast<const char*> (chunk.getData());
    constexpr size_t magicSize = 15, field = 8;
    if (size >= magicSize + field && std::memcmp (bytes + size - magicSize, "JUCEPrivateData", magicSize) == 0)
    {
        const auto privateSize = (juce::uint64) juce::ByteOrder::littleEndianInt64 (bytes + size - magicSize - field);
        const auto before = size - magicSize - field;
        if (before >= field && privateSize <= before - field)
            size = before - (size_t) privateSize - field;
    }
    if (size == 0 || ! isSafeToParse (bytes, size, DocumentKind::binaryXml))
        return false;

    const auto xml = juce::AudioProcessor::getXmlFromBinary (bytes, (int) size);
    if (xml == nullptr || ! xml->hasTagName (stateDocumentType.toString()))
        return false;
    auto tree = juce::ValueTree::fromXml (*xml);
    juce::String message;
    return tree.isValid() && validateState (tree, message, instrument);
}

bool fuzzHostStates (const juce::File& bundle, juce::uint32 seed, int count, const juce::AudioProcessor& oracle)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, bundle.getFullPathName());
    juce::String error;
    auto plugin = types.isEmpty() ? nullptr : format.createInstanceFromDescription (*types[0], 48000.0, 256, error);
    if (plugin == nullptr)
    {
        std::cout << "FAILED: cannot load " << bundle.getFullPathName() << " " << error << std::endl;
        return false;
    }

    // Valid states of several kinds: the defaults, a factory sound, random settings.
    std::vector<juce::MemoryBlock> seeds { hostile::componentState (*plugin) };
    juce::Random settings (seed);
    for (int program = 1; program < 4; ++program)
    {
        plugin->setCurrentProgram (program);
        for (auto* parameter : plugin->getParameters())
            if (parameter->getParameterIndex() < oracle.getParameters().size() && settings.nextInt (3) == 0)
                parameter->setValueNotifyingHost (settings.nextFloat());
        seeds.push_back (hostile::componentState (*plugin));
    }

    // The plug-in's state as the host knows it, settled.
    hostile::setComponentState (*plugin, seeds[0]);

    // The instrument's parameters and its part of the state: the wrapper's bypass switch
    // and program parameter, and the trailer holding the bypass, are JUCE's business.
    const auto numInstrumentParameters = (size_t) oracle.getParameters().size();
    const auto instrumentParameters = [&] (juce::AudioPluginInstance& p) {
        auto all = hostile::parameterValues (p);
        all.resize (juce::jmin (all.size(), numInstrumentParameters));
        return all;
    };
    const auto instrumentPart = [] (const juce::MemoryBlock& chunk) {
        if (chunk.getSize() < 8)
            return chunk;
        const auto length = (size_t) juce::ByteOrder::littleEndianInt (static_cast<const char*> (chunk.getData()) + 4) + 9;
        return juce::MemoryBlock (chunk.getData(), juce::jmin (length, chunk.getSize()));
    };

    Counts counts;
    const auto judge = [&] (const juce::MemoryBlock& chunk) {
        const auto before = instrumentPart (hostile::componentState (*plugin));
        const auto parameters = instrumentParameters (*plugin);
        const bool valid = documentIsValid (chunk, oracle);

        hostile::setComponentState (*plugin, chunk);

        ++counts.cases;
        if (valid)
        {
            ++counts.accepted;
        }
        else
        {
            ++counts.refused;
            if (instrumentParameters (*plugin) != parameters || instrumentPart (hostile::componentState (*plugin)) != before)
                ++counts.changedAfterRefusal;
        }
    };

    int index = 0;
    for (const auto& fixture : hostile::stateFixtures (seeds[0]))
    {
        describeCase ("host-state fixture", index++, seed);
        judge (fixture.chunk);
    }

    // Size fields: the binary wrapper's text length, and the trailer's private-data size.
    const std::vector<std::pair<int, int>> sizeFields { { 4, 4 }, { -23, 8 } };
    for (int i = 0; i < count; ++i)
    {
        const auto s = caseSeed (seed, 1, i);
        describeCase ("host state", i, s);
        juce::Random random ((juce::int64) s);
        judge (mutate (seeds, random, sizeFields, 8));

        // Now and then render, and go back to a valid state.
        if (i % 64 == 63)
        {
            juce::AudioBuffer<float> buffer (2, 256);
            juce::MidiBuffer midi;
            midi.addEvent (juce::MidiMessage::noteOn (1, 62, (juce::uint8) 100), 0);
            plugin->prepareToPlay (48000.0, 256);
            plugin->processBlock (buffer, midi);
            plugin->releaseResources();
            hostile::setComponentState (*plugin, seeds[(size_t) (i / 64) % seeds.size()]);
        }
    }

    plugin.reset();
    return print ("host states through the bundle", counts, false, true);
}

//==================================================================================================
// Preset files and tunings files through the processor's loaders.

juce::String folderSignature (const juce::File& folder)
{
    juce::String signature;
    for (const auto& file : folder.findChildFiles (juce::File::findFiles, false))
        signature << file.getFileName() << ":" << juce::String::toHexString (file.loadFileAsString().hashCode64()) << "\n";
    return signature;
}

std::vector<float> values (HandpanProcessor& processor)
{
    std::vector<float> result;
    for (auto* parameter : processor.getParameters())
        result.push_back (parameter->getValue());
    return result;
}

bool fuzzPresets (const juce::File& folder, juce::uint32 seed, int count)
{
    HandpanProcessor processor (folder.getChildFile ("tunings.json"), folder.getChildFile ("Presets"));
    const auto presets = processor.presets().presetFolder();

    // Valid files in all three forms, from different settings.
    std::vector<juce::MemoryBlock> seeds;
    juce::Random settings (seed);
    for (int i = 0; i < 3; ++i)
    {
        processor.applyFactorySound (i * 3);
        for (auto* parameter : processor.getParameters())
            if (settings.nextInt (3) == 0)
                parameter->setValueNotifyingHost (settings.nextFloat());
        const auto name = "Seed " + juce::String (i);
        if (! processor.savePreset (name, processor.snapshotState(), true))
            return false;
        juce::MemoryBlock bytes;
        processor.presets().fileForName (name).loadFileAsData (bytes);
        seeds.push_back (bytes);
    }
    {
        const auto xml = processor.snapshotState().createXml();
        juce::MemoryBlock binary;
        juce::AudioProcessor::copyXmlToBinary (*xml, binary);
        seeds.push_back (binary);
        const auto bare = xml->toString();
        seeds.emplace_back (bare.toRawUTF8(), bare.getNumBytesAsUTF8());
    }

    const std::vector<juce::MemoryBlock> fixtures {
        juce::MemoryBlock ("<TavikHandpanPreset format=\"1\" name=\"Loop\"><?b?>x</TavikHandpanPreset>", 69),
    };

    Counts counts;
    const auto target = presets.getChildFile ("Fuzzed.thpan");
    const auto load = [&] (const juce::MemoryBlock& bytes) {
        target.replaceWithData (bytes.getData(), bytes.getSize());
        const auto before = values (processor);
        ++counts.cases;
        if (processor.loadPreset (target))
        {
            ++counts.accepted;
        }
        else
        {
            ++counts.refused;
            if (values (processor) != before)
                ++counts.changedAfterRefusal;
        }
    };

    int index = 0;
    for (const auto& fixture : fixtures)
    {
        describeCase ("preset fixture", index++, seed);
        load (fixture);
    }
    {
        describeCase ("preset fixture", index++, seed);
        const auto deep = "<TavikHandpanPreset format=\"1\" name=\"Deep\">" + juce::String::repeatedString ("<a>", 37000)
                          + juce::String::repeatedString ("</a>", 37000) + "</TavikHandpanPreset>";
        load (juce::MemoryBlock (deep.toRawUTF8(), deep.getNumBytesAsUTF8()));
    }

    const std::vector<std::pair<int, int>> sizeFields { { 4, 4 } };
    for (int i = 0; i < count; ++i)
    {
        const auto s = caseSeed (seed, 2, i);
        describeCase ("preset file", i, s);
        juce::Random random ((juce::int64) s);
        const auto bytes = mutate (seeds, random, sizeFields, 0);
        load (bytes);

        // Every fourth case also saves a damaged document under a name that may be bad too.
        if (i % 4 == 0)
        {
            const auto xml = juce::XmlDocument::parse (textWithoutByteOrderMark (bytes.getData(), bytes.getSize()));
            auto document = xml != nullptr && isSafeToParse (bytes.getData(), bytes.getSize(), DocumentKind::xml)
                                ? juce::ValueTree::fromXml (*xml)
                                : juce::ValueTree();
            if (document.hasType ("TavikHandpanPreset"))
                document = document.getChild (0);
            const char* names[] { "Seed 0", "Fuzzed", "con", "a/b", " x", "New one", "Deep." };
            const juce::String name = names[random.nextInt ((int) std::size (names))];
            const auto before = folderSignature (presets);
            if (! processor.savePreset (name, document, random.nextBool()) && folderSignature (presets) != before)
                ++counts.filesChangedByRefusedSave;
        }
        if (i % 100 == 99)
            processor.presets().rescan();
    }

    return print ("preset files through the processor", counts, true, true);
}

bool fuzzTunings (const juce::File& folder, juce::uint32 seed, int count)
{
    const auto file = folder.getChildFile ("tunings.json");
    std::vector<juce::MemoryBlock> seeds;
    for (const int entries : { 0, 1, 5, 20 })
    {
        juce::Array<juce::var> list;
        for (int i = 0; i < entries; ++i)
        {
            auto entry = std::make_unique<juce::DynamicObject>();
            entry->setProperty ("name", "Tuning " + juce::String (i));
            entry->setProperty ("notes", juce::Array<juce::var> { 50, 57, 58, 60, 62, 64, 65, 67, 69 });
            list.add (juce::var (entry.release()));
        }
        const auto text = juce::JSON::toString (juce::var (list), false);
        seeds.emplace_back (text.toRawUTF8(), text.getNumBytesAsUTF8());
    }

    Counts counts;
    const auto read = [&] (std::function<void()> place) {
        file.deleteFile();
        place();
        // (Only a regular file is read back: a FIFO would block.)
        std::error_code error;
        const bool regular = std::filesystem::is_regular_file (file.getFullPathName().toStdString(), error);
        const auto before = regular ? file.getSize() : -1;
        const auto hash = before >= 0 && before < 2000000 ? file.loadFileAsString().hashCode64() : 0;
        TuningStore store (file);
        ++counts.cases;
        if (store.lastError().isEmpty())
            ++counts.accepted;
        else
        {
            ++counts.refused;
            // A save over a refused file must leave it alone.
            if (! store.saveCustomTuning ("Fuzz", { 50, 57, 58, 60, 62, 64, 65, 67, 69 }) && before >= 0 && before < 2000000
                && file.loadFileAsString().hashCode64() != hash)
                ++counts.filesChangedByRefusedSave;
        }
    };
    const auto withText = [&] (const juce::String& text) { return [&, text] { file.replaceWithText (text); }; };

    int index = 0;
    describeCase ("tunings fixture", index++, seed);
    read (withText (juce::String::repeatedString ("[", 60000)));
    describeCase ("tunings fixture", index++, seed);
    {
        juce::MemoryOutputStream big;
        big << "[";
        for (int i = 0; i < 50000; ++i)
            big << (i > 0 ? "," : "") << "{\"name\":\"T" << i << "\",\"notes\":[50,57,58,60,62,64,65,67,69]}";
        big << "]";
        read (withText (big.toString()));
    }
#if JUCE_LINUX || JUCE_MAC
    describeCase ("tunings fixture", index++, seed);
    read ([&] { mkfifo (file.getFullPathName().toRawUTF8(), 0600); });
    describeCase ("tunings fixture", index++, seed);
    read ([&] { juce::File ("/dev/zero").createSymbolicLink (file, true); });
#endif

    for (int i = 0; i < count; ++i)
    {
        const auto s = caseSeed (seed, 3, i);
        describeCase ("tunings file", i, s);
        juce::Random random ((juce::int64) s);
        const auto bytes = mutate (seeds, random, {}, 0);
        read ([&] { file.replaceWithData (bytes.getData(), bytes.getSize()); });
    }
    file.deleteFile();

    return print ("tunings files through the store", counts, true, false);
}
//==================================================================================================
// Scala scales and keyboard mappings through the importer.

/** True when an imported tuning is one the instrument could have made: a name as one is typed,
    nine notes from C1 to C7, offsets within ±50 cents. */
bool isSoundTuning (const Tuning& tuning)
{
    if (! isValidTuningName (tuning.name) || ! areValidCentOffsets (tuning.cents))
        return false;
    for (const auto note : tuning.notes)
        if (note < lowestTuningNote || note > highestTuningNote)
            return false;
    return true;
}

bool fuzzScala (const juce::File& folder, juce::uint32 seed, int count, Counts& counts)
{
    const auto scalaFolder = folder.getChildFile ("Scala");
    scalaFolder.createDirectory();
    const auto toBlock = [] (const char* text) { return juce::MemoryBlock (text, std::strlen (text)); };
    const std::vector<juce::MemoryBlock> scales { toBlock ("! a.scl\n7-limit\n 5\n9/8\n5/4\n3/2\n7/4\n2/1\n"),
                                                  toBlock ("desc\n3\n100.0\n700.0\n1200.0\n"),
                                                  toBlock ("\n12\n100.\n200.\n300.\n400.\n500.\n600.\n700.\n800.\n"
                                                           "900.\n1000.\n1100.\n2/1\n") };
    const std::vector<juce::MemoryBlock> mappings { toBlock ("! m.kbm\n7\n0\n127\n60\n62\n293.665\n12\n0\n2\n4\nx\n5\n7\n9\n"),
                                                    toBlock ("0\n0\n127\n60\n69\n440.0\n0\n") };
    int garbage = 0;

    const auto import = [&] (const juce::File& scale, const juce::File& mapping) {
        juce::String message;
        const auto tuning = importScalaFiles (scale, mapping, 50, message);
        ++counts.cases;
        if (tuning.has_value())
        {
            ++counts.accepted;
            if (! isSoundTuning (*tuning))
                ++garbage;
        }
        else
        {
            ++counts.refused;
        }
    };
    const auto place = [] (const juce::File& file, const juce::MemoryBlock& bytes) {
        file.deleteFile();
        file.replaceWithData (bytes.getData(), bytes.getSize());
        return file;
    };

    // What the readers must refuse or survive whatever the text: devices, FIFOs, broken UTF-8,
    // control characters in the name.
    int index = 0;
    const auto scaleFile = scalaFolder.getChildFile ("fuzzed.scl");
    const auto mappingFile = scalaFolder.getChildFile ("fuzzed.kbm");
#if JUCE_LINUX || JUCE_MAC
    for (const char* device : { "/dev/zero", "/dev/urandom" })
    {
        describeCase ("Scala fixture", index++, seed);
        scaleFile.deleteFile();
        juce::File (device).createSymbolicLink (scaleFile, true);
        import (scaleFile, {});
        describeCase ("Scala fixture", index++, seed);
        juce::File (device).createSymbolicLink (mappingFile, true);
        import (place (scaleFile, scales[0]), mappingFile);
        mappingFile.deleteFile();
    }
    describeCase ("Scala fixture", index++, seed);
    scaleFile.deleteFile();
    mkfifo (scaleFile.getFullPathName().toRawUTF8(), 0600);
    import (scaleFile, {});
    scaleFile.deleteFile();
    describeCase ("Scala fixture", index++, seed);
    mkfifo (mappingFile.getFullPathName().toRawUTF8(), 0600);
    import (place (scaleFile, scales[1]), mappingFile);
    mappingFile.deleteFile();
    describeCase ("Scala fixture", index++, seed);
    import (place (scalaFolder.getChildFile ("bell\x01\x1b[2J.scl"), scales[0]), {});
#endif
    describeCase ("Scala fixture", index++, seed);
    import (place (scaleFile, toBlock ("\xff\xfe\xff desc\xc3\n3\n100.0\n700.0\n1200.0\xe2\x82\n")), {});

    for (int i = 0; i < count; ++i)
    {
        const auto s = caseSeed (seed, 4, i);
        describeCase ("Scala files", i, s);
        juce::Random random ((juce::int64) s);
        const bool mapped = random.nextInt (3) == 0;
        place (scaleFile, mutate (scales, random, {}, 0));
        if (mapped)
            place (mappingFile, mutate (mappings, random, {}, 0));
        import (scaleFile, mapped ? mappingFile : juce::File());
    }

    std::cout << "Scala files through the importer: " << counts.cases << " cases, " << counts.refused << " refused, "
              << counts.accepted << " accepted, 0 crashes, 0 hangs, " << garbage << " garbage accepted" << std::endl;
    return garbage == 0;
}

//==================================================================================================
// MIDI and blocks through the processor, as a hostile host and controller send them.

/** The processing time this thread has spent, in nanoseconds: other threads and a machine's load
    do not count in it. */
juce::int64 threadNanoseconds()
{
#if JUCE_LINUX || JUCE_MAC
    timespec now {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
    return (juce::int64) now.tv_sec * 1000000000 + now.tv_nsec;
#else
    return (juce::int64) (juce::Time::getMillisecondCounterHiRes() * 1.0e6);
#endif
}

/** One block's MIDI: notes, pitch bend, controllers, pressure and RPNs (the MPE configuration and
    bend ranges up to 96 semitones included), now and then a flood of 2000 note-ons. */
void randomMidi (juce::Random& random, int numSamples, bool flood, const std::vector<int>& keys, juce::MidiBuffer& midi)
{
    midi.clear();
    // Mostly keys that sound (the pads and the fields' notes), so that the voices are busy.
    const auto key = [&] { return random.nextInt (4) == 0 ? random.nextInt (128) : keys[(size_t) random.nextInt ((int) keys.size())]; };
    const auto at = [&] { return random.nextInt (juce::jmax (1, numSamples)); };
    const auto channel = [&] { return 1 + random.nextInt (16); };
    const auto rpn = [&] (int ch, int number, int value) {
        const int t = at();
        midi.addEvent (juce::MidiMessage::controllerEvent (ch, 101, 0), t);
        midi.addEvent (juce::MidiMessage::controllerEvent (ch, 100, number), t);
        midi.addEvent (juce::MidiMessage::controllerEvent (ch, 6, value), t);
    };

    for (int e = random.nextInt (24); --e >= 0;)
    {
        switch (random.nextInt (10))
        {
            case 0:
            case 1:
            case 2: midi.addEvent (juce::MidiMessage::noteOn (channel(), key(), (juce::uint8) (1 + random.nextInt (127))), at()); break;
            case 3: midi.addEvent (juce::MidiMessage::noteOff (channel(), key()), at()); break;
            case 4:
            {
                const int extremes[] { 0, 16383, 8192 };
                const int value = random.nextBool() ? extremes[random.nextInt (3)] : random.nextInt (16384);
                midi.addEvent (juce::MidiMessage::pitchWheel (channel(), value), at());
                break;
            }
            case 5:
            {
                const int controllers[] { 1, 7, 11, 64, 74, 120, 121, 123 };
                midi.addEvent (juce::MidiMessage::controllerEvent (channel(), controllers[random.nextInt (8)], random.nextInt (128)), at());
                break;
            }
            case 6: midi.addEvent (juce::MidiMessage::channelPressureChange (channel(), random.nextInt (128)), at()); break;
            case 7: midi.addEvent (juce::MidiMessage::aftertouchChange (channel(), random.nextInt (128), random.nextInt (128)), at()); break;
            case 8: rpn (random.nextBool() ? 1 : channel(), 0, random.nextBool() ? 96 : random.nextInt (128)); break;
            default: rpn (random.nextBool() ? 1 : 16, 6, random.nextInt (16)); break;
        }
    }

    if (flood)
        for (int e = 0; e < 2000; ++e)
            midi.addEvent (juce::MidiMessage::noteOn (channel(), key(), (juce::uint8) (1 + random.nextInt (127))),
                           random.nextBool() ? 0 : at());
}

/** What a voice costs at its dearest within the rules: the least cost per voice of blocks in
    which 64 voices sound 26 semitones above their recordings (just under the pitch ceiling), at
    this rate and block size. */
double dearestVoiceCost (HandpanProcessor& reference, double rate, int size)
{
    static const auto ids = ParameterSlots::ids();
    for (int field = 0; field < 9; ++field)
        reference.setParameterValue (ids[(size_t) (ParameterSlots::firstTuning + field)],
                                     (float) std::min (96, recordedNotes[(size_t) field] + 22));
    reference.setParameterValue ("transpose", 4.0f);
    reference.setParameterValue ("human", 0.0f);
    reference.setParameterValue ("ring", 1.0f);
    reference.setParameterValue ("mapping", 1.0f);
    reference.setParameterValue ("base", 60.0f);
    reference.setRateAndBufferSizeDetails (rate, size);
    reference.prepareToPlay (rate, size);

    juce::AudioBuffer<float> buffer (2, size);
    double least = std::numeric_limits<double>::max();
    for (int block = 0; block < 12; ++block)
    {
        juce::MidiBuffer midi;
        for (int note = 0; block % 4 == 0 && note < 64; ++note)
            midi.addEvent (juce::MidiMessage::noteOn (1 + note % 16, 60 + note % 9, (juce::uint8) 100), 0);
        const auto before = threadNanoseconds();
        reference.processBlock (buffer, midi);
        const auto took = (double) (threadNanoseconds() - before);
        const int voices = reference.strikeVoices().sounding();
        if (block % 4 != 0 && voices > 0)
            least = std::min (least, took / (double) voices);
    }
    return least;
}

bool fuzzProcess (const juce::File& folder, juce::uint32 seed, int count)
{
    HandpanProcessor processor (folder.getChildFile ("process-tunings.json"), folder.getChildFile ("ProcessPresets"));
    HandpanProcessor reference (folder.getChildFile ("reference-tunings.json"), folder.getChildFile ("ReferencePresets"));
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    const double saneRates[] { 44100.0, 48000.0, 96000.0, 192000.0, 22050.0, 8000.0, 11025.0, 88200.0 };
    const double insaneRates[] { nan, inf, -inf, 0.0, -48000.0, 1.0, 1.0e7, 1.0e300, 7999.0 };
    const int saneBlocks[] { 64, 128, 256, 512, 1024, 2048 };
    const int insaneBlocks[] { 0, -512, 1 << 30 };
    constexpr int blocksPerSegment = 24, repeats = 3;
    constexpr double worstAllowed = 10.0;

    int segments = 0, refusedFormats = 0, blocks = 0, nonFinite = 0, soundAfterRefusal = 0;
    double worstRatio = 0.0;
    juce::String worstWhere;
    juce::AudioBuffer<float> buffer (2, 2048);
    juce::MidiBuffer midi;

    const auto outputIsFinite = [&] (int numSamples, float& peak) {
        peak = 0.0f;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < numSamples; ++i)
            {
                const float x = buffer.getSample (c, i);
                if (! std::isfinite (x))
                    return false;
                peak = std::max (peak, std::abs (x));
            }
        return true;
    };

    for (int segment = 0; segment < count; ++segment)
    {
        const auto s = caseSeed (seed, 5, segment);
        describeCase ("process segment", segment, s);
        juce::Random random ((juce::int64) s);

        // Settings of the segment: any parameter anywhere, then the modes that matter most.
        for (auto* parameter : processor.getParameters())
            if (random.nextInt (3) == 0)
                parameter->setValueNotifyingHost (random.nextFloat());
        processor.setParameterValue ("midiPlay", (float) random.nextInt (2));
        processor.setParameterValue ("mpe", (float) random.nextInt (2));
        processor.setParameterValue ("chordTuning", 1.0f); // every chord sounds, resampled where the fields lack its notes

        // Every fifth segment floods a tuning of little but D and A, where choosing a chord's
        // voicing from the fields' own notes is dearest, with notes, in either mode, at an
        // ordinary rate.
        const bool flooding = segment % 5 == 4;
        if (flooding)
        {
            const int custom[] { 50, 57, 62, 69, 74, 81, 86, 45, 38 };
            processor.setParameterValue ("chordTuning", 0.0f);
            const auto& ids = ParameterSlots::ids();
            for (int field = 0; field < 9; ++field)
                processor.setParameterValue (ids[(size_t) (ParameterSlots::firstTuning + field)], (float) custom[field]);
            processor.setParameterValue ("midiPlay", (float) ((segment / 5) % 2));
            processor.setParameterValue ("chordQuality", (float) sharedChordLibrary()->names().indexOf ("Power fifth"));
            processor.setParameterValue ("mpe", 0.0f);
            processor.setParameterValue ("transpose", 0.0f);
        }
        std::vector<int> keys;
        for (int field = 0; field < 9; ++field)
        {
            keys.push_back (juce::roundToInt (processor.parameterValue ("base")) + field);
            keys.push_back (juce::jlimit (0, 127, processor.currentTuningNotes()[(size_t) field]
                                                      + juce::roundToInt (processor.parameterValue ("transpose"))));
        }

        if (! flooding && random.nextInt (4) == 0)
        {
            // A host preparing with a rate or block size no device has: the instrument must stay
            // silent, whatever it is sent, until it is prepared sanely.
            const double rate = random.nextBool() ? insaneRates[random.nextInt ((int) std::size (insaneRates))] : 48000.0;
            const int size = rate == 48000.0 ? insaneBlocks[random.nextInt ((int) std::size (insaneBlocks))] : 512;
            processor.prepareToPlay (rate, size);
            ++refusedFormats;
            for (int b = 0; b < 4; ++b)
            {
                randomMidi (random, 512, false, keys, midi);
                buffer.setSize (2, 512, false, false, true);
                processor.processBlock (buffer, midi);
                float peak = 0.0f;
                if (! outputIsFinite (512, peak) || peak != 0.0f)
                    ++soundAfterRefusal;
            }
            continue;
        }

        const double rate = flooding ? 48000.0 : saneRates[random.nextInt ((int) std::size (saneRates))];
        const int size = flooding ? 512 : saneBlocks[random.nextInt ((int) std::size (saneBlocks))];
        ++segments;

        // The same blocks several times from a fresh prepare; of each block the least it took
        // counts, so that a busy machine does not make a cheap block look costly. What a block
        // may cost grows with its voices (up to what they cost at their dearest, read just under
        // the pitch ceiling); what it costs beyond that must stay within ten times the median
        // block, whatever MIDI arrives.
        const auto dearest = dearestVoiceCost (reference, rate, size);
        std::vector<double> cost (blocksPerSegment, std::numeric_limits<double>::max());
        std::vector<double> excess (blocksPerSegment, std::numeric_limits<double>::max());
        const auto midiSeed = random.nextInt64();
        for (int repeat = 0; repeat < repeats; ++repeat)
        {
            processor.setRateAndBufferSizeDetails (rate, size);
            processor.prepareToPlay (rate, size);
            juce::Random blockRandom (midiSeed);
            for (int b = 0; b < blocksPerSegment; ++b)
            {
                // (The watchdog times each block: a segment runs many, slowly under the sanitizers.)
                describeCase ("process segment", segment, s);
                randomMidi (blockRandom, size, size >= 256 && blockRandom.nextInt (flooding ? 4 : 6) == 0, keys, midi);
                buffer.setSize (2, size, false, false, true);
                const int voicesBefore = processor.strikeVoices().sounding();
                const auto before = threadNanoseconds();
                processor.processBlock (buffer, midi);
                const auto took = (double) (threadNanoseconds() - before);
                const int voices = std::max (voicesBefore, processor.strikeVoices().sounding());
                cost[(size_t) b] = std::min (cost[(size_t) b], took);
                excess[(size_t) b] = std::min (excess[(size_t) b], std::max (0.0, took - voices * dearest));
                float peak = 0.0f;
                if (repeat == 0)
                {
                    ++blocks;
                    if (! outputIsFinite (size, peak) || peak > 16.0f)
                        ++nonFinite;
                }
            }
        }

        auto sorted = cost;
        std::sort (sorted.begin(), sorted.end());
        // (An instrument that plays nothing has blocks cheaper than a single voice, against which
        // merely reading 2000 events would look costly: the median counts as one voice at least.)
        const auto median = std::max ({ 1.0, sorted[sorted.size() / 2], dearest });
        const auto ratio = *std::max_element (excess.begin(), excess.end()) / median;
        if (ratio > worstRatio)
        {
            worstRatio = ratio;
            worstWhere = "segment " + juce::String (segment) + " at " + juce::String (rate) + " Hz, " + juce::String (size)
                         + " samples, median block " + juce::String (median / 1000.0, 1) + " us, dearest voice "
                         + juce::String (dearest / 1000.0, 1) + " us";
        }
    }
    processor.releaseResources();

    std::cout << "MIDI and blocks through the processor: " << segments << " segments of " << blocksPerSegment << " blocks ("
              << blocks << " blocks, each run " << repeats << " times), " << refusedFormats
              << " refused rates or block sizes, 0 crashes, 0 hangs, " << nonFinite << " blocks with NaN or runaway output, "
              << soundAfterRefusal << " sounding blocks after a refused prepare, worst block beyond its voices "
              << juce::String (worstRatio, 2) << " x the median block (" << worstWhere << ", limit " << worstAllowed << ")"
              << std::endl;
    return nonFinite == 0 && soundAfterRefusal == 0 && worstRatio <= worstAllowed;
}
} // namespace

int main (int argc, char* argv[])
{
    juce::ScopedJuceInitialiser_GUI juce;

    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (argv[i]);
    const auto option = [&] (const char* name, const juce::String& fallback) {
        const int at = args.indexOf (name);
        return at >= 0 && at + 1 < args.size() ? args[at + 1] : fallback;
    };

    const auto seed = (juce::uint32) option ("--seed", "14").getLargeIntValue();
    const int states = option ("--states", "2000").getIntValue();
    const int presets = option ("--presets", "2000").getIntValue();
    const int tunings = option ("--tunings", "2000").getIntValue();
    const int scala = option ("--scala", "0").getIntValue();
    const int process = option ("--process", "0").getIntValue();
    hangLimitMs.store (1000 * juce::jmax (1, option ("--hang-seconds", "10").getIntValue()));
    const auto bundlePath = option ("--bundle", {});

    for (const int signal : { SIGSEGV, SIGABRT, SIGFPE, SIGILL
#ifdef SIGBUS
                              ,
                              SIGBUS
#endif
         })
        std::signal (signal, onCrash);
    caseStarted.store (juce::Time::getMillisecondCounter());
    std::thread guard (watchdog);

    const juce::File folder (
        juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("tavik-fuzz-" + juce::Uuid().toString()));
    folder.createDirectory();

    bool ok = true;
    {
        // Judges host states by the instrument's own rules.
        HandpanProcessor oracle (folder.getChildFile ("oracle-tunings.json"), folder.getChildFile ("Oracle"));
        if (bundlePath.isNotEmpty())
            ok = fuzzHostStates (juce::File::getCurrentWorkingDirectory().getChildFile (bundlePath), seed, states, oracle) && ok;
    }
    ok = fuzzPresets (folder, seed, presets) && ok;
    ok = fuzzTunings (folder, seed, tunings) && ok;
    if (scala > 0)
    {
        Counts counts;
        ok = fuzzScala (folder, seed, scala, counts) && ok;
    }
    if (process > 0)
        ok = fuzzProcess (folder, seed, process) && ok;

    finished.store (true);
    guard.join();
    folder.deleteRecursively();
    juce::DeletedAtShutdown::deleteAll();
    std::cout << (ok ? "fuzzing passed" : "FAILED: fuzzing") << std::endl;
    return ok ? 0 : 1;
}
