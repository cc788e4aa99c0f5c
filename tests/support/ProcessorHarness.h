#pragma once

#include "AllocationGuard.h"
#include "processor/HandpanProcessor.h"

#include <juce_events/juce_events.h>

namespace handpan::testing
{
/** A processor prepared as a host would prepare it, with helpers to run blocks the way the
    host's audio thread does. */
struct ProcessorHarness
{
    explicit ProcessorHarness (double rate = 48000.0, int blockSize = 512) : sampleRate (rate), maximumBlockSize (blockSize)
    {
        processor.setRateAndBufferSizeDetails (rate, blockSize);
        processor.prepareToPlay (rate, blockSize);
        buffer.setSize (2, blockSize);
    }

    /** Runs one block of numSamples (at most the prepared size) with the given MIDI; returns the
        number of heap allocations the audio callback made. */
    size_t run (int numSamples, juce::MidiBuffer& midi)
    {
        buffer.setSize (2, numSamples, false, false, true);
        AllocationGuard guard;
        processor.processBlock (buffer, midi);
        return guard.allocations() + guard.deallocations();
    }

    size_t run (int numSamples)
    {
        juce::MidiBuffer none;
        return run (numSamples, none);
    }

    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    double sampleRate;
    int maximumBlockSize;
    HandpanProcessor processor;
    juce::AudioBuffer<float> buffer;
};
} // namespace handpan::testing
