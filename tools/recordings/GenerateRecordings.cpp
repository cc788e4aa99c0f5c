// tavik-generate-recordings: renders the handpan recordings from the physical model (every place
// and pitch of the model at three strengths, then the other strokes: slap, mute and harmonic on
// the nine fields, Gu and the shell knocks), encodes them as 24-bit stereo FLAC and packs them
// with their manifest into a stored ZIP archive.
// The same command always writes byte-identical files.
//
//   tavik-generate-recordings <output.zip> [--samples <folder>]
//
// --samples also writes the FLAC files loose into a folder, for listening.

#include "HandpanModel.h"

#include <engine/SampleBank.h>

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_cryptography/juce_cryptography.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <iostream>
#include <thread>
#include <vector>

using namespace handpan::recordings;

namespace
{
struct EncodedTake
{
    int zone = 0;
    int layer = 0;
    int take = 0;
    juce::String fileName;
    juce::MemoryBlock flac;
    /** For a stroke other than the tone: which one (zone, layer and take are then unused). */
    bool isStroke = false;
    StrokeTake stroke;
};

/** Rounds to 24-bit integers (left-justified in 32 bits, as JUCE's writers take them) and encodes. */
bool encodeFlac (const juce::AudioBuffer<double>& audio, double rate, juce::MemoryBlock& destination)
{
    const int length = audio.getNumSamples();
    std::vector<std::vector<int>> channels ((size_t) recordingChannels, std::vector<int> ((size_t) length));
    constexpr double fullScale = 8388607.0;
    for (int c = 0; c < recordingChannels; ++c)
        for (int i = 0; i < length; ++i)
        {
            const double q = std::clamp (std::round (audio.getSample (c, i) * fullScale), -8388608.0, fullScale);
            channels[(size_t) c][(size_t) i] = (int) q * 256;
        }

    destination.reset();
    auto* stream = new juce::MemoryOutputStream (destination, false);
    juce::FlacAudioFormat flac;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        flac.createWriterFor (stream, rate, (unsigned int) recordingChannels, recordingBits, {}, 8));
    if (writer == nullptr)
    {
        delete stream;
        return false;
    }

    const int* pointers[] = { channels[0].data(), channels[1].data(), nullptr };
    const bool written = writer->write (pointers, length);
    writer.reset(); // finishes the stream and trims the block
    return written;
}

/** Renders and encodes every take, spread over a few threads; each take depends only on its
    field and number, so the result does not depend on the threads. */
bool renderAll (std::vector<EncodedTake>& takes)
{
    for (int zone = 0; zone < numZones; ++zone)
        for (int layer = 0; layer < numLayers; ++layer)
            for (int take = 0; take < toneFields[(size_t) zone].takesPerLayer; ++take)
                takes.push_back ({ zone, layer, take, takeFileName (zone, layer, take), {}, false, {} });
    for (const auto& stroke : strokeTakes())
        takes.push_back ({ 0, stroke.layer, stroke.take, strokeFileName (stroke), {}, true, stroke });

    std::atomic<size_t> next { 0 };
    std::atomic<bool> failed { false };
    const unsigned threads = std::clamp (std::thread::hardware_concurrency(), 1u, 8u);
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; ++t)
        workers.emplace_back ([&] {
            for (size_t i = next++; i < takes.size(); i = next++)
            {
                const auto& one = takes[i];
                const bool encoded = one.isStroke
                                         ? encodeFlac (renderStrokeTake (one.stroke), strokeSampleRate (one.stroke.stroke),
                                                       takes[i].flac)
                                         : encodeFlac (renderTake (one.zone, one.layer, one.take), recordingRate, takes[i].flac);
                if (! encoded)
                    failed = true;
            }
        });
    for (auto& w : workers)
        w.join();
    return ! failed;
}

juce::String manifestFor (const std::vector<EncodedTake>& takes)
{
    juce::Array<juce::var> entries;
    for (const auto& t : takes)
    {
        auto* entry = new juce::DynamicObject();
        if (! t.isStroke)
        {
            entry->setProperty ("note", toneFields[(size_t) t.zone].midiNote);
            entry->setProperty ("layer", t.layer);
            entry->setProperty ("ding", toneFields[(size_t) t.zone].ding);
        }
        else
        {
            // Slap, mute and harmonic belong to a field as tones do; Gu and knocks to the shell.
            entry->setProperty ("stroke", handpan::manifestName (t.stroke.stroke));
            if (t.stroke.field >= 0)
                entry->setProperty ("note", toneFields[(size_t) t.stroke.field].midiNote);
            entry->setProperty ("layer", t.layer);
            if (t.stroke.field >= 0)
                entry->setProperty ("ding", toneFields[(size_t) t.stroke.field].ding);
            if (t.stroke.stroke == handpan::Stroke::knock)
                entry->setProperty ("position", t.stroke.position);
        }
        entry->setProperty ("file", t.fileName);
        entry->setProperty ("bytes", (juce::int64) t.flac.getSize());
        entry->setProperty ("sha256", juce::SHA256 (t.flac.getData(), t.flac.getSize()).toHexString());
        entries.add (juce::var (entry));
    }
    return juce::JSON::toString (juce::var (entries), false) + "\n";
}

int fail (const juce::String& message)
{
    std::cerr << "tavik-generate-recordings: " << message << std::endl;
    return 1;
}
} // namespace

int main (int argc, char** argv)
{
    juce::File output, samplesFolder;
    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);
        if (arg == "--samples" && i + 1 < argc)
            samplesFolder = juce::File::getCurrentWorkingDirectory().getChildFile (argv[++i]);
        else if (! arg.startsWith ("--") && output == juce::File())
            output = juce::File::getCurrentWorkingDirectory().getChildFile (arg);
        else
            return fail ("usage: tavik-generate-recordings <output.zip> [--samples <folder>]");
    }
    if (output == juce::File())
        return fail ("usage: tavik-generate-recordings <output.zip> [--samples <folder>]");

    std::vector<EncodedTake> takes;
    if (! renderAll (takes))
        return fail ("a recording could not be encoded");
    const auto manifest = manifestFor (takes);

    // Every entry carries the same time stamp, so that the archive depends only on its content.
    const juce::Time fixedTime (2026, 0, 1, 0, 0, 0, 0, true);
    juce::ZipFile::Builder builder;
    builder.addEntry (new juce::MemoryInputStream (manifest.toRawUTF8(), manifest.getNumBytesAsUTF8(), true), 0, "manifest.json",
                      fixedTime);
    for (const auto& t : takes)
        builder.addEntry (new juce::MemoryInputStream (t.flac, true), 0, t.fileName, fixedTime);

    if (! output.getParentDirectory().createDirectory())
        return fail ("cannot create " + output.getParentDirectory().getFullPathName());

    juce::TemporaryFile temporary (output);
    {
        auto stream = temporary.getFile().createOutputStream();
        if (stream == nullptr || ! builder.writeToStream (*stream, nullptr))
            return fail ("cannot write " + temporary.getFile().getFullPathName());
        stream->flush();
        if (stream->getStatus().failed())
            return fail ("cannot write " + temporary.getFile().getFullPathName());
    }
    if (! temporary.overwriteTargetFileWithTemporary())
        return fail ("cannot replace " + output.getFullPathName());

    if (samplesFolder != juce::File())
    {
        for (const auto& t : takes)
        {
            const auto file = samplesFolder.getChildFile (t.fileName.fromLastOccurrenceOf ("/", false, false));
            if (! file.getParentDirectory().createDirectory() || ! file.replaceWithData (t.flac.getData(), t.flac.getSize()))
                return fail ("cannot write " + file.getFullPathName());
        }
    }

    juce::int64 total = 0;
    for (const auto& t : takes)
        total += (juce::int64) t.flac.getSize();
    std::cout << "wrote " << output.getFullPathName() << ": " << takes.size() << " recordings, "
              << juce::String (total / 1048576.0, 2) << " MiB of FLAC, archive " << juce::String (output.getSize() / 1048576.0, 2)
              << " MiB" << std::endl;
    return 0;
}
