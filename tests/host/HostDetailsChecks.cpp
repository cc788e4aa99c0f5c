// What a host reads from the bundle around insertion, activation and program changes, and how
// MIDI controllers reach the instrument through VST3's controller mapping:
// - the latency is known before activation, and a latency that changes with the host's rate is
//   announced within the host's own activation call (JUCE's hosting takes it only on its
//   message thread: a late announcement from elsewhere leaves the host with the old figure);
// - the host's parameter values are the instrument's from insertion on, and follow a program
//   the host chooses;
// - modulation, volume, expression, sustain, pitch bend and channel pressure sent as MIDI reach
//   the instrument, through as few hidden controller parameters as that and MIDI learn need.

#include "MeasuringInstances.h"
#include "RecordingsHostChecks.h"
#include "processor/HandpanProcessor.h"

#include <cmath>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;
constexpr int note = 62;

/** The largest difference between the host's values of the instrument's parameters and the
    linked-in instrument's. */
float largestValueDifference (juce::AudioPluginInstance& plugin, juce::AudioProcessor& reference)
{
    const auto& hosted = plugin.getParameters();
    const auto& expected = reference.getParameters();
    float largest = hosted.size() >= expected.size() ? 0.0f : 1.0f;
    for (int i = 0; i < expected.size() && i < hosted.size(); ++i)
        largest = std::max (largest, std::abs (hosted[i]->getValue() - expected[i]->getValue()));
    return largest;
}

void checkLatency (const juce::File& bundle, const HostCheck& check)
{
    for (const double hostRate : { 48000.0, 44100.0 })
    {
        handpan::HandpanProcessor reference;
        const int before = reference.getLatencySamples();
        reference.prepareToPlay (hostRate, blockSize);
        const int expected = reference.getLatencySamples();
        check (before > 0, "the instrument knows its latency before it is prepared (" + juce::String (before) + " samples)");

        auto plugin = measuring::load (bundle, hostRate, blockSize);
        check (plugin != nullptr, "the bundle loads");
        if (plugin == nullptr)
            return;
        // No message is dispatched in between: the host has the figure when prepareToPlay returns.
        plugin->prepareToPlay (hostRate, blockSize);
        check (plugin->getLatencySamples() == expected,
               "at " + juce::String (hostRate) + " Hz the host knows the latency of " + juce::String (expected)
                   + " samples once it has activated the instrument (it has " + juce::String (plugin->getLatencySamples()) + ")");
        plugin->releaseResources();
    }
}

void checkValuesAndPrograms (const juce::File& bundle, const HostCheck& check)
{
    auto plugin = measuring::load (bundle, rate, blockSize);
    if (plugin == nullptr)
        return;
    handpan::HandpanProcessor reference;
    const auto atInsertion = largestValueDifference (*plugin, reference);
    check (atInsertion < 1.0e-6f, "right after insertion the host shows the instrument's values (largest difference "
                                      + juce::String (atInsertion) + ")");

    for (const int program : { 5, 11, 2 })
    {
        plugin->setCurrentProgram (program);
        juce::MemoryBlock state;
        plugin->getStateInformation (state); // hands the host's pending writes to the instrument
        reference.setCurrentProgram (program);
        const auto difference = largestValueDifference (*plugin, reference);
        check (plugin->getCurrentProgram() == program && difference < 1.0e-6f,
               "after the host chooses program " + juce::String (program) + " it shows that program's values (largest difference "
                   + juce::String (difference) + ")");
    }
}

/** A fresh instance with "Let ring" off strikes D4 after the messages and lets it go after
    0.2 s; returns 1.5 s of output. */
juce::AudioBuffer<float> strikeAfter (const juce::File& bundle, const std::vector<juce::MidiMessage>& messages)
{
    auto plugin = measuring::load (bundle, rate, blockSize);
    if (plugin == nullptr)
        return {};
    measuring::quieten (*plugin);
    constexpr int ringIndex = 5;
    plugin->getParameters()[ringIndex]->setValueNotifyingHost (0.0f);
    plugin->prepareToPlay (rate, blockSize);

    const int blocks = (int) (1.5 * rate) / blockSize, release = (int) (0.2 * rate) / blockSize;
    juce::AudioBuffer<float> out (2, blocks * blockSize), buffer (2, blockSize);
    for (int block = 0; block < blocks; ++block)
    {
        juce::MidiBuffer midi;
        if (block == 1)
        {
            for (const auto& message : messages)
                midi.addEvent (message, 0);
            midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 1);
        }
        if (block == release)
            midi.addEvent (juce::MidiMessage::noteOff (1, note), 0);
        buffer.clear();
        plugin->processBlock (buffer, midi);
        for (int c = 0; c < 2; ++c)
            out.copyFrom (c, block * blockSize, buffer, c, 0, blockSize);
    }
    plugin->releaseResources();
    return out;
}

double rmsDb (const juce::AudioBuffer<float>& audio, double fromSeconds, double toSeconds)
{
    const int from = (int) (fromSeconds * rate), n = std::min ((int) (toSeconds * rate), audio.getNumSamples()) - from;
    if (n <= 0)
        return -200.0;
    const double rms = std::hypot (audio.getRMSLevel (0, from, n), audio.getRMSLevel (1, from, n));
    return juce::Decibels::gainToDecibels (rms, -200.0);
}

/** The level of the difference of two renders against the first, in dB. */
double differenceDb (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumSamples() != b.getNumSamples() || a.getNumSamples() == 0)
        return 0.0;
    juce::AudioBuffer<float> difference (a);
    for (int c = 0; c < 2; ++c)
        difference.addFrom (c, 0, b, c, 0, b.getNumSamples(), -1.0f);
    return rmsDb (difference, 0.0, 1.5) - rmsDb (a, 0.0, 1.5);
}

void checkControllers (const juce::File& bundle, const HostCheck& check)
{
    {
        auto plugin = measuring::load (bundle, rate, blockSize);
        if (plugin == nullptr)
            return;
        int emulated = 0;
        for (auto* parameter : plugin->getParameters())
            emulated += parameter->getName (64).startsWith ("MIDI CC ") ? 1 : 0;
        // The seven the instrument plays with on every channel; on the first also every other
        // controller below the mode messages except data entry and the (N)RPN numbers (MIDI learn).
        constexpr int expected = 16 * 7 + (120 - 6 - 5);
        check (emulated == expected, "the controllers the instrument reads and MIDI learn can bind are mapped ("
                                         + juce::String (emulated) + " controller parameters, " + juce::String (expected)
                                         + " expected)");
    }

    using M = juce::MidiMessage;
    const auto plain = strikeAfter (bundle, {});
    const auto again = strikeAfter (bundle, {});
    check (rmsDb (plain, 0.0, 0.2) > -40.0 && differenceDb (plain, again) < -120.0,
           "two fresh instances strike D4 alike (" + juce::String (differenceDb (plain, again), 1) + " dB apart)");

    const double released = rmsDb (plain, 0.9, 1.4);
    for (const auto& [what, message] : { std::pair { "volume (CC 7) at 0", M::controllerEvent (1, 7, 0) },
                                         std::pair { "expression (CC 11) at 0", M::controllerEvent (1, 11, 0) } })
    {
        const auto quiet = strikeAfter (bundle, { message });
        check (rmsDb (quiet, 0.0, 0.2) < rmsDb (plain, 0.0, 0.2) - 40.0,
               juce::String (what) + " silences the strike (" + juce::String (rmsDb (quiet, 0.0, 0.2), 1) + " against "
                   + juce::String (rmsDb (plain, 0.0, 0.2), 1) + " dB)");
    }

    const auto held = strikeAfter (bundle, { M::controllerEvent (1, 64, 127) });
    check (rmsDb (held, 0.9, 1.4) > released + 20.0, "the sustain pedal (CC 64) holds the released note ("
                                                         + juce::String (rmsDb (held, 0.9, 1.4), 1) + " against "
                                                         + juce::String (released, 1) + " dB)");

    for (const auto& [what, message] : { std::pair { "the modulation wheel (CC 1)", M::controllerEvent (1, 1, 127) },
                                         std::pair { "channel pressure", M::channelPressureChange (1, 127) },
                                         std::pair { "the pitch wheel", M::pitchWheel (1, 0x3fff) } })
    {
        const auto moved = strikeAfter (bundle, { message });
        check (differenceDb (plain, moved) > -40.0,
               juce::String (what) + " changes the strike (" + juce::String (differenceDb (plain, moved), 1) + " dB)");
    }

    // The other side of the comparisons above: a controller nothing is bound to leaves the
    // strike exactly as it was.
    const auto unread = strikeAfter (bundle, { M::controllerEvent (1, 2, 127) });
    check (differenceDb (plain, unread) < -120.0, "CC 2, bound to nothing, leaves the strike alone");
}
} // namespace

void checkHostDetails (const juce::File& bundle, const HostCheck& check)
{
    checkLatency (bundle, check);
    checkValuesAndPrograms (bundle, check);
    checkControllers (bundle, check);
}
