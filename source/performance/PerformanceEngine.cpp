#include "PerformanceEngine.h"

#include "../engine/StrikeVoices.h"

namespace handpan
{
namespace
{
int channelOf (const juce::MidiMessage& message)
{
    const int channel = message.getChannel();
    return channel < 1 ? 1 : (channel > 16 ? 16 : channel);
}
} // namespace

PerformanceEngine::PerformanceEngine (StrikeVoices& voicesToPlay) : voices (voicesToPlay) {}

void PerformanceEngine::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    reset();
}

void PerformanceEngine::update (const ChordSnapshot& newSettings, int newTranspose)
{
    settings = newSettings;
    transpose = newTranspose;
}

void PerformanceEngine::handleMidi (const juce::MidiMessage& message)
{
    const int c = channelOf (message);
    const bool chordKeys = settings.midiPlay == 1;
    auto& keys = heldKeys[(size_t) (c - 1)];

    if (chordKeys && message.isNoteOn())
    {
        // Chord keys never reach the voices as notes: the chord side plays them.
        keys[(size_t) message.getNoteNumber()] = { true, message.getFloatVelocity(), ++keyOrder };
        return;
    }

    if (chordKeys && message.isNoteOff())
        keys[(size_t) message.getNoteNumber()].down = false;

    if (message.isController())
    {
        const int number = message.getControllerNumber();
        if (number == 64)
            chordSustain[(size_t) (c - 1)] = message.getControllerValue() >= 64;

        if (number == 121)
        {
            chordSustain[(size_t) (c - 1)] = false;
            voices.handleMidi (message);
            return;
        }

        if (number == 120 || number == 123)
            clearChannel (c);
    }

    voices.handleMidi (message);
}

void PerformanceEngine::clearChannel (int channel)
{
    chordSustain[(size_t) (channel - 1)] = false;
    heldKeys[(size_t) (channel - 1)] = {};
}

void PerformanceEngine::tick()
{
    ++clock;
}

void PerformanceEngine::reset()
{
    for (auto& channel : heldKeys)
        channel = {};
    chordSustain = {};
    publishedChordKey.store (-1);
}

void PerformanceEngine::transportStopped()
{
    reset();
}
} // namespace handpan
