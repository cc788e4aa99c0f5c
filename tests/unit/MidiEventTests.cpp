// The MIDI decoder: every message kind, the channel numbering, and what it refuses.

#include "core/MidiEvent.h"

#include <gtest/gtest.h>

#include <vector>

using namespace handpan;

namespace handpan
{
// GoogleTest finds this by argument-dependent lookup, so it has to stand in the namespace of
// MidiEventKind, not in the anonymous one below.
void PrintTo (MidiEventKind kind, std::ostream* out) { *out << "kind " << static_cast<int> (kind); }
} // namespace handpan

namespace
{
using K = MidiEventKind;

// One row of the decoding table. An empty expected event means that the result must match a
// default-constructed MidiEvent in all four fields.
struct DecodeCase
{
    const char* what;
    std::vector<std::uint8_t> bytes;
    MidiEvent expected;
};

std::ostream& operator<< (std::ostream& out, const DecodeCase& c) { return out << c.what; }
} // namespace

TEST (MidiEvent, DecodesEachKindAndRefusesWhatIsNotAChannelMessage)
{
    // The low half of the status byte is the channel from zero, so 0x9f gives 15. Pitch bend joins
    // two seven-bit halves, low one first: 0x01 + 0x40 * 128 = 8193. Data bytes lose their top
    // bit, so 0xbc becomes 60. A program goes into number, but channel pressure goes into value.
    const DecodeCase cases[] = {
        // clang-format off
        { "note-on", { 0x90, 60, 100 }, { K::noteOn, 0, 60, 100 } },
        { "note-on, channel 16", { 0x9f, 127, 1 }, { K::noteOn, 15, 127, 1 } },
        { "note-on at velocity 0 is a note-off", { 0x93, 64, 0 }, { K::noteOff, 3, 64, 0 } },
        { "note-off keeps its velocity", { 0x81, 62, 40 }, { K::noteOff, 1, 62, 40 } },
        { "poly pressure", { 0xa2, 61, 120 }, { K::polyPressure, 2, 61, 120 } },
        { "controller", { 0xb4, 64, 127 }, { K::controller, 4, 64, 127 } },
        { "program change", { 0xc5, 9 }, { K::programChange, 5, 9, 0 } },
        { "program change with a spare byte", { 0xc5, 9, 33 }, { K::programChange, 5, 9, 0 } },
        { "channel pressure", { 0xd6, 77 }, { K::channelPressure, 6, 0, 77 } },
        { "pitch bend, least significant byte first", { 0xe7, 0x01, 0x40 }, { K::pitchBend, 7, 0, 8193 } },
        { "pitch bend at the top", { 0xe7, 0x7f, 0x7f }, { K::pitchBend, 7, 0, 16383 } },
        { "data bytes keep seven bits", { 0x90, 0xbc, 0xff }, { K::noteOn, 0, 60, 127 } },
        { "a note-on cut short", { 0x90, 60 }, {} },
        { "a pitch bend cut short", { 0xe0, 0 }, {} },
        { "channel pressure without its byte", { 0xd0 }, {} },
        { "data bytes without a status (running status)", { 60, 100 }, {} },
        { "four bytes", { 0x90, 60, 100, 0 }, {} },
        { "nothing", {}, {} },
        { "SysEx", { 0xf0, 0x7e, 0xf7 }, {} },
        { "timing clock", { 0xf8 }, {} },
        { "song position", { 0xf2, 0x10, 0x20 }, {} },
        // clang-format on
    };

    for (const auto& c : cases)
    {
        // The row without bytes passes a size of 0 and perhaps a null pointer, so the length has
        // to be checked before the status byte is read.
        const auto e = decodeMidi (c.bytes.data(), (int) c.bytes.size());
        EXPECT_EQ (e.kind, c.expected.kind) << c;
        EXPECT_EQ (e.channel, c.expected.channel) << c;
        EXPECT_EQ (e.number, c.expected.number) << c;
        EXPECT_EQ (e.value, c.expected.value) << c;
    }
    // Three bytes would be a plausible length, so here the null pointer alone must cause the
    // refusal.
    EXPECT_EQ (decodeMidi (nullptr, 3).kind, K::none);
}

TEST (MidiEvent, JuceChannelsOneToSixteenBecomeZeroToFifteen)
{
    for (int channel = 1; channel <= 16; ++channel)
    {
        const auto bend = decodeMidi (juce::MidiMessage::pitchWheel (channel, 1234));
        EXPECT_EQ (bend.channel, channel - 1);
        EXPECT_EQ (bend.value, 1234);

        const auto pedal = decodeMidi (juce::MidiMessage::controllerEvent (channel, 64, 64));
        EXPECT_EQ (pedal.channel, channel - 1);
        // Number and value are both 64 here; the volume check below shows that the number is
        // compared.
        EXPECT_TRUE (pedal.isController (Controller::sustain));
        EXPECT_FALSE (pedal.isController (Controller::volume));
    }
    // The factory follows the decoder's rule that velocity 0 means note-off.
    EXPECT_EQ (MidiEvent::noteOn (2, 60, 0).kind, K::noteOff);
}
