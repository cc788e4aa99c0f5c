/*
 * Turns raw MIDI bytes into MidiEvent values: the JUCE overload passes its bytes to the pointer
 * decoder, which checks the length, splits status from channel and builds notes through the two
 * factories.
 */
#include "core/MidiEvent.h"

namespace handpan
{
MidiEvent MidiEvent::noteOn (int channel, int note, int velocity) noexcept
{
    if (velocity == 0)
        return noteOff (channel, note);
    return { MidiEventKind::noteOn, channel, note, velocity };
}

MidiEvent MidiEvent::noteOff (int channel, int note, int velocity) noexcept
{
    return { MidiEventKind::noteOff, channel, note, velocity };
}

MidiEvent decodeMidi (const std::uint8_t* data, int size) noexcept
{
    if (data == nullptr || size < 1 || size > 3)
        return {};
    const int status = data[0] & 0xf0;
    const bool oneDataByte = status == 0xc0 || status == 0xd0;
    // Must come before data[1] and data[2] are read; a surplus third byte after a program change
    // or channel pressure is ignored.
    if (size < (oneDataByte ? 2 : 3))
        return {};

    const int channel = data[0] & 0x0f;
    const int d1 = data[1] & 0x7f;
    const int d2 = oneDataByte ? 0 : (data[2] & 0x7f);

    switch (status)
    {
        case 0x80: return MidiEvent::noteOff (channel, d1, d2);
        case 0x90: return MidiEvent::noteOn (channel, d1, d2);
        case 0xa0: return { MidiEventKind::polyPressure, channel, d1, d2 };
        case 0xb0: return { MidiEventKind::controller, channel, d1, d2 };
        case 0xc0: return { MidiEventKind::programChange, channel, d1, 0 };
        case 0xd0: return { MidiEventKind::channelPressure, channel, 0, d1 };
        // The low seven bits arrive first: data bytes 0x00 and 0x40 give 0 | (64 << 7) = 8192, the
        // centre.
        case 0xe0: return { MidiEventKind::pitchBend, channel, 0, d1 | (d2 << 7) };
        default: return {}; // a data byte where the status belongs, or a system message
    }
}

MidiEvent decodeMidi (const juce::MidiMessage& message) noexcept
{
    return decodeMidi (message.getRawData(), message.getRawDataSize());
}
} // namespace handpan
