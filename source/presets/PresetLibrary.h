#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <utility>
#include <vector>

namespace handpan
{
/** The longest preset name, in characters. */
inline constexpr int maximumPresetNameLength = 48;
/** The largest preset file, in bytes. */
inline constexpr juce::int64 maximumPresetFileSize = 262144;

/** True for a name of 1 to 48 characters that is safe as a file name on every system: no white
    space at either end, no final ".", no control or file-path characters and no device name
    (CON, PRN, AUX, NUL, COM1..9, LPT1..9) before the first ".". */
bool isValidPresetName (const juce::String& name);

/** Writes bytes to a file as a whole: into a temporary file beside it, checked, then renamed
    over it, so the old file stays untouched unless the new one fully reached the disk. */
bool replaceFileContent (const juce::File& file, const void* data, size_t size);

/** True for files a scan skips: hidden ones, such as the temporaries of a safe write. */
bool isHiddenPresetFile (const juce::File& file);

/** True when an XML text declares a document type or entities ("<!DOCTYPE", "<!ENTITY", in any
    letter case). Such documents are refused before anything parses them. */
bool declaresDocumentType (const juce::String& xmlText);
/** The same for the text inside JUCE's binary XML wrapper (the eight-byte header skipped); false
    when the bytes are not in that form. */
bool binaryXmlDeclaresDocumentType (const void* data, size_t size);

struct PresetEntry
{
    juce::String name;
    juce::File file;
    /** One of soundCategories, chosen when saving; empty for a file saved before categories. */
    juce::String category;
};

/** The user presets of one folder, shared by every instance on the computer. Message thread
    only; a failing operation answers false, changes nothing and leaves one sentence in message(). */
class PresetLibrary
{
public:
    /** An empty folder means the default, "Tavik Audio/Tavik Handpan/Presets" in the user's
        application data folder. Scans the folder. */
    explicit PresetLibrary (const juce::File& folder = {});

    bool rescan();

    const std::vector<PresetEntry>& entries() const noexcept { return list; }
    const juce::File& presetFolder() const noexcept { return folder; }
    const juce::String& message() const noexcept { return lastMessage; }
    /** True when the last scan found the folder but could not list it. */
    bool folderIsUnreadable() const noexcept { return unreadableFolder; }

    /** The file of a preset name inside the folder; no file for an invalid name. */
    juce::File fileForName (const juce::String& name) const;

    /** Reads a preset file (a preset element, the same in binary XML, or a bare state document)
        without validating the document inside. */
    static bool readPresetFile (const juce::File& file, juce::ValueTree& tree, juce::String& name, juce::String& message,
                                juce::String* category = nullptr);

    /** Writes the state document as the preset of this name under the inter-process lock, with
        its category (one of soundCategories, or none). */
    bool writePreset (const juce::String& name, const juce::ValueTree& tree, bool overwrite, const juce::String& category = {});

    /** Favourites, shared by every instance: "favourites.txt" in the preset folder holds one
        sound a line, a factory sound as "factory:<name>", a saved one as "saved:<file name>". */
    static juce::String factoryKey (int index);
    static juce::String savedKey (const juce::File& file);
    bool isFavourite (const juce::String& key) const { return favourites.contains (key); }
    /** Marks or unmarks a sound under the inter-process lock, merging what other instances
        wrote since; false (with a message) when the file cannot be written. */
    bool setFavourite (const juce::String& key, bool favourite);
    juce::File favouritesFile() const { return folder.getChildFile ("favourites.txt"); }

    static juce::File defaultPresetFolder();
    /** The name of the inter-process lock that guards one preset folder. */
    static juce::String lockNameFor (const juce::File& folder);
    static constexpr int lockTimeoutMs = 2000;

private:
    bool fail (const char* text);
    void readFavourites();

    juce::File folder;
    std::vector<PresetEntry> list;
    juce::StringArray favourites;
    juce::String lastMessage;
    bool unreadableFolder = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetLibrary)
};

/** Which user preset the current settings came from, and the values it set. Guarded by the
    processor's presetLock, apart from the present flag. */
struct UserPresetIdentity
{
    juce::String name;
    juce::String file;
    bool modified = false;
    std::vector<std::pair<juce::RangedAudioParameter*, float>> baselines;
    std::atomic<bool> present { false };
};
} // namespace handpan
