// tavik_bundle_parity: hosts a built "Tavik Handpan" VST3 and writes what a host sees of it
// (identity, buses, every parameter) together with measurements of a fixed set of rendered
// notes (peak and RMS level, strongest partial). Run on Linux against the Linux bundle and under
// Wine against the Windows bundle, it shows that both builds are the same instrument.
//
//   tavik_bundle_parity --report <bundle> <report.txt> [<recordings.zip>]
//   tavik_bundle_parity --compare <reference report.txt> <bundle> [<recordings.zip>]
//
// With a recordings archive (resources/handpan.zip) the report also holds a checksum of every
// FLAC recording in it as decoded by this build's FLAC library: lossless decoding must give the
// same samples on every platform.
//
// --compare measures the bundle and checks it against the reference: identity and parameters
// must match exactly, every note within 1 cent and 0.5 dB. It prints one line per difference and
// exits non-zero if there is any.

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>
#include <juce_events/juce_events.h>

#include <cmath>
#include <iostream>

namespace
{
// Notes are rendered at this rate in blocks of 480 samples, 10 ms each. The measured values depend
// on both, so a reference report is only comparable with one made using the same two constants.
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 480;
// The limits are inclusive: compare() reports a note only when the absolute difference is greater,
// so exactly 1 cent or 0.5 dB still passes.
constexpr double centsTolerance = 1.0;
constexpr double decibelTolerance = 0.5;
// Floor of every level in the report. It keeps the logarithm of zero out of the text and lets two
// silent renders compare as a difference of 0 dB.
constexpr double silenceDb = -90.0;

// One strike to measure. Note and velocity together form the report key, so each pair in the table
// has to be unique: parse() would let a second entry with the same key overwrite the first.
struct NoteCase
{
    int note, velocity;
};

// Single strikes at several velocities, each after a fresh prepare: the nine pad keys from C4
// (every tone field in "Pads" mode) and keys of the recorded tuning outside them (which sound
// in "Instrument notes" mode).
constexpr NoteCase noteCases[] = { { 60, 100 }, { 61, 100 }, { 62, 100 }, { 63, 64 }, { 64, 127 }, { 65, 100 },
                                   { 66, 30 },  { 67, 90 },  { 68, 100 }, { 62, 20 }, { 57, 100 }, { 69, 110 },
                                   { 74, 100 } };

// Returns null with the reason in error if the bundle holds no plug-in or cannot be instantiated.
// On success the caller owns the instance, and description holds the metadata that describe()
// prints.
std::unique_ptr<juce::AudioPluginInstance> load (const juce::File& bundle, juce::PluginDescription& description,
                                                 juce::String& error)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, bundle.getFullPathName());
    if (types.isEmpty())
    {
        error = "no plug-in found in " + bundle.getFullPathName();
        return nullptr;
    }
    // Only the first type in the bundle is examined. It is copied because the array owns the
    // descriptions and deletes them on return.
    description = *types[0];
    return format.createInstanceFromDescription (description, sampleRate, blockSize, error);
}

// Writes one "key, tab, value" line per fact, the form parse() splits again. The order of the
// lines matters, since compare() checks the key lists as sequences, and no key here may start with
// "note ", which would select the tolerant numeric comparison instead of the exact one.
juce::String describe (const juce::PluginDescription& d, juce::AudioPluginInstance& plugin)
{
    juce::StringArray lines;
    lines.add ("name\t" + d.name);
    lines.add ("manufacturer\t" + d.manufacturerName);
    lines.add ("version\t" + d.version);
    lines.add ("category\t" + d.category);
    lines.add ("instrument\t" + juce::String ((int) d.isInstrument));
    lines.add ("uid\t" + juce::String::toHexString (d.uniqueId));
    lines.add ("channels\t" + juce::String (d.numInputChannels) + " in, " + juce::String (d.numOutputChannels) + " out");
    lines.add ("buses\t" + juce::String (plugin.getBusCount (true)) + " in, " + juce::String (plugin.getBusCount (false)) + " out");
    // Without an output bus this line is left out, which then shows up as a different list of
    // entries.
    if (auto* bus = plugin.getBus (false, 0))
        lines.add ("output bus\t" + bus->getName() + " " + bus->getCurrentLayout().getDescription());
    lines.add ("midi\t" + juce::String ((int) plugin.acceptsMidi()) + " in, " + juce::String ((int) plugin.producesMidi()) + " out");
    lines.add ("programs\t" + juce::String (plugin.getNumPrograms()));
    for (int i = 0; i < plugin.getNumPrograms(); ++i)
        lines.add ("program " + juce::String (i) + "\t" + plugin.getProgramName (i));

    const auto& parameters = plugin.getParameters();
    lines.add ("parameters\t" + juce::String (parameters.size()));
    for (auto* p : parameters)
    {
        // Stays empty for a parameter that does not expose an ID; the index in the key still tells
        // such parameters apart.
        juce::String id;
        if (auto* withId = dynamic_cast<juce::HostedAudioProcessorParameter*> (p))
            id = withId->getParameterID();
        // The default is written as the plug-in's own text for it, so a changed value range or
        // text conversion shows up even when the normalised default is the same.
        lines.add ("parameter " + juce::String (p->getParameterIndex()) + "\t" + id + " | " + p->getName (256)
                   + " | " + p->getLabel() + " | steps " + juce::String (p->getNumSteps()) + " | default "
                   + p->getText (p->getDefaultValue(), 64) + " | automatable " + juce::String ((int) p->isAutomatable()));
    }
    return lines.joinIntoString ("\n");
}

// The initial values describe silence. A frequency of 0 means that no pitch was measured, and
// compare() uses it to decide whether a note sounds.
struct Measurement
{
    double peakDb = silenceDb, rmsDb = silenceDb, frequency = 0.0;
};

// Full scale 1.0 gives 0 dB and 0.5 gives about -6.02 dB; 0.000001 would be -120 dB and is raised
// to the floor of -90.
double toDb (double gain) { return gain > 0.0 ? juce::jmax (silenceDb, 20.0 * std::log10 (gain)) : silenceDb; }

/** The strongest partial between 40 Hz and 4 kHz: a Hann-windowed FFT peak refined by
    parabolic interpolation of the log magnitudes. */
double strongestPartial (const std::vector<float>& mono, int start)
{
    // The 32768-point transform gives bins 48000 / 32768 = 1.46 Hz apart. Only 16384 samples (0.34
    // s) are filled and the rest stays zero, which samples the windowed spectrum more finely for
    // the interpolation.
    constexpr int order = 15, size = 1 << order;
    juce::dsp::FFT fft (order);
    // JUCE's frequency-only transform works in place and needs room for twice the transform size.
    std::vector<float> data (2 * size, 0.0f);
    constexpr int length = 16384;
    for (int i = 0; i < length && start + i < (int) mono.size(); ++i)
        data[(size_t) i] = mono[(size_t) (start + i)]
                           * (float) (0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * i / (length - 1)));
    fft.performFrequencyOnlyForwardTransform (data.data());

    // Bins 27 to 2730. Keeping away from both ends of the spectrum also makes the neighbours best
    // - 1 and best + 1 valid indices.
    const int low = (int) (40.0 * size / sampleRate), high = (int) (4000.0 * size / sampleRate);
    int best = low;
    for (int bin = low; bin <= high; ++bin)
        if (data[(size_t) bin] > data[(size_t) best])
            best = bin;
    // An all-zero spectrum has no peak, and 0 is the value for "no pitch".
    if (data[(size_t) best] <= 0.0f)
        return 0.0;

    // The tiny lower limit keeps the logarithm finite if a neighbouring bin is exactly zero.
    const double a = std::log (juce::jmax (1.0e-30f, data[(size_t) best - 1]));
    const double b = std::log (juce::jmax (1.0e-30f, data[(size_t) best]));
    const double c = std::log (juce::jmax (1.0e-30f, data[(size_t) best + 1]));
    // Vertex of the parabola through the three log magnitudes. With a = 1, b = 3, c = 2 the
    // denominator is -3 and the offset 0.5 * -1 / -3 = 0.17 bins towards the louder neighbour c.
    // At 440 Hz one cent is only 0.25 Hz, far less than a bin, so whole bins could not be held to
    // the tolerance.
    const double denominator = a - 2.0 * b + c;
    const double offset = denominator != 0.0 ? 0.5 * (a - c) / denominator : 0.0;
    return (best + offset) * sampleRate / size;
}

// Plays one note through the whole prepare, process, release cycle and measures it. The same
// instance serves every case.
Measurement renderNote (juce::AudioPluginInstance& plugin, NoteCase noteCase)
{
    plugin.setRateAndBufferSizeDetails (sampleRate, blockSize);
    plugin.prepareToPlay (sampleRate, blockSize);

    // 72000 samples in all, exactly 150 blocks, with the note-off at sample 48000. The level and
    // pitch windows both end before it, so only the peak can be affected by the release.
    const int length = (int) (1.5 * sampleRate), release = (int) (1.0 * sampleRate);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    std::vector<float> mono ((size_t) length, 0.0f);
    double peak = 0.0;

    for (int start = 0; start < length; start += blockSize)
    {
        // processBlock works in place on both buffers. Stale MIDI would strike the note again in
        // each block, and old audio would be handed in as input.
        buffer.clear();
        midi.clear();
        if (start == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, noteCase.note, (juce::uint8) noteCase.velocity), 0);
        // Event positions are relative to the block. Sample 48000 is the start of block 100, so
        // the note-off lands at offset 0 there.
        if (release >= start && release < start + blockSize)
            midi.addEvent (juce::MidiMessage::noteOff (1, noteCase.note), release - start);
        plugin.processBlock (buffer, midi);
        for (int i = 0; i < blockSize && start + i < length; ++i)
        {
            const float left = buffer.getSample (0, i), right = buffer.getSample (1, i);
            peak = juce::jmax (peak, (double) std::abs (left), (double) std::abs (right));
            // Level and pitch are taken from the average of the two channels, in which
            // opposite-phase content cancels; the peak above is per channel.
            mono[(size_t) (start + i)] = 0.5f * (left + right);
        }
    }
    plugin.releaseResources();

    Measurement m;
    m.peakDb = toDb (peak);
    double sum = 0.0;
    // Samples 480 to 23999: the first 10 ms, with the onset, are left to the peak measurement.
    const int from = (int) (0.01 * sampleRate), to = (int) (0.5 * sampleRate);
    for (int i = from; i < to; ++i)
        sum += (double) mono[(size_t) i] * mono[(size_t) i];
    m.rmsDb = toDb (std::sqrt (sum / (to - from)));
    // Quieter notes keep a frequency of 0, so they count as not sounding and noise is not compared
    // as pitch. The analysis starts 50 ms after the strike.
    if (m.peakDb > -60.0)
        m.frequency = strongestPartial (mono, (int) (0.05 * sampleRate));
    return m;
}

// The value is peak dB, RMS dB and Hz separated by single spaces; compare() splits on them and
// expects exactly three. The decimals written are much finer than the tolerances.
juce::String measureNotes (juce::AudioPluginInstance& plugin)
{
    juce::StringArray lines;
    for (const auto& n : noteCases)
    {
        const auto m = renderNote (plugin, n);
        lines.add ("note " + juce::String (n.note) + " velocity " + juce::String (n.velocity) + "\t"
                   + juce::String (m.peakDb, 3) + " " + juce::String (m.rmsDb, 3) + " " + juce::String (m.frequency, 4));
    }
    return lines.joinIntoString ("\n");
}

/** One line per FLAC file in the archive: format, length and a checksum of the decoded samples
    (as 24-bit integers, so that the sum is exact). */
juce::String decodeArchive (const juce::File& archive)
{
    // Lines follow the order of entries in the archive, so the same recordings packed in another
    // order give a different list of keys.
    juce::StringArray lines;
    juce::ZipFile zip (archive);
    juce::FlacAudioFormat flac;
    int decoded = 0;
    for (int i = 0; i < zip.getNumEntries(); ++i)
    {
        const auto* entry = zip.getEntry (i);
        if (! entry->filename.endsWithIgnoreCase (".flac"))
            continue;
        juce::String line = "recording " + entry->filename + "\t";
        std::unique_ptr<juce::AudioFormatReader> reader;
        // The reader takes over the stream, and passing true has the stream deleted if no reader
        // can be made, so nothing leaks either way.
        if (auto* stream = zip.createStreamForEntry (i))
            reader.reset (flac.createReaderFor (stream, true));
        // A failure is kept as the value of the line, so the key list stays the same and the exact
        // comparison names the file. It is not counted as decoded.
        if (reader == nullptr)
        {
            lines.add (line + "cannot be decoded");
            continue;
        }
        juce::AudioBuffer<float> samples ((int) reader->numChannels, (int) reader->lengthInSamples);
        reader->read (&samples, 0, samples.getNumSamples(), 0, true, true);
        // Each sample is mixed in by an exclusive-or and a multiplication that wraps at 64 bits,
        // so the order of samples and channels matters as well as their values.
        juce::uint64 checksum = 1469598103934665603ull;
        for (int channel = 0; channel < samples.getNumChannels(); ++channel)
            for (int n = 0; n < samples.getNumSamples(); ++n)
            {
                // Multiplying by 2 to the power 23 turns 0.5 into 4194304. A float holds 24-bit
                // samples exactly, the result fits a 32-bit long as on Windows, and the signed
                // 64-bit step extends negative values alike on both platforms.
                checksum ^= (juce::uint64) (juce::int64) std::lround (samples.getSample (channel, n) * 8388608.0f);
                checksum *= 1099511628211ull;
            }
        lines.add (line + juce::String (reader->numChannels) + " channels, " + juce::String (reader->sampleRate) + " Hz, "
                   + juce::String (reader->lengthInSamples) + " samples, " + juce::String::toHexString ((juce::int64) checksum));
        ++decoded;
    }
    lines.add ("recordings decoded\t" + juce::String (decoded));
    return lines.joinIntoString ("\n");
}

// On failure it prints the reason and leaves report untouched. A default-constructed archive means
// that none was given, and the recordings section is left out.
bool makeReport (const juce::File& bundle, const juce::File& archive, juce::String& report)
{
    juce::PluginDescription description;
    juce::String error;
    auto plugin = load (bundle, description, error);
    if (plugin == nullptr)
    {
        std::cout << "FAILED: cannot load " << bundle.getFullPathName() << ": " << error << std::endl;
        return false;
    }
    report = describe (description, *plugin) + "\n" + measureNotes (*plugin) + "\n";
    if (archive != juce::File())
        report += decodeArchive (archive) + "\n";
    plugin = nullptr;
    return true;
}

// Splits at the first tab and skips lines without one, such as the empty last line. The keys also
// go into order as they appear, because the returned pairs serve only for lookup.
juce::StringPairArray parse (const juce::String& report, juce::StringArray& order)
{
    juce::StringPairArray entries;
    for (const auto& line : juce::StringArray::fromLines (report))
        if (line.containsChar ('\t'))
        {
            const auto key = line.upToFirstOccurrenceOf ("\t", false, false);
            entries.set (key, line.fromFirstOccurrenceOf ("\t", false, false));
            order.add (key);
        }
    return entries;
}

// Returns the exit code, 0 for no differences and 1 otherwise. It carries on after a difference,
// so one run lists them all.
int compare (const juce::String& referenceText, const juce::String& actualText)
{
    juce::StringArray referenceKeys, actualKeys;
    const auto reference = parse (referenceText, referenceKeys);
    const auto actual = parse (actualText, actualKeys);
    int differences = 0, notesSounding = 0;
    auto differ = [&] (const juce::String& what) { ++differences; std::cout << "FAILED: " << what << std::endl; };

    if (referenceKeys.isEmpty())
        differ ("the reference report is empty");
    // This is the only check that notices entries found in the new report alone, since the loop
    // below walks the reference keys.
    if (referenceKeys != actualKeys)
        differ ("the reports list different entries (" + juce::String (referenceKeys.size()) + " against "
                + juce::String (actualKeys.size()) + ")");

    for (const auto& key : referenceKeys)
    {
        // A key missing from the new report yields an empty string, which then fails as a mismatch
        // or as an unreadable measurement.
        const auto expected = reference[key], got = actual[key];
        if (! key.startsWith ("note "))
        {
            if (expected != got)
                differ (key + ": expected \"" + expected + "\", got \"" + got + "\"");
            continue;
        }

        const auto e = juce::StringArray::fromTokens (expected, " ", {});
        const auto g = juce::StringArray::fromTokens (got, " ", {});
        if (e.size() != 3 || g.size() != 3)
        {
            differ (key + ": unreadable measurement");
            continue;
        }
        const double peakDifference = g[0].getDoubleValue() - e[0].getDoubleValue();
        const double rmsDifference = g[1].getDoubleValue() - e[1].getDoubleValue();
        const double expectedHz = e[2].getDoubleValue(), gotHz = g[2].getDoubleValue();
        if (std::abs (peakDifference) > decibelTolerance)
            differ (key + ": peak differs by " + juce::String (peakDifference, 2) + " dB");
        if (std::abs (rmsDifference) > decibelTolerance)
            differ (key + ": level differs by " + juce::String (rmsDifference, 2) + " dB");
        // One frequency being 0 and the other not is a difference with no ratio to take. If both
        // are 0 the note is silent in both reports; it passes without a line and is not counted as
        // sounding.
        if ((expectedHz > 0.0) != (gotHz > 0.0))
            differ (key + ": sounds on one build only");
        else if (expectedHz > 0.0)
        {
            ++notesSounding;
            // 1200 cents make an octave: 441 Hz against 440 Hz is 3.93 cents and fails.
            const double cents = 1200.0 * std::log2 (gotHz / expectedHz);
            if (std::abs (cents) > centsTolerance)
                differ (key + ": pitch differs by " + juce::String (cents, 2) + " cents");
            std::cout << key << ": " << juce::String (gotHz, 2) << " Hz (" << juce::String (cents, 3) << " cents), level "
                      << juce::String (rmsDifference, 3) << " dB, peak " << juce::String (peakDifference, 3) << " dB" << std::endl;
        }
    }

    // The count of sounding notes is for information and does not affect the exit code.
    std::cout << referenceKeys.size() << " entries compared, " << differences << " differences; "
              << notesSounding << " of " << (int) std::size (noteCases) << " notes sound" << std::endl;
    return differences == 0 ? 0 : 1;
}
} // namespace

// Exit codes: 0 for success, 1 for a failed load, write or comparison, 2 for wrong arguments.
int main (int argc, char* argv[])
{
    // Sets up JUCE's message manager on this thread, which plug-in hosting relies on, so it has to
    // outlive every plug-in instance.
    juce::ScopedJuceInitialiser_GUI juce;
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    int result = 2;

    const juce::String mode = argc > 1 ? juce::String (argv[1]) : juce::String();
    // Relative paths are resolved against the working directory; absolute ones are used as they
    // are.
    const juce::File archive = argc == 5 ? cwd.getChildFile (argv[4]) : juce::File();

    if ((argc == 4 || argc == 5) && mode == "--report")
    {
        juce::String report;
        result = 1;
        if (makeReport (cwd.getChildFile (argv[2]), archive, report))
        {
            const auto output = cwd.getChildFile (argv[3]);
            // The explicit line ending keeps the report's line breaks the same on Windows and
            // Linux. A failed write gives exit code 1, though the report is still printed.
            result = output.replaceWithText (report, false, false, "\n") ? 0 : 1;
            std::cout << report;
        }
    }
    else if ((argc == 4 || argc == 5) && mode == "--compare")
    {
        const auto referenceFile = cwd.getChildFile (argv[2]);
        juce::String report;
        result = 1;
        // Checked before the bundle is loaded, so a mistyped path fails at once instead of after
        // rendering every note.
        if (! referenceFile.existsAsFile())
            std::cout << "FAILED: no reference report at " << referenceFile.getFullPathName() << std::endl;
        else if (makeReport (cwd.getChildFile (argv[3]), archive, report))
            result = compare (referenceFile.loadFileAsString(), report);
    }
    else
    {
        std::cout << "usage: tavik_bundle_parity --report <bundle> <report.txt> [<recordings.zip>]\n"
                     "       tavik_bundle_parity --compare <reference report.txt> <bundle> [<recordings.zip>]" << std::endl;
    }

    // Deletes JUCE's remaining singletons while the initialiser is still alive; no JUCE object
    // that depends on them may be used after this.
    juce::DeletedAtShutdown::deleteAll();
    return result;
}
