#include "ChordLibrary.h"

namespace handpan
{
// Placeholder until chord voicing exists: no chord has a voicing yet.
int ChordLibrary::voicingCount (int, int, int, bool, const std::array<int, 9>*) const { return 0; }

Voicing ChordLibrary::chooseVoicing (int root, int qualityIndex, int, int, bool, int transpose, int, int,
                                     const std::array<int, 9>*) const noexcept
{
    Voicing v;
    v.root = ((root + transpose) % 12 + 12) % 12;
    v.quality = qualityIndex;
    return v;
}

juce::String ChordLibrary::realisationText (const Voicing&) { return "Unavailable in instrument tuning"; }
} // namespace handpan
