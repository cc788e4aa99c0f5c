// tavik-generate-recordings: renders the handpan recordings from the physical model (the nine
// fields at five strengths, the further pitches at three, then the other strokes: slap, mute and harmonic on
// the nine fields, Gu and the shell knocks), encodes them as 16-bit stereo FLAC and packs them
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
    /** How hard the take was struck (0 soft .. 1 hard) and how loud it sounds (K-weighted,
        over the 400 ms from its onset, in LUFS), for the voices' levelling. */
    double strength = 0.0;
    double loudness = 0.0;
};

/** One second-order section, run in place over a signal. */
void biquad (std::vector<double>& x, double b0, double b1, double b2, double a1, double a2)
{
    double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
    for (auto& v : x)
    {
        const double y = b0 * v + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = v;
        y2 = y1;
        y1 = y;
        v = y;
    }
}

/** The take's loudness as a meter reads a strike: K-weighted (the ITU-R BS.1770 shelf and
    high-pass, designed for the take's rate) over the 400 ms from its onset, the first sample
    above 2 % of its peak. */
double strikeLoudness (const juce::AudioBuffer<double>& audio, double rate)
{
    const int length = audio.getNumSamples();
    double peak = 0.0;
    for (int c = 0; c < audio.getNumChannels(); ++c)
        for (int i = 0; i < length; ++i)
            peak = std::max (peak, std::abs (audio.getSample (c, i)));
    int onset = 0;
    while (onset < length - 1 && std::abs (audio.getSample (0, onset)) <= 0.02 * peak
           && std::abs (audio.getSample (1, onset)) <= 0.02 * peak)
        ++onset;
    const int window = std::min (length - onset, (int) std::lround (0.4 * rate));

    const double pi = juce::MathConstants<double>::pi;
    double power = 0.0;
    for (int c = 0; c < audio.getNumChannels(); ++c)
    {
        std::vector<double> x (audio.getReadPointer (c), audio.getReadPointer (c) + onset + window);
        {
            const double k = std::tan (pi * 1681.974450955533 / rate), q = 0.7071752369554196;
            const double vh = std::pow (10.0, 3.999843853973347 / 20.0), vb = std::pow (vh, 0.4996667741545416);
            const double a0 = 1.0 + k / q + k * k;
            biquad (x, (vh + vb * k / q + k * k) / a0, 2.0 * (k * k - vh) / a0, (vh - vb * k / q + k * k) / a0,
                    2.0 * (k * k - 1.0) / a0, (1.0 - k / q + k * k) / a0);
        }
        {
            const double k = std::tan (pi * 38.13547087602444 / rate), q = 0.5003270373238773;
            const double a0 = 1.0 + k / q + k * k;
            biquad (x, 1.0, -2.0, 1.0, 2.0 * (k * k - 1.0) / a0, (1.0 - k / q + k * k) / a0);
        }
        for (int i = onset; i < onset + window; ++i)
            power += x[(size_t) i] * x[(size_t) i];
    }
    return -0.691 + 10.0 * std::log10 (std::max (power / std::max (window, 1), 1.0e-30));
}

/** Rounds to 16-bit integers (left-justified in 32 bits, as JUCE's writers take them) and encodes. */
bool encodeFlac (const juce::AudioBuffer<double>& audio, double rate, juce::MemoryBlock& destination)
{
    const int length = audio.getNumSamples();
    std::vector<std::vector<int>> channels ((size_t) recordingChannels, std::vector<int> ((size_t) length));
    static_assert (recordingBits == 16);
    constexpr double fullScale = 32767.0;
    for (int c = 0; c < recordingChannels; ++c)
        for (int i = 0; i < length; ++i)
        {
            const double q = std::clamp (std::round (audio.getSample (c, i) * fullScale), -32768.0, fullScale);
            channels[(size_t) c][(size_t) i] = (int) q * 65536;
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
            for (int take = 0; recordsLayer (zone, layer) && take < toneFields[(size_t) zone].takesPerLayer; ++take)
                takes.push_back ({ zone, layer, take, takeFileName (zone, layer, take), {}, false, {},
                                   strikeVariation (zone, layer, take).strength });
    for (const auto& stroke : strokeTakes())
        takes.push_back ({ 0, stroke.layer, stroke.take, strokeFileName (stroke), {}, true, stroke, strokeStrength (stroke) });

    std::atomic<size_t> next { 0 };
    std::atomic<bool> failed { false };
    const unsigned threads = std::clamp (std::thread::hardware_concurrency(), 1u, 8u);
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; ++t)
        workers.emplace_back ([&] {
            for (size_t i = next++; i < takes.size(); i = next++)
            {
                auto& one = takes[i];
                const double rate = one.isStroke ? strokeSampleRate (one.stroke.stroke) : takeSampleRate (one.zone, one.layer);
                const auto audio = one.isStroke ? renderStrokeTake (one.stroke) : renderTake (one.zone, one.layer, one.take);
                one.loudness = strikeLoudness (audio, rate);
                if (! encodeFlac (audio, rate, one.flac))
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
        entry->setProperty ("layers", numLayers);
        entry->setProperty ("strength", std::round (t.strength * 1000.0) / 1000.0);
        entry->setProperty ("loudness", std::round (t.loudness * 100.0) / 100.0);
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
