#pragma once

#include "harmony/ChordLibrary.h"

#include <array>
#include <bitset>

namespace handpan
{
/** The voicings chord keys have chosen, one per key, kept while the settings they were chosen
    with stay the same: a flood of chord keys costs one choice per key, however many arrive.
    Audio thread; no allocation. */
class VoicingCache
{
public:
    /** chooseVoicing for a chord key (0..127) with these settings; keys outside that range are
        chosen afresh every time. */
    Voicing get (const ChordLibrary& library, int root, int quality, int index, int bass, bool chromatic, int transpose,
                 int octave, int key, const std::array<int, 9>& tuning) noexcept
    {
        if (key < 0 || key >= numKeys)
            return library.chooseVoicing (root, quality, index, bass, chromatic, transpose, octave, key, &tuning);

        const Settings asked { quality, index, bass, chromatic, transpose, octave, tuning };
        if (! (asked == settings))
        {
            settings = asked;
            known.reset();
        }
        if (! known[(size_t) key] || roots[(size_t) key] != root)
        {
            voicings[(size_t) key] = library.chooseVoicing (root, quality, index, bass, chromatic, transpose, octave, key, &tuning);
            roots[(size_t) key] = root;
            known.set ((size_t) key);
        }
        return voicings[(size_t) key];
    }

private:
    static constexpr int numKeys = 128;

    struct Settings
    {
        int quality = -1, index = 0, bass = 0;
        bool chromatic = false;
        int transpose = 0, octave = 0;
        std::array<int, 9> tuning {};

        bool operator== (const Settings& other) const noexcept
        {
            return quality == other.quality && index == other.index && bass == other.bass && chromatic == other.chromatic
                   && transpose == other.transpose && octave == other.octave && tuning == other.tuning;
        }
    };

    Settings settings;
    std::bitset<numKeys> known;
    std::array<int, numKeys> roots {};
    std::array<Voicing, numKeys> voicings {};
};
} // namespace handpan
