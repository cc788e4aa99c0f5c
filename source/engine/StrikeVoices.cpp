#include "StrikeVoices.h"

#include <algorithm>
#include <cmath>

namespace handpan
{
namespace
{
constexpr double twoPi = juce::MathConstants<double>::twoPi;
constexpr float silenceThreshold = 0.00001f;
constexpr float vibratoWidth = 0.0202f; // about ±35 cents of read speed
constexpr double vibratoRate = 5.2;

/** (2w + 1)(1 − w)²: 1 up to the take's onset, falling smoothly to 0 at 90 ms after it. */
inline float onsetWindow (const StrikeVoice& voice, double position) noexcept
{
    const double w = juce::jlimit (0.0, 1.0, (position - voice.onset) * voice.onsetScale);
    return (float) ((2.0 * w + 1.0) * (1.0 - w) * (1.0 - w));
}

/** The impact contour: a negative amount scales the onset by (1 + c)³, a positive one adds the
    part of the signal above the 700 Hz smoother. */
inline float shape (float x, float low, float c) noexcept
{
    if (c < 0.0f)
    {
        const float k = std::max (c + 1.0f, 0.0f);
        return x * k * k * k;
    }
    return x + c * (x - 0.65f * low);
}

bool sameMapping (const PerformanceSnapshot& a, const PerformanceSnapshot& b) noexcept
{
    return a.mapping == b.mapping && a.base == b.base && a.transpose == b.transpose && a.notes == b.notes;
}
} // namespace

StrikeVoices::StrikeVoices (std::shared_ptr<const SampleBank> sampleBank)
    : bank (std::move (sampleBank))
{
    lastTake.fill (-1);
    for (auto& level : fieldLevel)
        level.store (0.0f);
    for (int i = 0; i < numFields; ++i)
        fieldNote[(size_t) i].store (current.notes[(size_t) i] + current.transpose);
    impactGain.reset (0);
    impactGain.setCurrentAndTargetValue (0.0f);
}

float StrikeVoices::impactCurve (float a) noexcept
{
    if (a < -1.0f)
        return -1.0f;
    if (a < 0.0f)
        return a;
    return std::pow (10.0f, 0.6f * std::min (a, 1.0f)) - 1.0f;
}

float StrikeVoices::releaseFor (double ms) const noexcept
{
    return (float) std::exp (-6.907755 / (ms * rate * 0.001));
}

void StrikeVoices::release (StrikeVoice& voice, float coefficient) noexcept
{
    // A release never lengthens one already running: a voice damped by a tuning change stays
    // damped when its key comes up afterwards.
    if (! voice.released || coefficient < voice.releaseCoefficient)
        voice.releaseCoefficient = coefficient;
    voice.released = true;
}

void StrikeVoices::publish (int field, float level, int note) noexcept
{
    levels[(size_t) field] = level;
    if (level > 0.0f)
        fadingLevels |= 1u << field;
    else
        fadingLevels &= ~(1u << field);
    fieldLevel[(size_t) field].store (level, std::memory_order_relaxed);
    fieldNote[(size_t) field].store (note, std::memory_order_relaxed);
}

//==============================================================================
void StrikeVoices::prepare (double newSampleRate)
{
    rate = newSampleRate > 0.0 ? newSampleRate : 48000.0;
    levelDecay = (float) std::exp (-1.0 / (0.14 * rate));
    vibratoSmoothing = (float) std::exp (-1.0 / (0.02 * rate));
    lowCoefficient = (float) std::exp (-twoPi * 700.0 / rate);
    vibratoStep = twoPi * vibratoRate / rate;
    attackStep = (float) (1.0 / (0.0007 * rate)); // a 0.7 ms fade-in

    const float g = impactCurve (current.impact);
    impactGain.reset ((int) std::floor (0.008 * rate));
    impactGain.setCurrentAndTargetValue (g);

    stopAll();
    setSettings (current);
}

void StrikeVoices::setSettings (const PerformanceSnapshot& s)
{
    if (! sameMapping (s, current))
    {
        const float damp = releaseFor (25.0);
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

    current = s;

    releaseFactor = releaseFor (std::max ((double) s.releaseMs, 10.0));
    const double damping = juce::jlimit (0.0, 1.0, (double) s.damping);
    dampDecay = (float) std::exp (-9.0 * damping / rate);
    lowpassCoefficient = (float) std::exp (-twoPi * (18000.0 - 15500.0 * damping) / rate);

    const float g = impactCurve (s.impact);
    if (g == impactGain.getTargetValue())
        return;
    const float from = impactGain.getCurrentValue();
    const double seconds = (from < 0.0f || g < 0.0f) ? 0.032 : 0.008;
    impactGain.reset ((int) std::floor (seconds * rate));
    impactGain.setCurrentAndTargetValue (from);
    impactGain.setTargetValue (g);
}

//==============================================================================
void StrikeVoices::strike (int field, float velocity, int channel, int keyNote, int soundNote, int chordTag)
{
    if (field < 0 || field >= numFields || ! (velocity > 0.0f) || bank == nullptr)
        return;
    const auto& takes = bank->fieldTakes (field);
    const int n = (int) takes.size();
    if (n == 0)
        return;
    channel = juce::jlimit (1, numChannels, channel);

    int t = std::min ((int) std::floor (random.next() * (float) n), n - 1);
    if (t == lastTake[(size_t) field] && n > 1)
        t = ((int) std::floor (random.next() * (float) (n - 1)) + t + 1) % n;
    lastTake[(size_t) field] = t;

    int slot = -1;
    for (int i = 0; i < maxVoices; ++i)
        if (voices[(size_t) i].take == nullptr)
        {
            slot = i;
            break;
        }
    if (slot < 0)
    {
        slot = 0;
        for (int i = 1; i < maxVoices; ++i)
            if (voices[(size_t) i].age < voices[(size_t) slot].age)
                slot = i;
        fadeOut (voices[(size_t) slot]);
    }
    activeSlots = std::max (activeSlots, slot + 1);

    auto& voice = voices[(size_t) slot];
    resetSlot (voice);
    const Take& take = takes[(size_t) t];
    const int tuned = current.notes[(size_t) field] + current.transpose;
    voice.take = &take;
    voice.channel = channel - 1;
    voice.field = field;
    voice.keyNote = keyNote >= 0 ? keyNote : tuned;
    voice.soundNote = soundNote >= 0 ? soundNote : tuned;
    voice.chordTag = chordTag;
    voice.held = true;
    voice.age = ++ageCounter;
    voice.dataLeft = take.audio.getReadPointer (0);
    voice.dataRight = take.audio.getReadPointer (std::min (1, take.audio.getNumChannels() - 1));
    voice.bufferLength = take.audio.getNumSamples();
    voice.onset = (double) take.onset;
    voice.onsetScale = 1.0 / (take.sampleRate * 0.09);
    voice.onsetEnd = voice.onset + take.sampleRate * 0.09;

    voice.increment = std::pow (2.0, (voice.soundNote - recordedNotes[(size_t) field]) / 12.0) * take.sampleRate / rate;

    const float curved = std::pow (juce::jlimit (0.001f, 1.0f, velocity), current.curveExponent);
    const float human = 1.0f + (random.next() - 0.5f) * current.human * 0.3f;
    const float levelling = std::min (0.55f / std::max (take.peak, 0.1f), 3.0f);
    voice.gain = curved * human * levelling;

    publish (field, std::min (velocity, 1.0f), voice.soundNote);
}

void StrikeVoices::noteOff (int key, int channelIndex) noexcept
{
    const bool free = current.ring || channels[(size_t) channelIndex].sustain;
    for (int i = 0; i < activeSlots; ++i)
        if (auto& voice = voices[(size_t) i];
            voice.take != nullptr && voice.keyNote == key && voice.channel == channelIndex)
        {
            voice.held = false;
            if (! free)
                release (voice, releaseFactor);
        }
}

void StrikeVoices::releaseFreeVoices (int channelIndex) noexcept
{
    for (int i = 0; i < activeSlots; ++i)
        if (auto& voice = voices[(size_t) i];
            voice.take != nullptr && voice.channel == channelIndex && ! voice.held)
            release (voice, releaseFactor);
}

void StrikeVoices::releaseKey (int keyNote, int channel)
{
    noteOff (keyNote, juce::jlimit (1, numChannels, channel) - 1);
}

void StrikeVoices::releaseChord (int chordTag, int channel, int soundNote, float ms)
{
    const int channelIndex = juce::jlimit (1, numChannels, channel) - 1;
    const float coefficient = ms > 0.0f ? releaseFor (ms) : releaseFactor;
    for (int i = 0; i < activeSlots; ++i)
        if (auto& voice = voices[(size_t) i];
            voice.take != nullptr && voice.chordTag == chordTag && voice.channel == channelIndex
            && (soundNote < 0 || voice.soundNote == soundNote))
        {
            voice.held = false;
            release (voice, coefficient);
        }
}

unsigned StrikeVoices::carryChord (const FieldNote* pairs, int count, unsigned mask, int newTag, int channel)
{
    const int channelIndex = juce::jlimit (1, numChannels, channel) - 1;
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
                || voice.soundNote != pairs[p].note || voice.envelope <= 0.05f
                || voice.position >= 0.85 * voice.bufferLength)
                continue;
            claimed |= std::uint64_t (1) << i;
            voice.chordTag = newTag;
            voice.keyNote = newTag < 128 ? newTag : voice.soundNote;
            voice.held = true;
            voice.released = false;
            carried |= 1u << p;
            break;
        }
    }

    const float damp = releaseFor (25.0);
    for (int i = 0; i < activeSlots; ++i)
        if (auto& voice = voices[(size_t) i]; voice.take != nullptr && voice.channel == channelIndex
                                              && voice.chordTag >= 0 && ((claimed >> i) & 1u) == 0)
        {
            voice.held = false;
            release (voice, damp);
        }
    return carried;
}

//==============================================================================
void StrikeVoices::handleMidi (const juce::MidiMessage& message)
{
    if (message.getRawDataSize() < 1 || message.getRawDataSize() > 3 || message.isSysEx())
        return;
    const auto* data = message.getRawData();
    const int status = data[0] & 0xf0;
    if (status < 0x80 || status == 0xf0)
        return;
    const int needed = (status == 0xc0 || status == 0xd0) ? 2 : 3;
    if (message.getRawDataSize() < needed)
        return;

    const int channelIndex = data[0] & 0x0f;
    auto& controls = channels[(size_t) channelIndex];
    const int d1 = data[1] & 0x7f;
    const int d2 = needed == 3 ? (data[2] & 0x7f) : 0;

    switch (status)
    {
        case 0x90:
            if (d2 > 0)
            {
                int field = -1;
                if (current.mapping == 1)
                {
                    if (d1 >= current.base && d1 <= current.base + 8)
                        field = d1 - current.base;
                }
                else if (current.mapping == 0)
                {
                    for (int i = 0; i < numFields; ++i)
                        if (d1 == current.notes[(size_t) i] + current.transpose)
                        {
                            field = i;
                            break;
                        }
                }
                if (field >= 0)
                    strike (field, (float) d2 / 127.0f * current.strike, channelIndex + 1, d1, -1, -1);
                break;
            }
            noteOff (d1, channelIndex);
            break;

        case 0x80:
            noteOff (d1, channelIndex);
            break;

        case 0xe0:
            controls.pitchBend = (float) std::exp2 (((d1 | (d2 << 7)) - 8192) / 49152.0);
            break;

        case 0xd0:
            controls.pressure = (float) d1 / 127.0f;
            break;

        case 0xa0:
            polyPressure[(size_t) channelIndex][(size_t) d1] = (float) d2 / 127.0f;
            break;

        case 0xb0:
            switch (d1)
            {
                case 1: controls.modWheel = (float) d2 / 127.0f; break;
                case 7: controls.volume = (float) d2 / 127.0f; break;
                case 11: controls.expression = (float) d2 / 127.0f; break;
                case 64:
                    controls.sustain = d2 >= 64;
                    if (! controls.sustain && ! current.ring)
                        releaseFreeVoices (channelIndex);
                    break;
                case 120:
                    for (int i = 0; i < activeSlots; ++i)
                        if (auto& voice = voices[(size_t) i]; voice.take != nullptr && voice.channel == channelIndex)
                            fadeOut (voice);
                    break;
                case 121:
                    controls = ChannelControls();
                    polyPressure[(size_t) channelIndex].fill (0.0f);
                    if (! current.ring)
                        releaseFreeVoices (channelIndex);
                    break;
                case 123:
                    for (int i = 0; i < activeSlots; ++i)
                        if (auto& voice = voices[(size_t) i]; voice.take != nullptr && voice.channel == channelIndex)
                        {
                            voice.held = false;
                            release (voice, releaseFactor);
                        }
                    break;
                default: break;
            }
            break;

        default: break;
    }
}

//==============================================================================
void StrikeVoices::fadeOut (StrikeVoice& voice) noexcept
{
    if (voice.take != nullptr)
    {
        const auto& controls = channels[(size_t) voice.channel];
        const float level = voice.gain * voice.attack * controls.volume * controls.expression;
        const float envelopeFactor = voice.released ? voice.releaseCoefficient : dampDecay;
        const float a = lowpassCoefficient, k = lowCoefficient;
        const float d = impactGain.getCurrentValue();
        const double step = (double) controls.pitchBend * voice.increment;
        float lowpassLeft = voice.lowpassLeft, lowpassRight = voice.lowpassRight;
        float lowLeft = voice.lowLeft, lowRight = voice.lowRight;
        float envelope = voice.envelope;

        for (int j = 0; j < fadeLength; ++j)
        {
            const double p = voice.position + step * j;
            const int i = (int) p;
            if (i + 1 >= voice.bufferLength)
                break;
            const float f = (float) (p - i);
            const float c = d != 0.0f ? onsetWindow (voice, p) * d : 0.0f;

            const float xl = voice.dataLeft[i] + (voice.dataLeft[i + 1] - voice.dataLeft[i]) * f;
            const float xr = voice.dataRight[i] + (voice.dataRight[i + 1] - voice.dataRight[i]) * f;
            lowpassLeft = (1.0f - a) * xl + a * lowpassLeft;
            lowpassRight = (1.0f - a) * xr + a * lowpassRight;
            lowLeft = (1.0f - k) * lowpassLeft + k * lowLeft;
            lowRight = (1.0f - k) * lowpassRight + k * lowRight;

            const float amp = (1.0f - (float) j / (float) fadeLength) * level * envelope;
            const int index = (fadeTailIndex + j) & (fadeLength - 1);
            fadeTailLeft[(size_t) index] += amp * shape (lowpassLeft, lowLeft, c);
            fadeTailRight[(size_t) index] += amp * shape (lowpassRight, lowRight, c);
            envelope *= envelopeFactor;
        }
    }
    resetSlot (voice);
}

void StrikeVoices::renderSample (float& left, float& right) noexcept
{
    left = fadeTailLeft[(size_t) fadeTailIndex];
    right = fadeTailRight[(size_t) fadeTailIndex];
    fadeTailLeft[(size_t) fadeTailIndex] = 0.0f;
    fadeTailRight[(size_t) fadeTailIndex] = 0.0f;
    fadeTailIndex = (fadeTailIndex + 1) & (fadeLength - 1);

    const float d = impactGain.getNextValue();

    // The vibrato sine is shared by every voice; it is only evaluated when some voice uses it.
    const double phase = vibratoPhase;
    vibratoPhase += vibratoStep;
    if (vibratoPhase >= twoPi)
        vibratoPhase -= twoPi;

    if (activeSlots > 0)
    {
        const float a = lowpassCoefficient, oneMinusA = 1.0f - a;
        const float k = lowCoefficient, oneMinusK = 1.0f - k;
        const float v = vibratoSmoothing, oneMinusV = 1.0f - v;
        float lfo = 0.0f;
        bool lfoReady = false;
        float sumLeft = 0.0f, sumRight = 0.0f;

        for (int s = 0; s < activeSlots; ++s)
        {
            auto& voice = voices[(size_t) s];
            if (voice.take == nullptr)
                continue;

            const int i = (int) voice.position;
            if (i + 1 >= voice.bufferLength || voice.envelope < silenceThreshold)
            {
                resetSlot (voice);
                continue;
            }
            const float f = (float) (voice.position - i);
            const auto& controls = channels[(size_t) voice.channel];

            voice.attack = std::min (1.0f, voice.attack + attackStep);
            const float amp = voice.envelope * voice.gain * voice.attack * controls.volume * controls.expression;

            const float xl = voice.dataLeft[i] + (voice.dataLeft[i + 1] - voice.dataLeft[i]) * f;
            const float xr = voice.dataRight[i] + (voice.dataRight[i + 1] - voice.dataRight[i]) * f;
            voice.lowpassLeft = oneMinusA * xl + a * voice.lowpassLeft;
            voice.lowpassRight = oneMinusA * xr + a * voice.lowpassRight;
            voice.lowLeft = oneMinusK * voice.lowpassLeft + k * voice.lowLeft;
            voice.lowRight = oneMinusK * voice.lowpassRight + k * voice.lowRight;

            if (d != 0.0f && voice.position < voice.onsetEnd)
            {
                const float c = onsetWindow (voice, voice.position) * d;
                sumLeft += amp * shape (voice.lowpassLeft, voice.lowLeft, c);
                sumRight += amp * shape (voice.lowpassRight, voice.lowRight, c);
            }
            else
            {
                sumLeft += amp * voice.lowpassLeft;
                sumRight += amp * voice.lowpassRight;
            }

            const float pressure = 0.75f * controls.modWheel + controls.pressure
                                   + polyPressure[(size_t) voice.channel][(size_t) juce::jlimit (0, 127, voice.keyNote)];
            double speed = (double) controls.pitchBend * voice.increment;
            if (pressure != 0.0f || voice.vibratoDepth != 0.0f)
            {
                voice.vibratoDepth = oneMinusV * juce::jlimit (0.0f, 1.0f, pressure) + v * voice.vibratoDepth;
                if (! lfoReady)
                {
                    lfo = (float) std::sin (phase) * vibratoWidth;
                    lfoReady = true;
                }
                speed *= 1.0 + (double) (voice.vibratoDepth * lfo);
            }
            voice.position += speed;
            voice.envelope *= voice.released ? voice.releaseCoefficient : dampDecay;
        }

        left += sumLeft;
        right += sumRight;

        while (activeSlots > 0 && voices[(size_t) (activeSlots - 1)].take == nullptr)
            --activeSlots;
    }

    if (fadingLevels != 0)
        for (int field = 0; field < numFields; ++field)
            if (auto& level = levels[(size_t) field]; level > 0.0f)
            {
                level *= levelDecay;
                if (level < 1.0e-6f)
                {
                    level = 0.0f; // far below anything drawn; stops the decay before denormals
                    fadingLevels &= ~(1u << field);
                }
                fieldLevel[(size_t) field].store (level, std::memory_order_relaxed);
            }
}

void StrikeVoices::stopAll() noexcept
{
    for (auto& voice : voices)
        resetSlot (voice);
    activeSlots = 0;
    for (auto& controls : channels)
        controls = ChannelControls();
    for (auto& row : polyPressure)
        row.fill (0.0f);
    fadeTailLeft.fill (0.0f);
    fadeTailRight.fill (0.0f);
    fadeTailIndex = 0;
    vibratoPhase = 0.0;
    for (int field = 0; field < numFields; ++field)
        publish (field, 0.0f, current.notes[(size_t) field] + current.transpose);
}

FieldActivity StrikeVoices::fieldActivity (int field) const noexcept
{
    if (field < 0 || field >= numFields)
        return {};
    return { fieldLevel[(size_t) field].load (std::memory_order_relaxed),
             fieldNote[(size_t) field].load (std::memory_order_relaxed) };
}

int StrikeVoices::sounding() const noexcept
{
    int count = 0;
    for (int i = 0; i < activeSlots; ++i)
        count += voices[(size_t) i].take != nullptr ? 1 : 0;
    return count;
}
} // namespace handpan
