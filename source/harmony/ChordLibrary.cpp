/*
 * Turns JSON catalogue text into a list of chord qualities and translates between typed chord
 * symbols and numbers for root, quality and bass. Construction runs in two steps: the entries are
 * read first, then the voicings are computed from their intervals. A quality's position in the
 * catalogue is its index everywhere, so symbols are written and parsed against the same list. A
 * process-wide holder hands out one shared library.
 */
#include "harmony/ChordLibrary.h"

#include "core/NoteNames.h"
#include "core/SharedObjectHolder.h"

#include <BinaryData.h>

namespace handpan
{
namespace
{
SharedObjectHolder<ChordLibrary>& libraryHolder()
{
    static SharedObjectHolder<ChordLibrary> holder;
    return holder;
}

juce::String embeddedCatalogue()
{
    int size = 0;
    if (const char* data = BinaryData::getNamedResource ("harmony_json", size))
        return juce::String::fromUTF8 (data, size);
    return {};
}

/** Reads a note name at the start of text: a letter C D E F G A B in either case, optionally
    followed by "#" or a lower-case "b". Answers the number of characters used (0 = none). */
int readNoteName (juce::String::CharPointerType text, int& pitchClass)
{
    // Semitones above C, indexed by distance from 'A', so the row starts at 9 rather than 0.
    static constexpr int letterPitch[] = { 9, 11, 0, 2, 4, 5, 7 }; // A B C D E F G

    // Only the letter is folded to upper case, so "bb" reads as B flat: 11 - 1 = 10.
    const auto letter = juce::CharacterFunctions::toUpperCase (*text);
    if (letter < 'A' || letter > 'G')
        return 0;

    int pitch = letterPitch[letter - 'A'];
    int used = 1;
    const auto accidental = *(text + 1);
    if (accidental == '#')
    {
        ++pitch;
        ++used;
    }
    else if (accidental == 'b')
    {
        --pitch;
        ++used;
    }

    // Accidentals can step outside the octave: C flat gives -1 and wraps to 11, B sharp gives 12
    // and wraps to 0.
    pitchClass = ((pitch % 12) + 12) % 12;
    return used;
}
} // namespace

// Repeated intervals and octaves fold onto one bit. Intervals 0, 4, 7 on root 9 set bits 9, 1 and
// 4.
int pitchClassSet (const std::vector<int>& intervals, int root) noexcept
{
    int set = 0;
    for (const int interval : intervals)
        set |= 1 << ((((root + interval) % 12) + 12) % 12);
    return set;
}

//==================================================================================================
ChordLibrary::ChordLibrary() : ChordLibrary (embeddedCatalogue()) {}

ChordLibrary::ChordLibrary (const juce::String& catalogueJson)
{
    readCatalogue (catalogueJson);
    computeVoicings();
}

void ChordLibrary::readCatalogue (const juce::String& catalogueJson)
{
    const auto document = juce::JSON::parse (catalogueJson);
    // Text that does not parse, or has no such array, leaves the library with no qualities.
    const auto* entries = document.getProperty ("qualities", {}).getArray();
    if (entries == nullptr)
        return;

    qualities.reserve ((size_t) entries->size());
    for (const auto& entry : *entries)
    {
        ChordQuality quality;
        quality.name = entry.getProperty ("name", {}).toString();
        quality.suffix = entry.getProperty ("suffix", {}).toString();
        quality.group = entry.getProperty ("group", {}).toString();
        if (const auto* steps = entry.getProperty ("intervals", {}).getArray())
            for (const auto& step : *steps)
                quality.intervals.push_back ((int) step);
        // An entry without intervals is still added, which keeps later indices in step with the
        // catalogue.
        qualities.push_back (std::move (quality));
    }
}

juce::StringArray ChordLibrary::names() const
{
    juce::StringArray result;
    for (const auto& quality : qualities)
        result.add (quality.name);
    return result;
}

//==================================================================================================
juce::String ChordLibrary::chordSymbol (int root, int qualityIndex, int bass) const
{
    if (! isValidQuality (qualityIndex))
        return {};

    auto symbol = pitchClassName (root) + suffix (qualityIndex);
    // A negative bass means none. Bass 14 on root 2 folds to 2 and adds no slash.
    if (bass >= 0 && bass % 12 != ((root % 12) + 12) % 12)
        symbol << "/" << pitchClassName (bass);
    return symbol;
}

bool ChordLibrary::parseChordSymbol (const juce::String& text, int& root, int& qualityIndex, int& bass) const
{
    const auto compact = text.removeCharacters (" ").trim();
    if (compact.isEmpty())
        return false;

    const int rootLength = readNoteName (compact.getCharPointer(), root);
    if (rootLength == 0)
        return false;

    auto rest = compact.substring (rootLength);

    bass = -1;
    // A slash separates a bass only when a letter follows it, so "C6/9" keeps "6/9" as its suffix
    // while "Dm/F" splits.
    const int slash = rest.lastIndexOfChar ('/');
    if (slash >= 0 && slash < rest.length() - 1 && juce::CharacterFunctions::isLetter (rest[slash + 1]))
    {
        const auto bassText = rest.substring (slash + 1);
        int bassPitch = 0;
        if (readNoteName (bassText.getCharPointer(), bassPitch) != bassText.length())
            return false;
        bass = bassPitch;
        rest = rest.substring (0, slash);
    }

    // This must precede the search, which ignores case: "M7" would otherwise match "m7" instead of
    // "maj7".
    if (rest == "M")
        rest = {};
    else if (rest.startsWithChar ('M'))
        rest = "maj" + rest.substring (1);

    if (rest == "min" || rest == "-")
        rest = "m";

    if (rest == "maj")
        rest = {};

    for (int index = 0; index < count(); ++index)
    {
        // The first match wins if two suffixes differ only in case.
        if (suffix (index).equalsIgnoreCase (rest))
        {
            qualityIndex = index;
            return true;
        }
    }
    return false;
}

//==================================================================================================
std::shared_ptr<const ChordLibrary> sharedChordLibrary() { return libraryHolder().obtain(); }

bool sharedChordLibraryIsAlive() { return libraryHolder().isAlive(); }
} // namespace handpan
