// The voices' rendering: each run prepared, read band-limited, filtered, enveloped and mixed.

#include "engine/StrikeVoices.h"
#include "engine/VoiceDetail.h"
#include "engine/SustainedMixKernels.h"
#include "core/DspBlocks.h"

#include <algorithm>
#include <cmath>
#include <tuple>

namespace handpan
{
using namespace voiceDetail;

//==============================================================================
namespace
{
/** What one run of a voice reads, held apart from the voice and the voices: the output
    buffers could otherwise alias it. */
struct VoiceRun
{
    const float* gains;
    float steadyGain;
    const float* bends;
    float steadyBend;
    const float* impacts;
    float steadyImpact;
    float lowpass, smoother, vibratoSmoothing; // the damping low-pass, the 700 Hz smoother, the vibrato depth's
    float decay, pressure, vibratoTarget;
    const float* lfo;
    double increment;
    float stretch;
    int length;
    double onsetEnd;
    float brightness, gain, attackStep;
    double start;
};

/** What the filters and the envelope carry from one sample to the next, and the energy added. */
struct VoiceFilters
{
    float envelope, attack, lowpassLeft, lowpassRight, lowLeft, lowRight, energy;
};

#if TAVIK_AVX2_KERNEL
using ReadScratch = sinc::RunScratch;
#else
struct ReadScratch
{};
#endif

/** The positions pass: where each sample of the run reads, up to the recording's last sample;
    answers how many samples read. A steady speed that the reading advances itself comes back in
    steadySpeed, with no positions written. */
int readPositions (const VoiceRun& run, bool readsSteadily, int n, double* positions, double& position, float& depth,
                   double& steadySpeed) noexcept
{
    const float v = run.vibratoSmoothing;
    int count = 0;
    if (run.bends == nullptr && run.pressure == 0.0f && depth == 0.0f)
    {
        // The usual case: a steady speed. The positions before the recording's last sample are
        // counted first, so the loop that writes them has no test and no chain.
        const double speed = (double) run.steadyBend * run.increment;
        const double last = (double) (run.length - 1);
        count = (int) juce::jlimit (0.0, (double) n, std::ceil ((last - position) / speed));
        while (count > 0 && ! (position + (count - 1) * speed < last))
            --count;
        while (count < n && position + count * speed < last)
            ++count;
        if (readsSteadily)
            steadySpeed = speed;
        else
            for (int j = 0; j < count; ++j)
                positions[j] = position + j * speed;
        position += count * speed;
    }
    for (; count < n; ++count)
    {
        if (wholeSamples (position) + 1 >= run.length)
            break;
        positions[count] = position;
        double speed = (double) (run.bends != nullptr ? run.bends[count] : run.steadyBend) * run.increment;
        if (run.pressure != 0.0f || depth != 0.0f)
        {
            depth = onePoleStep (depth, run.vibratoTarget, v);
            speed *= 1.0 + (double) (depth * run.lfo[count]);
        }
        position += speed;
    }
    return count;
}

/** The band-limited reading pass: both layers at once, as they share the read positions and so
    the coefficients. */
void readBandLimited (const sinc::RunSource& source, const VoiceRun& run, const double* positions, int count, double steadySpeed,
                      [[maybe_unused]] bool wideKernel, [[maybe_unused]] ReadScratch& scratch, float* readLeft,
                      float* readRight) noexcept
{
    if (run.stretch > 1.0f)
    {
#if TAVIK_AVX2_KERNEL
        if (wideKernel && run.stretch <= sinc::nearFastest)
            return sinc::readRunNear (source, positions, count, readLeft, readRight);
#endif
        for (int j = 0; j < count; ++j)
            sinc::readPairAt (source, positions[j], run.stretch, readLeft[j], readRight[j]);
        return;
    }
#if TAVIK_AVX2_KERNEL
    if (steadySpeed > 0.0)
        sinc::readRunSteady (source, run.start, steadySpeed, count, readLeft, readRight, scratch);
    else if (wideKernel)
        sinc::readRunPlanned (source, positions, count, readLeft, readRight, scratch);
    else
#else
    juce::ignoreUnused (steadySpeed);
#endif
        sinc::readRun (source, positions, count, readLeft, readRight);
}

/** The sustained mix pass, past the onset with no fade-in, no impact and a steady channel gain:
    the damping low-pass, the envelope and the mix into the output; answers where it stopped,
    short of count (and ended set) where the voice fell silent. */
int mixSustainedRun (const VoiceRun& run, const float* readLeft, const float* readRight, float* left, float* right, int count,
                     [[maybe_unused]] bool wideKernel, VoiceFilters& f, bool& ended) noexcept
{
    const float a = run.lowpass, decay = run.decay, gain = run.gain, steadyGain = run.steadyGain;
    float envelope = f.envelope, lowpassLeft = f.lowpassLeft, lowpassRight = f.lowpassRight;
    const float attack = f.attack;
    float energy = f.energy;
    int j = 0;
#if TAVIK_SSE_KERNEL
    SustainedMix mix { envelope, lowpassLeft, lowpassRight, 0.0f };
#if TAVIK_AVX2_KERNEL
    if (wideKernel)
        j = mixSustainedWide (readLeft, readRight, left, right, count, a, decay, gain * steadyGain, silenceThreshold, mix);
    else
#endif
        j = mixSustained (readLeft, readRight, left, right, count, a, decay, gain * steadyGain, silenceThreshold, mix);
    envelope = mix.envelope;
    lowpassLeft = mix.lowpassLeft;
    lowpassRight = mix.lowpassRight;
    energy += mix.energy;
#endif
    for (; j < count; ++j)
    {
        if (envelope < silenceThreshold)
        {
            ended = true;
            break;
        }
        const float amp = envelope * gain * attack * steadyGain;
        lowpassLeft = onePoleStep (lowpassLeft, readLeft[j], a);
        lowpassRight = onePoleStep (lowpassRight, readRight[j], a);
        const float yl = lowpassLeft * amp, yr = lowpassRight * amp;
        left[j] += yl;
        right[j] += yr;
        energy += yl * yl + yr * yr;
        envelope *= decay;
    }
    f.envelope = envelope;
    f.lowpassLeft = lowpassLeft;
    f.lowpassRight = lowpassRight;
    f.energy = energy;
    return j;
}

/** The full mix pass from sample j: the fade-in, the channel gain as it moves, the damping
    low-pass, the impact and brightness of the onset, the envelope and the mix into the output. */
void mixOnsetRun (const StrikeVoice& voice, const VoiceRun& run, const double* positions, const float* readLeft,
                  const float* readRight, float* left, float* right, int j, int count, VoiceFilters& f, bool& ended) noexcept
{
    const float a = run.lowpass, k = run.smoother;
    const float decay = run.decay, gain = run.gain, step = run.attackStep, brightness = run.brightness;
    const double onsetEnd = run.onsetEnd;
    float envelope = f.envelope, attack = f.attack, lowpassLeft = f.lowpassLeft, lowpassRight = f.lowpassRight;
    float lowLeft = f.lowLeft, lowRight = f.lowRight, energy = f.energy;
    for (; j < count && ! ended; ++j)
    {
        if (envelope < silenceThreshold)
        {
            ended = true;
            break;
        }

        attack = std::min (1.0f, attack + step);
        const float amp = envelope * gain * attack * (run.gains != nullptr ? run.gains[j] : run.steadyGain);

        lowpassLeft = onePoleStep (lowpassLeft, readLeft[j], a);
        lowpassRight = onePoleStep (lowpassRight, readRight[j], a);
        float yl = lowpassLeft, yr = lowpassRight;
        if (positions[j] < onsetEnd)
        {
            // The 700 Hz smoother only matters while impact may shape the onset.
            lowLeft = onePoleStep (lowLeft, lowpassLeft, k);
            lowRight = onePoleStep (lowRight, lowpassRight, k);
            const float impact = run.impacts != nullptr ? run.impacts[j] : run.steadyImpact;
            if (impact != 0.0f || brightness != 0.0f)
            {
                const float window = onsetWindow (voice, positions[j]);
                const float contour = window * impact, bright = window * brightness;
                yl = shape (lowpassLeft, lowLeft, contour) + bright * (lowpassLeft - knockLowShare * lowLeft);
                yr = shape (lowpassRight, lowRight, contour) + bright * (lowpassRight - knockLowShare * lowRight);
            }
        }
        yl *= amp;
        yr *= amp;
        left[j] += yl;
        right[j] += yr;
        energy += yl * yl + yr * yr;
        envelope *= decay;
    }
    f = { envelope, attack, lowpassLeft, lowpassRight, lowLeft, lowRight, energy };
}

/** Where a run's reading goes: the read positions, both channels' samples, the kernel's scratch. */
struct ReadRows
{
    double* positions;
    float *left, *right;
    ReadScratch& scratch;
};

/** Reads the voice's next `n` samples (fewer where its recording ends; the count read): its
    prepared take as it is, or the recording through the band-limited kernel. Moves `position`
    and the vibrato's `depth` on. */
int readRecording (StrikeVoice& voice, const VoiceRun& run, bool sustained, [[maybe_unused]] bool wideKernel, int n,
                   const ReadRows& rows, double& position, float& depth) noexcept
{
    if (voice.prepared != nullptr)
    {
        const auto& take = *voice.prepared;
        const int index = voice.preparedIndex;
        const int count = juce::jlimit (0, n, take.length - index);
        take.read (index, count, rows.left, rows.right);
        if (! sustained)
            for (int j = 0; j < count; ++j)
                rows.positions[j] = (double) (index + j) * take.increment;
        voice.preparedIndex = index + count;
        position = (double) voice.preparedIndex * take.increment;
        return count;
    }

    // A steady speed past the onset at the recording's rate or slower: the reading advances the
    // positions itself, and nothing after it reads them.
    double steadySpeed = 0.0;
#if TAVIK_AVX2_KERNEL
    const bool readsSteadily = wideKernel && sustained && run.stretch <= 1.0f;
#else
    const bool readsSteadily = false;
#endif
    const int count = readPositions (run, readsSteadily, n, rows.positions, position, depth, steadySpeed);
    readBandLimited (sourceOf (voice), run, rows.positions, count, steadySpeed, wideKernel, rows.scratch, rows.left, rows.right);
    return count;
}

/** The run's gains along a stolen voice's fade, written into `into`. */
const float* fadedGains (const VoiceRun& run, const float* fade, int n, float* into) noexcept
{
    for (int j = 0; j < n; ++j)
        into[j] = fade[j] * (run.gains != nullptr ? run.gains[j] : run.steadyGain);
    return into;
}

/** Keeps what the filters and the envelope carry on to the voice's next run. */
void keepFilters (StrikeVoice& voice, const VoiceFilters& filters) noexcept
{
    voice.envelope = filters.envelope;
    voice.attack = filters.attack;
    voice.lowpassLeft = filters.lowpassLeft;
    voice.lowpassRight = filters.lowpassRight;
    voice.lowLeft = filters.lowLeft;
    voice.lowRight = filters.lowRight;
}
} // namespace

void StrikeVoices::fadeOut (StrikeVoice& voice) noexcept
{
    // A voice not yet heard (its fade-in has not begun) or not heard at all (read too fast)
    // leaves nothing to fade; past the budget of fades a flood of steals cuts at once. The fade
    // itself is rendered run by run with the sounding voices, as the voice goes on sounding
    // under a falling gain.
    if (voice.take != nullptr && voice.attack > 0.0f
        && voiceLimits::isAudible ((double) bendGlide[(size_t) voice.channel].current * voice.increment, voice.take->note,
                                   voice.take->sampleRate, rate))
    {
        int slot = 0;
        while (slot < maxFades && fading[(size_t) slot].take != nullptr)
            ++slot;
        if (slot < maxFades && fadeBudget.spend())
        {
            fading[(size_t) slot] = voice;
            voice.preparedSet = nullptr; // the fade is the set's user now
            fadeDone[(size_t) slot] = 0;
            activeFades = std::max (activeFades, slot + 1);
        }
    }
    resetSlot (voice);
}

void StrikeVoices::renderFades (float* left, float* right, int n) noexcept
{
    for (int s = 0; s < activeFades; ++s)
        if (auto& voice = fading[(size_t) s]; voice.take != nullptr)
        {
            const int done = fadeDone[(size_t) s];
            const int length = std::min (n, fadeSamples - done);
            if (length > 0)
                renderVoice (voice, left, right, length, fadeCurve.data() + done);
            fadeDone[(size_t) s] = done + std::max (length, 0);
            if (fadeDone[(size_t) s] >= fadeSamples)
                resetSlot (voice);
        }
    while (activeFades > 0 && fading[(size_t) (activeFades - 1)].take == nullptr)
        --activeFades;
}

void StrikeVoices::prepareRun (int n) noexcept
{
    if (activeSlots == 0 && activeFades == 0)
    {
        // Nothing sounds: the glides have nothing to shape and simply arrive (as a glide set
        // while nothing sounds does), and the impact ramp and the vibrato keep their time.
        for (int c = 0; c < numChannels; ++c)
            for (auto* glide : { &gainGlide[(size_t) c], &bendGlide[(size_t) c] })
                glide->current = glide->target;
        impactGain.skip (n);
        vibratoPhase = std::fmod (vibratoPhase + vibratoStep * n, twoPi);
        return;
    }

    impactMoving = impactGain.isSmoothing();
    if (impactMoving)
        for (int j = 0; j < n; ++j)
            impactRun[(size_t) j] = impactGain.getNextValue();

    for (int c = 0; c < numChannels; ++c)
    {
        for (auto [glide, run, moving] : { std::tuple { &gainGlide[(size_t) c], &gainRun[(size_t) c], &gainMoving[(size_t) c] },
                                           std::tuple { &bendGlide[(size_t) c], &bendRun[(size_t) c], &bendMoving[(size_t) c] } })
        {
            *moving = glide->moving();
            if (! *moving)
                continue;
            float value = glide->current;
            const float target = glide->target;
            for (int j = 0; j < n; ++j)
            {
                value += (target - value) * glideCoefficient;
                (*run)[(size_t) j] = value;
            }
            // Close enough to be inaudible: the glide has arrived.
            glide->current = std::abs (target - value) < glideArrival * std::max (1.0f, std::abs (target)) ? target : value;
        }
    }

    // The vibrato sine is shared by every voice; it is only evaluated when some voice uses it.
    auto usesVibrato = [this] (const StrikeVoice& voice) {
        if (voice.take == nullptr)
            return false;
        const auto& controls = channels[(size_t) voice.channel];
        return voice.vibratoDepth != 0.0f || controls.modWheel != 0.0f || controls.pressure != 0.0f
               || polyPressure[(size_t) voice.channel][(size_t) juce::jlimit (0, 127, voice.keyNote)] != 0.0f;
    };
    bool lfoNeeded = false;
    for (int i = 0; i < activeSlots && ! lfoNeeded; ++i)
        lfoNeeded = usesVibrato (voices[(size_t) i]);
    for (int i = 0; i < activeFades && ! lfoNeeded; ++i)
        lfoNeeded = usesVibrato (fading[(size_t) i]);
    if (lfoNeeded)
    {
        for (int j = 0; j < n; ++j)
        {
            lfoRun[(size_t) j] = (float) std::sin (vibratoPhase) * vibratoWidth;
            vibratoPhase += vibratoStep;
            if (vibratoPhase >= twoPi)
                vibratoPhase -= twoPi;
        }
    }
    else
    {
        vibratoPhase = std::fmod (vibratoPhase + vibratoStep * n, twoPi);
    }
}

void StrikeVoices::renderVoice (StrikeVoice& voice, float* left, float* right, int n, const float* fade) noexcept
{
    const int channelIndex = voice.channel;
    const auto& controls = channels[(size_t) channelIndex];
    VoiceRun run {};
    run.gains = gainMoving[(size_t) channelIndex] ? gainRun[(size_t) channelIndex].data() : nullptr;
    run.steadyGain = gainGlide[(size_t) channelIndex].current;
    run.bends = bendMoving[(size_t) channelIndex] ? bendRun[(size_t) channelIndex].data() : nullptr;
    run.steadyBend = bendGlide[(size_t) channelIndex].current;
    run.impacts = impactMoving ? impactRun.data() : nullptr;
    run.steadyImpact = impactGain.getCurrentValue();
    run.lowpass = channelLowpass[(size_t) channelIndex];
    run.smoother = lowCoefficient;
    run.vibratoSmoothing = vibratoSmoothing;
    run.decay = voice.released ? voice.releaseCoefficient : dampDecay;
    run.pressure = modWheelShare * controls.modWheel + controls.pressure
                   + polyPressure[(size_t) channelIndex][(size_t) juce::jlimit (0, 127, voice.keyNote)];
    run.vibratoTarget = juce::jlimit (0.0f, 1.0f, run.pressure);
    run.lfo = lfoRun.data();
    run.increment = voice.increment;
    // A prepared take is read as it is while the voice keeps its speed; anything that moves it
    // sends the voice on through the kernel from the same position, for the rest of the note.
    if (voice.prepared != nullptr
        && ! (run.bends == nullptr && run.steadyBend == 1.0f && run.pressure == 0.0f && voice.vibratoDepth == 0.0f
              && voice.increment == voice.prepared->increment))
        leavePrepared (voice);
    const double fastest = (double) (run.bends != nullptr ? std::max (run.bends[0], run.bends[n - 1]) : run.steadyBend)
                           * run.increment;
    if (! voiceLimits::isAudible (fastest, voice.take->note, voice.take->sampleRate, rate))
        return passInSilence (voice, run.bends, run.steadyBend, n);
    run.stretch = (float) std::max (1.0, fastest);
    run.length = voice.bufferLength;
    run.onsetEnd = voice.onsetEnd;
    run.brightness = voice.brightness;
    run.gain = voice.gain;
    run.attackStep = attackStep;
    run.start = voice.position;
    if (fade != nullptr) // a stolen voice: its gains over the run fall along the fade
        run.gains = fadedGains (run, fade, n, fadeRun.data());

    // Three passes, so the costly reading of the recording has no chain of dependencies from
    // one sample to the next: the read positions, the band-limited reading, then the filters,
    // envelope and mix.
    double* const positions = runPositions.data();
    float* const readLeft = runLeft.data();
    float* const readRight = runRight.data();

    double position = run.start;
    float depth = voice.vibratoDepth;
    const bool sustained = voice.attack >= 1.0f && run.gains == nullptr && run.start >= run.onsetEnd;
#if TAVIK_AVX2_KERNEL
    auto& scratch = runScratch;
#else
    ReadScratch scratch;
#endif
    const int count = readRecording (voice, run, sustained, wideKernel, n, { positions, readLeft, readRight, scratch }, position,
                                     depth);

    VoiceFilters filters { voice.envelope, voice.attack, voice.lowpassLeft, voice.lowpassRight, voice.lowLeft,
                           voice.lowRight, 0.0f };
    bool ended = count < n;
    int j = 0;
    if (sustained && count > 0)
        j = mixSustainedRun (run, readLeft, readRight, left, right, count, wideKernel, filters, ended);
    mixOnsetRun (voice, run, positions, readLeft, readRight, left, right, j, count, filters, ended);

    if (ended)
    {
        resetSlot (voice);
        return;
    }
    voice.position = position;
    voice.vibratoDepth = depth;
    keepFilters (voice, filters);
    voice.level += (filters.energy / (float) n - voice.level) * std::min (1.0f, (float) n * levelFollow);
}

void StrikeVoices::passInSilence (StrikeVoice& voice, const float* bends, float steadyBend, int n) noexcept
{
    // Read too fast to be heard: the voice moves on through its recording and its envelope, as
    // if sounding, without reading a sample, and may be heard again once the bend comes down.
    double travelled = (double) steadyBend * n;
    if (bends != nullptr)
    {
        travelled = 0.0;
        for (int j = 0; j < n; ++j)
            travelled += (double) bends[j];
    }
    voice.position += travelled * voice.increment;
    voice.envelope *= std::pow (voice.released ? voice.releaseCoefficient : dampDecay, (float) n);
    voice.attack = std::min (1.0f, voice.attack + attackStep * (float) n);
    voice.level *= 1.0f - std::min (1.0f, (float) n * levelFollow);
    if (! (voice.position < (double) (voice.bufferLength - 1)) || voice.envelope < silenceThreshold)
        resetSlot (voice);
}

void StrikeVoices::render (float* left, float* right, int numSamples) noexcept
{
    preparedSet = preparedReading ? prepared.adopt() : nullptr;
    while (numSamples > 0)
    {
        const int n = std::min (numSamples, maxRun);
        fadeBudget.refill (n, fadeSamples, maxVoices);

        std::fill (left, left + n, 0.0f);
        std::fill (right, right + n, 0.0f);
        prepareRun (n);
        renderFades (left, right, n);

        for (int s = 0; s < activeSlots; ++s)
            if (auto& voice = voices[(size_t) s]; voice.take != nullptr)
                renderVoice (voice, left, right, n);

        while (activeSlots > 0 && voices[(size_t) (activeSlots - 1)].take == nullptr)
            --activeSlots;

        if (fadingLevels != 0)
        {
            const float decay = n == 1 ? levelDecay : std::pow (levelDecay, (float) n);
            for (int index = 0; index < (int) levels.size(); ++index)
                if (auto& level = levels[(size_t) index]; level > 0.0f)
                {
                    level *= decay;
                    if (level < activityFloor)
                    {
                        level = 0.0f; // far below anything drawn; stops the decay before denormals
                        fadingLevels &= ~(1u << index);
                    }
                    fieldLevel[(size_t) index].store (level, std::memory_order_relaxed);
                }
        }

        left += n;
        right += n;
        numSamples -= n;
    }
}

void StrikeVoices::stopAll() noexcept
{
    for (auto& voice : voices)
        resetSlot (voice);
    activeSlots = 0;
    for (auto& controls : channels)
        controls = ChannelControls();
    lowpassFactors.fill (1.0);
    updateLowpass();
    gainGlide.fill (Glide());
    bendGlide.fill (Glide());
    for (auto& row : polyPressure)
        row.fill (0.0f);
    for (auto& voice : fading)
        resetSlot (voice);
    activeFades = 0;
    vibratoPhase = 0.0;
    setStroke ((Stroke) juce::jlimit (0, numFieldStrokes - 1, current.stroke));
    for (int field = 0; field < numFields; ++field)
        publish (field, 0.0f, current.notes[(size_t) field] + current.transpose);
    for (int index = guLevel; index < numLevels; ++index)
        publishLevel (index, 0.0f);
}

FieldActivity StrikeVoices::fieldActivity (int field) const noexcept
{
    if (field < 0 || field >= numFields)
        return {};
    return { fieldLevel[(size_t) field].load (std::memory_order_relaxed),
             fieldNote[(size_t) field].load (std::memory_order_relaxed),
             (Stroke) fieldStroke[(size_t) field].load (std::memory_order_relaxed) };
}

int StrikeVoices::sounding() const noexcept
{
    int count = 0;
    for (int i = 0; i < activeSlots; ++i)
        count += voices[(size_t) i].take != nullptr ? 1 : 0;
    return count;
}
} // namespace handpan
