#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cmath>

namespace handpan
{
/** The raw value pointers of all 103 parameters, fetched once by ID after the tree exists.
    Every read on any thread goes through here as one 32-bit atomic load: no string lookup,
    no lock, no allocation. */
class ParameterSlots
{
public:
    static constexpr int count = 103;

    // Slot numbers. Slots 0..45 are the effect rows by row number, 46..52 the page enables.
    static constexpr int firstEffectValue = 0;
    static constexpr int firstEffectEnable = 46;
    static constexpr int strikeSlot = 53;
    static constexpr int humanSlot = 54;
    static constexpr int dampingSlot = 55;
    static constexpr int releaseSlot = 56;
    static constexpr int velocityCurveSlot = 57;
    static constexpr int ringSlot = 58;
    static constexpr int mappingSlot = 59;
    static constexpr int baseSlot = 60;
    static constexpr int transposeSlot = 61;
    static constexpr int tempoSlot = 62;
    static constexpr int firstEffectChoice = 63; // driveType, modType, reverbType, delaySync
    static constexpr int midiPlaySlot = 67;
    static constexpr int chordRootSlot = 68;
    static constexpr int chordQualitySlot = 69;
    static constexpr int chordVoicingSlot = 70;
    static constexpr int chordBassSlot = 71;
    static constexpr int chordOctaveSlot = 72;
    static constexpr int chordTuningSlot = 73;
    static constexpr int strokeSlot = 74;
    static constexpr int arpSlot = 75;
    static constexpr int arpPatternSlot = 76;
    static constexpr int arpRateSlot = 77;
    static constexpr int arpHoldSlot = 78;
    static constexpr int smoothChordsSlot = 79;
    static constexpr int strumTimeSlot = 80;
    static constexpr int arpStrengthSlot = 81;
    static constexpr int swingSlot = 82;
    static constexpr int gateSlot = 83;
    static constexpr int firstVoice = 84;  // voice1 .. voice9
    static constexpr int firstTuning = 93; // tuneDing, tuneField1 .. tuneField8
    static constexpr int impactSlot = 102;

    /** The parameter ID that each slot reads, in slot order. */
    static const std::array<juce::String, count>& ids();

    ParameterSlots() noexcept;

    /** Looks up every slot's raw value in the tree once. A slot whose ID the tree lacks reads
        a constant 0 rather than a dangling pointer. */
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
