#include "engine/StrikeVoices.h"
#include "engine/SincResampler.h"

#include <algorithm>
#include <cmath>
#include <tuple>

namespace handpan
{
namespace
{
constexpr double twoPi = juce::MathConstants<double>::twoPi;
using sinc::pi;
using sinc::wholeSamples;
using sinc::kernelTable;

constexpr float silenceThreshold = 0.00001f;        // an envelope below this has ended the voice
constexpr float vibratoWidth = 0.0202f;             // about ±35 cents of read speed
constexpr double vibratoRate = 5.2;                 // Hz of the shared vibrato sine
constexpr double vibratoSmoothingSeconds = 0.02;    // pressure reaches the vibrato depth this smoothly
constexpr double attackSeconds = 0.0007;            // the fade-in that starts every voice
constexpr double levelTimeConstant = 0.14;          // seconds of the published field activity's decay
constexpr double impactWindowSeconds = 0.09;        // impact shapes only this long after the onset
constexpr double lowSmootherHz = 700.0;             // the knock of impact is what lies above this
constexpr float knockLowShare = 0.65f;              // share of the smoothed signal the knock leaves out
constexpr float impactBoostDecades = 0.6f;          // full impact adds up to 10^0.6 - 1 of knock
constexpr double impactRampSeconds = 0.008;         // a change of impact glides this long ...
constexpr double negativeImpactRampSeconds = 0.032; // ... or this long when either end is negative
constexpr double openLowpassHz = 18000.0;           // the damping low-pass without damping ...
constexpr double dampedLowpassSpan = 15500.0;       // ... falling by this much at full damping (to 2.5 kHz)
constexpr double dampingNepersPerSecond = 9.0;      // the extra decay of full damping
constexpr double sixtyDecibelNepers = 6.907755;     // ln (1000): a fall by 60 dB
constexpr double shortestReleaseMs = 10.0;          // no release is shorter than this
constexpr double mappingDampMs = 25.0;              // a new tuning or mapping damps the sounding voices this fast
constexpr double wheelUnitsPerOctave = 49152.0;     // so the wheel's ±8192 bend by ±2 semitones
constexpr float levellingPeak = 0.55f;              // every take is levelled to this peak ...
constexpr float levellingLimit = 3.0f;              // ... raised by at most this much ...
constexpr float levellingFloor = 0.1f;              // ... and a peak below this counts as this
constexpr float slapLevellingPeak = 0.7f;           // a slap, whose peak is its smack, is levelled to this
constexpr float quietestVelocity = 0.001f;          // the smallest velocity curved
constexpr float humanGainSpread = 0.3f;             // full human variation spreads the gain by ±15 %
constexpr float humanCents = 2.0f;                  // ... the pitch by ± this many cents ...
constexpr double humanDelaySeconds = 0.0006;        // ... the timing by up to this late ...
constexpr float humanBrightness = 0.5f;             // ... and the contact knock by ± half of this
constexpr double glideSeconds = 0.002;              // time constant of volume, expression and bend glides
constexpr double stealFadeSeconds = 0.005;          // a stolen voice fades out over this long
constexpr double stealLevelSeconds = 0.01;          // time constant of the level that picks the voice to steal
constexpr float carryLowestEnvelope = 0.05f;        // a chord voice quieter than this is not carried over ...
constexpr double carryLatestPosition = 0.85;        // ... nor one this far through its take
constexpr int keyTags = 128;                        // chord tags below this are the chord's MIDI key
constexpr int takesRemembered = 2;                  // a strike avoids the takes last played this many times
constexpr float modWheelShare = 0.75f;              // the mod wheel's share of the vibrato depth
constexpr int wheelCentre = 8192;                   // the pitch wheel's neutral value
constexpr float glideArrival = 1.0e-7f;             // a glide this close to its target (relative) has arrived
constexpr float activityFloor = 1.0e-6f;            // published activity below this is 0
constexpr double referencePitch = 440.0;            // the concert pitch (A4 in Hz) the recordings are tuned to
constexpr int mpeMemberChannels = 15;               // the lower zone when MPE is switched on: channel 1 manages 2..16
constexpr int slideCentre = 64;                     // CC 74 here leaves the low-pass where damping puts it ...
constexpr double slideOpenOctaves = 2.0;            // ... 127 opens it this far ...
constexpr double slideDarkOctaves = 5.0;            // ... and 0 closes it this far
constexpr double lowestLowpassHz = 20.0;

/** The ratio of a pitch wheel position over a bend range in semitones. The usual range of 2
    keeps its exact expression. */
float bendFor (int wheel, int semitones) noexcept
{
    if (semitones == 2)
        return (float) std::exp2 ((wheel - wheelCentre) / wheelUnitsPerOctave);
    return (float) std::exp2 ((wheel - wheelCentre) * semitones / (wheelCentre * 12.0));
}

/** How far a slide (CC 74, negative for none) moves the low-pass: a factor on its cutoff. */
double slideFactor (int slide) noexcept
{
    if (slide < 0 || slide == slideCentre)
        return 1.0;
    const double v = slide - slideCentre;
    return std::exp2 (v >= 0.0 ? v / (127 - slideCentre) * slideOpenOctaves : v / slideCentre * slideDarkOctaves);
}

/** Centres of the strength layers on the curved velocity; between two the layers cross-fade. */
constexpr std::array<float, numLayers> layerCentre { 0.2f, 0.5f, 0.8f };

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
    return x + c * (x - knockLowShare * low);
}

/** What the voice reads: its take and the blended layer. */
inline sinc::RunSource sourceOf (const StrikeVoice& voice) noexcept
{
    return { voice.dataLeft,   voice.dataRight,   voice.bufferLength,      voice.blendLeft,
             voice.blendRight, voice.blendLength, (int) voice.blendOffset, voice.blendGain };
}

#if TAVIK_SSE_KERNEL
/** What the sustained mix carries from one sample to the next, and the energy it added. */
struct SustainedMix
{
    float envelope, lowpassLeft, lowpassRight, energy;
};

/** Adds the sustained voice to the output four samples at a time from the start of the run,
    while the envelope stays audible through the four; returns where it stopped. The low-pass
    runs as a scan within the four (each sample adds a times the one before it, then a² times
    the one two before) plus the last output of the four before carried in by a .. a⁴; the
    envelope steps by powers of its decay. */
int mixSustained (const float* readLeft, const float* readRight, float* left, float* right, int count, float a, float decay,
                  float level, SustainedMix& mix) noexcept
{
    const float a2 = a * a, decay2 = decay * decay;
    const __m128 weight = _mm_set1_ps (1.0f - a), pole = _mm_set1_ps (a), pole2 = _mm_set1_ps (a2);
    const __m128 carry = _mm_setr_ps (a, a2, a2 * a, a2 * a2);
    const __m128 decays = _mm_setr_ps (1.0f, decay, decay2, decay2 * decay);
    const float decay3 = decay2 * decay, decay4 = decay2 * decay2;
    __m128 filteredLeft = _mm_set1_ps (mix.lowpassLeft), filteredRight = _mm_set1_ps (mix.lowpassRight);
    __m128 energies = _mm_setzero_ps();
    auto scan = [&] (__m128 x, __m128 previous) {
        __m128 u = _mm_mul_ps (weight, x);
        u = _mm_add_ps (u, _mm_mul_ps (pole, _mm_castsi128_ps (_mm_slli_si128 (_mm_castps_si128 (u), 4))));
        u = _mm_add_ps (u, _mm_mul_ps (pole2, _mm_castsi128_ps (_mm_slli_si128 (_mm_castps_si128 (u), 8))));
        return _mm_add_ps (u, _mm_mul_ps (carry, _mm_shuffle_ps (previous, previous, 0xff)));
    };
    float envelope = mix.envelope;
    int j = 0;
    for (; j + 4 <= count && envelope * decay3 >= silenceThreshold; j += 4)
    {
        filteredLeft = scan (_mm_loadu_ps (readLeft + j), filteredLeft);
        filteredRight = scan (_mm_loadu_ps (readRight + j), filteredRight);
        const __m128 amp = _mm_mul_ps (_mm_set1_ps (envelope * level), decays);
        const __m128 outLeft = _mm_mul_ps (filteredLeft, amp), outRight = _mm_mul_ps (filteredRight, amp);
        _mm_storeu_ps (left + j, _mm_add_ps (_mm_loadu_ps (left + j), outLeft));
        _mm_storeu_ps (right + j, _mm_add_ps (_mm_loadu_ps (right + j), outRight));
        energies = _mm_add_ps (energies, _mm_add_ps (_mm_mul_ps (outLeft, outLeft), _mm_mul_ps (outRight, outRight)));
        envelope *= decay4;
    }
    mix.envelope = envelope;
    mix.lowpassLeft = _mm_cvtss_f32 (_mm_shuffle_ps (filteredLeft, filteredLeft, 0xff));
    mix.lowpassRight = _mm_cvtss_f32 (_mm_shuffle_ps (filteredRight, filteredRight, 0xff));
    alignas (16) float e[4];
    _mm_store_ps (e, energies);
    mix.energy = (e[0] + e[1]) + (e[2] + e[3]);
    return j;
}
#endif

#if TAVIK_AVX2_KERNEL
/** mixSustained eight samples at a time with fused multiply-adds (the scan takes one more
    step, by a⁴ over four samples). */
__attribute__ ((target ("avx2,fma"))) int mixSustainedWide (const float* readLeft, const float* readRight, float* left,
                                                            float* right, int count, float a, float decay, float level,
                                                            SustainedMix& mix) noexcept
{
    const float a2 = a * a, a4 = a2 * a2;
    const float d2 = decay * decay, d4 = d2 * d2;
    const __m256 weight = _mm256_set1_ps (1.0f - a), pole = _mm256_set1_ps (a), pole2 = _mm256_set1_ps (a2),
                 pole4 = _mm256_set1_ps (a4);
    const __m256 carry = _mm256_setr_ps (a, a2, a2 * a, a4, a4 * a, a4 * a2, a4 * a2 * a, a4 * a4);
    const __m256 decays = _mm256_setr_ps (1.0f, decay, d2, d2 * decay, d4, d4 * decay, d4 * d2, d4 * d2 * decay);
    const float decay7 = d4 * d2 * decay, decay8 = d4 * d4;
    const __m256i byOne = _mm256_setr_epi32 (0, 0, 1, 2, 3, 4, 5, 6), byTwo = _mm256_setr_epi32 (0, 0, 0, 1, 2, 3, 4, 5);
    const __m256i last = _mm256_set1_epi32 (7);
    const __m256 zero = _mm256_setzero_ps();
    auto scan = [&](__m256 x, __m256 previous) __attribute__ ((target ("avx2,fma")))
    {
        __m256 u = _mm256_mul_ps (weight, x);
        u = _mm256_fmadd_ps (pole, _mm256_blend_ps (_mm256_permutevar8x32_ps (u, byOne), zero, 0x01), u);
        u = _mm256_fmadd_ps (pole2, _mm256_blend_ps (_mm256_permutevar8x32_ps (u, byTwo), zero, 0x03), u);
        u = _mm256_fmadd_ps (pole4, _mm256_permute2f128_ps (u, u, 0x08), u);
        return _mm256_fmadd_ps (carry, _mm256_permutevar8x32_ps (previous, last), u);
    };
    __m256 filteredLeft = _mm256_set1_ps (mix.lowpassLeft), filteredRight = _mm256_set1_ps (mix.lowpassRight);
    // Each side's energy in its own sums, so that no chain of two multiply-adds runs through the loop.
    __m256 energies = _mm256_setzero_ps(), energiesRight = _mm256_setzero_ps();
    float envelope = mix.envelope;
    int j = 0;
    for (; j + 8 <= count && envelope * decay7 >= silenceThreshold; j += 8)
    {
        filteredLeft = scan (_mm256_loadu_ps (readLeft + j), filteredLeft);
        filteredRight = scan (_mm256_loadu_ps (readRight + j), filteredRight);
        const __m256 amp = _mm256_mul_ps (_mm256_set1_ps (envelope * level), decays);
        const __m256 outLeft = _mm256_mul_ps (filteredLeft, amp), outRight = _mm256_mul_ps (filteredRight, amp);
        _mm256_storeu_ps (left + j, _mm256_add_ps (_mm256_loadu_ps (left + j), outLeft));
        _mm256_storeu_ps (right + j, _mm256_add_ps (_mm256_loadu_ps (right + j), outRight));
        energies = _mm256_fmadd_ps (outLeft, outLeft, energies);
        energiesRight = _mm256_fmadd_ps (outRight, outRight, energiesRight);
        envelope *= decay8;
    }
    energies = _mm256_add_ps (energies, energiesRight);
    mix.envelope = envelope;
    mix.lowpassLeft = _mm256_cvtss_f32 (_mm256_permutevar8x32_ps (filteredLeft, last));
    mix.lowpassRight = _mm256_cvtss_f32 (_mm256_permutevar8x32_ps (filteredRight, last));
    const __m128 e = _mm_add_ps (_mm256_castps256_ps128 (energies), _mm256_extractf128_ps (energies, 1));
    alignas (16) float sums[4];
    _mm_store_ps (sums, e);
    mix.energy = (sums[0] + sums[1]) + (sums[2] + sums[3]);
    return j;
}
#endif

bool sameMapping (const PerformanceSnapshot& a, const PerformanceSnapshot& b) noexcept
{
    return a.mapping == b.mapping && a.base == b.base && a.transpose == b.transpose && a.notes == b.notes && a.cents == b.cents;
}
} // namespace

StrokeKeys strokeKeysOf (const PerformanceSnapshot& s) noexcept
{
    auto key = [] (int k) { return k >= 0 && k <= 127 ? k : -1; };
    StrokeKeys keys;
    keys.firstSwitch = s.strokeSwitchKey;
    if (s.mapping == NoteMapping::pads)
    {
        keys.gu = key (s.base + numFields);
        for (int position = 0; position < numKnockPositions; ++position)
            keys.knocks[(size_t) position] = key (s.base + numFields + 1 + position);
    }
    else if (s.mapping == NoteMapping::instrumentNotes)
    {
        keys.gu = key (s.guKey);
        keys.knocks[0] = key (s.knockKey);
    }
    return keys;
}

StrikeVoices::StrikeVoices (std::shared_ptr<const SampleBank> sampleBank) : bank (std::move (sampleBank))
{
    (void) kernelTable(); // built here, never on the audio thread
    wideKernel = sinc::hasWideKernel();
    for (auto& last : lastTakes)
        last.fill (-1);
    wheels.fill (wheelCentre);
    slides.fill (-1);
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
    fadeSamples = juce::jlimit (16, fadeRingLength - 1, (int) std::lround (stealFadeSeconds * rate));
    for (int j = 0; j < fadeRingLength; ++j)
        fadeCurve[(size_t) j] = j < fadeSamples ? (float) (0.5 * (1.0 + std::cos (pi * j / fadeSamples))) : 0.0f;

    const float g = impactCurve (current.impact);
    impactGain.reset ((int) std::floor (impactRampSeconds * rate));
    impactGain.setCurrentAndTargetValue (g);

    stopAll();
    setSettings (current);
}

void StrikeVoices::setSettings (const PerformanceSnapshot& s)
{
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

    const bool mpeSwitched = s.mpe != current.mpe;
    const bool strokeChanged = s.stroke != current.stroke;
    current = s;
    if (strokeChanged)
        setStroke ((Stroke) juce::jlimit (0, numFieldStrokes - 1, s.stroke));

    releaseFactor = releaseFor (std::max ((double) s.releaseMs, shortestReleaseMs));
    const double damping = juce::jlimit (0.0, 1.0, (double) s.damping);
    dampDecay = (float) std::exp (-dampingNepersPerSecond * damping / rate);
    lowpassHz = openLowpassHz - dampedLowpassSpan * damping;
    lowpassCoefficient = (float) std::exp (-twoPi * lowpassHz / rate);
    if (mpeSwitched)
        resetMpe();
    else
        updateLowpass();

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
    const bool sameZone = lastZone[(size_t) memory] == &zone;

    // The takes of the layer that differ from the last two played on the field; when the layer
    // has too few, from the last one only.
    auto allowed = [&] (int t, int remembered) {
        for (int h = 0; h < remembered; ++h)
            if (sameZone && last[(size_t) h] == t)
                return false;
        return true;
    };
    int remembered = takesRemembered;
    int count = 0;
    for (; remembered >= 0; --remembered)
    {
        count = 0;
        for (int t = begin; t < end; ++t)
            count += allowed (t, remembered) ? 1 : 0;
        if (count > 0)
            break;
    }

    int pick = std::min ((int) std::floor (random.next() * (float) count), count - 1);
    int chosen = begin;
    for (int t = begin; t < end; ++t)
        if (allowed (t, remembered) && pick-- == 0)
        {
            chosen = t;
            break;
        }

    last[1] = sameZone ? last[0] : -1;
    last[0] = chosen;
    lastZone[(size_t) memory] = &zone;
    return chosen;
}

int StrikeVoices::chooseSlot() noexcept
{
    for (int i = 0; i < maxVoices; ++i)
        if (voices[(size_t) i].take == nullptr)
            return i;

    // Every slot sounds: the quietest voice gives way, a released one before any other.
    int slot = 0;
    auto quieter = [] (const StrikeVoice& a, const StrikeVoice& b) {
        if (a.released != b.released)
            return a.released;
        return a.level < b.level;
    };
    for (int i = 1; i < maxVoices; ++i)
        if (quieter (voices[(size_t) i], voices[(size_t) slot]))
            slot = i;
    fadeOut (voices[(size_t) slot]);
    return slot;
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

    // The strength layers: the curved velocity picks a layer, or two neighbours to cross-fade
    // at equal power. A zone with one layer plays it at every velocity.
    const float curved = std::pow (juce::jlimit (quietestVelocity, 1.0f, velocity), current.curveExponent);
    int lower = -1, upper = -1;
    for (int l = 0; l < numLayers; ++l)
    {
        if (zone->layerEnd[(size_t) l] <= zone->layerBegin[(size_t) l])
            continue;
        if (layerCentre[(size_t) l] <= curved || lower < 0)
            lower = l;
        if (upper < 0 && layerCentre[(size_t) l] >= curved)
            upper = l;
    }
    if (upper < 0 || layerCentre[(size_t) lower] > curved)
        upper = lower;
    float mix = 0.0f; // share of the upper layer
    if (upper != lower)
        mix = (curved - layerCentre[(size_t) lower]) / (layerCentre[(size_t) upper] - layerCentre[(size_t) lower]);
    const bool upperLeads = mix >= 0.5f;
    const float leadWeight = (float) std::cos (0.5 * pi * (upperLeads ? 1.0f - mix : mix));
    const float blendWeight = (float) std::sin (0.5 * pi * (upperLeads ? 1.0f - mix : mix));

    const int t = chooseTake (memory, *zone, upperLeads ? upper : lower);
    const Take& take = zone->takes[(size_t) t];

    // Human variation, all of it from the fixed-seed generator: gain, pitch, timing, brightness.
    const float human = current.human;
    const float gainVariation = 1.0f + (random.next() - 0.5f) * human * humanGainSpread;
    const float cents = (random.next() - 0.5f) * 2.0f * humanCents * human;
    const double delay = (double) random.next() * human * humanDelaySeconds;
    const float brightness = (random.next() - 0.5f) * human * humanBrightness;

    const int slot = chooseSlot();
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
    voice.dataLeft = take.audio.getReadPointer (0);
    voice.dataRight = take.audio.getReadPointer (std::min (1, take.audio.getNumChannels() - 1));
    voice.bufferLength = take.audio.getNumSamples();
    voice.onset = (double) take.onset;
    voice.onsetScale = 1.0 / (take.sampleRate * impactWindowSeconds);
    voice.onsetEnd = voice.onset + take.sampleRate * impactWindowSeconds;
    voice.brightness = brightness;

    // A field sounding its own note keeps the tuning's cent offset; resampled to another note
    // (a chromatic chord) it sounds that note in equal temperament. Both follow concert pitch.
    if (shell)
    {
        voice.increment = take.sampleRate / rate;
    }
    else
    {
        const double detune = sounds == tuned ? current.cents[(size_t) field] / 1200.0 : 0.0;
        voice.increment = std::pow (2.0, (voice.soundNote - zone->note) / 12.0 + cents / 1200.0 + detune + concertOctaves)
                          * take.sampleRate / rate;
    }
    voice.position = -delay * rate * voice.increment;

    // A slap's peak is its contact's spike, far above its body: it is levelled to a higher peak,
    // and, recorded soft and hard only, above the soft layer its soft takes stand in for the
    // missing medium one, so that their raise may grow across the gap, to the full peak at the
    // hard layer's centre.
    const bool slap = zone->stroke == Stroke::slap;
    const float peakLevel = slap ? slapLevellingPeak : levellingPeak;
    float softLimit = levellingLimit;
    if (slap && zone->layerEnd[1] <= zone->layerBegin[1] && curved > layerCentre[0])
    {
        const float share = std::min (1.0f, (curved - layerCentre[0]) / (layerCentre[2] - layerCentre[0]));
        softLimit += share * (peakLevel / levellingFloor - levellingLimit);
    }
    auto levelling = [peakLevel, softLimit] (const Take& x) {
        return std::min (peakLevel / std::max (x.peak, levellingFloor), x.layer == 0 ? softLimit : levellingLimit);
    };
    voice.gain = curved * gainVariation * levelling (take) * leadWeight;
    voice.level = voice.gain * voice.gain;

    if (upper != lower && blendWeight > 0.0f)
    {
        const int other = upperLeads ? lower : upper;
        const int b = zone->layerBegin[(size_t) other]
                      + std::min (
                          (int) std::floor (random.next()
                                            * (float) (zone->layerEnd[(size_t) other] - zone->layerBegin[(size_t) other])),
                          zone->layerEnd[(size_t) other] - zone->layerBegin[(size_t) other] - 1);
        const Take& blend = zone->takes[(size_t) b];
        if (blend.sampleRate == take.sampleRate)
        {
            voice.blendLeft = blend.audio.getReadPointer (0);
            voice.blendRight = blend.audio.getReadPointer (std::min (1, blend.audio.getNumChannels() - 1));
            voice.blendLength = blend.audio.getNumSamples();
            voice.blendOffset = (double) (blend.onset - take.onset);
            voice.blendGain = blendWeight * levelling (blend) / (leadWeight * levelling (take));
        }
    }

    if (! shell)
        publish (field, std::min (velocity, 1.0f), voice.soundNote, stroke);
    else
        publishLevel (stroke == Stroke::gu ? guLevel : firstKnockLevel + knock, std::min (velocity, 1.0f));
}

int StrikeVoices::fieldForKey (int key) const noexcept
{
    if (current.mapping == NoteMapping::pads)
        return key >= current.base && key <= current.base + 8 ? key - current.base : -1;
    if (current.mapping == NoteMapping::instrumentNotes)
        for (int i = 0; i < numFields; ++i)
            if (key == current.notes[(size_t) i] + current.transpose)
                return i;
    return -1;
}

bool StrikeVoices::handleStrokeSwitch (int key, int velocity) noexcept
{
    const int first = current.strokeSwitchKey;
    if (key < first || key >= first + numFieldStrokes)
        return false;
    if (velocity > 0)
        chooseStroke ((Stroke) (key - first));
    return true;
}

void StrikeVoices::chooseStroke (Stroke stroke) noexcept
{
    if (isFieldStroke (stroke) && (int) stroke >= 0)
        setStroke (stroke);
}

bool StrikeVoices::handleStrokeKey (int key, int velocity, int channel) noexcept
{
    // The key switches come first, then the fields: Gu and the knocks have the keys no field claims.
    if (handleStrokeSwitch (key, velocity))
        return true;
    if (velocity <= 0 || fieldForKey (key) >= 0)
        return false;
    const auto keys = strokeKeysOf (current);
    const float strength = (float) velocity / 127.0f * current.strike;
    if (key == keys.gu)
    {
        strikeStroke (Stroke::gu, 0, strength, channel, key);
        return true;
    }
    for (int position = 0; position < numKnockPositions; ++position)
        if (key == keys.knocks[(size_t) position])
        {
            strikeStroke (Stroke::knock, position, strength, channel, key);
            return true;
        }
    return false;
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

//==============================================================================
void StrikeVoices::setGlide (Glide& glide, float target, int channelIndex) noexcept
{
    glide.target = target;
    // With nothing sounding on the channel there is nothing to glide: the value is simply set.
    for (int i = 0; i < activeSlots; ++i)
        if (voices[(size_t) i].take != nullptr && voices[(size_t) i].channel == channelIndex)
            return;
    glide.current = target;
}

void StrikeVoices::handleMidi (const MidiEvent& event)
{
    if (event.kind == MidiEventKind::none || ! juce::isPositiveAndBelow (event.channel, numChannels))
        return;
    const int channelIndex = event.channel;
    auto& controls = channels[(size_t) channelIndex];
    if (current.mpe && handleMpe (event))
        return;
    auto setGain = [&] { setGlide (gainGlide[(size_t) channelIndex], controls.volume * controls.expression, channelIndex); };
    const int key = event.number;
    const float value = (float) event.value / 127.0f;

    switch (event.kind)
    {
        case MidiEventKind::noteOn:
        {
            if (handleStrokeKey (key, event.value, channelIndex))
                break;
            const int field = fieldForKey (key);
            if (field >= 0)
                strike (field, value * current.strike, channelIndex, key, -1, -1);
            break;
        }

        case MidiEventKind::noteOff:
            if (! handleStrokeSwitch (key, 0))
                noteOff (key, channelIndex);
            break;

        case MidiEventKind::pitchBend:
            controls.pitchBend = (float) std::exp2 ((event.value - wheelCentre) / wheelUnitsPerOctave);
            setGlide (bendGlide[(size_t) channelIndex], controls.pitchBend, channelIndex);
            break;

        case MidiEventKind::channelPressure: controls.pressure = value; break;

        case MidiEventKind::polyPressure: polyPressure[(size_t) channelIndex][(size_t) key] = value; break;

        case MidiEventKind::controller:
            switch (event.controller())
            {
                case Controller::modWheel: controls.modWheel = value; break;
                case Controller::volume:
                    controls.volume = value;
                    setGain();
                    break;
                case Controller::expression:
                    controls.expression = value;
                    setGain();
                    break;
                case Controller::sustain:
                    controls.sustain = event.value >= sustainOnValue;
                    if (! controls.sustain && ! current.ring)
                        releaseFreeVoices (channelIndex);
                    break;
                case Controller::allSoundOff:
                    for (int i = 0; i < activeSlots; ++i)
                        if (auto& voice = voices[(size_t) i]; voice.take != nullptr && voice.channel == channelIndex)
                            fadeOut (voice);
                    break;
                case Controller::resetControllers:
                    controls = ChannelControls();
                    setGain();
                    setGlide (bendGlide[(size_t) channelIndex], 1.0f, channelIndex);
                    polyPressure[(size_t) channelIndex].fill (0.0f);
                    if (! current.ring)
                        releaseFreeVoices (channelIndex);
                    break;
                case Controller::allNotesOff:
                    for (int i = 0; i < activeSlots; ++i)
                        if (auto& voice = voices[(size_t) i]; voice.take != nullptr && voice.channel == channelIndex)
                        {
                            voice.held = false;
                            release (voice, releaseFactor);
                        }
                    break;
                case Controller::slide: // moves the low-pass only with MPE
                case Controller::dataEntry:
                case Controller::dataEntryFine:
                case Controller::nrpnFine:
                case Controller::nrpnCoarse:
                case Controller::rpnFine:
                case Controller::rpnCoarse:
                default: break;
            }
            break;

        case MidiEventKind::programChange:
        case MidiEventKind::none:
        default: break;
    }
}

//==============================================================================
// MPE: channel 1 (index 0) manages the lower zone and its controllers reach every member
// channel's voices; each member channel carries one note with its own bend (48 semitones unless
// RPN 0 says otherwise), pressure and slide. RPN 6 on channel 1 sets how many member channels
// there are.

bool StrikeVoices::handleMpe (const MidiEvent& event) noexcept
{
    const int channelIndex = event.channel;
    auto& own = received[(size_t) channelIndex];
    const float value = (float) event.value / 127.0f;
    if (event.kind == MidiEventKind::pitchBend)
        wheels[(size_t) channelIndex] = event.value;
    else if (event.kind == MidiEventKind::channelPressure)
        own.pressure = value;
    else if (event.kind != MidiEventKind::controller)
        return false;
    else
        switch (event.controller())
        {
            case Controller::dataEntry:
            case Controller::dataEntryFine:
            case Controller::nrpnFine:
            case Controller::nrpnCoarse:
            case Controller::rpnFine:
            case Controller::rpnCoarse:
            {
                // Parameter numbers and data entry: the zone's configuration and bend ranges,
                // read by JUCE's zone layout (which numbers channels 1..16).
                const auto before = zones.getLowerZone();
                zones.processNextMidiEvent (juce::MidiMessage::controllerEvent (channelIndex + 1, event.number, event.value));
                if (zones.getLowerZone() != before)
                    for (int c = 0; c < numChannels; ++c)
                        refreshChannel (c);
                return true;
            }
            case Controller::modWheel: own.modWheel = value; break;
            case Controller::volume: own.volume = value; break;
            case Controller::expression: own.expression = value; break;
            case Controller::sustain: own.sustain = event.value >= sustainOnValue; break;
            case Controller::slide: slides[(size_t) channelIndex] = event.value; break;
            case Controller::resetControllers:
                own = ChannelControls();
                wheels[(size_t) channelIndex] = wheelCentre;
                slides[(size_t) channelIndex] = -1;
                polyPressure[(size_t) channelIndex].fill (0.0f);
                refreshFrom (channelIndex);
                if (! current.ring)
                    releaseFreeVoices (channelIndex);
                return true;
            case Controller::allSoundOff:
            case Controller::allNotesOff:
            default: return false;
        }
    refreshFrom (channelIndex);
    return true;
}

void StrikeVoices::refreshFrom (int channelIndex) noexcept
{
    const auto zone = zones.getLowerZone();
    if (zone.isActive() && channelIndex + 1 == zone.getMasterChannel())
        for (int c = 0; c < numChannels; ++c)
            refreshChannel (c);
    else
        refreshChannel (channelIndex);
}

void StrikeVoices::refreshChannel (int channelIndex) noexcept
{
    const auto zone = zones.getLowerZone();
    const int channel = channelIndex + 1; // as the zone layout numbers them
    const bool member = zone.isUsingChannelAsMemberChannel (channel);
    const bool manager = zone.isActive() && channel == zone.getMasterChannel();
    const int managerIndex = zone.getMasterChannel() - 1;

    auto& controls = channels[(size_t) channelIndex];
    const bool wasSustained = controls.sustain;
    controls = received[(size_t) channelIndex];
    controls.pitchBend = bendFor (wheels[(size_t) channelIndex],
                                  member ? zone.perNotePitchbendRange : (manager ? zone.masterPitchbendRange : 2));
    if (member)
    {
        const auto& global = received[(size_t) managerIndex];
        controls.pitchBend *= bendFor (wheels[(size_t) managerIndex], zone.masterPitchbendRange);
        controls.volume *= global.volume;
        controls.expression *= global.expression;
        controls.modWheel += global.modWheel;
        controls.pressure += global.pressure;
        controls.sustain = controls.sustain || global.sustain;
    }
    setGlide (gainGlide[(size_t) channelIndex], controls.volume * controls.expression, channelIndex);
    setGlide (bendGlide[(size_t) channelIndex], controls.pitchBend, channelIndex);
    if (wasSustained && ! controls.sustain && ! current.ring)
        releaseFreeVoices (channelIndex);
    updateLowpass (channelIndex);
}

void StrikeVoices::updateLowpass (int channelIndex) noexcept
{
    // Without a slide (or at its centre) the channel keeps the damping low-pass exactly.
    const auto zone = zones.getLowerZone();
    const bool member = zone.isUsingChannelAsMemberChannel (channelIndex + 1);
    const double factor = slideFactor (slides[(size_t) channelIndex])
                          * (member ? slideFactor (slides[(size_t) (zone.getMasterChannel() - 1)]) : 1.0);
    channelLowpass[(size_t) channelIndex] =
        factor == 1.0 ? lowpassCoefficient
                      : (float) std::exp (-twoPi * juce::jlimit (lowestLowpassHz, 0.45 * rate, lowpassHz * factor) / rate);
}

void StrikeVoices::updateLowpass() noexcept
{
    for (int c = 0; c < numChannels; ++c)
        updateLowpass (c);
}

void StrikeVoices::resetMpe() noexcept
{
    // Switching MPE on or off starts every channel from its defaults, in the new layout.
    zones.setLowerZone (current.mpe ? mpeMemberChannels : 0);
    received.fill (ChannelControls());
    wheels.fill (wheelCentre);
    slides.fill (-1);
    for (int c = 0; c < numChannels; ++c)
        refreshChannel (c);
}

//==============================================================================
void StrikeVoices::fadeOut (StrikeVoice& voice) noexcept
{
    // A voice not yet heard (its fade-in has not begun) or not heard at all (read too fast)
    // leaves nothing to fade; past the budget of fades a flood of steals cuts at once.
    if (voice.take != nullptr && voice.attack > 0.0f
        && voiceLimits::isAudible ((double) bendGlide[(size_t) voice.channel].current * voice.increment, voice.take->note,
                                   voice.take->sampleRate, rate)
        && fadeBudget.spend())
    {
        const int channelIndex = voice.channel;
        const float level = voice.gain * voice.attack * gainGlide[(size_t) channelIndex].current;
        const float envelopeFactor = voice.released ? voice.releaseCoefficient : dampDecay;
        const float a = channelLowpass[(size_t) channelIndex], k = lowCoefficient;
        const float d = impactGain.getCurrentValue();
        const double step = (double) bendGlide[(size_t) channelIndex].current * voice.increment;
        const float stretch = (float) std::max (1.0, step);
        float lowpassLeft = voice.lowpassLeft, lowpassRight = voice.lowpassRight;
        float lowLeft = voice.lowLeft, lowRight = voice.lowRight;
        float envelope = voice.envelope;
        const auto source = sourceOf (voice);

        for (int j = 0; j < fadeSamples; ++j)
        {
            const double p = voice.position + step * j;
            if (wholeSamples (p) + 1 >= voice.bufferLength)
                break;

            float xl, xr;
            sinc::readPairAt (source, p, stretch, xl, xr);
            lowpassLeft = (1.0f - a) * xl + a * lowpassLeft;
            lowpassRight = (1.0f - a) * xr + a * lowpassRight;
            lowLeft = (1.0f - k) * lowpassLeft + k * lowLeft;
            lowRight = (1.0f - k) * lowpassRight + k * lowRight;

            const float w = onsetWindow (voice, p);
            const float c = w * d, bright = w * voice.brightness;
            const float amp = fadeCurve[(size_t) j] * level * envelope;
            const int index = (fadeTailIndex + j) & (fadeRingLength - 1);
            fadeTailLeft[(size_t) index] += amp
                                            * (shape (lowpassLeft, lowLeft, c)
                                               + bright * (lowpassLeft - knockLowShare * lowLeft));
            fadeTailRight[(size_t) index] += amp
                                             * (shape (lowpassRight, lowRight, c)
                                                + bright * (lowpassRight - knockLowShare * lowRight));
            envelope *= envelopeFactor;
        }
        fadePending = std::max (fadePending, fadeSamples);
    }
    resetSlot (voice);
}

void StrikeVoices::prepareRun (int n) noexcept
{
    if (activeSlots == 0)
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
    bool lfoNeeded = false;
    for (int i = 0; i < activeSlots && ! lfoNeeded; ++i)
        if (const auto& voice = voices[(size_t) i]; voice.take != nullptr)
        {
            const auto& controls = channels[(size_t) voice.channel];
            lfoNeeded = voice.vibratoDepth != 0.0f || controls.modWheel != 0.0f || controls.pressure != 0.0f
                        || polyPressure[(size_t) voice.channel][(size_t) juce::jlimit (0, 127, voice.keyNote)] != 0.0f;
        }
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

void StrikeVoices::renderVoice (StrikeVoice& voice, float* left, float* right, int n) noexcept
{
    const int channelIndex = voice.channel;
    const auto& controls = channels[(size_t) channelIndex];
    const float* gains = gainMoving[(size_t) channelIndex] ? gainRun[(size_t) channelIndex].data() : nullptr;
    const float steadyGain = gainGlide[(size_t) channelIndex].current;
    const float* bends = bendMoving[(size_t) channelIndex] ? bendRun[(size_t) channelIndex].data() : nullptr;
    const float steadyBend = bendGlide[(size_t) channelIndex].current;
    const float* impacts = impactMoving ? impactRun.data() : nullptr;
    const float steadyImpact = impactGain.getCurrentValue();

    const float a = channelLowpass[(size_t) channelIndex], oneMinusA = 1.0f - a;
    const float k = lowCoefficient, oneMinusK = 1.0f - k;
    const float v = vibratoSmoothing, oneMinusV = 1.0f - v;
    const float decay = voice.released ? voice.releaseCoefficient : dampDecay;
    const float pressure = modWheelShare * controls.modWheel + controls.pressure
                           + polyPressure[(size_t) channelIndex][(size_t) juce::jlimit (0, 127, voice.keyNote)];
    const float vibratoTarget = juce::jlimit (0.0f, 1.0f, pressure);
    const float* lfo = lfoRun.data();
    const double increment = voice.increment;
    const double fastest = (double) (bends != nullptr ? std::max (bends[0], bends[n - 1]) : steadyBend) * increment;
    if (! voiceLimits::isAudible (fastest, voice.take->note, voice.take->sampleRate, rate))
        return passInSilence (voice, bends, steadyBend, n);
    const float stretch = (float) std::max (1.0, fastest);

    // Everything the loop reads lives in locals: the output buffers could otherwise alias them.
    const int length = voice.bufferLength;
    const double onsetEnd = voice.onsetEnd;
    const float brightness = voice.brightness;
    const float gain = voice.gain;
    const float step = attackStep;

    // Three passes, so the costly reading of the recording has no chain of dependencies from
    // one sample to the next: the read positions, the band-limited reading, then the filters,
    // envelope and mix.
    double* const positions = runPositions.data();
    float* const readLeft = runLeft.data();
    float* const readRight = runRight.data();

    const double start = voice.position;
    double position = start;
    float depth = voice.vibratoDepth;
    int count = 0;
    // A steady speed past the onset at the recording's rate or slower: the reading advances the
    // positions itself, and nothing after it reads them.
    double steadySpeed = 0.0;
#if TAVIK_AVX2_KERNEL
    const bool sustained = voice.attack >= 1.0f && gains == nullptr && start >= onsetEnd;
    const bool readsSteadily = wideKernel && sustained && stretch <= 1.0f;
#else
    const bool readsSteadily = false;
#endif
    if (bends == nullptr && pressure == 0.0f && depth == 0.0f)
    {
        // The usual case: a steady speed. The positions before the recording's last sample are
        // counted first, so the loop that writes them has no test and no chain.
        const double speed = (double) steadyBend * increment;
        const double last = (double) (length - 1);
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
        if (wholeSamples (position) + 1 >= length)
            break;
        positions[count] = position;
        double speed = (double) (bends != nullptr ? bends[count] : steadyBend) * increment;
        if (pressure != 0.0f || depth != 0.0f)
        {
            depth = oneMinusV * vibratoTarget + v * depth;
            speed *= 1.0 + (double) (depth * lfo[count]);
        }
        position += speed;
    }

    // Both layers in one pass: they share the read positions and so the coefficients.
    const auto source = sourceOf (voice);
    if (stretch > 1.0f)
    {
        for (int j = 0; j < count; ++j)
            sinc::readPairAt (source, positions[j], stretch, readLeft[j], readRight[j]);
    }
    else
    {
#if TAVIK_AVX2_KERNEL
        if (steadySpeed > 0.0)
            sinc::readRunSteady (source, start, steadySpeed, count, readLeft, readRight, runScratch);
        else if (wideKernel)
            sinc::readRunPlanned (source, positions, count, readLeft, readRight, runScratch);
        else
#endif
            sinc::readRun (source, positions, count, readLeft, readRight);
    }

    float envelope = voice.envelope, attack = voice.attack;
    float lowpassLeft = voice.lowpassLeft, lowpassRight = voice.lowpassRight;
    float lowLeft = voice.lowLeft, lowRight = voice.lowRight;
    float energy = 0.0f;
    bool ended = count < n;

    int j = 0;
    if (attack >= 1.0f && gains == nullptr && count > 0 && start >= onsetEnd)
    {
        // The usual case past the onset: no fade-in, no impact, a steady channel gain.
#if TAVIK_SSE_KERNEL
        SustainedMix mix { envelope, lowpassLeft, lowpassRight, 0.0f };
#if TAVIK_AVX2_KERNEL
        if (wideKernel)
            j = mixSustainedWide (readLeft, readRight, left, right, count, a, decay, gain * steadyGain, mix);
        else
#endif
            j = mixSustained (readLeft, readRight, left, right, count, a, decay, gain * steadyGain, mix);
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
            lowpassLeft = oneMinusA * readLeft[j] + a * lowpassLeft;
            lowpassRight = oneMinusA * readRight[j] + a * lowpassRight;
            const float yl = lowpassLeft * amp, yr = lowpassRight * amp;
            left[j] += yl;
            right[j] += yr;
            energy += yl * yl + yr * yr;
            envelope *= decay;
        }
    }

    for (; j < count && ! ended; ++j)
    {
        if (envelope < silenceThreshold)
        {
            ended = true;
            break;
        }

        attack = std::min (1.0f, attack + step);
        const float amp = envelope * gain * attack * (gains != nullptr ? gains[j] : steadyGain);

        lowpassLeft = oneMinusA * readLeft[j] + a * lowpassLeft;
        lowpassRight = oneMinusA * readRight[j] + a * lowpassRight;
        float yl = lowpassLeft, yr = lowpassRight;
        if (positions[j] < onsetEnd)
        {
            // The 700 Hz smoother only matters while impact may shape the onset.
            lowLeft = oneMinusK * lowpassLeft + k * lowLeft;
            lowRight = oneMinusK * lowpassRight + k * lowRight;
            const float d = impacts != nullptr ? impacts[j] : steadyImpact;
            if (d != 0.0f || brightness != 0.0f)
            {
                const float w = onsetWindow (voice, positions[j]);
                const float c = w * d, bright = w * brightness;
                yl = shape (lowpassLeft, lowLeft, c) + bright * (lowpassLeft - knockLowShare * lowLeft);
                yr = shape (lowpassRight, lowRight, c) + bright * (lowpassRight - knockLowShare * lowRight);
            }
        }
        yl *= amp;
        yr *= amp;
        left[j] += yl;
        right[j] += yr;
        energy += yl * yl + yr * yr;
        envelope *= decay;
    }

    if (ended)
    {
        resetSlot (voice);
        return;
    }
    voice.position = position;
    voice.envelope = envelope;
    voice.attack = attack;
    voice.lowpassLeft = lowpassLeft;
    voice.lowpassRight = lowpassRight;
    voice.lowLeft = lowLeft;
    voice.lowRight = lowRight;
    voice.vibratoDepth = depth;
    voice.level += (energy / (float) n - voice.level) * std::min (1.0f, (float) n * levelFollow);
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
    while (numSamples > 0)
    {
        const int n = std::min (numSamples, maxRun);
        fadeBudget.refill (n, fadeSamples, maxVoices);

        if (fadePending > 0)
        {
            for (int j = 0; j < n; ++j)
            {
                const auto index = (size_t) ((fadeTailIndex + j) & (fadeRingLength - 1));
                left[j] = fadeTailLeft[index];
                right[j] = fadeTailRight[index];
                fadeTailLeft[index] = 0.0f;
                fadeTailRight[index] = 0.0f;
            }
            fadePending = std::max (0, fadePending - n);
        }
        else
        {
            std::fill (left, left + n, 0.0f);
            std::fill (right, right + n, 0.0f);
        }
        fadeTailIndex = (fadeTailIndex + n) & (fadeRingLength - 1);

        prepareRun (n);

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
    received.fill (ChannelControls());
    wheels.fill (wheelCentre);
    slides.fill (-1);
    updateLowpass();
    gainGlide.fill (Glide());
    bendGlide.fill (Glide());
    for (auto& row : polyPressure)
        row.fill (0.0f);
    fadeTailLeft.fill (0.0f);
    fadeTailRight.fill (0.0f);
    fadeTailIndex = 0;
    fadePending = 0;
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
