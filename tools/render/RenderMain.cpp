// tavik-render: plays a standard MIDI file, the audition phrase or a factory groove through the
// instrument and writes the result as a 24-bit WAV file.
//
//   tavik-render [--midi FILE | --phrase | --groove N [--bars B]] [--output FILE.wav] [--rate HZ] [--block SAMPLES]
//                [--tempo BPM] [--tail SECONDS] [--program N] [--set ID=VALUE]... [--plugin BUNDLE.vst3]
//   tavik-render --list-programs
//
// --program N starts from factory sound N (the host's program N, counted from 0) before the
// --set values apply; --list-programs prints the factory sounds with their numbers.
//
// --groove plays factory groove N (1 for the first) for B bars (4 by default) from the first
// groove key, on a transport that starts at the first bar line.
//
// Without --plugin the instrument is linked in; with it, the built VST3 bundle is loaded from
// disk and hosted the way a DAW would host it.

#include "processor/HandpanProcessor.h"
#include "processor/UiEvent.h"
#include "performance/GrooveLibrary.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include <iostream>
#include <optional>

namespace
{
/** The phrase's fields, used to play it as pad keys through a hosted bundle (which has no
    editor queue to post the phrase to). */
constexpr int phraseFields[16] = { 0, 1, 3, 5, 2, 4, 6, 5, 0, 1, 3, 7, 5, 4, 2, 8 };

// Settings from the command line, each starting at the value used when its option is absent. A
// default-constructed juce::File in midiFile or plugin means that option was not given, and main
// tests for exactly that.
struct Options
{
    juce::File midiFile, output { juce::File::getCurrentWorkingDirectory().getChildFile ("tavik-render.wav") };
    juce::File plugin;
    bool phrase = false, listPrograms = false;
    // -1 leaves the program alone; 0 can't serve as the marker because it is the first program.
    int program = -1;
    int groove = 0; // 1-based factory groove, 0 for none
    int bars = 4;
    double rate = 48000.0;
    int block = 512;
    double tempo = 100.0;
    double tail = 4.0;
    juce::StringPairArray settings;
    // IDs in the order they first appeared, which is the order main applies them. Repeating an ID
    // replaces its value in settings but keeps its first place here.
    juce::StringArray settingOrder;
};

// The caller picks the stream: standard output when help was asked for, standard error after a bad
// command line. The defaults quoted in the text are literals, so a changed default in Options has
// to be changed here too.
void usage (std::ostream& out)
{
    out << "usage: tavik-render [--midi FILE | --phrase | --groove N [--bars B]] [--output FILE.wav] [--rate HZ]\n"
           "                    [--block SAMPLES]\n"
           "                    [--tempo BPM] [--tail SECONDS] [--program N] [--set ID=VALUE]... [--plugin BUNDLE.vst3]\n"
           "       tavik-render --list-programs\n"
           "\n"
           "Plays a standard MIDI file, the audition phrase or a factory groove through the instrument\n"
           "and writes a 24-bit stereo WAV file.\n"
           "\n"
           "  --midi FILE        the MIDI file to play\n"
           "  --phrase           the audition phrase\n"
           "  --groove N         factory groove N (1 for the first), from the first groove key\n"
           "  --bars B           bars of the groove to play (default 4)\n"
           "  --output FILE.wav  where to write (default: tavik-render.wav in the current folder)\n"
           "  --rate HZ          sample rate (default 48000)\n"
           "  --block SAMPLES    block size (default 512)\n"
           "  --tempo BPM        the host's tempo, for the phrase, grooves and tempo-synced effects (default 100)\n"
           "  --tail SECONDS     rendered after the last event, to let the sound ring out (default 4)\n"
           "  --program N        starts from factory sound N (--list-programs lists them)\n"
           "  --set ID=VALUE     sets a parameter by its ID to a plain value (as many as needed)\n"
           "  --plugin BUNDLE    renders through a built VST3 bundle, hosted as a DAW hosts it\n"
           "  --help             shows this text\n";
}

// Turns the arguments into Options, or returns nullopt for anything unknown, incomplete or out of
// range, which main answers with the usage text and exit code 2. Whether files exist and whether
// the program number is in range is left to main, which has the instrument at hand.
std::optional<Options> parse (const juce::StringArray& args)
{
    Options o;
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    for (int i = 0; i < args.size(); ++i)
    {
        const auto& a = args[i];
        // An option that needs a value but stands last fails its test below and drops through to
        // the final else, so it is rejected like an unknown option.
        const bool hasValue = i + 1 < args.size();
        // Advances the loop's own index, so the value is not read again as an option. Call it once
        // per option, and only when hasValue holds.
        auto next = [&] { return args[++i]; };

        if (a == "--phrase")
            o.phrase = true;
        else if (a == "--list-programs")
            o.listPrograms = true;
        else if (a == "--program" && hasValue)
        {
            const auto text = next().trim();
            // getIntValue turns text that isn't a number into 0, which here would silently select
            // the first program, so only one to four digits get through. A minus sign is refused
            // too, which keeps -1 free to mean "not given".
            if (! text.containsOnly ("0123456789") || text.isEmpty() || text.length() > 4)
                return std::nullopt;
            o.program = text.getIntValue();
        }
        else if (a == "--groove" && hasValue)
            o.groove = next().getIntValue();
        else if (a == "--bars" && hasValue)
            o.bars = next().getIntValue();
        else if (a == "--midi" && hasValue)
            o.midiFile = cwd.getChildFile (next());
        else if (a == "--output" && hasValue)
            o.output = cwd.getChildFile (next());
        else if (a == "--plugin" && hasValue)
            o.plugin = cwd.getChildFile (next());
        else if (a == "--rate" && hasValue)
            o.rate = next().getDoubleValue();
        else if (a == "--block" && hasValue)
            o.block = next().getIntValue();
        else if (a == "--tempo" && hasValue)
            o.tempo = next().getDoubleValue();
        else if (a == "--tail" && hasValue)
            o.tail = next().getDoubleValue();
        else if (a == "--set" && hasValue)
        {
            const auto setting = next();
            if (! setting.containsChar ('='))
                return std::nullopt;
            // Splits at the first equals sign only, so a value may contain more of them: "a=b=c"
            // gives the ID "a" and the value "b=c".
            const auto id = setting.upToFirstOccurrenceOf ("=", false, false).trim();
            o.settings.set (id, setting.fromFirstOccurrenceOf ("=", false, false).trim());
            o.settingOrder.addIfNotAlreadyThere (id);
        }
        else
            return std::nullopt;
    }

    // Listing needs no source, so it returns before the checks that demand one.
    if (o.listPrograms)
        return o;
    // Exactly one source must be chosen; none or two is a usage error. "--groove 0", or a groove
    // that isn't a number, counts as no source because 0 stands for none.
    const int sources = (o.phrase ? 1 : 0) + (o.midiFile != juce::File() ? 1 : 0) + (o.groove != 0 ? 1 : 0);
    if (sources != 1 || o.groove < 0 || o.groove > handpan::factoryGrooveCount() || o.bars < 1 || o.bars > 1000 || o.rate < 8000.0
        || o.rate > 384000.0 || o.block < 1 || o.block > 65536 || o.tempo <= 0.0 || o.tail < 0.0)
        return std::nullopt;
    return o;
}

/** A host transport that is always playing at a fixed tempo. */
class RenderPlayHead : public juce::AudioPlayHead
{
public:
    RenderPlayHead (double bpm, double rate) : tempo (bpm), sampleRate (rate) {}

    // Everything is worked out from position, so tempo and time can't drift apart from block to
    // block. At 120 BPM and 48000 Hz, position 144000 is 3 s, or quarter note 6; the bar start is
    // floor (3 * 120 / 240) * 4 = 4, the second 4/4 bar.
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (tempo);
        info.setIsPlaying (true);
        info.setTimeInSamples (position);
        info.setTimeInSeconds ((double) position / sampleRate);
        info.setPpqPosition ((double) position / sampleRate * tempo / 60.0);
        info.setPpqPositionOfLastBarStart (std::floor ((double) position / sampleRate * tempo / 240.0) * 4.0);
        info.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
        return info;
    }

    // First sample of the block about to be processed; the render loop sets it before each
    // processBlock call.
    juce::int64 position = 0;

private:
    double tempo, sampleRate;
};

/** MIDI events placed at sample positions. */
bool readMidiFile (const juce::File& file, double rate, juce::MidiBuffer& events, juce::int64& lastSample)
{
    juce::FileInputStream stream (file);
    juce::MidiFile midi;
    if (! stream.openedOk() || ! midi.readFrom (stream))
        return false;

    // Applies the file's own tempo events, so the notes keep the file's timing and --tempo does
    // not move them. It must run before any timestamp is read, since those are in ticks until
    // then.
    midi.convertTimestampTicksToSeconds();
    for (int track = 0; track < midi.getNumTracks(); ++track)
        for (const auto* holder : *midi.getTrack (track))
        {
            const auto& message = holder->message;
            // Meta events have done their work in the conversion above, and messages over three
            // bytes, such as longer system exclusive ones, are left out. What remains is short
            // channel and system messages.
            if (message.isMetaEvent() || message.getRawDataSize() > 3)
                continue;
            const auto sample = (juce::int64) std::llround (message.getTimeStamp() * rate);
            // MidiBuffer positions are ints, so an event beyond that range can't be stored and is
            // skipped before it can stretch lastSample.
            if (sample > std::numeric_limits<int>::max())
                continue;
            events.addEvent (message, (int) sample);
            lastSample = std::max (lastSample, sample);
        }
    return true;
}

// Reports a run-time failure and gives main its exit code, so callers can write "return fail
// (...)". Code 1 stays distinct from the 2 used for a bad command line.
int fail (const juce::String& message)
{
    std::cerr << "tavik-render: " << message << std::endl;
    return 1;
}
} // namespace

// Runs in a fixed order: options, instrument, program, parameter values, events, rendering, file.
// Later steps read what earlier ones set; the groove and phrase keys, for instance, come from
// parameters read after the program is chosen.
int main (int argc, char* argv[])
{
    // Declared first so that it is destroyed last, after everything in main that relies on JUCE's
    // message manager.
    juce::ScopedJuceInitialiser_GUI juce;

    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (argv[i]);

    // Looked for before parsing, so help is shown even when the rest of the command line is
    // invalid.
    if (args.contains ("--help") || args.contains ("-h"))
    {
        usage (std::cout);
        return 0;
    }
    const auto parsed = parse (args);
    if (! parsed)
    {
        usage (std::cerr);
        return 2;
    }
    const auto& o = *parsed;

    // The linked-in instrument names the parameters and their ranges; a hosted bundle has the
    // same parameters in the same order.
    auto reference = std::make_unique<handpan::HandpanProcessor>();
    if (o.listPrograms)
    {
        for (int i = 0; i < reference->getNumPrograms(); ++i)
            std::cout << i << "\t" << reference->getProgramName (i) << "\n";
        return 0;
    }
    if (o.program >= reference->getNumPrograms())
        return fail ("there is no program " + juce::String (o.program) + " (0 to "
                     + juce::String (reference->getNumPrograms() - 1) + ", --list-programs names them)");

    // Stays null when the linked-in instrument plays. The tests of this pointer below choose
    // between the two ways of feeding notes.
    std::unique_ptr<juce::AudioProcessor> instrument;
    if (o.plugin != juce::File())
    {
        juce::VST3PluginFormat format;
        juce::OwnedArray<juce::PluginDescription> types;
        format.findAllTypesForFile (types, o.plugin.getFullPathName());
        juce::String error;
        if (! types.isEmpty())
            instrument = format.createInstanceFromDescription (*types[0], o.rate, o.block, error);
        if (instrument == nullptr)
            return fail ("cannot load " + o.plugin.getFullPathName() + (error.isNotEmpty() ? ": " + error : juce::String()));
    }

    auto& target = instrument != nullptr ? *instrument : static_cast<juce::AudioProcessor&> (*reference);

    if (o.program >= 0)
    {
        reference->setCurrentProgram (o.program);
        if (instrument != nullptr)
            instrument->setCurrentProgram (o.program);
    }

    for (const auto& id : o.settingOrder)
    {
        const auto& referenceParameters = reference->getParameters();
        int index = -1;
        for (int i = 0; i < referenceParameters.size(); ++i)
            if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (referenceParameters[i]))
                if (withId->getParameterID() == id)
                    index = i;
        // The position found in the reference is used on the target, so it is also checked against
        // the target's own parameter count.
        if (index < 0 || index >= target.getParameters().size())
            return fail ("unknown parameter \"" + id + "\"");

        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (referenceParameters[index]);
        const auto text = o.settings[id];
        // Hosts set parameters in the range 0 to 1, so the plain value is first snapped to the
        // parameter's range and then scaled. On a linear range of 0 to 10, "2.5" becomes 0.25.
        const float normalised = ranged != nullptr ? ranged->convertTo0to1 (text.getFloatValue())
                                                   : referenceParameters[index]->getValueForText (text);
        auto* parameter = target.getParameters()[index];
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost (normalised);
        parameter->endChangeGesture();
    }

    juce::MidiBuffer events;
    juce::int64 lastEvent = 0;
    if (o.midiFile != juce::File())
    {
        if (! readMidiFile (o.midiFile, o.rate, events, lastEvent))
            return fail ("cannot read the MIDI file " + o.midiFile.getFullPathName());
    }
    else if (o.groove != 0)
    {
        // The groove in the first slot of the linked-in instrument; a bundle plays its own set,
        // the first twelve factory grooves, from their keys.
        const auto groove = handpan::factoryGroove (o.groove - 1);
        const int firstKey = juce::roundToInt (reference->parameterValue ("grooveKey"));
        // The linked-in instrument gets the wanted groove in slot 0, so the first key plays it. A
        // bundle keeps its own set, so the key moves instead: groove 3 is firstKey + 2.
        int key = firstKey;
        if (instrument == nullptr)
        {
            // Works on a copy of the set and hands it back whole, so the other slots keep their
            // grooves.
            auto set = reference->grooves();
            set[0] = groove;
            reference->setGrooves (set);
            reference->setParameterValue ("groovesOn", 1.0f);
        }
        else if (o.groove <= handpan::grooveSlots)
            key = firstKey + o.groove - 1;
        else
            return fail ("a bundle plays factory grooves 1 to 12 from its keys");
        // Bars to quarters to seconds to samples. Four bars of 4 quarters at 100 BPM and 48000 Hz
        // are 16 * 60 / 100 = 9.6 s, or 460800 samples; the stopping key press lands there and the
        // tail is counted from there.
        lastEvent = (juce::int64) std::llround (o.bars * groove.barQuarters() * 60.0 / o.tempo * o.rate);
        events.addEvent (juce::MidiMessage::noteOn (1, key, (juce::uint8) 100), 0);
        events.addEvent (juce::MidiMessage::noteOff (1, key), 1);
        events.addEvent (juce::MidiMessage::noteOn (1, key, (juce::uint8) 100), (int) lastEvent); // the same key: stop
        events.addEvent (juce::MidiMessage::noteOff (1, key), (int) lastEvent + 1);
        std::cout << "Groove " << o.groove << ": " << groove.nameText() << ", " << o.bars << " bars" << std::endl;
    }
    else if (instrument != nullptr)
    {
        // Through a bundle the phrase is played as pad keys (base key + field).
        const int base = juce::roundToInt (reference->parameterValue ("base"));
        // Length of an eighth note: at 100 BPM and 48000 Hz, 48000 * 30 / 100 = 14400 samples. The
        // clamp applies to the spacing only; the play head reports the tempo as given.
        const auto step = (juce::int64) std::llround (o.rate * 30.0 / juce::jlimit (20.0, 400.0, o.tempo));
        for (int i = 0; i < 16; ++i)
        {
            const auto at = (int) (step * i);
            const auto velocity = (juce::uint8) (i % 4 == 0 ? 115 : 83);
            events.addEvent (juce::MidiMessage::noteOn (1, base + phraseFields[i], velocity), at);
            // Each note ends one sample before the next begins. Even at the shortest step, 8000 *
            // 30 / 400 = 600 samples, the release stays well after its own press.
            events.addEvent (juce::MidiMessage::noteOff (1, base + phraseFields[i]), at + (int) step - 1);
            lastEvent = at + step;
        }
    }
    else
    {
        // No MIDI is added here, as the phrase is started by the event posted below; only its
        // length is needed. Sixteen eighths at the defaults are 230400 samples.
        lastEvent = (juce::int64) std::llround (16.0 * o.rate * 30.0 / juce::jlimit (20.0, 400.0, o.tempo));
    }

    RenderPlayHead playHead (o.tempo, o.rate);
    target.setPlayHead (&playHead);
    target.setRateAndBufferSizeDetails (o.rate, o.block);
    target.prepareToPlay (o.rate, o.block);

    // Posted after prepareToPlay and before the first block, so the phrase can begin at the start
    // of the render, which is what lastEvent assumes.
    if (o.phrase && instrument == nullptr)
        reference->postUiEvent ({ handpan::UiEventKind::playPhrase, 0, -1, 0.8f, -1 });

    const auto total = lastEvent + (juce::int64) std::llround (o.tail * o.rate);
    // The cap of 536870911 samples, about 3.1 hours at 48000 Hz, keeps a channel's size in bytes
    // within an int. A longer render ends at the cap, and the loop below follows the buffer's
    // length rather than total.
    juce::AudioBuffer<float> rendered (2, (int) std::min<juce::int64> (total, std::numeric_limits<int>::max() / 4));
    juce::AudioBuffer<float> block (2, o.block);
    juce::MidiBuffer blockMidi;

    for (juce::int64 start = 0; start < rendered.getNumSamples(); start += o.block)
    {
        const int n = (int) std::min<juce::int64> (o.block, rendered.getNumSamples() - start);
        // Only the last block can be shorter: 1000 samples in blocks of 512 give 512 and 488. The
        // final argument keeps the existing allocation when the size shrinks.
        block.setSize (2, n, false, false, true);
        blockMidi.clear();
        // Takes the events from start up to, but not including, start + n and makes their
        // positions relative to the block. With blocks of 512, an event at 14400 falls in the
        // block starting at 14336 and arrives at offset 64.
        blockMidi.addEvents (events, (int) start, n, -(int) start);
        playHead.position = start;
        target.processBlock (block, blockMidi);
        for (int channel = 0; channel < 2; ++channel)
            rendered.copyFrom (channel, (int) start, block, channel, 0, n);
    }
    target.releaseResources();
    // The instrument outlives playHead, which is destroyed earlier as main unwinds, so it must not
    // keep the pointer.
    target.setPlayHead (nullptr);

    // An output stream opened on an existing file appends to it, so the old file has to go first.
    o.output.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::OutputStream> stream (o.output.createOutputStream());
    if (stream == nullptr)
        return fail ("cannot write " + o.output.getFullPathName());
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), o.rate, 2, 24, {}, 0));
    if (writer == nullptr)
        return fail ("cannot write " + o.output.getFullPathName());
    // On success the writer owns the stream and will delete it, so the unique_ptr must let go. On
    // the failure path above it still owns the stream and frees it.
    stream.release();
    writer->writeFromAudioSampleBuffer (rendered, 0, rendered.getNumSamples());
    // Destroying the writer completes the WAV header and closes the file, so the file is finished
    // before the summary is printed.
    writer.reset();

    // The peak is measured on the float buffer, before conversion to 24 bits, so it can read above
    // 0 dBFS. A silent render shows the conversion's floor of -100 dB.
    std::cout << "Rendered " << juce::String (rendered.getNumSamples() / o.rate, 2) << " s, peak "
              << juce::String (juce::Decibels::gainToDecibels (rendered.getMagnitude (0, rendered.getNumSamples())), 1)
              << " dBFS: " << o.output.getFullPathName() << std::endl;

    // Both processors go while JUCE is still initialised, the hosted one first.
    instrument = nullptr;
    reference = nullptr;
    return 0;
}
