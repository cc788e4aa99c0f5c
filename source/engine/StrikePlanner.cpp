// The strike planner: which layers of a zone a velocity plays, how loud and how bright it sounds
// and how fast a take is read to sound a note; pure functions of their arguments, but for the
// measure of each layer's onsets the bank makes when it loads.

#include "engine/StrikePlanner.h"
#include "core/DspBlocks.h"
#include "engine/VoiceDetail.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <memory>
#include <vector>

namespace handpan
{
namespace
{
/** The strongest strike, curved velocity 1, lies a little above the hardest layer recorded; the
    whole instrument is played this much below the recordings' own level, so that it peaks
    some 4 dB under full scale there. */
constexpr float outputTrimDb = -1.0f;
/** Outside the layers recorded the loudness goes on as between the nearest two: at least as
    steeply as the amplitude alone (20 dB for a tenth of the strength), at most this steeply. */
constexpr float amplitudeSlope = 20.0f, steepestSlope = 60.0f;
/** The extra knock from the softest strike to the hardest, over all layers. */
constexpr float strengthTilt = 0.5f;
/** No layer's onset is shaped by more knock than this, either way. */
constexpr float widestSwing = 0.6f;
/** The spans over which an onset's brightness is measured, after its first sound. */
constexpr double shortSpanSeconds = 0.005, longSpanSeconds = 0.05, loudSpanSeconds = 0.4;

bool hasLayer (const Zone& zone, int l) noexcept { return zone.layerEnd[(size_t) l] > zone.layerBegin[(size_t) l]; }

/** The neighbouring layer present below (step -1) or above (step 1) `layer`; -1 when none. */
int neighbour (const Zone& zone, int layer, int step) noexcept
{
    for (int k = layer + step; k >= 0 && k < numLayers; k += step)
        if (hasLayer (zone, k))
            return k;
    return -1;
}

} // namespace

LayerBlend chooseLayers (const Zone& zone, float curved) noexcept
{
    LayerBlend b;
    for (int l = 0; l < numLayers; ++l)
    {
        if (! hasLayer (zone, l))
            continue;
        const float centre = zone.layerStrength[(size_t) l];
        if (centre <= curved || b.lower < 0)
            b.lower = l;
        if (b.upper < 0 && centre >= curved)
            b.upper = l;
    }
    if (b.lower < 0)
        return b;
    if (b.upper < 0 || zone.layerStrength[(size_t) b.lower] > curved)
        b.upper = b.lower;

    float mix = 0.0f; // share of the upper layer
    if (b.upper != b.lower)
        mix = (curved - zone.layerStrength[(size_t) b.lower])
              / std::max (zone.layerStrength[(size_t) b.upper] - zone.layerStrength[(size_t) b.lower], 1.0e-6f);
    // The nearer layer plays alone: two takes of neighbouring layers blended would add their
    // partials in amplitude but their contacts' noise in power, so that mid-way the attack would
    // dull; alone, levelled to the velocity's loudness, the attack brightens in steps.
    b.leading = mix >= 0.5f ? b.upper : b.lower;
    return b;
}

namespace
{
/** The loudness of a strike of a curved velocity by the zone's own layers, before the trim; NaN
    for a zone without takes. */
float recordedLoudness (const Zone& zone, float curved) noexcept
{
    // The layers present, in rising strength (one out of order is left out).
    std::array<int, numLayers> layers {};
    int count = 0;
    for (int l = 0; l < numLayers; ++l)
        if (hasLayer (zone, l)
            && (count == 0 || zone.layerStrength[(size_t) l] > zone.layerStrength[(size_t) layers[(size_t) count - 1]]))
            layers[(size_t) count++] = l;
    if (count == 0)
        return std::numeric_limits<float>::quiet_NaN();

    // Loudness runs in straight lines over the logarithm of the strength (as the amplitude of a
    // strike grows as a power of its strength), from the softest layer's own: each line rises as
    // the recordings do from one layer to the next, but never less steeply than the amplitude
    // alone (a bank whose layers were levelled alike still plays louder with velocity); outside
    // the layers, on at the nearest line's slope.
    const auto logStrength = [] (float s) { return std::log10 (std::max (s, 1.0e-4f)); };
    const auto strengthOf = [&] (int i) { return logStrength (zone.layerStrength[(size_t) layers[(size_t) i]]); };
    const auto recordedOf = [&] (int i) { return zone.layerLoudness[(size_t) layers[(size_t) i]]; };
    const float x = logStrength (curved);
    if (count == 1)
        return recordedOf (0) + amplitudeSlope * (x - strengthOf (0));

    float level = recordedOf (0);
    int segment = 0;
    auto slopeOf = [&] (int i) {
        return std::clamp ((recordedOf (i + 1) - recordedOf (i)) / std::max (strengthOf (i + 1) - strengthOf (i), 1.0e-6f),
                           amplitudeSlope, steepestSlope);
    };
    while (segment + 2 < count && x > strengthOf (segment + 1))
    {
        level += slopeOf (segment) * (strengthOf (segment + 1) - strengthOf (segment));
        ++segment;
    }
    return level + slopeOf (segment) * (x - strengthOf (segment));
}

int layerCount (const Zone& zone) noexcept
{
    int count = 0;
    for (int l = 0; l < numLayers; ++l)
        count += hasLayer (zone, l) ? 1 : 0;
    return count;
}
} // namespace

Levelling levellingFor (const Zone& zone, float curved, const Zone* shape) noexcept
{
    const float own = recordedLoudness (zone, curved);
    if (std::isnan (own))
        return {};
    if (shape == nullptr || shape == &zone || layerCount (*shape) <= layerCount (zone))
        return { own + outputTrimDb };

    // The shape's law, moved to pass through the zone's hardest layer as recorded: the stroke's
    // loudest strikes keep their own level (and peaks), and below them it follows the shape's rise.
    int hardest = -1;
    for (int l = 0; l < numLayers; ++l)
        if (hasLayer (zone, l) && (hardest < 0 || zone.layerStrength[(size_t) l] > zone.layerStrength[(size_t) hardest]))
            hardest = l;
    const float strength = zone.layerStrength[(size_t) hardest];
    return { recordedLoudness (*shape, curved) - recordedLoudness (*shape, strength) + recordedLoudness (zone, strength)
             + outputTrimDb };
}

float placeInLayer (const Zone& zone, const LayerBlend& layers, float curved) noexcept
{
    const int l = layers.leading;
    if (l < 0 || ! hasLayer (zone, l))
        return 0.0f;
    // The strengths of the layers present next to it, below and above.
    const int lower = neighbour (zone, l, -1), upper = neighbour (zone, l, 1);
    const float below = lower >= 0 ? zone.layerStrength[(size_t) lower] : -1.0f;
    const float above = upper >= 0 ? zone.layerStrength[(size_t) upper] : -1.0f;
    const float centre = zone.layerStrength[(size_t) l];
    // Each layer plays up to half-way to its neighbours; the outermost as far again on their
    // open side.
    const float down = below >= 0.0f ? 0.5f * (centre - below) : (above >= 0.0f ? 0.5f * (above - centre) : 0.0f);
    const float up = above >= 0.0f ? 0.5f * (above - centre) : down;
    const float span = curved < centre ? down : up;
    if (! (span > 1.0e-6f))
        return 0.0f;
    return std::clamp ((curved - centre) / span, -1.0f, 1.0f);
}

float onsetBrightness (const Zone& zone, int layer, float place, float curved) noexcept
{
    if (layer < 0 || layer >= numLayers)
        return 0.0f;
    const int below = neighbour (zone, layer, -1);
    const bool above = neighbour (zone, layer, 1) >= 0;
    if (below < 0 && ! above)
        return 0.0f; // one layer (an earlier archive's) plays as recorded
    // Over the whole range of strengths a little more knock the harder, on top of each layer's
    // own swing.
    const float tilt = strengthTilt * (curved - 0.5f);
    // Past the softest and the hardest layer the brightness goes on changing as it did towards
    // the neighbour (a layer's swing is half its step to the next), never the wrong way.
    const float up = above
                         ? zone.layerSwing[(size_t) layer]
                         : (below >= 0 ? std::min (2.0f * std::max (zone.layerSwing[(size_t) below], 0.0f), widestSwing) : 0.0f);
    const float down = below >= 0
                           ? zone.layerSwing[(size_t) below]
                           : (above ? std::min (2.0f * std::max (zone.layerSwing[(size_t) layer], 0.0f), widestSwing) : 0.0f);
    return tilt + place * (place > 0.0f ? up : down);
}

float knockCompensation (const Zone& zone, int layer, float brightness) noexcept
{
    if (layer < 0 || layer >= numLayers)
        return 1.0f;
    const auto& e = zone.knockEnergy[(size_t) layer];
    return 1.0f / std::sqrt (std::max (1.0f + brightness * (e[0] + brightness * e[1]), 0.05f));
}

namespace
{
/** A quadratic in the knock b: c0 + b c1 + b² c2. */
struct Quadratic
{
    double c0 = 0.0, c1 = 0.0, c2 = 0.0;
    double at (double b) const noexcept { return c0 + b * (c1 + b * c2); }
};

/** An onset's spectrum over one span as knock shapes it: power and power times frequency. */
struct SpanSpectrum
{
    Quadratic power, moment;
    double centroid (double b) const noexcept
    {
        const double p = power.at (b);
        return p > 0.0 ? moment.at (b) / p : 0.0;
    }
};

struct OnsetResponse
{
    SpanSpectrum shortSpan, longSpan;
    Quadratic energy;
};

/** Fourier transforms of the sizes the spans need, made once for a zone's takes. */
struct Transforms
{
    juce::dsp::FFT& of (int order)
    {
        auto& f = made[(size_t) order];
        if (f == nullptr)
            f = std::make_unique<juce::dsp::FFT> (order);
        return *f;
    }
    std::array<std::unique_ptr<juce::dsp::FFT>, 20> made;
};

/** Adds the power and the first moment of one span's spectrum (the signal's, the knock's and
    their cross term) under a window that falls from its start, the transform padded `padding`
    times the span. `a` and `b` are working rows. */
void addSpanSpectrum (SpanSpectrum& span, const float* signal, const float* knock, int count, int padding, double rate,
                      Transforms& transforms, std::vector<float>& a, std::vector<float>& b)
{
    int order = 1;
    while ((1 << order) < padding * count)
        ++order;
    const int size = 1 << order;
    auto& fft = transforms.of (order);
    a.assign ((size_t) (2 * size), 0.0f);
    b.assign ((size_t) (2 * size), 0.0f);
    for (int i = 0; i < count; ++i)
    {
        const float window = (float) (0.5 + 0.5 * std::cos (juce::MathConstants<double>::pi * i / count));
        a[(size_t) i] = signal[i] * window;
        b[(size_t) i] = knock[i] * window;
    }
    fft.performRealOnlyForwardTransform (a.data(), true);
    fft.performRealOnlyForwardTransform (b.data(), true);
    for (int bin = 1; bin <= size / 2; ++bin)
    {
        const std::complex<double> X { a[(size_t) (2 * bin)], a[(size_t) (2 * bin + 1)] };
        const std::complex<double> K { b[(size_t) (2 * bin)], b[(size_t) (2 * bin + 1)] };
        const double hz = bin * rate / size;
        const double p0 = std::norm (X), p1 = 2.0 * (X * std::conj (K)).real(), p2 = std::norm (K);
        span.power.c0 += p0;
        span.power.c1 += p1;
        span.power.c2 += p2;
        span.moment.c0 += p0 * hz;
        span.moment.c1 += p1 * hz;
        span.moment.c2 += p2 * hz;
    }
}

/** The take's signal and the knock a voice adds to it (what lies above the 700 Hz smoother,
    under the window that falls from the onset), each channel from the start of the take. */
OnsetResponse measureOnset (const Take& take, Transforms& transforms)
{
    const double rate = take.sampleRate;
    const int onset = take.onset;
    const int length = std::min (take.length(), onset + (int) std::lround (loudSpanSeconds * rate));
    // As the voice hears it: through the open damping low-pass, then the knock's smoother.
    const float open = (float) std::exp (-voiceDetail::twoPi * voiceDetail::openLowpassHz / rate);
    const float k = (float) std::exp (-voiceDetail::twoPi * voiceDetail::lowSmootherHz / rate);
    const double windowScale = 1.0 / (rate * voiceDetail::impactWindowSeconds);

    OnsetResponse r;
    if (length <= onset)
        return r;
    std::vector<float> signal ((size_t) length), knock ((size_t) length), a, b;
    for (int c = 0; c < std::min (2, take.audio.getNumChannels()); ++c)
    {
        const float* x = take.audio.getReadPointer (c);
        float heard = 0.0f, low = 0.0f;
        for (int i = 0; i < length; ++i)
        {
            // (every voice fades in over its first moments, which may hold the contact)
            const float fadeIn = (float) std::min (1.0, i / (voiceDetail::attackSeconds * rate));
            heard = onePoleStep (heard, x[i] * fadeIn, open);
            low = onePoleStep (low, heard, k);
            signal[(size_t) i] = heard;
            knock[(size_t) i] = (float) voiceDetail::onsetContour ((i - onset) * windowScale)
                                * (heard - voiceDetail::knockLowShare * low);
        }

        // Loudness hears the highs (where the knock lies) some 4 dB louder: the shelf of the
        // K-weighting.
        juce::dsp::IIR::Filter<float> shelfA, shelfB;
        shelfA.coefficients = shelfB.coefficients = juce::dsp::IIR::Coefficients<float>::makeHighShelf (rate, 1500.0, 0.71,
                                                                                                        1.585f);
        for (int i = 0; i < length; ++i)
        {
            const double p = shelfA.processSample (signal[(size_t) i]), q = shelfB.processSample (knock[(size_t) i]);
            if (i < onset)
                continue;
            r.energy.c0 += p * p;
            r.energy.c1 += 2.0 * p * q;
            r.energy.c2 += q * q;
        }

        // Each span under a window that falls from the onset on (half a Hann window), so that
        // the attack counts in full; the short span's transform padded to twice its length.
        for (auto [seconds, span] : { std::pair { shortSpanSeconds, &r.shortSpan }, std::pair { longSpanSeconds, &r.longSpan } })
        {
            const int count = std::min ((int) std::lround (seconds * rate), length - onset);
            addSpanSpectrum (*span, signal.data() + onset, knock.data() + onset, count, span == &r.shortSpan ? 2 : 1, rate,
                             transforms, a, b);
        }
    }
    return r;
}

/** The mean centroid of a layer's takes over one span at knock b. */
double meanCentroid (const std::vector<OnsetResponse>& takes, SpanSpectrum OnsetResponse::*span, double b) noexcept
{
    double sum = 0.0;
    for (const auto& t : takes)
        sum += (t.*span).centroid (b);
    return takes.empty() ? 0.0 : sum / (double) takes.size();
}

/** The knock s, ±widestSwing, at which the lower layer's takes with s added sound as bright
    over the span as the upper layer's with s taken away: negative where the upper layer was
    recorded the duller, so that the step down is spread over both layers' ranges. */
double meetingSwing (const std::vector<OnsetResponse>& lower, const std::vector<OnsetResponse>& upper,
                     SpanSpectrum OnsetResponse::*span) noexcept
{
    auto gap = [&] (double s) { return meanCentroid (upper, span, -s) - meanCentroid (lower, span, s); };
    if (gap (widestSwing) >= 0.0)
        return widestSwing;
    if (gap (-widestSwing) <= 0.0)
        return -widestSwing;
    double lo = -widestSwing, hi = widestSwing;
    for (int i = 0; i < 30; ++i)
        (gap (0.5 * (lo + hi)) > 0.0 ? lo : hi) = 0.5 * (lo + hi);
    return lo;
}
} // namespace

void measureLayerBrightness (Zone& zone)
{
    zone.layerSwing.fill (0.0f);
    for (auto& e : zone.knockEnergy)
        e = { 0.0f, 0.0f };

    // A zone of one layer has nothing to meet.
    if (layerCount (zone) < 2)
        return;

    Transforms transforms;
    std::array<std::vector<OnsetResponse>, numLayers> responses;
    for (int l = 0; l < numLayers; ++l)
        for (int t = zone.layerBegin[(size_t) l]; t < zone.layerEnd[(size_t) l]; ++t)
            responses[(size_t) l].push_back (measureOnset (zone.takes[(size_t) t], transforms));

    for (int l = 0; l < numLayers; ++l)
    {
        const auto& here = responses[(size_t) l];
        if (here.empty())
            continue;
        double e1 = 0.0, e2 = 0.0;
        for (const auto& r : here)
            if (r.energy.c0 > 0.0)
            {
                e1 += r.energy.c1 / r.energy.c0 / (double) here.size();
                e2 += r.energy.c2 / r.energy.c0 / (double) here.size();
            }
        zone.knockEnergy[(size_t) l] = { (float) e1, (float) e2 };

        const int above = neighbour (zone, l, 1);
        if (above < 0 || zone.layerStrength[(size_t) above] <= zone.layerStrength[(size_t) l])
            continue;
        // Brighter at the switch in neither span.
        const auto& next = responses[(size_t) above];
        zone.layerSwing[(size_t) l] = (float) std::min (meetingSwing (here, next, &OnsetResponse::shortSpan),
                                                        meetingSwing (here, next, &OnsetResponse::longSpan));
    }
}

float Levelling::gainFor (const Take& take) const noexcept { return std::pow (10.0f, (loudness - take.loudness) / 20.0f); }

double readIncrement (const Take& take, int zoneNote, int soundNote, float humanCents, double detuneOctaves,
                      double concertOctaves, double outputRate) noexcept
{
    return std::pow (2.0, (soundNote - zoneNote) / 12.0 + humanCents / 1200.0 + detuneOctaves + concertOctaves) * take.sampleRate
           / outputRate;
}
} // namespace handpan
