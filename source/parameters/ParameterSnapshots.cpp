/*
 * Copies the current parameter values into plain structs for the voices, the performance engine
 * and the effects rack, and converts them to the scales those structs hold. The values come
 * through ParameterSlots one load at a time, so a snapshot taken during a host's writes can hold
 * some values from before them and some from after. The tempo is passed in by the caller. The
 * snapshots for a new instrument run through the same conversions on unbound slots.
 */
#include "parameters/ParameterSnapshots.h"

#include "parameters/ParameterSlots.h"

namespace handpan
{
namespace
{
using S = ParameterSlots;

std::array<int, 9> tuningNotes (const ParameterSlots& slots) noexcept
{
    std::array<int, 9> notes {};
    for (int field = 0; field < 9; ++field)
        notes[(size_t) field] = slots.integer (S::firstTuning + field);
    return notes;
}

float curveExponentOf (int curve) noexcept
{
    // The cases are the indices of the "Velocity response" choices in the parameter table, so both
    // must change together. Index 1 and anything unexpected are linear.
    switch (curve)
    {
        case 0: return 0.65f; // Soft
        case 2: return 1.65f; // Dynamic
        default: return 1.0f; // Linear
    }
}
} // namespace

PerformanceSnapshot makePerformanceSnapshot (const ParameterSlots& slots) noexcept
{
    PerformanceSnapshot p;
    // The strike runs from 1 to 127, so 110 becomes about 0.866 and the lowest setting is still
    // above 0.
    p.strike = slots.value (S::strikeSlot) / 127.0f;
    p.human = slots.value (S::humanSlot) / 100.0f;
    p.damping = slots.value (S::dampingSlot) / 100.0f;
    p.releaseMs = slots.value (S::releaseSlot);
    p.curveExponent = curveExponentOf (slots.integer (S::velocityCurveSlot));
    // This percentage has a sign: -100 to 100 becomes -1 to 1.
    p.impact = slots.value (S::impactSlot) * 0.01f;
    p.ring = slots.isOn (S::ringSlot);
    // The choice index is cast straight to the enumerator of that number, here and in the chord
    // snapshot, so the enums must keep the order of the table's choice lists.
    p.mapping = static_cast<NoteMapping> (slots.integer (S::mappingSlot));
    p.base = slots.integer (S::baseSlot);
    p.transpose = slots.integer (S::transposeSlot);
    p.notes = tuningNotes (slots);
    p.concertPitch = slots.value (S::concertPitchSlot);
    p.mpe = slots.isOn (S::mpeSlot);
    p.stroke = slots.integer (S::fieldStrokeSlot);
    p.strokeSwitchKey = slots.integer (S::strokeSwitchKeySlot);
    p.guKey = slots.integer (S::guKeySlot);
    p.knockKey = slots.integer (S::knockKeySlot);
    return p;
}

ChordSnapshot makeChordSnapshot (const ParameterSlots& slots, double tempo) noexcept
{
    ChordSnapshot c;
    c.midiPlay = static_cast<MidiPlay> (slots.integer (S::midiPlaySlot));
    c.chordRoot = slots.integer (S::chordRootSlot);
    c.chordQuality = slots.integer (S::chordQualitySlot);
    c.chordVoicing = slots.integer (S::chordVoicingSlot);
    // The choice list starts with "Any bass", which becomes -1; the pitch classes from index 1 on
    // become 0 to 11.
    c.chordBass = slots.integer (S::chordBassSlot) - 1;
    c.chordOctave = slots.integer (S::chordOctaveSlot);
    c.chordTuning = static_cast<ChordTuning> (slots.integer (S::chordTuningSlot));
    c.stroke = static_cast<ChordStroke> (slots.integer (S::strokeSlot));
    c.arpPattern = static_cast<ArpPattern> (slots.integer (S::arpPatternSlot));
    c.arpRate = static_cast<ArpRate> (slots.integer (S::arpRateSlot));
    c.arp = slots.isOn (S::arpSlot);
    c.arpHold = slots.isOn (S::arpHoldSlot);
    c.smoothChords = slots.isOn (S::smoothChordsSlot);
    c.strumTimeMs = slots.value (S::strumTimeSlot);
    c.arpStrength = slots.value (S::arpStrengthSlot) / 127.0f;
    c.swing = slots.value (S::swingSlot) / 100.0f;
    // The table's range of 5 to 98 gives 0.05 to 0.98, so the gate is neither closed nor a full
    // step.
    c.gate = slots.value (S::gateSlot) / 100.0f;
    c.tempo = tempo;

    // Bit 0 stands for voice1. With only voices 1 and 3 on, the mask is 1 + 4 = 5; with all nine
    // on it is 511.
    c.voiceMask = 0;
    for (int voice = 0; voice < 9; ++voice)
        if (slots.isOn (S::firstVoice + voice))
            c.voiceMask |= 1u << voice;
    return c;
}

PerformanceSnapshot newPerformanceSnapshot()
{
    const ParameterSlots defaults; // unbound slots read the table's defaults
    return makePerformanceSnapshot (defaults);
}

ChordSnapshot newChordSnapshot()
{
    const ParameterSlots defaults;
    // With no host block to give a tempo, the default of the tempo parameter stands in for it.
    return makeChordSnapshot (defaults, defaults.value (S::tempoSlot));
}

EffectSettings makeEffectSettings (const ParameterSlots& slots, double tempo) noexcept
{
    EffectSettings e;
    // The row number is both the offset from the first effect slot and the index into the values;
    // makeTable() sets the slots to match through each row's lane.
    for (int row = 0; row < numEffectParameters; ++row)
        e.values[(size_t) row] = slots.value (S::firstEffectValue + row);
    for (int page = 0; page < numEffectPages; ++page)
        e.enabled[(size_t) page] = slots.isOn (S::firstEffectEnable + page);

    // The offsets follow the order in which makeTable() numbers the pages of effectChoicePages, so
    // a change of that order must be made here too.
    e.driveType = slots.integer (S::firstEffectChoice + 0);
    e.modType = slots.integer (S::firstEffectChoice + 1);
    e.reverbType = slots.integer (S::firstEffectChoice + 2);
    e.delaySync = slots.integer (S::firstEffectChoice + 3);
    e.tempo = tempo;
    return e;
}
} // namespace handpan
