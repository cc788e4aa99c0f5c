#pragma once

#include <juce_core/juce_core.h>

#include "Voicing.h"

#include <memory>
#include <vector>

namespace handpan
{
/** One chord quality of the catalogue: its display name, the suffix it adds to a root name in
    chord symbols, its group and its intervals in semitones above the root. */
struct ChordQuality
{
    juce::String name;
    juce::String suffix;
    juce::String group;
    std::vector<int> intervals;

    // The voicing lists (one list per root pitch class, for the instrument's own notes and for
    // chromatic resampling) are added here with chord voicing; ChordLibrary fills them once,
    // right after reading the catalogue (see ChordLibrary::computeVoicings).
};

/** The 12-bit pitch class set of a chord: bit p stands for pitch class p (C = 0). */
int pitchClassSet (const std::vector<int>& intervals, int root) noexcept;

/** The catalogue of chord qualities, read from the embedded harmony.json. Immutable once
    built; every processor of the process shares one library (sharedChordLibrary). */
class ChordLibrary
{
public:
    /** Reads the embedded catalogue. */
    ChordLibrary();
    /** Reads a catalogue from JSON text (the same format as the embedded resource). */
    explicit ChordLibrary (const juce::String& catalogueJson);

    int count() const noexcept { return (int) qualities.size(); }
    bool isValidQuality (int index) const noexcept { return juce::isPositiveAndBelow (index, count()); }

    /** Quality k; k must be a valid index. */
    const ChordQuality& quality (int index) const noexcept { return qualities[(size_t) index]; }
    const juce::String& name (int index) const noexcept { return quality (index).name; }
    const juce::String& suffix (int index) const noexcept { return quality (index).suffix; }
    const juce::String& group (int index) const noexcept { return quality (index).group; }
    const std::vector<int>& intervals (int index) const noexcept { return quality (index).intervals; }

    /** The quality names in library order (the choices of the chord quality parameter). */
    juce::StringArray names() const;

    /** "F#m7", "Dm/F": the root name, the quality's suffix and, when the bass differs from the
        root, "/" and the bass name. Empty for an unknown quality. */
    juce::String chordSymbol (int root, int qualityIndex, int bass) const;

    /** Reads typed chord text such as "F#m7", "Dm/F" or "C6/9". On failure returns false; the
        out values may already hold what was read before the failure. */
    bool parseChordSymbol (const juce::String& text, int& root, int& qualityIndex, int& bass) const;

    //==============================================================================================
    // Chord voicing. tuning is the nine tuning values, or nullptr for none.

    /** How many voicings the quality has on the root (matching the bass, -1 = any). */
    int voicingCount (int root, int qualityIndex, int bass, bool chromatic, const std::array<int, 9>* tuning) const;

    /** The voicing the instrument plays for these settings; count 0 when there is none. Runs on
        the audio thread: fixed storage, no heap, bounded work. */
    Voicing chooseVoicing (int root, int qualityIndex, int index, int bass, bool chromatic, int transpose,
                           int octave, int key, const std::array<int, 9>* tuning) const noexcept;

    /** How a voicing is realised, in words for the chord library panel. */
    static juce::String realisationText (const Voicing& voicing);

private:
    void readCatalogue (const juce::String& catalogueJson);
    /** Precomputes every quality's voicing lists; filled in with chord voicing. */
    void computeVoicings();

    std::vector<ChordQuality> qualities;

    JUCE_DECLARE_NON_COPYABLE (ChordLibrary)
};

/** The process's chord library: built on first use, shared by every caller while any
    reference to it is alive, built again after the last one went away. */
std::shared_ptr<const ChordLibrary> sharedChordLibrary();

/** True while some holder still keeps the shared library alive. */
bool sharedChordLibraryIsAlive();
} // namespace handpan
