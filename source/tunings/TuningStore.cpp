#include "tunings/TuningStore.h"

#include "core/UntrustedDocument.h"
#include "core/UserFile.h"

#include <BinaryData.h>

#include <algorithm>
#include <cmath>
#include <set>

namespace handpan
{
namespace
{
constexpr auto notValidJson = "The custom tuning file is not valid JSON. It has been left unchanged.";
constexpr auto notAList = "The custom tuning file must contain a tuning list. It has been left unchanged.";
constexpr auto invalidEntry = "The custom tuning file contains an invalid entry. It has been left unchanged.";
constexpr auto factoryConflict = "A custom tuning conflicts with a factory name. The file has been left unchanged.";
constexpr auto duplicateNames = "The custom tuning file contains duplicate names. It has been left unchanged.";
constexpr auto badNameOrNotes = "Use a name of 1-48 characters and nine notes from C1 to C7.";
constexpr auto badCents = "Use cent offsets from -50 to +50.";
constexpr auto factoryNameTaken = "Choose a custom name; factory tunings cannot be overwritten.";
constexpr auto lockTimedOut = "Another instance is saving tunings. Try again.";
constexpr auto writeFailed = "Could not write the custom tuning file. No in-memory tuning was replaced.";
constexpr auto notARegularFile = "The custom tuning file is not a regular file. It has been left unchanged.";
constexpr auto fileTooLarge = "The custom tuning file is larger than 1 MB. It has been left unchanged.";
constexpr auto tooManyEntries = "The custom tuning file holds more than 1000 tunings. It has been left unchanged.";
constexpr auto listFull = "There are already 1000 custom tunings. Replace one of them instead.";

bool isValidNote (int note) noexcept { return note >= lowestTuningNote && note <= highestTuningNote; }


/** Where the array that opens `text` closes: JUCE's parser stops after the first complete value
    and ignores whatever follows, so the caller checks that nothing but white space is left.
    Strings (in either quote, as the parser reads them) may hold brackets. */
juce::String::CharPointerType endOfOuterArray (juce::String::CharPointerType p)
{
    int depth = 0;
    juce::juce_wchar quote = 0;

    while (! p.isEmpty())
    {
        const auto c = p.getAndAdvance();

        if (quote != 0)
        {
            if (c == '\\' && ! p.isEmpty())
                ++p;
            else if (c == quote)
                quote = 0;
        }
        else if (c == '"' || c == '\'')
            quote = c;
        else if (c == '[' || c == '{')
            ++depth;
        else if ((c == ']' || c == '}') && --depth == 0)
            return p;
    }

    return p;
}

/** Parses a whole document as one JSON value of any kind. The text is parsed inside an array
    of its own, so that an empty text, a bare number or text, several values or anything after
    the value are told apart from a single valid value. */
bool parseWholeDocument (const juce::String& text, juce::var& value)
{
    const juce::String wrapped ("[" + text + "\n]");

    if (! endOfOuterArray (wrapped.getCharPointer()).findEndOfWhitespace().isEmpty())
        return false;

    juce::var parsed;
    if (juce::JSON::parse (wrapped, parsed).failed())
        return false;

    const auto* values = parsed.getArray();
    if (values == nullptr || values->size() != 1)
        return false;

    value = values->getReference (0);
    return true;
}

/** A JSON text member, or nothing when the member is missing or not text. */
std::optional<juce::String> textMember (const juce::var& object, const char* member)
{
    const auto& value = object[member];
    if (! value.isString())
        return std::nullopt;
    return value.toString();
}

juce::var toJson (const Tuning& tuning)
{
    juce::Array<juce::var> notes;
    for (const auto note : tuning.notes)
        notes.add (note);

    auto entry = std::make_unique<juce::DynamicObject>();
    entry->setProperty ("name", tuning.name);
    entry->setProperty ("notes", notes);
    if (hasCentOffsets (tuning.cents))
    {
        juce::Array<juce::var> cents;
        for (const auto c : tuning.cents)
            cents.add (c == std::floor (c) ? juce::var ((int) c) : juce::var (c)); // whole cents without ".0"
        entry->setProperty ("cents", cents);
    }
    return juce::var (entry.release());
}
} // namespace

bool isValidTuningName (const juce::String& name)
{
    const int length = name.length();
    if (length < 1 || length > maximumTuningNameLength || name.trim() != name)
        return false;

    for (auto p = name.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        if (c < 32 || (c >= 0x7F && c <= 0x9F))
            return false;
    }
    return true;
}

std::optional<std::array<int, 9>> parseTuningNotes (const juce::var& value)
{
    const auto* elements = value.getArray();
    if (elements == nullptr || elements->size() != 9)
        return std::nullopt;

    std::array<int, 9> notes {};
    for (int i = 0; i < 9; ++i)
    {
        const auto& element = elements->getReference (i);
        double number = 0.0;

        if (element.isInt() || element.isInt64())
            number = (double) static_cast<juce::int64> (element);
        else if (element.isDouble())
            number = static_cast<double> (element);
        else
            return std::nullopt;

        if (! std::isfinite (number) || std::floor (number) != number || number < lowestTuningNote || number > highestTuningNote)
            return std::nullopt;

        notes[(size_t) i] = (int) number;
    }

    return notes;
}

std::optional<FieldCents> parseTuningCents (const juce::var& value)
{
    const auto* elements = value.getArray();
    if (elements == nullptr || elements->size() != 9)
        return std::nullopt;

    FieldCents cents {};
    for (int i = 0; i < 9; ++i)
    {
        const auto& element = elements->getReference (i);
        if (! (element.isInt() || element.isInt64() || element.isDouble()))
            return std::nullopt;
        cents[(size_t) i] = static_cast<double> (element);
    }

    if (! areValidCentOffsets (cents))
        return std::nullopt;
    return cents;
}

//==================================================================================================
TuningStore::TuningStore (const juce::File& customTuningsFile)
    : file (customTuningsFile == juce::File() ? defaultCustomTuningsFile() : customTuningsFile)
{
    int size = 0;
    const char* data = BinaryData::getNamedResource ("tunings_json", size);
    list = factoryTuningsFrom (data != nullptr ? juce::String::fromUTF8 (data, size) : juce::String());
    numFactory = (int) list.size();

    std::vector<Tuning> custom;
    if (readCustomTunings (custom))
        list.insert (list.end(), custom.begin(), custom.end());
}

juce::File TuningStore::defaultCustomTuningsFile()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("Tavik Audio")
        .getChildFile ("Tavik Handpan")
        .getChildFile ("tunings.json");
}

juce::String TuningStore::lockNameFor (const juce::File& customTuningsFile)
{
    // String::hashCode64 is result = 101 * result + character over the text, starting from 0.
    const auto hash = static_cast<juce::uint64> (customTuningsFile.getFullPathName().hashCode64());
    return "TavikHandpanTunings-" + juce::String::toHexString (hash);
}

std::vector<Tuning> TuningStore::factoryTuningsFrom (const juce::String& catalogueJson)
{
    std::vector<Tuning> factory;
    juce::var catalogue;

    if (parseWholeDocument (catalogueJson, catalogue))
        if (const auto* presets = catalogue["presets"].getArray())
            for (const auto& entry : *presets)
            {
                const auto name = textMember (entry, "name");
                const auto notes = parseTuningNotes (entry["notes"]);

                if (name.has_value() && name->isNotEmpty() && notes.has_value())
                    factory.push_back ({ *name, *notes });
            }

    if (factory.empty())
        factory.push_back (Tuning::recorded());

    return factory;
}

//==================================================================================================
bool TuningStore::isFactoryName (const juce::String& name) const
{
    for (int i = 0; i < numFactory; ++i)
        if (list[(size_t) i].name.equalsIgnoreCase (name))
            return true;
    return false;
}

bool TuningStore::fail (const char* message)
{
    error = message;
    return false;
}

bool TuningStore::readCustomTunings (std::vector<Tuning>& result)
{
    error.clear();
    result.clear();

    // A FIFO or a device in the file's place would block the read or never end.
    juce::MemoryBlock bytes;
    switch (readUserFile (file, maximumCustomTuningsFileSize, bytes))
    {
        case UserFileRead::missing: return true;
        case UserFileRead::notRegular: return fail (notARegularFile);
        case UserFileRead::tooLarge: return fail (fileTooLarge);
        case UserFileRead::unreadable:
        case UserFileRead::timedOut: return fail (notValidJson);
        case UserFileRead::ok: break;
    }

    // UTF-8, or UTF-16 behind its byte-order mark; broken UTF-8 is no JSON text.
    const bool utf16 = bytes.getSize() >= 2 && (bytes[0] == (char) 0xFF || bytes[0] == (char) 0xFE);
    if (! utf16 && ! isValidUtf8 (bytes.getData(), bytes.getSize()))
        return fail (notValidJson);
    const auto text = userFileText (bytes);
    juce::var document;
    if (! isSafeToParse (text.toRawUTF8(), text.getNumBytesAsUTF8(), DocumentKind::json) || ! parseWholeDocument (text, document))
        return fail (notValidJson);

    const auto* entries = document.getArray();
    if (entries == nullptr)
        return fail (notAList);

    if (entries->size() > maximumCustomTunings)
        return fail (tooManyEntries);

    std::vector<Tuning> read;
    read.reserve ((size_t) entries->size());
    std::set<juce::String> namesSeen; // in upper case: the names compare ignoring letter case

    for (const auto& entry : *entries)
    {
        const auto name = textMember (entry, "name").value_or (juce::String()).trim();
        const auto notes = parseTuningNotes (entry["notes"]);
        // Offsets are optional: a file without them (as older versions write) is equal tempered.
        const auto hasCents = entry.hasProperty ("cents");
        const auto cents = hasCents ? parseTuningCents (entry["cents"]) : std::optional<FieldCents> (FieldCents {});

        if (! isValidTuningName (name) || ! notes.has_value() || ! cents.has_value())
            return fail (invalidEntry);

        if (isFactoryName (name))
            return fail (factoryConflict);

        if (! namesSeen.insert (name.toUpperCase()).second)
            return fail (duplicateNames);

        read.push_back ({ name, *notes, *cents });
    }

    result = std::move (read);
    return true;
}

bool TuningStore::saveCustomTuning (const juce::String& name, const std::array<int, 9>& notes, const FieldCents& cents)
{
    const auto trimmed = name.trim();

    if (! isValidTuningName (trimmed) || ! std::all_of (notes.begin(), notes.end(), isValidNote))
        return fail (badNameOrNotes);
    if (! areValidCentOffsets (cents))
        return fail (badCents);

    if (isFactoryName (trimmed))
        return fail (factoryNameTaken);

    // Another instance may be rewriting the same file: read, change and write it in one turn.
    juce::InterProcessLock lock (lockNameFor (file));
    if (! lock.enter (lockTimeoutMs))
        return fail (lockTimedOut);
    // (The lock is left when it goes out of scope, on every path below.)

    std::vector<Tuning> fresh;
    if (! readCustomTunings (fresh))
        return false;

    auto existing = std::find_if (fresh.begin(), fresh.end(),
                                  [&] (const Tuning& t) { return t.name.equalsIgnoreCase (trimmed); });
    if (existing != fresh.end())
        *existing = { trimmed, notes, cents };
    else if ((int) fresh.size() >= maximumCustomTunings)
        return fail (listFull); // one more would make the file unreadable
    else
        fresh.push_back ({ trimmed, notes, cents });

    if (! writeCustomTunings (fresh))
        return fail (writeFailed);

    list.resize ((size_t) numFactory);
    list.insert (list.end(), fresh.begin(), fresh.end());
    error.clear();
    return true;
}

bool TuningStore::writeCustomTunings (const std::vector<Tuning>& tunings) const
{
    juce::Array<juce::var> entries;
    for (const auto& tuning : tunings)
        entries.add (toJson (tuning));

    // The JSON writer escapes everything beyond ASCII, so its text is already valid UTF-8.
    juce::MemoryOutputStream text;
    text.setNewLineString ("\r\n");
    juce::JSON::writeToStream (text, juce::var (entries), false, 15);

    const auto folder = file.getParentDirectory();
    if (! folder.isDirectory() && folder.createDirectory().failed())
        return false;

    // The whole text goes to a temporary file beside the old one, which is then renamed over
    // it; the old file stays untouched unless every byte of the new one reached the disk.
    // (File::replaceWithText would move a partly written file into place.)
    const juce::TemporaryFile temporary (file, juce::TemporaryFile::useHiddenFile);
    {
        juce::FileOutputStream out (temporary.getFile());
        if (! out.openedOk())
            return false;

        const bool written = out.write (text.getData(), text.getDataSize());
        out.flush();
        if (! written || out.getStatus().failed())
            return false;
    }

    if (temporary.getFile().getSize() != (juce::int64) text.getDataSize())
        return false;

    return temporary.overwriteTargetFileWithTemporary();
}
} // namespace handpan
