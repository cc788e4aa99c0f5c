#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>
#include <optional>

namespace handpan::testing
{
/** Encodes a recording as FLAC in memory: channels x length samples made by fill(channel, i). */
juce::MemoryBlock makeFlac (int channels, int length, double sampleRate,
                            const std::function<float (int channel, int index)>& fill, int bitsPerSample = 24);

/** A decaying tone at the given frequency, starting at sample onset: a stand-in strike. */
juce::MemoryBlock makeToneFlac (double frequency, double seconds, double sampleRate = 44100.0, int onset = 0,
                                float amplitude = 0.5f);

/** Builds a stored ZIP archive in memory from named entries. */
class TestArchive
{
public:
    TestArchive& add (const juce::String& name, const juce::MemoryBlock& data);
    TestArchive& add (const juce::String& name, const juce::String& text);

    /** Adds a manifest.json listing (note, file) pairs, and nothing else. */
    TestArchive& manifest (const std::vector<std::pair<int, juce::String>>& entries);

    /** One entry of a manifest that names each recording's pitch, strength layer and place. */
    struct ZonedEntry
    {
        int note;
        int layer;
        bool ding;
        juce::String file;
    };

    /** Adds a manifest.json of zoned entries. */
    TestArchive& zonedManifest (const std::vector<ZonedEntry>& entries);

    /** One entry of a manifest with strokes; a field left empty is left out of the entry. */
    struct StrokeEntry
    {
        juce::var stroke;
        std::optional<int> note, layer;
        std::optional<bool> ding;
        std::optional<int> position;
        juce::String file;
    };

    /** Adds a manifest.json of entries that may name their stroke. */
    TestArchive& strokeManifest (const std::vector<StrokeEntry>& entries);

    juce::MemoryBlock build() const;

private:
    std::vector<std::pair<juce::String, juce::MemoryBlock>> entries;
};

/** An archive with the given number of tone takes per field, each tuned to the field's note. */
juce::MemoryBlock makeToneBank (const std::array<int, 9>& takesPerField, double seconds = 0.5);
} // namespace handpan::testing
