/*
 * Makes sample archives in memory for tests: tones are synthesised, encoded as FLAC, gathered
 * under their names and written out as a ZIP. The add and manifest calls only collect entries and
 * return the archive itself, so they can be chained; nothing is zipped until build(), which leaves
 * the entries in place. Each manifest variant writes the same entry name, manifest.json, so an
 * archive should be given one of them. The tone bank at the end runs the whole path, from note
 * number to finished archive.
 */
#include "TestArchive.h"

#include "engine/SampleBank.h"

#include <cmath>

namespace handpan::testing
{
juce::MemoryBlock makeFlac (int channels, int length, double sampleRate, const std::function<float (int, int)>& fill,
                            int bitsPerSample)
{
    juce::AudioBuffer<float> audio (channels, length);
    for (int channel = 0; channel < channels; ++channel)
        for (int i = 0; i < length; ++i)
            audio.setSample (channel, i, fill (channel, i));

    juce::MemoryBlock block;
    {
        // The inner scope ends the writer before the block is returned: its destructor completes
        // the FLAC data and deletes the stream, which trims the block to the bytes written.
        juce::FlacAudioFormat flac;
        auto* stream = new juce::MemoryOutputStream (block, false);
        std::unique_ptr<juce::AudioFormatWriter> writer (
            flac.createWriterFor (stream, sampleRate, (unsigned int) channels, bitsPerSample, {}, 0));
        // The writer owns the stream only if it was created, so after a failure the stream is
        // still to be deleted here. The caller then gets an empty block.
        if (writer == nullptr)
        {
            delete stream;
            return {};
        }
        writer->writeFromAudioSampleBuffer (audio, 0, length);
    }
    return block;
}

juce::MemoryBlock makeToneFlac (double frequency, double seconds, double sampleRate, int onset, float amplitude)
{
    const int length = (int) std::lround (seconds * sampleRate);
    return makeFlac (2, length, sampleRate, [=] (int channel, int i) {
        // Silence up to the onset; the decay is timed from there, so a later onset leaves less of
        // the tone within the same length.
        if (i < onset)
            return 0.0f;
        const double t = (i - onset) / sampleRate;
        // The second channel runs 0.1 radians ahead, so left and right are not identical.
        const double phase = juce::MathConstants<double>::twoPi * frequency * t + channel * 0.1;
        // The decay leaves about 5 % of the amplitude after one second (exp(-3) is 0.0498).
        return (float) (amplitude * std::exp (-3.0 * t) * std::sin (phase));
    });
}

TestArchive& TestArchive::add (const juce::String& name, const juce::MemoryBlock& data)
{
    entries.emplace_back (name, data);
    return *this;
}

TestArchive& TestArchive::add (const juce::String& name, const juce::String& text)
{
    return add (name, juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()));
}

TestArchive& TestArchive::manifest (const std::vector<std::pair<int, juce::String>>& list)
{
    juce::Array<juce::var> array;
    for (const auto& [note, file] : list)
    {
        // The var made from the object shares its ownership by reference count, so nothing here
        // deletes it.
        auto* object = new juce::DynamicObject();
        object->setProperty ("note", note);
        object->setProperty ("file", file);
        array.add (juce::var (object));
    }
    return add ("manifest.json", juce::JSON::toString (juce::var (array)));
}

TestArchive& TestArchive::zonedManifest (const std::vector<ZonedEntry>& list)
{
    juce::Array<juce::var> array;
    for (const auto& e : list)
    {
        auto* object = new juce::DynamicObject();
        object->setProperty ("note", e.note);
        object->setProperty ("layer", e.layer);
        object->setProperty ("ding", e.ding);
        object->setProperty ("file", e.file);
        array.add (juce::var (object));
    }
    return add ("manifest.json", juce::JSON::toString (juce::var (array)));
}

TestArchive& TestArchive::strokeManifest (const std::vector<StrokeEntry>& list)
{
    juce::Array<juce::var> array;
    for (const auto& e : list)
    {
        auto* object = new juce::DynamicObject();
        if (! e.stroke.isVoid())
            object->setProperty ("stroke", e.stroke);
        // The optional is tested, not its value, so a note of 0 or a ding of false is still
        // written.
        if (e.note)
            object->setProperty ("note", *e.note);
        if (e.layer)
            object->setProperty ("layer", *e.layer);
        if (e.ding)
            object->setProperty ("ding", *e.ding);
        if (e.position)
            object->setProperty ("position", *e.position);
        object->setProperty ("file", e.file);
        array.add (juce::var (object));
    }
    return add ("manifest.json", juce::JSON::toString (juce::var (array)));
}

juce::MemoryBlock TestArchive::build() const
{
    juce::ZipFile::Builder builder;
    // Level 0 stores the data uncompressed, each stream keeps its own copy of its entry, and the
    // fixed time stops the clock from making two builds differ.
    for (const auto& [name, data] : entries)
        builder.addEntry (new juce::MemoryInputStream (data, true), 0, name, juce::Time (2026, 0, 1, 0, 0));

    juce::MemoryBlock zip;
    juce::MemoryOutputStream out (zip, false);
    builder.writeToStream (out, nullptr);
    // The block may have grown beyond the data; flushing trims it to the bytes written before it
    // is returned.
    out.flush();
    return zip;
}

juce::MemoryBlock makeToneBank (const std::array<int, 9>& takesPerField, double seconds)
{
    static const char* const names[] = { "A3", "D4", "E4", "F4", "G4", "A4", "Bb4", "C5", "D5" };
    TestArchive archive;
    std::vector<std::pair<int, juce::String>> list;
    for (int field = 0; field < 9; ++field)
    {
        const int note = recordedNotes[(size_t) field];
        // Equal temperament from note 69 at 440 Hz: note 62 is seven semitones lower, about 293.7
        // Hz.
        const double frequency = 440.0 * std::pow (2.0, (note - 69) / 12.0);
        for (int take = 1; take <= takesPerField[(size_t) field]; ++take)
        {
            const auto file = juce::String ("samples/") + names[field] + "_" + juce::String (take).paddedLeft ('0', 2) + ".flac";
            // Amplitude rises by 0.05 a take, from 0.35 for the first, so the takes of a field
            // differ.
            archive.add (file, makeToneFlac (frequency, seconds, 44100.0, 0, 0.3f + 0.05f * (float) take));
            list.emplace_back (note, file);
        }
    }
    archive.manifest (list);
    return archive.build();
}
} // namespace handpan::testing
