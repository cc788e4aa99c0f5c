#pragma once

#include "engine/PreparedTakes.h"
#include "engine/SampleBank.h"
#include "engine/SincResampler.h"
#include "engine/VoiceLimits.h"
#include "engine/Xorshift32.h"
#include "harmony/Voicing.h"
#include "core/Snapshots.h"
#include "core/Stroke.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

namespace handpan
{
/** One slot of the voice pool. An idle slot has no take. */
struct StrikeVoice
{
    const Take* take = nullptr;
    double position = 0.0;
    double increment = 1.0;
    float gain = 0.0f;
    float envelope = 1.0f;
    float attack = 0.0f;
    float lowpassLeft = 0.0f, lowpassRight = 0.0f;
    float lowLeft = 0.0f, lowRight = 0.0f;
    float releaseCoefficient = 0.999f;
    float vibratoDepth = 0.0f;
    int keyNote = 0;
    int channel = 0; // 0..15
    int field = 0;
    int soundNote = 0;
    int chordTag = -1;
    bool held = false;
    bool released = false;
    std::uint64_t age = 0;

    // Read-side copies of the take, fixed at the strike so the render loop touches only the slot.
    const float* dataLeft = nullptr;
    const float* dataRight = nullptr;
    int bufferLength = 0;
    double onset = 0.0;
    double onsetScale = 0.0; // 1 / (90 ms in take samples)
    double onsetEnd = 0.0;   // where impact stops shaping the take

    // The neighbouring strength layer mixed in while the velocity lies between two layers; its
    // read position is the voice's own plus blendOffset, so both onsets line up.
    const float* blendLeft = nullptr;
    const float* blendRight = nullptr;
    int blendLength = 0;
    double blendOffset = 0.0;
    float blendGain = 0.0f; // relative to gain

    /** Human variation of the strike's brightness: extra contact knock over the onset. */
    float brightness = 0.0f;
    /** The mean square of the voice's recent output, for choosing which voice to steal. */
    float level = 0.0f;

    /** While the voice plays its field's note at a steady speed: the take prepared at that speed,
        read at sample preparedIndex (position = preparedIndex × increment), and the set holding
        it, of which the voice is a user until it ends or leaves the prepared take. */
    const PreparedTake* prepared = nullptr;
    const PreparedTakeSet* preparedSet = nullptr;
    int preparedIndex = 0;
};

/** The controller state of one channel as the performance side derives it from MIDI: the pitch
    bend as a ratio of speed, volume and expression as gains, the mod wheel and pressure as
    vibrato depths, and whether the sustain pedal holds the channel's notes. */
struct ChannelControls
{
    float pitchBend = 1.0f;
    float volume = 1.0f;
    float expression = 1.0f;
    float modWheel = 0.0f;
    float pressure = 0.0f;
    bool sustain = false;
};

/** A controller value that glides to its target over a few milliseconds. */
struct Glide
{
    float current = 1.0f;
    float target = 1.0f;
    bool moving() const noexcept { return current != target; }
};

/** A tone field and the MIDI note it sounds: one member of a voiced chord. */
using FieldNote = VoicedNote;

/** What the editor draws of a tone field: its fading activity and the note last struck. */
struct FieldActivity
{
    float level = 0.0f;
    int note = 0;
    /** The stroke that struck it last: tone, slap, mute or harmonic. */
    Stroke stroke = Stroke::tone;
};

/** The sampler of the instrument: 64 voices that play the takes of the sample bank (the nearest
    recorded pitch, the strength layers the velocity picks, cross-faded between two), retuned by
    band-limited resampling to the note each tone field sounds, shaped by velocity, human
    variation, impact, hand damping and release, and modulated per MIDI channel by gliding pitch
    bend, volume and expression and a pressure-controlled vibrato, as the channel's controller
    state says (the performance side reads MIDI and sets it; the voices never see a message).
    Every strike plays a stroke: the current one (the "Stroke" parameter's or a key switch's) or
    one it names; Gu and the knocks sound the shell at its recorded pitch. The voices render runs
    of samples between events; a 65th strike fades out the quietest voice.

    Everything except fieldActivity, guActivity and currentStroke runs on the audio thread; nothing allocates after
    construction. */
class StrikeVoices
{
public:
    static constexpr int maxVoices = 64;
    static constexpr int numChannels = 16;
    /** Longest fade of a stolen voice, in samples (5 ms fits up to 192 kHz). */
    static constexpr int fadeCurveLength = 1024;
    /** Stolen voices fading out at once: the fade budget holds a quarter of the voices and
        refills as many over one fade's length, so about twice that may fade together; a steal
        that finds every fade slot taken cuts its voice at once, as a steal past the budget does. */
    static constexpr int maxFades = maxVoices / 2;
    /** Longest run rendered in one pass; longer requests are split. */
    static constexpr int maxRun = 256;

    explicit StrikeVoices (std::shared_ptr<const SampleBank> bank);

    /** Coefficients for the rate; silences everything. */
    void prepare (double newSampleRate);
    /** New settings, given once per block (and once before prepare). */
    void setSettings (const PerformanceSnapshot& newSettings);
    const PerformanceSnapshot& settings() const noexcept { return current; }

    /** Starts one voice with the current stroke. velocity already includes the strike strength;
        channel is 0..15; keyNote and soundNote −1 mean the field's tuned note; chordTag −1 = a
        single note. */
    void strike (int field, float velocity, int channel, int keyNote = -1, int soundNote = -1, int chordTag = -1);
    /** Starts one voice with the given stroke. A tone-field stroke strikes field `place` as
        strike does; Gu (place ignored) and a knock (place = its position) sound the shell at
        their recorded pitch, keyNote −1 meaning no key lets them go. */
    void strikeStroke (Stroke stroke, int place, float velocity, int channel, int keyNote = -1, int soundNote = -1,
                       int chordTag = -1);

    /** Sets the current stroke as a key switch does (a tone-field stroke; Gu and the knocks are
        ignored): it holds until the "Stroke" parameter next changes or a key switch moves it. */
    void chooseStroke (Stroke stroke) noexcept;
    /** The stroke single strikes, chords and the arpeggiator play: the "Stroke" parameter's, or
        the last key switch's since the parameter last changed. Safe on any thread. */
    Stroke currentStroke() const noexcept { return (Stroke) publishedStroke.load (std::memory_order_relaxed); }
    /** A key let go: the voices struck by keyNote on channel 0..15 are no longer held, and
        decay at the release setting unless "Ring" or the channel's pedal lets them ring. */
    void releaseKey (int keyNote, int channel);
    /** Every voice of the channel let go and decaying at the release setting (all notes off). */
    void releaseChannel (int channel) noexcept;
    /** The voices of the channel that no key holds decay at the release setting, unless "Ring"
        lets them ring (whatever the pedal). */
    void releaseUnheld (int channel) noexcept;
    /** Every voice of the channel faded out at once, as a stolen voice is (all sound off). */
    void silenceChannel (int channel) noexcept;

    // The channel's controller state, each value as it applies to the voices. A gain or bend
    // glides there over a few milliseconds while the channel sounds, and is simply set while it
    // does not.
    void setPitchBend (int channel, float ratio) noexcept;
    void setGain (int channel, float volume, float expression) noexcept;
    void setModWheel (int channel, float depth) noexcept;
    void setPressure (int channel, float depth) noexcept;
    /** The pressure of one key (polyphonic aftertouch), added to its voices' vibrato depth. */
    void setKeyPressure (int channel, int key, float depth) noexcept;
    void clearKeyPressure (int channel) noexcept;
    /** Pedal down holds the channel's keys let go; lifted, it lets them decay unless "Ring". */
    void setSustain (int channel, bool down) noexcept;
    /** The whole state of a channel at once, with the factor a slide sets on its low-pass cutoff
        (1 leaves the damping's low-pass): how MPE's zones combine a member's and the manager's
        controllers. A pedal lifted lets the held keys decay as setSustain does. */
    void setChannelState (int channel, const ChannelControls& controls, double lowpassFactor) noexcept;
    /** Damps the voices of a chord (all of them when soundNote < 0) over ms milliseconds
        (the release time when ms ≤ 0). */
    void releaseChord (int chordTag, int channel, int soundNote, float ms);
    /** Hands sounding voices of the channel's chords over to a new chord: for every pair selected
        by mask, a voice already sounding its note is kept and retagged; the other chord voices are
        damped. Returns the bits of the pairs that were carried. */
    unsigned carryChord (const FieldNote* pairs, int count, unsigned mask, int newTag, int channel);

    /** Writes the next numSamples stereo samples (replacing what the buffers held). Nothing
        changes the voices between two samples of a run, so events belong between runs. */
    void render (float* left, float* right, int numSamples) noexcept;
    /** Writes the next stereo sample. */
    void renderSample (float& left, float& right) noexcept { render (&left, &right, 1); }
    /** Silences everything at once and resets the controllers. */
    void stopAll() noexcept;

    /** The published activity of a field (any thread). */
    FieldActivity fieldActivity (int field) const noexcept;
    /** The published activity of the Gu, fading as a field's level does (any thread). */
    float guActivity() const noexcept { return fieldLevel[(size_t) guLevel].load (std::memory_order_relaxed); }
    /** The published activity of the knocks at position 0 (the rim) or 1 (between the fields),
        fading as a field's level does (any thread). */
    float knockActivity (int position) const noexcept
    {
        return fieldLevel[(size_t) (firstKnockLevel + juce::jlimit (0, numKnockPositions - 1, position))].load (
            std::memory_order_relaxed);
    }

    /** Voices currently sounding (not idle). */
    int sounding() const noexcept;
    /** Samples over which a stolen voice fades out at the current rate. */
    int fadeLength() const noexcept { return fadeSamples; }
    double sampleRate() const noexcept { return rate; }

    static float impactCurve (float amount) noexcept;

    /** What the prepared takes for the current settings and rate are made for. */
    PreparedKey preparedKey() const noexcept;
    /** The prepared takes (their readiness and size). */
    const PreparedTakes& preparedTakes() const noexcept { return prepared; }
    /** Whether voices may read prepared takes (on by default; off, every voice reads through the
        kernel, as a yardstick). Set it while nothing sounds. */
    void setPreparedReading (bool on) noexcept { preparedReading = on; }
    /** Asks for the prepared takes of the current settings and rate and waits up to `ms` for
        them, so that the next strikes read them; answers whether they are ready. Only while the
        audio thread is stopped (prepareToPlay); does nothing while prepared reading is off. */
    bool prepareTakesNow (int ms);
    /** Voices reading a prepared take now (audio thread, or while it is stopped). */
    int preparedVoices() const noexcept;

private:
    float releaseFor (double ms) const noexcept;
    static void release (StrikeVoice& voice, float coefficient) noexcept;
    void resetSlot (StrikeVoice& voice) noexcept
    {
        leavePrepared (voice);
        voice = StrikeVoice();
    }
    static void leavePrepared (StrikeVoice& voice) noexcept;
    /** The read speed of a field's take sounding `soundNote` (its own note when ownNote), with
        the human variation's cents. */
    double fieldSpeed (const Take& take, const Zone& zone, int field, int soundNote, bool ownNote,
                       float humanCents) const noexcept;
    /** The prepared take a strike of `take` on `field` reads, when it plays at a steady speed
        (its field's tuned note, one layer) and a set for the current settings is ready; else
        nullptr. Asks for the set first. */
    const PreparedTake* preparedTakeFor (int field, const Zone& zone, const Take& take, bool steady) noexcept;
    /** Starts the voice on its prepared take, `delay` seconds late (to a whole sample). */
    void readPrepared (StrikeVoice& voice, const PreparedTake& take, double delay) noexcept;
    /** Asks for the prepared takes of the current settings once a voice has been struck. */
    void requestPrepared() noexcept;
    void fadeOut (StrikeVoice& voice) noexcept;
    /** The slot for a new strike, by the stealing policy; a voice stolen from it fades out. */
    int claimSlot() noexcept;
    int chooseTake (int memory, const Zone& zone, int layer) noexcept;
    void setStroke (Stroke stroke) noexcept;
    void renderVoice (StrikeVoice& voice, float* left, float* right, int n, const float* fade = nullptr) noexcept;
    void renderFades (float* left, float* right, int n) noexcept;
    void passInSilence (StrikeVoice& voice, const float* bends, float steadyBend, int n) noexcept;
    void prepareRun (int n) noexcept;
    void setGlide (Glide& glide, float target, int channelIndex) noexcept;
    void noteOff (int key, int channelIndex) noexcept;
    void releaseFreeVoices (int channelIndex) noexcept;
    void publish (int field, float level, int note, Stroke stroke = Stroke::tone) noexcept;
    void publishLevel (int index, float level) noexcept;
    void updateLowpass (int channelIndex) noexcept;
    void updateLowpass() noexcept;

    std::shared_ptr<const SampleBank> bank;
    PerformanceSnapshot current;
    double rate = 48000.0;
    int activeSlots = 0;

    std::array<StrikeVoice, maxVoices> voices;
    std::array<ChannelControls, numChannels> channels;
    std::array<std::array<float, 128>, numChannels> polyPressure {};
    // The takes last played per field and stroke, then for Gu and each knock position, newest
    // first: index into the zone's takes, and the zone.
    static constexpr int shellMemory = numFields * numFieldStrokes;
    static constexpr int takeMemories = shellMemory + 1 + numKnockPositions;
    std::array<std::array<int, 2>, takeMemories> lastTakes; // as many as a strike avoids
    std::array<const Zone*, takeMemories> lastZone {};
    /** Of each layer, the takes played in the current round (one bit each, from the layer's
        first), and how many rounds have been played. */
    std::array<std::array<std::uint32_t, numLayers>, takeMemories> roundPlayed {};
    std::array<std::array<std::uint32_t, numLayers>, takeMemories> rounds {};
    /** The strikes played on each field (and on Gu and each knock position). */
    std::array<std::uint32_t, takeMemories> strikesOn {};

    // The stroke strikes play (a key switch's until the parameter next changes), and its mirror.
    Stroke activeStroke = Stroke::tone;
    std::atomic<int> publishedStroke { 0 };

    // Stolen voices fading out, rendered with the others; fadeDone counts the samples of each
    // fade already rendered. fadeRun holds a fading voice's gains over a run.
    std::array<StrikeVoice, maxFades> fading;
    std::array<int, maxFades> fadeDone {};
    int activeFades = 0;
    std::array<float, maxRun> fadeRun {};
    int fadeSamples = 240;
    voiceLimits::FadeBudget fadeBudget { maxVoices * 0.25f };
    std::array<float, fadeCurveLength> fadeCurve {};

    // Gliding controllers per channel, and their values over the run being rendered.
    std::array<Glide, numChannels> gainGlide, bendGlide;
    float glideCoefficient = 0.0f;
    std::array<std::array<float, maxRun>, numChannels> gainRun {}, bendRun {};
    std::array<bool, numChannels> gainMoving {}, bendMoving {};
    std::array<float, maxRun> impactRun {}, lfoRun {};
    // Whether this processor reads with the eight-tap instructions (decided once).
    bool wideKernel = false;
    // One voice's read positions and readings over the run being rendered.
    std::array<double, maxRun> runPositions {};
    std::array<float, maxRun> runLeft {}, runRight {};
#if TAVIK_AVX2_KERNEL
    sinc::RunScratch runScratch;
    static_assert (maxRun <= sinc::RunScratch::maxRun);
#endif
    bool impactMoving = false;

    // Each channel's low-pass: the damping's, moved by the factor of its slide.
    std::array<double, numChannels> lowpassFactors {};
    std::array<float, numChannels> channelLowpass {};
    double lowpassHz = 18000.0;

    // The prepared takes: the set adopted at the start of the last render (the audio thread's
    // strikes read it), what was last asked for, and whether anything has been struck since.
    PreparedTakes prepared;
    const PreparedTakeSet* preparedSet = nullptr;
    PreparedKey requestedKey;
    bool struckSincePrepare = false;
    bool preparedReading = false;

    Xorshift32 random { 0x712369abu };
    std::uint64_t ageCounter = 0;

    float releaseFactor = 0.999f;
    float dampDecay = 1.0f;
    float lowpassCoefficient = 0.0f;
    float levelDecay = 1.0f;
    float vibratoSmoothing = 0.0f;
    float lowCoefficient = 0.0f;
    double concertOctaves = 0.0; // log2 (concert pitch / 440 Hz)
    double vibratoPhase = 0.0;
    double vibratoStep = 0.0;
    float attackStep = 1.0f;
    float levelFollow = 1.0f; // per-sample weight of the steal level follower
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> impactGain;

    // The audio thread's own copy of the published levels, the fields', the Gu's and the knocks';
    // the atomics mirror it.
    static constexpr int guLevel = numFields, firstKnockLevel = numFields + 1, numLevels = firstKnockLevel + numKnockPositions;
    std::array<float, numLevels> levels {};
    unsigned fadingLevels = 0; // bit per level (the fields', the Gu's, the knocks') above 0
    std::array<std::atomic<float>, numLevels> fieldLevel;
    std::array<std::atomic<int>, numFields> fieldNote, fieldStroke;
};
} // namespace handpan
