#pragma once

#include "ProcessorHarness.h"

#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

namespace handpan::testing
{
/** A MIDI message and the block (of 512 samples) it arrives at the start of. */
using Cue = std::pair<int, juce::MidiMessage>;

/** Plays cued MIDI on a fresh instrument at 48 kHz, without human variation and with the effects
    that are not linear filters off (so that it plays the sum of its voices), and answers the left
    channel from block 7 (50 ms after a strike in block 2) on. A fresh instrument strikes the same
    recordings in the same order every time, so two renders differ only by what their set-up and
    MIDI change. `setUp` runs before the first block, `afterBlock` after each. The audio callback
    must not allocate. */
inline std::vector<float> playFresh (const std::function<void (HandpanProcessor&)>& setUp, const std::vector<Cue>& cues,
                                     int blocks = 110, const std::function<void (int, HandpanProcessor&)>& afterBlock = {})
{
    ProcessorHarness h { 48000.0, 512 };
    h.processor.setParameterValue ("human", 0.0f);
    for (const auto* off : { "reverbOn", "delayOn", "modOn", "driveOn", "compOn", "limiterOn" })
        h.processor.setParameterValue (off, 0.0f);
    if (setUp)
        setUp (h.processor);

    std::vector<float> left;
    for (int block = 0; block < blocks; ++block)
    {
        juce::MidiBuffer midi;
        for (const auto& [at, message] : cues)
            if (at == block)
                midi.addEvent (message, 0);
        EXPECT_EQ (h.run (512, midi), 0u) << "block " << block;
        if (afterBlock)
            afterBlock (block, h.processor);
        if (block >= 7)
            left.insert (left.end(), h.buffer.getReadPointer (0), h.buffer.getReadPointer (0) + 512);
    }
    return left;
}
} // namespace handpan::testing
