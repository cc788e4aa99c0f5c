/*
 * Compares three figures at each sample rate: the delay an impulse meets in the effects chain, the
 * latency that the bundle and the built-in instrument report, and the sample at which a struck
 * note is first heard from each. impulseDelay works on a bare effects rack, while firstSound takes
 * either processor through the same prepare, play and release sequence, so their onsets can be
 * compared sample for sample.
 */
#include "LatencyCheck.h"
#include "MessageLoop.h"

#include "effects/EffectsRack.h"
#include "processor/HandpanProcessor.h"

namespace
{
constexpr int blockSize = 512;

void deliverPendingMessages()
{
    // The bundle's own message and then the host's answer to it.
    for (int round = 0; round < 20; ++round)
    {
        // Empties the queue each round; the pause then leaves time for a message posted in reply,
        // which the next round picks up.
        while (juce::dispatchNextMessageOnSystemQueue (true))
        {}
        juce::Thread::sleep (2);
    }
}

/** The delay of the effects chain, from an impulse: where the first sound leaves it. */
int impulseDelay (double rate)
{
    handpan::EffectsRack rack;
    rack.prepare (rate, blockSize, handpan::EffectSettings {});
    constexpr int length = 4 * blockSize, at = 100;
    juce::AudioBuffer<float> buffer (2, length);
    buffer.clear();
    buffer.setSample (0, at, 0.5f);
    buffer.setSample (1, at, 0.5f);
    rack.process (buffer, 0, -1);
    // Any non-zero sample counts, however faint. A first sound at index 356 gives 356 - 100 = 256;
    // silence throughout gives -1.
    for (int i = 0; i < length; ++i)
        if (buffer.getSample (0, i) != 0.0f)
            return i - at;
    return -1;
}

/** The sample at which a note struck at sample 0 is first heard. */
int firstSound (juce::AudioProcessor& processor, double rate, int& latency)
{
    processor.setRateAndBufferSizeDetails (rate, blockSize);
    processor.prepareToPlay (rate, blockSize);
    deliverPendingMessages();
    juce::AudioBuffer<float> buffer (2, blockSize);
    int first = -1;
    // Gives up after just under a second: at 44100 Hz the integer division yields 86 blocks, or
    // 44032 samples. The note is sent in block 0 only, and a sound at index 20 of block 3 returns
    // 3 * 512 + 20 = 1556.
    for (int block = 0; block < (int) rate / blockSize && first < 0; ++block)
    {
        juce::MidiBuffer midi;
        if (block == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, 62, (juce::uint8) 100), 0);
        buffer.clear();
        processor.processBlock (buffer, midi);
        for (int i = 0; i < blockSize && first < 0; ++i)
            if (buffer.getSample (0, i) != 0.0f || buffer.getSample (1, i) != 0.0f)
                first = block * blockSize + i;
    }
    // Read only after the messages were delivered and the blocks played, so a latency announced
    // late is still seen.
    latency = processor.getLatencySamples();
    processor.releaseResources();
    return first;
}
} // namespace

void checkReportedLatency (juce::AudioPluginInstance& plugin, const std::function<void (bool, const juce::String&)>& check)
{
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        const juce::String at = " at " + juce::String (rate) + " Hz";
        const int measured = impulseDelay (rate);

        // Fresh instances, so that both strike the same first take of the field.
        juce::VST3PluginFormat format;
        juce::String error;
        auto fresh = format.createInstanceFromDescription (plugin.getPluginDescription(), rate, blockSize, error);
        check (fresh != nullptr, "a second instance of the bundle loads" + at + ": " + error);
        // Ends the whole check, leaving out the remaining rates too.
        if (fresh == nullptr)
            return;
        handpan::HandpanProcessor linked;
        linked.setPreparedReading (true); // reads as the bundle in its host does
        int reported = -1, linkedReported = -1;
        const int linkedOnset = firstSound (linked, rate, linkedReported);
        const int bundleOnset = firstSound (*fresh, rate, reported);

        // Rules out both 0 and the -1 of a silent chain before the reports are held against this
        // figure.
        check (measured > 0, "an impulse passes the effects chain" + at);
        check (reported == measured, "the bundle reports the chain's measured latency" + at + ": reported "
                                         + juce::String (reported) + ", measured " + juce::String (measured));
        check (linkedReported == measured, "the instrument reports the chain's measured latency" + at);
        // The test for >= 0 matters because two silent instances would both return -1 and count as
        // equal.
        check (bundleOnset >= 0 && bundleOnset == linkedOnset, "a note from the bundle arrives when the chain's delay says" + at
                                                                   + ": sample " + juce::String (bundleOnset) + ", built in "
                                                                   + juce::String (linkedOnset));
    }
}
