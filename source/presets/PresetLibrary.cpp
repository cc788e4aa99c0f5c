/*
 * Keeps a folder of preset files as a sorted list, together with the user's favourites. A scan
 * parses each visible preset file in full but keeps only its name, path and category, so loading a
 * preset reads its file again. Reading checks the raw bytes first, then the XML, then the kind of
 * tree and the name. Saving a preset or a favourite holds an inter-process lock named after the
 * folder and replaces the target through a temporary file. Most failures return false and leave
 * their reason in lastMessage or in the caller's message.
 */
#include "presets/PresetLibrary.h"

#include "parameters/FactorySounds.h"

#include "presets/StateDocument.h"

#include "core/UntrustedDocument.h"
#include "core/UserFile.h"

#include <algorithm>
#include <limits>

namespace handpan
{
namespace
{
constexpr auto notADirectory = "The preset folder is not a directory.";
constexpr auto folderUnreadable = "The preset folder could not be read.";
// Follows a number, hence the leading space: two bad files give "2 unreadable preset file(s) were
// left unchanged."
constexpr auto unreadableSuffix = " unreadable preset file(s) were left unchanged.";
constexpr auto missingOrTooLarge = "This preset is missing, empty, or too large.";
constexpr auto couldNotRead = "The preset could not be read or is too large.";
constexpr auto unsupportedDocument = "Unsupported preset document.";
constexpr auto notAHandpanFile = "The preset is not a valid Handpan file.";
constexpr auto unsupportedFormat = "This preset format is not supported.";
constexpr auto notNamed = "The file is not a named Handpan preset.";
constexpr auto badName = "Use a name of 1-48 characters, without file-path characters.";
constexpr auto lockTimedOut = "Another Handpan instance is saving presets. Try again.";
constexpr auto alreadyExists = "A preset with this name already exists.";
constexpr auto folderNotCreated = "The preset folder could not be created.";
constexpr auto tooLarge = "The preset is too large.";
constexpr auto favouritesNotSaved = "The favourites could not be saved.";
constexpr auto notSaved = "The preset could not be saved. The previous file was not replaced.";

const juce::Identifier presetType { "TavikHandpanPreset" };
const juce::String presetExtension { ".thpan" };

/** The magic number that opens JUCE's binary XML wrapper, little-endian. */
constexpr juce::uint32 binaryXmlMagic = 0x21324356;

bool isBinaryXml (const void* data, size_t size)
{
    // The pointer and size tests come first, so the magic number is read only when a whole
    // eight-byte header is there.
    return data != nullptr && size >= 8 && juce::ByteOrder::littleEndianInt (data) == binaryXmlMagic;
}
} // namespace

// The dot is tested by itself because Windows does not treat a leading dot as hidden.
bool isHiddenPresetFile (const juce::File& file) { return file.getFileName().startsWithChar ('.') || file.isHidden(); }

// A plain text search that ignores case, so the words also count inside an XML comment.
bool declaresDocumentType (const juce::String& xmlText)
{
    return xmlText.containsIgnoreCase ("<!DOCTYPE") || xmlText.containsIgnoreCase ("<!ENTITY");
}

bool binaryXmlDeclaresDocumentType (const void* data, size_t size)
{
    // False here only means the data has no binary wrapper; plain XML text needs
    // declaresDocumentType.
    if (! isBinaryXml (data, size))
        return false;
    // Skips the eight-byte header. The length is clamped because fromUTF8 takes an int; a bare
    // header of eight bytes gives an empty text.
    return declaresDocumentType (juce::String::fromUTF8 (
        static_cast<const char*> (data) + 8, (int) std::min<size_t> (size - 8, (size_t) std::numeric_limits<int>::max())));
}

// Applies both to names about to be saved and to names read from files, so a listed preset has
// passed the same rules as a typed one.
bool isValidPresetName (const juce::String& name)
{
    const int length = name.length();
    if (length < 1 || length > maximumPresetNameLength)
        return false;

    // Outer spaces and a final dot are refused, not corrected, so the caller's name is never
    // silently changed.
    if (name.trim() != name || name.endsWithChar ('.'))
        return false;

    // Refuses control characters and path characters; without both slashes a name stays a single
    // entry inside the preset folder.
    for (auto p = name.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        if (c < 32 || juce::String ("<>:\"/\\|?*").containsChar (c))
            return false;
    }

    // Windows reserves these device names whatever extension follows, so only the part before the
    // first dot counts: "con.soft" has the stem "CON" and is refused.
    const auto stem = name.upToFirstOccurrenceOf (".", false, false).toUpperCase();
    if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL")
        return false;
    // Covers COM1 to COM9 and LPT1 to LPT9; "COM10" has five characters and passes.
    if (stem.length() == 4 && (stem.startsWith ("COM") || stem.startsWith ("LPT")) && stem[3] >= '1' && stem[3] <= '9')
        return false;

    return true;
}

// Writes everything to a temporary file first and swaps it in only when complete, so a failed
// write leaves the old content in place.
bool replaceFileContent (const juce::File& file, const void* data, size_t size)
{
    const juce::TemporaryFile temporary (file, juce::TemporaryFile::useHiddenFile);
    {
        // The inner block closes the stream before the size is checked and the file is moved; an
        // open handle could block the replacement on Windows.
        juce::FileOutputStream out (temporary.getFile());
        if (! out.openedOk())
            return false;

        const bool written = out.write (data, size);
        // Buffered bytes may fail only when they reach the disk, so the status is read after the
        // flush.
        out.flush();
        if (! written || out.getStatus().failed())
            return false;
    }

    if (temporary.getFile().getSize() != (juce::int64) size)
        return false;

    return temporary.overwriteTargetFileWithTemporary();
}

//==================================================================================================
PresetLibrary::PresetLibrary (const juce::File& presetFolderToUse)
    : folder (presetFolderToUse == juce::File() ? defaultPresetFolder() : presetFolderToUse)
{
    // The result is not returned from here, but a failed scan still leaves its reason in
    // lastMessage.
    rescan();
}

juce::File PresetLibrary::defaultPresetFolder()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("Tavik Audio")
        .getChildFile ("Tavik Handpan")
        .getChildFile ("Presets");
}

// Lower-casing lets instances that spell the path in different case meet at one lock. Two folders
// differing only in case share it too, which costs no more than waiting.
juce::String PresetLibrary::lockNameFor (const juce::File& presetFolder)
{
    // String::hashCode64 is result = 101 * result + character over the text, starting from 0.
    const auto hash = static_cast<juce::uint64> (presetFolder.getFullPathName().toLowerCase().hashCode64());
    return "TavikHandpanPresets-" + juce::String::toHexString ((juce::int64) hash);
}

// Always returns false, so a caller can store the reason and leave in one statement.
bool PresetLibrary::fail (const char* text)
{
    lastMessage = text;
    return false;
}

// Gives an empty File for an invalid name and does not check whether the preset exists.
juce::File PresetLibrary::fileForName (const juce::String& name) const
{
    if (! isValidPresetName (name))
        return {};
    return folder.getChildFile (name + presetExtension);
}

// Returns true even when some files could not be read; lastMessage then holds their count. A
// folder that does not exist yet is no error and gives an empty list.
bool PresetLibrary::rescan()
{
    lastMessage.clear();

    unreadableFolder = false;

    // Leaves before the list is touched, so the previous entries stay.
    if (folder.exists() && ! folder.isDirectory())
        return fail (notADirectory);

    // A folder the user may not list would otherwise look empty.
    if (folder.isDirectory() && ! folder.hasReadAccess())
    {
        unreadableFolder = true;
        list.clear();
        return fail (folderUnreadable);
    }

    std::vector<PresetEntry> found;
    int unreadable = 0;

    if (folder.isDirectory())
        for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, "*" + presetExtension))
        {
            // Hidden files include the temporaries of a safe write (".<name>_temp<hex>.thpan"),
            // which another instance may be writing right now or a crash left behind.
            if (isHiddenPresetFile (file))
                continue;

            juce::ValueTree tree;
            juce::String name, message, category;
            if (readPresetFile (file, tree, name, message, &category))
                found.push_back ({ name, file, category });
            else
                ++unreadable;
        }

    // Names can repeat, because a preset carries its own name: a file copied under another file
    // name keeps the old one inside. The path breaks the tie, so the order does not depend on how
    // the folder was listed.
    std::sort (found.begin(), found.end(), [] (const PresetEntry& a, const PresetEntry& b) {
        const int byName = a.name.compareIgnoreCase (b.name);
        if (byName != 0)
            return byName < 0;
        return a.file.getFullPathName() < b.file.getFullPathName();
    });

    list = std::move (found);
    readFavourites();

    if (unreadable > 0)
        lastMessage = juce::String (unreadable) + unreadableSuffix;
    return true;
}

// Built from the sound's name, not its index, so reordering the factory sounds keeps the marks. An
// index out of range gives an empty key, which setFavourite refuses.
juce::String PresetLibrary::factoryKey (int index)
{
    return juce::isPositiveAndBelow (index, (int) factorySoundNames.size())
               ? "factory:" + juce::String (factorySoundNames[(size_t) index])
               : juce::String();
}

// Uses the file name without its folder: the mark survives moving the whole folder but not
// renaming the file. The prefix keeps it apart from a factory sound of the same name.
juce::String PresetLibrary::savedKey (const juce::File& file) { return "saved:" + file.getFileName(); }

void PresetLibrary::readFavourites()
{
    // Cleared first, so a missing or oversized file means no favourites.
    favourites.clear();
    const auto file = favouritesFile();
    if (! file.existsAsFile() || file.getSize() > maximumPresetFileSize)
        return;
    // One key per line. Trimming comes before the removal of empty lines so that lines of spaces
    // go too; duplicates are compared with case.
    favourites.addLines (file.loadFileAsString());
    favourites.trim();
    favourites.removeEmptyStrings();
    favourites.removeDuplicates (false);
}

bool PresetLibrary::setFavourite (const juce::String& key, bool favourite)
{
    lastMessage.clear();
    if (key.isEmpty())
        return false;

    // Held from the reading to the writing. Otherwise two instances could start from the same list
    // and the later write would drop the other's mark.
    juce::InterProcessLock lock (lockNameFor (folder));
    if (! lock.enter (lockTimeoutMs))
        return fail (lockTimedOut);

    readFavourites(); // another instance may have marked a sound since
    if (favourite)
        favourites.addIfNotAlreadyThere (key);
    else
        favourites.removeString (key);

    if (! folder.isDirectory() && folder.createDirectory().failed())
        return fail (folderNotCreated);
    // An empty list is written as a single line end, which readFavourites turns back into no keys.
    const auto text = favourites.joinIntoString ("\n") + "\n";
    if (! replaceFileContent (favouritesFile(), text.toRawUTF8(), text.getNumBytesAsUTF8()))
        return fail (favouritesNotSaved);
    return true;
}

namespace
{
/** Reads and parses a preset file, every check made on its bytes before they become text:
    the parsed document, or null with the reason in `failure`. */
std::unique_ptr<juce::XmlElement> readPresetDocument (const juce::File& file, const char*& failure)
{
    // The reason for every null return below that sets no other, including a parser that finds no
    // valid XML.
    failure = notAHandpanFile;

    // A FIFO or a device in the file's place would block the read or never end.
    juce::MemoryBlock bytes;
    switch (readUserFile (file, maximumPresetFileSize, bytes))
    {
        case UserFileRead::ok: break;
        case UserFileRead::missing:
        case UserFileRead::notRegular:
        case UserFileRead::tooLarge: failure = missingOrTooLarge; return nullptr;
        case UserFileRead::unreadable:
        case UserFileRead::timedOut: failure = couldNotRead; return nullptr;
    }
    if (bytes.getSize() <= 7)
    {
        failure = missingOrTooLarge;
        return nullptr;
    }

    if (isBinaryXml (bytes.getData(), bytes.getSize()))
    {
        // The wrapper holds the same XML text behind an eight-byte header. Broken UTF-8 never
        // becomes a text, not even to be searched.
        if (! isValidUtf8 (static_cast<const char*> (bytes.getData()) + 8, bytes.getSize() - 8))
            return nullptr;
        if (binaryXmlDeclaresDocumentType (bytes.getData(), bytes.getSize()))
        {
            failure = unsupportedDocument;
            return nullptr;
        }
        // Runs on the whole block, header included, and before the parser sees any of it.
        if (! isSafeToParse (bytes.getData(), bytes.getSize(), DocumentKind::binaryXml))
            return nullptr;
        return juce::AudioProcessor::getXmlFromBinary (bytes.getData(), (int) bytes.getSize());
    }

    // Editors may put a byte-order mark before the text. The bytes are checked as they are,
    // before anything turns them into text.
    if (! isValidUtf8 (bytes.getData(), bytes.getSize()))
        return nullptr;
    const auto text = textWithoutByteOrderMark (bytes.getData(), bytes.getSize());
    if (declaresDocumentType (text))
    {
        failure = unsupportedDocument;
        return nullptr;
    }
    // Takes the original bytes, not the text from which the byte-order mark was removed.
    if (! isSafeToParse (bytes.getData(), bytes.getSize(), DocumentKind::xml))
        return nullptr;
    return juce::XmlDocument::parse (text);
}

/** The sound category a preset file names: none for a file from before categories, and an
    unknown one is left out. */
juce::String knownCategory (const juce::String& written)
{
    // Stays empty unless the text equals a known category exactly, case included.
    juce::String category;
    for (const auto* known : soundCategories)
        if (written == known)
            category = written;
    return category;
}
} // namespace

// Accepts two forms: a preset element wrapping one state document, or a bare state document. On
// failure tree and name are empty and message holds the reason. The category is written only for
// the wrapped form, so the caller should pass in an empty string.
bool PresetLibrary::readPresetFile (const juce::File& file, juce::ValueTree& tree, juce::String& name, juce::String& message,
                                    juce::String* category)
{
    tree = {};
    name.clear();
    message.clear();

    const auto failWith = [&] (const char* text) {
        tree = {};
        message = text;
        return false;
    };

    const char* failure = nullptr;
    const auto xml = readPresetDocument (file, failure);
    if (xml == nullptr)
        return failWith (failure);

    if (xml->hasTagName (presetType.toString()))
    {
        int elements = 0;
        juce::XmlElement* document = nullptr;
        // Text between the tags is not counted. With several elements, document would be the last
        // one, which is why the count must be exactly one.
        for (auto* child : xml->getChildIterator())
            if (! child->isTextElement())
            {
                ++elements;
                document = child;
            }

        // A missing format attribute reads as 0 and is refused like any other unknown format.
        if (xml->getIntAttribute ("format", 0) != 1 || elements != 1)
            return failWith (unsupportedFormat);

        if (! hasPlainParameters (*document))
            return failWith (notAHandpanFile);
        name = xml->getStringAttribute ("name");
        if (category != nullptr)
            *category = knownCategory (xml->getStringAttribute ("category"));
        tree = juce::ValueTree::fromXml (*document);
    }
    else if (xml->hasTagName (stateDocumentType.toString()))
    {
        if (! hasPlainParameters (*xml))
            return failWith (notAHandpanFile);
        // A bare state document is named after its file.
        name = file.getFileNameWithoutExtension();
        tree = juce::ValueTree::fromXml (*xml);
    }

    // Any other root element arrives here with an empty tree and fails the type test.
    if (tree.hasType (stateDocumentType) && isValidPresetName (name))
        return true;

    name.clear();
    return failWith (notNamed);
}

bool PresetLibrary::writePreset (const juce::String& name, const juce::ValueTree& tree, bool overwrite,
                                 const juce::String& category)
{
    lastMessage.clear();

    if (! isValidPresetName (name) || ! tree.hasType (stateDocumentType))
        return fail (badName);

    // Another instance may be writing into the same folder.
    juce::InterProcessLock lock (lockNameFor (folder));
    if (! lock.enter (lockTimeoutMs))
        return fail (lockTimedOut);
    // (The lock is left when it goes out of scope, on every path below.)

    const auto file = folder.getChildFile (name + presetExtension);
    // Checked under the lock, so another instance saving the same name cannot slip in between this
    // test and the write.
    if (file.exists() && ! overwrite)
        return fail (alreadyExists);

    if (! folder.isDirectory() && folder.createDirectory().failed())
        return fail (folderNotCreated);

    juce::XmlElement preset (presetType);
    preset.setAttribute ("format", 1);
    preset.setAttribute ("name", name);
    // An unknown category is left out and the preset is still saved.
    for (const auto* known : soundCategories)
        if (category == known)
            preset.setAttribute ("category", category);

    auto document = tree.createXml();
    if (document == nullptr)
        return fail (notSaved);
    // The preset element takes ownership of the document and deletes it.
    preset.addChildElement (document.release());

    juce::XmlElement::TextFormat format;
    format.newLineChars = "\r\n";
    const auto text = preset.toString (format);
    // Points into text, which must therefore live until the write is done.
    const auto utf8 = text.toUTF8();
    // Leaves out the terminating zero, which sizeInBytes counts.
    const auto bytes = utf8.sizeInBytes() - 1;
    // The same limit applies when reading, so a file too large to load again is never written.
    if ((juce::int64) bytes > maximumPresetFileSize)
        return fail (tooLarge);

    if (file.isDirectory() || ! replaceFileContent (file, utf8.getAddress(), bytes))
        return fail (notSaved);

    // Shows the new file in the list. The message is cleared afterwards because the scan may
    // report other unreadable files, which would look like a problem with this save.
    rescan();
    lastMessage.clear();
    return true;
}
} // namespace handpan
