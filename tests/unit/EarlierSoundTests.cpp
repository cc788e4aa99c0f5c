// Projects saved before concert pitch, cent offsets and MPE existed, and MIDI that an MPE
// controller sends while MPE is off, must sound exactly as they did: the renders below are
// compared, bit for bit, with checksums recorded by the instrument as it was before.
//
// state-schema5.xml is a document saved by that version. The checksums in
// earlier-renders.txt were written with TAVIK_UPDATE_FIXTURES=1 by that version; rewriting them
// with a later one would only prove that the instrument agrees with itself.

#include "ProcessorHarness.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

using namespace handpan;
using handpan::testing::ProcessorHarness;

namespace
{
juce::File fixture (const char* name) { return juce::File (TAVIK_FIXTURES_DIR).getChildFile (name); }

/** MIDI as an MPE controller sends it: a zone configuration, bend ranges, notes on their own
    channels with bends, pressure and slide (CC 74), a held note on channel 1, a chord key. */
juce::MidiBuffer blockMidi (int block)
{
    juce::MidiBuffer midi;
    auto add = [&midi] (const juce::MidiMessage& m, int at) { midi.addEvent (m, at); };
    switch (block)
    {
        case 0:
            for (const auto& m : juce::MidiRPNGenerator::generate (1, 6, 15, false, false)) // zone: 15 members
                add (m.getMessage(), 0);
            for (const auto& m : juce::MidiRPNGenerator::generate (2, 0, 24, false, false)) // bend range 24
                add (m.getMessage(), 1);
            add (juce::MidiMessage::noteOn (1, 48, (juce::uint8) 100), 10);
            add (juce::MidiMessage::pitchWheel (2, 9000), 20);
            add (juce::MidiMessage::controllerEvent (2, 74, 20), 21);
            add (juce::MidiMessage::noteOn (2, 50, (juce::uint8) 90), 22);
            add (juce::MidiMessage::controllerEvent (3, 74, 100), 30);
            add (juce::MidiMessage::noteOn (3, 53, (juce::uint8) 70), 31);
            add (juce::MidiMessage::channelPressureChange (3, 90), 200);
            break;
        case 3:
            add (juce::MidiMessage::pitchWheel (2, 12000), 5);
            add (juce::MidiMessage::controllerEvent (2, 74, 127), 6);
            add (juce::MidiMessage::pitchWheel (1, 4000), 100);
            add (juce::MidiMessage::noteOn (4, 60, (juce::uint8) 80), 300);
            add (juce::MidiMessage::noteOn (5, 74, (juce::uint8) 110), 301);
            break;
        case 8:
            add (juce::MidiMessage::noteOff (2, 50), 0);
            add (juce::MidiMessage::controllerEvent (1, 64, 127), 1);
            add (juce::MidiMessage::noteOff (3, 53), 2);
            add (juce::MidiMessage::controllerEvent (3, 74, 0), 3);
            add (juce::MidiMessage::noteOn (16, 52, (juce::uint8) 127), 4);
            break;
        case 14:
            add (juce::MidiMessage::controllerEvent (1, 64, 0), 0);
            add (juce::MidiMessage::allNotesOff (4), 10);
            break;
        default: break;
    }
    return midi;
}

/** Renders three seconds of the scene (with the audition phrase from the editor) and returns a
    checksum of every output sample's bits. */
juce::String renderChecksum (ProcessorHarness& h)
{
    juce::uint64 hash = 14695981039346656037ull; // FNV-1a over the float bits
    size_t allocations = 0;
    float peak = 0.0f;
    for (int block = 0; block < 3 * 48000 / 512; ++block)
    {
        if (block == 1) // after the block in which a restore silences everything
            h.processor.postUiEvent ({ UiEventKind::playPhrase });
        auto midi = blockMidi (block);
        allocations += h.run (512, midi);
        peak = std::max (peak, h.buffer.getMagnitude (0, 512));
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < 512; ++i)
            {
                juce::uint32 bits;
                const float sample = h.buffer.getSample (channel, i);
                std::memcpy (&bits, &sample, sizeof (bits));
                hash = (hash ^ bits) * 1099511628211ull;
            }
    }
    EXPECT_EQ (allocations, 0u);
    EXPECT_GT (peak, 0.05f) << "the scene is heard";
    return juce::String::toHexString ((juce::int64) hash);
}

void restore (HandpanProcessor& processor, const juce::File& document)
{
    const auto xml = juce::parseXML (document);
    ASSERT_NE (xml, nullptr) << document.getFullPathName();
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (*xml, block);
    processor.setStateInformation (block.getData(), (int) block.getSize());
}

struct EarlierSound : ::testing::Test
{
    static void SetUpTestSuite() { bankHold = sharedSampleBank(); }
    static void TearDownTestSuite() { bankHold.reset(); }
    static inline std::shared_ptr<const SampleBank> bankHold;

    /** The recorded checksum of a scene, or records it when asked to. */
    static void expectRecorded (const juce::String& scene, const juce::String& checksum)
    {
        const auto file = fixture ("earlier-renders.txt");
        juce::StringPairArray recorded;
        for (const auto& line : juce::StringArray::fromLines (file.loadFileAsString()))
            if (line.contains (" "))
                recorded.set (line.upToFirstOccurrenceOf (" ", false, false), line.fromFirstOccurrenceOf (" ", false, false));
        if (std::getenv ("TAVIK_UPDATE_FIXTURES") != nullptr)
        {
            recorded.set (scene, checksum);
            juce::StringArray lines;
            for (const auto& key : recorded.getAllKeys())
                lines.add (key + " " + recorded[key]);
            ASSERT_TRUE (file.replaceWithText (lines.joinIntoString ("\n") + "\n", false, false, "\n"));
            return;
        }
        ASSERT_TRUE (recorded.containsKey (scene)) << scene;
        EXPECT_EQ (checksum, recorded[scene]) << scene << " no longer sounds as it did";
    }
};
} // namespace

TEST_F (EarlierSound, ANewInstancePlaysMpeMidiAsBefore)
{
    ProcessorHarness h;
    expectRecorded ("new-instance", renderChecksum (h));
}

TEST_F (EarlierSound, AStateSavedEarlierLoadsAndPlaysAsBefore)
{
    ProcessorHarness h;
    h.run (512);
    restore (h.processor, fixture ("state-schema5.xml"));
    ASSERT_NE (h.processor.getParameters()[8]->getCurrentValueAsText(), "0"); // the document was restored
    expectRecorded ("state-schema5", renderChecksum (h));
}

TEST_F (EarlierSound, ChordKeysPlayMpeMidiAsBefore)
{
    ProcessorHarness h;
    h.processor.setParameterValue ("midiPlay", 1.0f);
    h.processor.setParameterValue ("human", 0.0f);
    expectRecorded ("chord-keys", renderChecksum (h));
}
