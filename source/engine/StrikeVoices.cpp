// The voices: their settings, the strike (zone, layer, take, levelling, pitch) and which voice
// plays it, and the releases.

#include "engine/StrikeVoices.h"
#include "engine/StrikePlanner.h"
#include "engine/VoiceDetail.h"
#include "engine/VoiceStealing.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <tuple>

namespace handpan
{
using namespace voiceDetail;

namespace
{
/** Human variation, all of it from the fixed-seed generator, drawn in this order: gain, pitch
    (cents), timing (seconds late) and brightness. */
struct HumanVariation
{
    float gain, cents;
    double delay;
    float brightness;
};

/** A share of a range, 0 .. 1, for the n-th of a series: the golden ratio's steps spread the
    series evenly over the range, and chance moves each a little off its place. */
double spreadShare (std::uint32_t n, float chance) noexcept
{
    return std::fmod ((double) n * goldenStep + humanSpreadJitter * chance, 1.0);
}

/** The pitch and the brightness do not vary by chance alone: the strikes on one field spread
    their pitch evenly over its range, and a take played again in a later round of its layer is
    struck at another brightness each time, so that no two strikes of a roll sound alike. The
    brightness's range grows as the square root of the variation: a take read as prepared keeps
    no other difference from its last strike, and at a little variation a linear range would
    leave the two alike. */
HumanVariation humanVariation (Xorshift32& random, float human, std::uint32_t strikeCount, std::uint32_t round) noexcept
{
    HumanVariation v {};
    v.gain = 1.0f + (random.next() - 0.5f) * human * humanGainSpread;
    v.cents = (float) (spreadShare (strikeCount, random.next()) - 0.5) * 2.0f * humanCents * human;
    v.delay = (double) random.next() * human * humanDelaySeconds;
    v.brightness = (float) (spreadShare (round, random.next()) - 0.5) * std::sqrt (human) * humanBrightness;
    return v;
}

/** Points the voice at a take: its two channels, its length and the span after its onset that
    impact shapes. */
void readTake (StrikeVoice& voice, const Take& take) noexcept
{
    voice.dataLeft = take.audio.getReadPointer (0);
    voice.dataRight = take.audio.getReadPointer (std::min (1, take.audio.getNumChannels() - 1));
    voice.bufferLength = take.audio.getNumSamples();
    voice.onset = (double) take.onset;
    voice.onsetScale = 1.0 / (take.sampleRate * impactWindowSeconds);
    voice.onsetEnd = voice.onset + take.sampleRate * impactWindowSeconds;
}

/** Mixes the other layer's take into the voice, aligned at the onsets and at its share of the
    blend (a take at another rate is left out). */
void blendWith (StrikeVoice& voice, const Take& blend, const Take& take, const LayerBlend& layers,
                const Levelling& levelling) noexcept
{
    if (blend.sampleRate != take.sampleRate)
        return;
    voice.blendLeft = blend.audio.getReadPointer (0);
    voice.blendRight = blend.audio.getReadPointer (std::min (1, blend.audio.getNumChannels() - 1));
    voice.blendLength = blend.audio.getNumSamples();
    voice.blendOffset = (double) (blend.onset - take.onset);
    voice.blendGain = layers.blendWeight * levelling.gainFor (blend) / (layers.leadWeight * levelling.gainFor (take));
}
} // namespace

StrikeVoices::StrikeVoices (std::shared_ptr<const SampleBank> sampleBank) : bank (std::move (sampleBank)), prepared (bank)
{
    (void) kernelTable(); // built here, never on the audio thread
    wideKernel = sinc::hasWideKernel();
    for (auto& last : lastTakes)
        last.fill (-1);
    lowpassFactors.fill (1.0);
    for (auto& level : fieldLevel)
        level.store (0.0f);
    for (int i = 0; i < numFields; ++i)
    {
        fieldNote[(size_t) i].store (current.notes[(size_t) i] + current.transpose);
        fieldStroke[(size_t) i].store ((int) Stroke::tone);
    }
    impactGain.reset (0);
    impactGain.setCurrentAndTargetValue (0.0f);
}

float StrikeVoices::impactCurve (float a) noexcept
{
    if (a < -1.0f)
        return -1.0f;
    if (a < 0.0f)
        return a;
    return std::pow (10.0f, impactBoostDecades * std::min (a, 1.0f)) - 1.0f;
}

float StrikeVoices::releaseFor (double ms) const noexcept { return (float) std::exp (-sixtyDecibelNepers / (ms * rate * 0.001)); }

void StrikeVoices::release (StrikeVoice& voice, float coefficient) noexcept
{
    // A release never lengthens one already running: a voice damped by a tuning change stays
    // damped when its key comes up afterwards.
    if (! voice.released || coefficient < voice.releaseCoefficient)
        voice.releaseCoefficient = coefficient;
    voice.released = true;
}

void StrikeVoices::publish (int field, float level, int note, Stroke stroke) noexcept
{
    publishLevel (field, level);
    fieldNote[(size_t) field].store (note, std::memory_order_relaxed);
    fieldStroke[(size_t) field].store ((int) stroke, std::memory_order_relaxed);
}

void StrikeVoices::publishLevel (int index, float level) noexcept
{
    levels[(size_t) index] = level;
    if (level > 0.0f)
        fadingLevels |= 1u << index;
    else
        fadingLevels &= ~(1u << index);
    fieldLevel[(size_t) index].store (level, std::memory_order_relaxed);
}

//==============================================================================
void StrikeVoices::prepare (double newSampleRate)
{
    rate = newSampleRate > 0.0 ? newSampleRate : 48000.0;
    levelDecay = (float) std::exp (-1.0 / (levelTimeConstant * rate));
    vibratoSmoothing = (float) std::exp (-1.0 / (vibratoSmoothingSeconds * rate));
    lowCoefficient = (float) std::exp (-twoPi * lowSmootherHz / rate);
    vibratoStep = twoPi * vibratoRate / rate;
    attackStep = (float) (1.0 / (attackSeconds * rate));
    glideCoefficient = (float) (1.0 - std::exp (-1.0 / (glideSeconds * rate)));
    levelFollow = (float) (1.0 / (stealLevelSeconds * rate));

    // A raised-cosine fade: its slope is zero at both ends, so cutting a voice never ticks.
    fadeSamples = juce::jlimit (16, fadeCurveLength - 1, (int) std::lround (stealFadeSeconds * rate));
    for (int j = 0; j < fadeCurveLength; ++j)
        fadeCurve[(size_t) j] = j < fadeSamples ? (float) (0.5 * (1.0 + std::cos (pi * j / fadeSamples))) : 0.0f;

    const float g = impactCurve (current.impact);
    impactGain.reset ((int) std::floor (impactRampSeconds * rate));
    impactGain.setCurrentAndTargetValue (g);

    stopAll();
    setSettings (current);
}

PreparedKey StrikeVoices::preparedKey() const noexcept
{
    PreparedKey key;
    for (int field = 0; field < numFields; ++field)
    {
        key.notes[(size_t) field] = current.notes[(size_t) field] + current.transpose;
        key.cents[(size_t) field] = current.cents[(size_t) field];
    }
    key.concertPitch = current.concertPitch;
    key.rate = rate;
    return key;
}

void StrikeVoices::requestPrepared() noexcept
{
    if (! struckSincePrepare || ! preparedReading || rate > highestPreparedRate)
        return;
    if (const auto key = preparedKey(); key != requestedKey)
    {
        prepared.request (key);
        requestedKey = key;
    }
}

bool StrikeVoices::prepareTakesNow (int ms)
{
    if (! preparedReading || rate > highestPreparedRate)
        return false;
    struckSincePrepare = true;
    requestPrepared();
    const bool ready = prepared.waitUntilReady (preparedKey(), ms);
    preparedSet = prepared.adopt();
    return ready;
}

void StrikeVoices::leavePrepared (StrikeVoice& voice) noexcept
{
    // The voice goes on from the same position through the kernel.
    if (voice.preparedSet != nullptr)
        voice.preparedSet->users.fetch_sub (1);
    voice.preparedSet = nullptr;
    voice.prepared = nullptr;
}

int StrikeVoices::preparedVoices() const noexcept
{
    int count = 0;
    for (int i = 0; i < activeSlots; ++i)
        count += voices[(size_t) i].prepared != nullptr ? 1 : 0;
    return count;
}

void StrikeVoices::setSettings (const PerformanceSnapshot& s)
{
    // The block's strikes come before its first render: they read the newest set too.
    preparedSet = preparedReading ? prepared.adopt() : nullptr;
    if (! sameMapping (s, current))
    {
        const float damp = releaseFor (mappingDampMs);
        for (int i = 0; i < activeSlots; ++i)
            if (auto& voice = voices[(size_t) i]; voice.take != nullptr)
            {
                voice.held = false;
                release (voice, damp);
            }
    }

    if (current.ring && ! s.ring)
        for (int i = 0; i < activeSlots; ++i)
            if (auto& voice = voices[(size_t) i];
                voice.take != nullptr && ! voice.held && ! channels[(size_t) voice.channel].sustain)
                release (voice, releaseFactor);

    if (s.concertPitch != current.concertPitch && s.concertPitch > 0.0f)
    {
        // The sounding voices follow a new concert pitch at once.
        concertOctaves = std::log2 ((double) s.concertPitch / referencePitch);
        const double ratio = (double) s.concertPitch / (double) current.concertPitch;
        for (int i = 0; i < activeSlots; ++i)
            voices[(size_t) i].increment *= ratio;
    }

    const bool strokeChanged = s.stroke != current.stroke;
    current = s;
    if (strokeChanged)
        setStroke ((Stroke) juce::jlimit (0, numFieldStrokes - 1, s.stroke));

    releaseFactor = releaseFor (std::max ((double) s.releaseMs, shortestReleaseMs));
    const double damping = juce::jlimit (0.0, 1.0, (double) s.damping);
    dampDecay = (float) std::exp (-dampingNepersPerSecond * damping / rate);
    lowpassHz = openLowpassHz - dampedLowpassSpan * damping;
    lowpassCoefficient = (float) std::exp (-twoPi * lowpassHz / rate);
    updateLowpass();
    requestPrepared();

    const float g = impactCurve (s.impact);
    if (g == impactGain.getTargetValue())
        return;
    const float from = impactGain.getCurrentValue();
    const double seconds = (from < 0.0f || g < 0.0f) ? negativeImpactRampSeconds : impactRampSeconds;
    impactGain.reset ((int) std::floor (seconds * rate));
    impactGain.setCurrentAndTargetValue (from);
    impactGain.setTargetValue (g);
}

//==============================================================================
void StrikeVoices::setStroke (Stroke s) noexcept
{
    activeStroke = s;
    publishedStroke.store ((int) s, std::memory_order_relaxed);
}

int StrikeVoices::chooseTake (int memory, const Zone& zone, int layer) noexcept
{
    const int begin = zone.layerBegin[(size_t) layer], end = zone.layerEnd[(size_t) layer];
    auto& last = lastTakes[(size_t) memory];
    auto& played = roundPlayed[(size_t) memory];
    const bool sameZone = lastZone[(size_t) memory] == &zone;
    if (! sameZone)
    {
        played.fill (0);
        rounds[(size_t) memory].fill (0);
    }
    auto& round = played[(size_t) layer];

    // Every take of the layer plays once in a round, in an order of chance, and none plays again
    // within the next two strikes on the field (the round's first avoids the last two of the one
    // before); when the layer has too few takes, only the last one is avoided.
    auto allowed = [&] (int t, int remembered) {
        if (t - begin < 32 && ((round >> (t - begin)) & 1u) != 0)
            return false;
        for (int h = 0; h < remembered; ++h)
            if (sameZone && last[(size_t) h] == t)
                return false;
        return true;
    };
    auto countAllowed = [&] (int remembered) {
        int n = 0;
        for (int t = begin; t < end; ++t)
            n += allowed (t, remembered) ? 1 : 0;
        return n;
    };
    int remembered = takesRemembered;
    int count = countAllowed (remembered);
    if (count == 0)
    {
        // What is left of the round was just played (or nothing is left): a new round begins.
        round = 0;
        ++rounds[(size_t) memory][(size_t) layer];
    }
    while ((count = countAllowed (remembered)) == 0 && remembered > 0)
        --remembered;

    int pick = std::min ((int) std::floor (random.next() * (float) count), count - 1);
    int chosen = begin;
    for (int t = begin; t < end; ++t)
        if (allowed (t, remembered) && pick-- == 0)
        {
            chosen = t;
            break;
        }

    if (chosen - begin < 32)
        round |= 1u << (chosen - begin);
    last[1] = sameZone ? last[0] : -1;
    last[0] = chosen;
    lastZone[(size_t) memory] = &zone;
    return chosen;
}

int StrikeVoices::claimSlot() noexcept
{
    std::array<SlotState, maxVoices> slots;
    for (int i = 0; i < maxVoices; ++i)
    {
        const auto& voice = voices[(size_t) i];
        slots[(size_t) i] = { voice.take != nullptr, voice.released, voice.level };
    }
    const auto choice = chooseSlot (slots.data(), maxVoices);
    if (choice.steals)
        fadeOut (voices[(size_t) choice.slot]);
    return choice.slot;
}

void StrikeVoices::strike (int field, float velocity, int channel, int keyNote, int soundNote, int chordTag)
{
    strikeStroke (activeStroke, field, velocity, channel, keyNote, soundNote, chordTag);
}

void StrikeVoices::strikeStroke (Stroke stroke, int place, float velocity, int channel, int keyNote, int soundNote, int chordTag)
{
    if (! (velocity > 0.0f) || bank == nullptr)
        return;
    const bool shell = ! isFieldStroke (stroke);
    const int field = shell ? -1 : place;
    const int knock = stroke == Stroke::knock ? juce::jlimit (0, numKnockPositions - 1, place) : 0;
    if (! shell && (field < 0 || field >= numFields))
        return;

    // A tone-field stroke is the field's (its tuning, its resampling); Gu and the knocks sound
    // the shell as it was recorded.
    const int tuned = shell ? -1 : current.notes[(size_t) field] + current.transpose;
    const int sounds = shell ? -1 : (soundNote >= 0 ? soundNote : tuned);
    const Zone* zone = shell ? bank->shellZone (stroke, knock) : bank->zoneFor (field, sounds, stroke);
    if (zone == nullptr || zone->takes.empty())
        return;
    // Each field and stroke remembers its own takes (a stroke the bank lacks plays the tone's);
    // so do Gu and each knock position.
    const int memory = shell ? shellMemory + (stroke == Stroke::gu ? 0 : 1 + zone->position)
                             : field * numFieldStrokes + (int) zone->stroke;
    channel = juce::jlimit (0, numChannels - 1, channel);

    // The strength layers: the curved velocity is the strike's strength; it picks a layer, or
    // two neighbours to blend, and how loud the strike sounds. A zone with one layer plays it at
    // every velocity.
    const float curved = std::pow (juce::jlimit (quietestVelocity, 1.0f, velocity), current.curveExponent);
    const auto layers = chooseLayers (*zone, curved);
    const int t = chooseTake (memory, *zone, layers.leading);
    const Take& take = zone->takes[(size_t) t];

    const auto [gainVariation, cents, delay, brightness] = humanVariation (random, current.human, strikesOn[(size_t) memory]++,
                                                                           rounds[(size_t) memory][(size_t) layers.leading]);

    const PreparedTake* preparedTake = preparedTakeFor (field, *zone, take, ! shell && sounds == tuned && ! layers.blends());

    const int slot = claimSlot();
    activeSlots = std::max (activeSlots, slot + 1);

    auto& voice = voices[(size_t) slot];
    resetSlot (voice);
    voice.take = &take;
    voice.channel = channel;
    voice.field = field;
    voice.keyNote = keyNote >= 0 ? keyNote : tuned;
    voice.soundNote = shell ? zone->note : sounds;
    voice.chordTag = chordTag;
    voice.held = voice.keyNote >= 0;
    voice.age = ++ageCounter;
    readTake (voice, take);
    // The onset brightens with the velocity all through the layer, on top of the human variation.
    const float shaping = onsetBrightness (*zone, layers.leading, placeInLayer (*zone, layers, curved), curved);
    voice.brightness = shaping + brightness;

    voice.increment = shell ? take.sampleRate / rate : fieldSpeed (take, *zone, field, voice.soundNote, sounds == tuned, cents);
    voice.position = -delay * rate * voice.increment;
    if (preparedTake != nullptr)
        readPrepared (voice, *preparedTake, delay);

    // A slap, mute or harmonic, recorded at two strengths, grows louder with the strike as the
    // field's tone does (two layers alone would give it a straight line, flatter than the tone's
    // at its soft end).
    const Zone* toneZone = ! shell && zone->stroke != Stroke::tone ? bank->zoneFor (field, sounds) : nullptr;
    const auto levelling = levellingFor (*zone, curved, toneZone);
    voice.gain = gainVariation * levelling.gainFor (take) * layers.leadWeight
                 * knockCompensation (*zone, layers.leading, shaping);
    voice.level = voice.gain * voice.gain;

    if (layers.blends())
    {
        const int other = layers.other();
        const int takes = zone->layerEnd[(size_t) other] - zone->layerBegin[(size_t) other];
        const int b = zone->layerBegin[(size_t) other] + std::min ((int) std::floor (random.next() * (float) takes), takes - 1);
        blendWith (voice, zone->takes[(size_t) b], take, layers, levelling);
    }

    if (! shell)
        publish (field, std::min (velocity, 1.0f), voice.soundNote, stroke);
    else
        publishLevel (stroke == Stroke::gu ? guLevel : firstKnockLevel + knock, std::min (velocity, 1.0f));
}

double StrikeVoices::fieldSpeed (const Take& take, const Zone& zone, int field, int soundNote, bool ownNote,
                                 float humanCents) const noexcept
{
    // A field sounding its own note keeps the tuning's cent offset; resampled to another note
    // (a chromatic chord) it sounds that note in equal temperament. Both follow concert pitch.
    // Gu and the knocks sound the shell as it was recorded.
    const double detune = ownNote ? current.cents[(size_t) field] / 1200.0 : 0.0;
    return readIncrement (take, zone.note, soundNote, humanCents, detune, concertOctaves, rate);
}

const PreparedTake* StrikeVoices::preparedTakeFor (int field, const Zone& zone, const Take& take, bool steady) noexcept
{
    // A field's tone at its tuned note, from one layer, reads its take as prepared for the
    // current settings once a set for them is ready: at the field's exact pitch and from a whole
    // sample, as a prepared take cannot carry the human variation's cents nor a part of a sample.
    struckSincePrepare = true;
    requestPrepared();
    if (steady && preparedReading && preparedSet != nullptr && zone.stroke == Stroke::tone && preparedSet->key() == preparedKey())
        return preparedSet->find (field, &zone, &take);
    return nullptr;
}

void StrikeVoices::readPrepared (StrikeVoice& voice, const PreparedTake& take, double delay) noexcept
{
    voice.prepared = &take;
    voice.preparedSet = preparedSet;
    preparedSet->users.fetch_add (1);
    voice.increment = take.increment;
    voice.preparedIndex = -(int) std::lround (delay * rate);
    voice.position = voice.preparedIndex * voice.increment;
}

void StrikeVoices::chooseStroke (Stroke stroke) noexcept
{
    if (isFieldStroke (stroke) && (int) stroke >= 0)
        setStroke (stroke);
}

void StrikeVoices::noteOff (int key, int channelIndex) noexcept
{
    const bool free = current.ring || channels[(size_t) channelIndex].sustain;
    for (int i = 0; i < activeSlots; ++i)
        if (auto& voice = voices[(size_t) i]; voice.take != nullptr && voice.keyNote == key && voice.channel == channelIndex)
        {
            voice.held = false;
            if (! free)
                release (voice, releaseFactor);
        }
}

void StrikeVoices::releaseFreeVoices (int channelIndex) noexcept
{
    for (int i = 0; i < activeSlots; ++i)
        if (auto& voice = voices[(size_t) i]; voice.take != nullptr && voice.channel == channelIndex && ! voice.held)
            release (voice, releaseFactor);
}

void StrikeVoices::releaseKey (int keyNote, int channel) { noteOff (keyNote, juce::jlimit (0, numChannels - 1, channel)); }

void StrikeVoices::releaseChord (int chordTag, int channel, int soundNote, float ms)
{
    const int channelIndex = juce::jlimit (0, numChannels - 1, channel);
    const float coefficient = ms > 0.0f ? releaseFor (ms) : releaseFactor;
    for (int i = 0; i < activeSlots; ++i)
        if (auto& voice = voices[(size_t) i]; voice.take != nullptr && voice.chordTag == chordTag && voice.channel == channelIndex
                                              && (soundNote < 0 || voice.soundNote == soundNote))
        {
            voice.held = false;
            release (voice, coefficient);
        }
}

unsigned StrikeVoices::carryChord (const FieldNote* pairs, int count, unsigned mask, int newTag, int channel)
{
    const int channelIndex = juce::jlimit (0, numChannels - 1, channel);
    std::uint64_t claimed = 0;
    unsigned carried = 0;

    for (int p = 0; p < std::min (count, 32); ++p)
    {
        if ((mask & (1u << p)) == 0 || pairs == nullptr)
            continue;
        for (int i = maxVoices - 1; i >= 0; --i)
        {
            auto& voice = voices[(size_t) i];
            if (voice.take == nullptr || (claimed >> i) & 1u || voice.chordTag < 0 || voice.channel != channelIndex
                || voice.soundNote != pairs[p].note || voice.envelope <= carryLowestEnvelope
                || voice.position >= carryLatestPosition * voice.bufferLength)
                continue;
            claimed |= std::uint64_t (1) << i;
            voice.chordTag = newTag;
            voice.keyNote = newTag < keyTags ? newTag : voice.soundNote;
            voice.held = true;
            voice.released = false;
            carried |= 1u << p;
            break;
        }
    }

    const float damp = releaseFor (mappingDampMs);
    for (int i = 0; i < activeSlots; ++i)
        if (auto& voice = voices[(size_t) i];
            voice.take != nullptr && voice.channel == channelIndex && voice.chordTag >= 0 && ((claimed >> i) & 1u) == 0)
        {
            voice.held = false;
            release (voice, damp);
        }
    return carried;
}

} // namespace handpan
