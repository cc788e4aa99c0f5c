#pragma once

#include <juce_core/juce_core.h>

#include "harmony/Voicing.h"

#include <array>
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

    /** Per root pitch class 0..11, best first: every subset of the fields whose recorded notes
        spell the chord exactly. */
    std::array<std::vector<Voicing>, 12> instrumentVoicings;
    /** Per root pitch class 0..11, best first: the voicings for chromatic resampling (recorded
        voicings moved as a whole, then freely built ones with individual pitch shifts). */
    std::array<std::vector<Voicing>, 12> extendedVoicings;
};

/** The 12-bit pitch class set of a chord: bit p stands for pitch class p (C = 0). */
int pitchClassSet (const std::vector<int>& intervals, int root) noexcept;

/** How good a voicing is, lower being better: close three-note voicings, small shifts, the root
    in the bass, and recorded tones before individual pitch shifts. 0 for an empty voicing. */
int voicingScore (const Voicing& voicing) noexcept;

/** Gives each of the voicing's notes (ascending) its own field so that the sum of the squared
    distances between each note and its field's reference note is least (lowest-numbered field
    set on ties). Notes keep their values and order; only the fields change. Allocation-free;
    a voicing of more than nine notes is left alone. */
void assignFields (Voicing& voicing, const std::array<int, 9>& reference) noexcept;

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
    Voicing chooseVoicing (int root, int qualityIndex, int index, int bass, bool chromatic, int transpose, int octave, int key,
                           const std::array<int, 9>* tuning) const noexcept;

    /** How a voicing is realised, in words for the chord library panel. */
    static juce::String realisationText (const Voicing& voicing);

    /** Every subset of the fields whose notes in this tuning spell the chord exactly, best first
        (by score, then fewer notes, then note by note and field by field). Up to 511 voicings;
        an unknown quality has none. */
    std::vector<Voicing> tuningVoicings (int root, int qualityIndex, const std::array<int, 9>& tuning) const;

private:
    void readCatalogue (const juce::String& catalogueJson);
    /** Precomputes every quality's instrument and extended voicing lists for all twelve roots. */
    void computeVoicings();
    /** Quality q's exact subsets of the recorded fields, for every root. */
    void addRecordedVoicings (int q);
    /** Quality q's recorded voicings of every root, moved as a whole onto root d. */
    void addMovedVoicings (int q, int d, std::vector<Voicing>& list) const;
    /** Quality q's close and open voicings on root d in every inversion, built freely. */
    void addBuiltVoicings (int q, int d, std::vector<Voicing>& list) const;

    std::vector<ChordQuality> qualities;

    JUCE_DECLARE_NON_COPYABLE (ChordLibrary)
};

/** The process's chord library: built on first use, shared by every caller while any
    reference to it is alive, built again after the last one went away. */
std::shared_ptr<const ChordLibrary> sharedChordLibrary();

/** True while some holder still keeps the shared library alive. */
bool sharedChordLibraryIsAlive();
} // namespace handpan
