// Feeds the instrument damaged documents, as a corrupted project, a careless user or a hostile
// host would: mutated host states through the built VST3 bundle, mutated preset files and
// tunings files through the processor's own loaders, and the documents that once crashed or
// hung it. Deterministic (every case comes from the seed and its number) and bounded (a case
// that takes longer than the watchdog allows counts as a hang and stops the run).
//
//   tavik_hostile_fuzz [--seed S] [--states N] [--presets N] [--tunings N] [--bundle <bundle>]
//
// Without --bundle the host states are left out. Prints one line of counts per kind of input
// and exits non-zero on any crash, hang, changed parameter after a refused input or file
// changed by a refused save.

#include "HostileStates.h"
#include "core/UntrustedDocument.h"
#include "presets/StateDocument.h"
#include "processor/HandpanProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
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
constexpr juce::int64 hangLimitMs = 10000;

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
        if ((juce::int64) juce::Time::getMillisecondCounter() - caseStarted.load() > hangLimitMs)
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
                             "\xff\xfe" };
    juce::String insert = snippets[random.nextInt ((int) std::size (snippets))];
    if (random.nextInt (8) == 0)
        insert = juce::String::repeatedString ("<a>", random.nextInt (200));

    const auto size = source.getSize();
    auto at = textStart + (size > textStart ? (size_t) random.nextInt ((int) (size - textStart)) : 0);
    const auto* bytes = static_cast<const char*> (source.getData());
    while (at < size && bytes[at] != '<' && bytes[at] != ' ')
        ++at;

    juce::MemoryBlock result (bytes, juce::jmin (at, size));
    result.append (insert.toRawUTF8(), insert.getNumBytesAsUTF8());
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

    finished.store (true);
    guard.join();
    folder.deleteRecursively();
    juce::DeletedAtShutdown::deleteAll();
    std::cout << (ok ? "fuzzing passed" : "FAILED: fuzzing") << std::endl;
    return ok ? 0 : 1;
}
