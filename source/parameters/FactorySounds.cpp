#include "parameters/FactorySounds.h"

#include "effects/EffectParameters.h"

namespace handpan
{
namespace
{
SoundStep set (const char* id, float value) { return { SoundStep::Kind::parameter, { id, value }, 0, 0 }; }
SoundStep effect (int page, int preset) { return { SoundStep::Kind::effectPreset, { nullptr, 0.0f }, page, preset }; }
SoundStep performance (int preset) { return { SoundStep::Kind::performancePreset, { nullptr, 0.0f }, 0, preset }; }

// Preset numbers within their lists.
enum
{
    cascadeEighths = 1,
    tripletHands = 2,
    slowPendulum = 3
};
enum
{
    cleanWarmth = 0
};
enum
{
    gentleDouble = 0,
    wideChorus = 1
};
enum
{
    dottedPingPong = 2,
    wideQuarter = 4,
    ambientRepeats = 5
};
enum
{
    woodenRoom = 1,
    concertHall = 2,
    warmPlate = 3,
    brightPlate = 4,
    dreamSpace = 6
};

constexpr float chordKeys = choiceValue (MidiPlay::chordKeys);
constexpr float chromaticResampling = choiceValue (ChordTuning::chromaticResampling);
} // namespace

const std::vector<ParameterWrite>& factorySoundBaseValues()
{
    static const std::vector<ParameterWrite> base { { "strike", 110.0f },      { "human", 12.0f },      { "dampingAmount", 0.0f },
                                                    { "release", 250.0f },     { "ring", 1.0f },        { "velocityCurve", 1.0f },
                                                    { "impact", 0.0f },        { "compress", 0.0f },    { "tone", 88.0f },
                                                    { "reverb", 12.0f },       { "reverbDecay", 1.2f }, { "preDelay", 8.0f },
                                                    { "arp", 0.0f },           { "arpHold", 0.0f },     { "strumTime", 60.0f },
                                                    { "arpStrength", 100.0f }, { "swing", 0.0f },       { "gate", 80.0f } };
    return base;
}

const std::vector<SoundStep>& factorySoundSteps (int k)
{
    // The last step of a sound that needs it sets the output level that brings the sound to the
    // loudness of the others on the audition phrase (within a loudness unit of "Natural bronze"),
    // or, where only pad strikes fall short, the strength its arpeggio plays with ("Slow
    // mandala": its quarter-note pendulum plays one soft note where the others play two).

    static const std::array<std::vector<SoundStep>, factorySoundNames.size()> steps { {
        // Natural bronze
        {},
        // Close & dry
        { set ("reverb", 0.0f), set ("toneMix", 0.0f) },
        // Warm hands
        { set ("tone", 48.0f), set ("body", 2.0f), set ("dampingAmount", 10.0f), effect (reverbPage, woodenRoom),
          set ("output", 2.0f) },
        // Moonlit hall
        { effect (reverbPage, concertHall), set ("reverb", 35.0f), set ("reverbDecay", 4.5f) },
        // Dotted reflections
        { effect (delayPage, dottedPingPong), effect (reverbPage, warmPlate) },
        // Deep meditation
        { effect (delayPage, ambientRepeats), set ("delay", 22.0f), effect (reverbPage, dreamSpace), set ("reverb", 48.0f),
          set ("tone", 60.0f), set ("output", 0.5f) },
        // Soft felt
        { set ("dampingAmount", 48.0f), set ("tone", 36.0f), set ("velocityCurve", 0.0f), set ("reverb", 8.0f),
          set ("output", 4.0f) },
        // Electric orbit
        { effect (drivePage, cleanWarmth), effect (modPage, wideChorus), effect (delayPage, wideQuarter),
          effect (reverbPage, brightPlate) },
        // Cascade chords
        { set ("midiPlay", chordKeys), set ("chordTuning", chromaticResampling), performance (cascadeEighths),
          effect (reverbPage, concertHall), set ("reverb", 25.0f) },
        // Alternating hands
        { set ("midiPlay", chordKeys), set ("chordTuning", chromaticResampling), performance (tripletHands),
          set ("arpPattern", choiceValue (ArpPattern::outsideIn)), effect (reverbPage, concertHall), set ("reverb", 25.0f) },
        // Triplet shimmer
        { set ("midiPlay", chordKeys), set ("chordTuning", chromaticResampling), performance (tripletHands),
          effect (delayPage, dottedPingPong), effect (modPage, gentleDouble), effect (reverbPage, concertHall),
          set ("reverb", 25.0f) },
        // Slow mandala
        { set ("midiPlay", chordKeys), set ("chordTuning", chromaticResampling), performance (slowPendulum),
          effect (reverbPage, dreamSpace), set ("reverb", 42.0f), set ("arpStrength", 127.0f) },
    } };
    static const std::vector<SoundStep> none;
    return k >= 0 && k < (int) steps.size() ? steps[(size_t) k] : none;
}

const std::array<PerformancePreset, 6>& performancePresets()
{
    using P = ArpPattern;
    using R = ArpRate;
    // arp, pattern, rate, strength, swing, gate, "Let ring" off
    static const std::array<PerformancePreset, 6> presets { {
        // clang-format off
        { false, P::ascending, R::eighth, 105.0f, 0.0f, 80.0f, false },        // Gentle roll
        { true, P::ascending, R::eighth, 105.0f, 0.0f, 80.0f, false },         // Cascade eighths
        { true, P::outsideIn, R::eighthTriplet, 105.0f, 12.0f, 80.0f, false }, // Triplet hands
        { true, P::pendulum, R::quarter, 85.0f, 0.0f, 80.0f, false },          // Slow pendulum
        { true, P::random, R::eighth, 105.0f, 0.0f, 80.0f, false },            // Random stars
        { true, P::ascending, R::sixteenth, 105.0f, 0.0f, 45.0f, true },       // Dry pulse
        // clang-format on
    } };
    return presets;
}
} // namespace handpan
