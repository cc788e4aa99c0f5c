// Loads a built "Tavik Handpan.vst3" bundle from disk through JUCE's VST3 hosting, the way a
// host does, and checks what the host sees: identity, buses, MIDI flags, parameter names and
// value texts, rendering at several rates and block sizes, state save and restore, latency,
// values and programs around insertion, MIDI controllers, release and unload.
//
//   tavik_vst3_host_test <bundle>                       the full check
//   tavik_vst3_host_test --parameters N <bundle>        ... expecting N instrument parameters (by
//                                                       default as many as the parameter table holds)
//   tavik_vst3_host_test --expect-load-failure <bundle> passes only when the bundle cannot load
//
// Prints one line per failed check and closes with "N passed, N failed".

#include "CheckTally.h"
#include "HostileStates.h"
#include "LatencyCheck.h"
#include "RecordingsHostChecks.h"
#include "parameters/ParameterTable.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <iostream>
#include <vector>

namespace
{
using tally::check;

template <typename A, typename B>
void checkEqual (const A& actual, const B& expected, const juce::String& what)
{
    check (actual == expected, what + ": expected \"" + juce::String (expected) + "\", got \"" + juce::String (actual) + "\"");
}

std::unique_ptr<juce::AudioPluginInstance> loadBundle (const juce::File& bundle, juce::PluginDescription& description,
                                                       juce::String& error)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, bundle.getFullPathName());
    if (types.isEmpty())
    {
        error = "no plug-in type found in " + bundle.getFullPathName();
        return nullptr;
    }
    description = *types[0];
    return format.createInstanceFromDescription (description, 44100.0, 512, error);
}

/** Renders a few blocks with a note in the first and returns the largest magnitude (or -1 for a
    non-finite sample). */
float render (juce::AudioPluginInstance& plugin, double rate, int blockSize)
{
    plugin.setRateAndBufferSizeDetails (rate, blockSize);
    plugin.prepareToPlay (rate, blockSize);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    float largest = 0.0f;
    const int blocks = juce::jmax (4, (int) (0.25 * rate) / blockSize);

    for (int block = 0; block < blocks; ++block)
    {
        buffer.clear();
        midi.clear();
        if (block == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, 62, (juce::uint8) 100), 0);
        if (block == blocks / 2)
            midi.addEvent (juce::MidiMessage::noteOff (1, 62), 0);
        plugin.processBlock (buffer, midi);

        for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
            for (int i = 0; i < blockSize; ++i)
            {
                const float sample = buffer.getSample (channel, i);
                if (! std::isfinite (sample))
                    return -1.0f;
                largest = juce::jmax (largest, std::abs (sample));
            }
    }

    plugin.releaseResources();
    return largest;
}

void checkIdentity (const juce::PluginDescription& d, juce::AudioPluginInstance& plugin)
{
    checkEqual (d.name, juce::String ("Tavik Handpan"), "plug-in name");
    checkEqual (d.manufacturerName, juce::String ("Tavik Audio"), "manufacturer");
    checkEqual (d.version, juce::String ("5.2.0"), "version");
    checkEqual (d.category, juce::String ("Instrument|Sampler"), "VST3 category");
    check (d.isInstrument, "the plug-in is an instrument");
    checkEqual (d.numInputChannels, 0, "input channels");
    checkEqual (d.numOutputChannels, 2, "output channels");

    checkEqual (plugin.getName(), juce::String ("Tavik Handpan"), "instance name");
    checkEqual (plugin.getBusCount (true), 0, "input buses");
    checkEqual (plugin.getBusCount (false), 1, "output buses");
    if (auto* bus = plugin.getBus (false, 0))
    {
        checkEqual (bus->getName(), juce::String ("Stereo"), "output bus name");
        check (bus->getCurrentLayout() == juce::AudioChannelSet::stereo(), "output bus is stereo");
        check (bus->isEnabledByDefault(), "output bus enabled by default");
    }
    check (plugin.acceptsMidi(), "accepts MIDI");
    check (! plugin.producesMidi(), "produces no MIDI");
    check (! plugin.isMidiEffect(), "not a MIDI effect");

    juce::AudioProcessor::BusesLayout mono;
    mono.outputBuses.add (juce::AudioChannelSet::mono());
    check (! plugin.checkBusesLayoutSupported (mono), "a mono output layout is refused");
}

void checkStateRoundTrip (juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock saved;
    plugin.getStateInformation (saved);
    check (saved.getSize() > 0, "state is saved");

    plugin.setStateInformation (saved.getData(), (int) saved.getSize());
    juce::MemoryBlock again;
    plugin.getStateInformation (again);
    check (again == saved, "state restores to the same document");

    // Garbage must be refused without harm.
    const char junk[] = "not a state document";
    plugin.setStateInformation (junk, (int) sizeof (junk));
    juce::MemoryBlock afterJunk;
    plugin.getStateInformation (afterJunk);
    check (afterJunk == saved, "a corrupt state changes nothing");
}

void checkParameters (juce::AudioPluginInstance& plugin, int expectedCount)
{
    const auto& parameters = plugin.getParameters();

    // The VST3 wrapper adds its own controls after the instrument's: a bypass switch, the
    // program list and, hidden from automation, one control per channel for each MIDI controller
    // the instrument reads (the way VST3 delivers controllers). The instrument's parameters are
    // the automatable rest.
    int shown = 0;
    for (auto* parameter : parameters)
    {
        const bool wrapperControl = parameter == plugin.getBypassParameter()
                                    || (parameter->getName (128) == "Program"
                                        && parameter->getNumSteps() == plugin.getNumPrograms());
        if (parameter->isAutomatable() && ! wrapperControl)
            ++shown;
    }
    if (expectedCount >= 0)
        checkEqual (shown, expectedCount, "instrument parameters shown to the host");

    juce::StringArray names;
    for (auto* parameter : parameters)
        names.add (parameter->getName (128));
    check (! names.contains ({}), "every parameter has a name");

    if (parameters.size() < 103)
        return;

    // Names and value texts as the host shows them.
    const std::pair<int, const char*> shownNames[] = {
        // clang-format off
        { 0, "Strike strength" }, { 10, "Tone High cut" }, { 50, "Output Output" }, { 56, "Tone enabled" },
        { 62, "Output enabled" }, { 69, "Chord quality" }, { 93, "Ding tuning" }, { 99, "Field 6 tuning" }, { 102, "Impact" },
        // clang-format on
    };
    for (const auto& [index, name] : shownNames)
        checkEqual (parameters[index]->getName (128), juce::String (name), "name of parameter " + juce::String (index));

    auto* field6 = parameters[99];
    checkEqual (field6->getText (field6->getValue(), 64), juce::String ("70 / Bb4"), "text of the Field 6 tuning");
    checkEqual (field6->getText (0.0f, 64), juce::String ("24 / C1"), "text of the lowest tuning");
    checkEqual (field6->getText (1.0f, 64), juce::String ("96 / C7"), "text of the highest tuning");
    checkEqual (parameters[93]->getText (parameters[93]->getValue(), 64), juce::String ("57 / A3"), "text of the Ding tuning");
    checkEqual (parameters[69]->getText (parameters[69]->getValue(), 64), juce::String ("Minor"), "text of the chord quality");
    checkEqual (parameters[71]->getText (3.0f / 12.0f, 64), juce::String ("D"), "text of chord bass index 3");
    checkEqual (parameters[71]->getText (0.0f, 64), juce::String ("Any bass"), "text of chord bass index 0");
    checkEqual (parameters[75]->getText (0.3f, 64), juce::String ("Off"), "text of a switch at 0.3");

    // A switch written with an in-between value reads back as a clean 0 or 1.
    auto* arp = parameters[75];
    for (const auto& [written, expected] : { std::pair { 0.3f, 0.0f }, std::pair { 0.5f, 1.0f }, std::pair { 0.0f, 0.0f } })
    {
        arp->setValue (written);
        juce::AudioBuffer<float> buffer (2, 64);
        juce::MidiBuffer midi;
        plugin.prepareToPlay (44100.0, 64);
        plugin.processBlock (buffer, midi);
        plugin.releaseResources();
        juce::MemoryBlock state;
        plugin.getStateInformation (state);
        plugin.setStateInformation (state.getData(), (int) state.getSize());
        checkEqual (arp->getValue(), expected, "the auto arpeggio switch written " + juce::String (written) + " reads back");
    }
}

/** The strength (dB) and the exact frequency of the strongest spectrum peak within 2 % of f. */
struct Peak
{
    double frequency = 0.0;
    double level = -400.0;
};

Peak peakNear (const std::vector<float>& magnitude, double binHz, double f)
{
    const int low = juce::jmax (1, (int) std::floor (f * 0.98 / binHz));
    const int high = juce::jmin ((int) magnitude.size() - 2, (int) std::ceil (f * 1.02 / binHz));
    int best = low;
    for (int bin = low; bin <= high; ++bin)
        if (magnitude[(size_t) bin] > magnitude[(size_t) best])
            best = bin;

    // Parabolic interpolation of the log magnitude around the peak bin.
    auto db = [&] (int bin) { return 20.0 * std::log10 (magnitude[(size_t) bin] + 1.0e-12); };
    const double a = db (best - 1), b = db (best), c = db (best + 1);
    const double denominator = a - 2.0 * b + c;
    const double offset = denominator < 0.0 ? 0.5 * (a - c) / denominator : 0.0;
    return { (best + offset) * binHz, b - 0.25 * (a - c) * offset };
}

/** In "Chord keys" with the recorded tuning and chord tuning "Instrument notes", key D4 plays the
    D minor chord on the fields D4, F4 and A4: those three fundamentals sound, and no other field's. */
void checkChordKeys (juce::AudioPluginInstance& plugin)
{
    const auto& parameters = plugin.getParameters();
    if (parameters.size() < 103)
        return;
    parameters[67]->setValue (1.0f); // MIDI play mode: "Chord keys"
    parameters[73]->setValue (0.0f); // Chord tuning: "Instrument notes"

    const double rate = 48000.0;
    const int blockSize = 512;
    plugin.setRateAndBufferSizeDetails (rate, blockSize);
    plugin.prepareToPlay (rate, blockSize);

    constexpr int order = 15, size = 1 << order;
    const int start = (int) (0.15 * rate); // after the strum of the stroke
    std::vector<float> mono;
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    for (int block = 0; (int) mono.size() < start + size; ++block)
    {
        buffer.clear();
        midi.clear();
        if (block == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, 62, (juce::uint8) 110), 0);
        plugin.processBlock (buffer, midi);
        for (int i = 0; i < blockSize; ++i)
            mono.push_back (buffer.getSample (0, i) + buffer.getSample (1, i));
    }
    plugin.releaseResources();
    parameters[67]->setValue (0.0f);
    parameters[73]->setValue (1.0f);

    std::vector<float> data ((size_t) size * 2, 0.0f);
    for (int i = 0; i < size; ++i)
    {
        const double window = 0.5 - 0.5 * std::cos (juce::MathConstants<double>::twoPi * i / (size - 1));
        data[(size_t) i] = (float) (mono[(size_t) (start + i)] * window);
    }
    juce::dsp::FFT fft (order);
    fft.performFrequencyOnlyForwardTransform (data.data());
    std::vector<float> magnitude (data.begin(), data.begin() + size / 2);
    const double binHz = rate / size;

    auto hz = [] (int note) { return 440.0 * std::pow (2.0, (note - 69) / 12.0); };
    double weakest = 0.0;
    bool first = true;
    for (int note : { 62, 65, 69 })
    {
        const auto peak = peakNear (magnitude, binHz, hz (note));
        const double cents = 1200.0 * std::log2 (peak.frequency / hz (note));
        check (std::abs (cents) < 25.0, "chord key D4 sounds MIDI " + juce::String (note) + " (measured "
                                            + juce::String (peak.frequency, 1) + " Hz, " + juce::String (cents, 1) + " cents)");
        weakest = first ? peak.level : juce::jmin (weakest, peak.level);
        first = false;
    }
    const double strongest = 20.0 * std::log10 (*std::max_element (magnitude.begin(), magnitude.end()) + 1.0e-12);
    check (weakest > strongest - 30.0, "every chord note is heard (weakest fundamental " + juce::String (weakest - strongest, 1)
                                           + " dB against the strongest peak)");

    // The instrument's other fields stay silent (D5 is D4's octave partial and is not checked).
    for (int note : { 57, 64, 67, 70, 72 })
    {
        const auto peak = peakNear (magnitude, binHz, hz (note));
        check (peak.level < weakest - 20.0, "chord key D4 does not sound MIDI " + juce::String (note) + " ("
                                                + juce::String (peak.level - weakest, 1) + " dB against the chord)");
    }
}

int runFullCheck (const juce::File& bundle, int expectedParameters)
{
    juce::PluginDescription description;
    juce::String error;
    auto plugin = loadBundle (bundle, description, error);
    check (plugin != nullptr, "the bundle loads: " + error);
    if (plugin == nullptr)
        return 1;

    checkIdentity (description, *plugin);
    checkParameters (*plugin, expectedParameters);

    for (double rate : { 44100.0, 48000.0, 96000.0 })
        for (int blockSize : { 1, 37, 512, 4096 })
        {
            const float largest = render (*plugin, rate, blockSize);
            check (largest >= 0.0f && largest <= 4.0f,
                   "finite, bounded output at " + juce::String (rate) + " Hz, block " + juce::String (blockSize));
        }

    checkChordKeys (*plugin);
    checkRecordingsThroughBundle (*plugin, check);
    checkReportedLatency (*plugin, check);
    checkStateRoundTrip (*plugin);
    hostile::checkHostileStates (*plugin, check);

    plugin.reset();
    plugin = nullptr; // unloads the module once the last instance is gone
    check (true, "released and unloaded");
    return 0;
}
} // namespace

void checkParameterPresentation (const juce::File& bundle,
                                 const std::function<void (bool, const juce::String&)>& check); // HostParameterChecks.cpp
void checkPitchThroughBundle (const juce::File& bundle, const HostCheck& check);                // PitchHostChecks.cpp
void checkStrokesThroughBundle (const juce::File& bundle, const HostCheck& check);              // StrokeHostChecks.cpp
void checkHostDetails (const juce::File& bundle, const HostCheck& check);                       // HostDetailsChecks.cpp

int main (int argc, char* argv[])
{
    juce::ScopedJuceInitialiser_GUI juce;

    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (argv[i]);

    const bool expectLoadFailure = args.contains ("--expect-load-failure");
    args.removeString ("--expect-load-failure");
    int expectedParameters = (int) handpan::parameterTable().size();
    if (const int index = args.indexOf ("--parameters"); index >= 0 && index + 1 < args.size())
    {
        expectedParameters = args[index + 1].getIntValue();
        args.removeRange (index, 2);
    }

    if (args.size() != 1)
    {
        std::cout << "usage: tavik_vst3_host_test [--expect-load-failure] [--parameters N] <bundle.vst3>" << std::endl;
        return 2;
    }

    const juce::File bundle (juce::File::getCurrentWorkingDirectory().getChildFile (args[0]));

    if (expectLoadFailure)
    {
        juce::PluginDescription description;
        juce::String error;
        auto plugin = loadBundle (bundle, description, error);
        check (plugin == nullptr, "a bundle that cannot link must not load");
    }
    else
    {
        runFullCheck (bundle, expectedParameters);
        checkParameterPresentation (bundle, check);
        checkPitchThroughBundle (bundle, check);
        checkStrokesThroughBundle (bundle, check);
        checkHostDetails (bundle, check);
    }

    juce::DeletedAtShutdown::deleteAll();
    return tally::finish();
}
