#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "effects/EffectParameters.h"

#include <array>
#include <atomic>
#include <cmath>

namespace handpan
{
/** The raw value pointers of every parameter, fetched once by ID after the tree exists.
    Every read on any thread goes through here as one 32-bit atomic load: no string lookup,
    no lock, no allocation. */
class ParameterSlots
{
public:
    /** Slot numbers, in slot order: the effect rows by row number, the page enables, the
        instrument's ten, the effect choices, the playing and chord parameters, the chord
        voices, the tunings, and then every later parameter in the order it was added. Each
        parameter's row in the parameter table names its slot. */
    enum Slot : int
    {
        firstEffectValue = 0,
        firstEffectEnable = firstEffectValue + numEffectParameters,
        strikeSlot = firstEffectEnable + numEffectPages,
        humanSlot,
        dampingSlot,
        releaseSlot,
        velocityCurveSlot,
        ringSlot,
        mappingSlot,
        baseSlot,
        transposeSlot,
        tempoSlot,
        firstEffectChoice, // driveType, modType, reverbType, delaySync
        midiPlaySlot = firstEffectChoice + numEffectChoices,
        chordRootSlot,
        chordQualitySlot,
        chordVoicingSlot,
        chordBassSlot,
        chordOctaveSlot,
        chordTuningSlot,
        strokeSlot,
        arpSlot,
        arpPatternSlot,
        arpRateSlot,
        arpHoldSlot,
        smoothChordsSlot,
        strumTimeSlot,
        arpStrengthSlot,
        swingSlot,
        gateSlot,
        firstVoice,                   // voice1 .. voice9
        firstTuning = firstVoice + 9, // tuneDing, tuneField1 .. tuneField8
        impactSlot = firstTuning + 9,
        concertPitchSlot,
        mpeSlot,
        fieldStrokeSlot,
        strokeSwitchKeySlot,
        guKeySlot,
        knockKeySlot,
        groovesOnSlot,
        grooveKeySlot,
        grooveTriggerSlot,
        grooveLevelSlot,
        grooveSwingSlot,
        slotCount
    };

    static constexpr int count = slotCount;

    /** The parameter ID that each slot reads, in slot order. */
    static const std::array<juce::String, count>& ids();

    /** Unbound slots: each reads its parameter's default plain value. */
    ParameterSlots();

    /** Looks up every slot's raw value in the tree once. A slot whose ID the tree lacks reads
        its parameter's default rather than a dangling pointer. */
    void bind (juce::AudioProcessorValueTreeState& tree);

    /** The raw (plain) value of a slot: one 32-bit load, safe on any thread. */
    float value (int slot) const noexcept { return pointers[(size_t) slot]->load (std::memory_order_relaxed); }

    /** A switch is on above 0.5. */
    bool isOn (int slot) const noexcept { return value (slot) > 0.5f; }

    /** Choice and integer parameters: the raw value rounded to the nearest integer, halves away
        from zero. */
    int integer (int slot) const noexcept { return (int) std::lround (value (slot)); }

private:
    std::array<const std::atomic<float>*, count> pointers;
};
} // namespace handpan
