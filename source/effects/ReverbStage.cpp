#include "effects/ReverbStage.h"

#include "core/DspBlocks.h"

#include <algorithm>
#include <cmath>

namespace handpan
{
namespace
{
/** Line lengths in seconds before the size and type scales. */
constexpr std::array<double, 8> baseLineSeconds { 0.0297, 0.0371, 0.0411, 0.0437, 0.0531, 0.0593, 0.0617, 0.0713 };
/** The room's line lengths against the others' (hall 1.25, plate 0.9): the shortest. */
constexpr double roomScale = 0.7;
constexpr std::array<double, 4> diffuserMilliseconds { 3.7, 7.9, 5.3, 11.1 };
constexpr float allPassGain = 0.6f;
constexpr float inputGain = 0.23f;
/** The level that brings a fully wet reverb to about the loudness of the dry sound, once the
        network's own build-up is taken out (see setLineTargets). */
constexpr double wetCalibration = 5.1;
/** Each line's length sways slowly by up to this many milliseconds (a few cents of pitch),
        every line at its own rate, so that the network's resonances wander instead of ringing at
        fixed pitches in a long tail. The sway starts at rest after a reset. */
constexpr double swayMilliseconds = 0.25;
constexpr std::array<double, 8> swayHertz { 0.37, 0.53, 0.61, 0.43, 0.71, 0.47, 0.83, 0.59 };

/** Room, hall or plate; any other choice counts as a room. */
inline int reverbTypeOf (const EffectSettings& settings) noexcept
{
    return settings.reverbType >= 0 && settings.reverbType <= 2 ? settings.reverbType : 0;
}

} // namespace

double ReverbStage::reverbTailSeconds (const EffectSettings& s) noexcept
{
    if (! (s.enabled[(size_t) reverbPage] && s.values[(size_t) effectRow::reverbMix] > 0.0f))
        return 0.0;
    return (double) s.values[(size_t) effectRow::preDelay] / 1000.0 + 1.5 * (double) s.values[(size_t) effectRow::reverbDecay];
}

void ReverbStage::prepare (double sampleRate, const EffectSettings& settings)
{
    rate = sampleRate;
    // The shortest line the settings can ask for: the smallest size, the room's scale and the
    // first line.
    const double smallestSize = 0.45 + 0.0135 * (double) effectParameterTable()[(size_t) effectRow::reverbSize].minimum;
    const double shortestLine = smallestSize * roomScale * baseLineSeconds[0] * rate;
    longestRun = juce::jlimit (1, maximumRun, (int) std::floor (shortestLine) - 2);
    for (auto& ring : preDelay)
        ring.setSize (4 + (int) std::floor (0.26 * rate));
    for (auto& ring : diffusers)
        ring.setSize (4 + (int) std::floor (0.025 * rate));
    for (auto& ring : lines)
        ring.setSize (4 + (int) std::floor (0.2 * rate));
    for (size_t i = 0; i < diffuserDelay.size(); ++i)
        diffuserDelay[i] = rate * diffuserMilliseconds[i] / 1000.0;
    swayDepth = (float) (swayMilliseconds * 0.001 * rate);
    for (size_t j = 0; j < Sways::count; ++j)
        sway.prepare (j, swayHertz[j] / rate);

    type.reset ((int) std::floor (0.05 * rate));
    type.setCurrentAndTargetValue ((float) reverbTypeOf (settings));

    const int lineSteps = (int) std::floor (0.08 * rate);
    for (size_t j = 0; j < lines.size(); ++j)
    {
        lineLength[j].reset (lineSteps);
        lineGain[j].reset (lineSteps);
        lineLength[j].setCurrentAndTargetValue (1.0f);
        lineGain[j].setCurrentAndTargetValue (0.0f);
    }
    wetGain.reset (lineSteps);
    wetGain.jumpTo (1.0f);

    update (settings);
    for (size_t j = 0; j < lines.size(); ++j)
    {
        lineLength[j].setCurrentAndTargetValue (lineLength[j].getTargetValue());
        lineGain[j].setCurrentAndTargetValue (lineGain[j].getTargetValue());
    }
    wetGain.jumpTo (wetGain.target());
    clear();
}

void ReverbStage::setLineTargets (const EffectSettings& settings) noexcept
{
    static constexpr std::array<double, 3> typeScale { roomScale, 1.25, 0.9 };
    const double scale = typeScale[(size_t) reverbTypeOf (settings)];
    const double size = 0.45 + 0.0135 * settings.values[(size_t) effectRow::reverbSize];
    const double decay = settings.values[(size_t) effectRow::reverbDecay];

    // A size or decay that is not a usable number leaves the network as it is rather than
    // filling it with NaN for good.
    if (! std::isfinite (size))
        return;
    const bool decayUsable = std::isfinite (decay) && decay > 0.0;

    // A network fed steadily builds up to 1 / (1 - g^2) of its input's power, g being the loop
    // gain a line's signal keeps per pass (its decay gain and, around 1 kHz where most of the
    // instrument's loudness lies, the damping filter). The wet level takes that build-up out, so
    // a long decay is no louder than a short one, only longer.
    const double damping = onePoleCoefficient (
        16000.0 * std::pow (0.035, settings.values[(size_t) effectRow::reverbDamping] / 100.0), rate);
    const double omega = juce::MathConstants<double>::twoPi * 1000.0 / rate;
    const double dampingGain = (1.0 - damping) / std::sqrt (1.0 - 2.0 * damping * std::cos (omega) + damping * damping);
    double meanSquare = 0.0;
    for (size_t j = 0; j < lines.size(); ++j)
    {
        const double seconds = size * baseLineSeconds[j] * scale;
        lineLength[j].setTargetValue ((float) (seconds * rate));
        if (decayUsable)
        {
            const double g = std::pow (0.001, seconds / decay);
            lineGain[j].setTargetValue ((float) g);
            meanSquare += g * g * dampingGain * dampingGain / (double) lines.size();
        }
    }
    if (decayUsable && std::isfinite (meanSquare))
        wetGain.setTarget ((float) (wetCalibration * std::sqrt (std::max (0.0, 1.0 - meanSquare))));
}

void ReverbStage::update (const EffectSettings& settings) noexcept
{
    type.setTargetValue ((float) reverbTypeOf (settings));
    setLineTargets (settings);
}

void ReverbStage::clear() noexcept
{
    sway.restart();
    for (auto& ring : preDelay)
        ring.clear();
    for (auto& ring : diffusers)
        ring.clear();
    for (auto& ring : lines)
        ring.clear();
    for (auto* filters : { &highCut, &lowCut })
        for (auto& filter : *filters)
            filter.clear();
    for (auto& filter : lineDamping)
        filter.clear();
}

void ReverbStage::process (const StereoBlock& block) noexcept
{
    for (int done = 0; done < block.numSamples;)
    {
        const int n = std::min (longestRun, block.numSamples - done);
        processRun (block.left + done, block.right + done, n, block.lanes, done, block.enable + done);
        done += n;
    }
}

void ReverbStage::processRun (float* left, float* right, int n, const ParameterLanes& lanes, int offset,
                              const float* enable) noexcept
{
    const auto lane = [&lanes, offset] (int row) { return lanes.row (row) + offset; };
    delayInput (left, right, n, lane (effectRow::preDelay));
    diffuse (n);
    readLines (n, lane (effectRow::reverbDamping));
    feedLines (n);
    mixWet (left, right, n, lanes, offset, enable);
}

void ReverbStage::delayInput (const float* left, const float* right, int n, const float* preDelayMs) noexcept
{
    // The pre-delay; a delay under one sample passes the input as it is. At a steady time the
    // run is read in pieces that end before the first sample it writes.
    const float* const io[2] { left, right };
    const bool steady = std::all_of (preDelayMs, preDelayMs + n, [first = preDelayMs[0]] (float v) { return v == first; });
    for (size_t c = 0; c < 2; ++c)
    {
        auto& ring = preDelay[c];
        if (steady)
        {
            const double pd = rate * preDelayMs[0] / 1000.0;
            if (pd < 1.0)
            {
                std::copy_n (io[c], n, delayed[c].data());
                ring.writeBlock (io[c], n);
                continue;
            }
            for (int done = 0; done < n;)
            {
                const int m = std::min (n - done, DelayRing::runBefore (pd));
                ring.readRun (pd, delayed[c].data() + done, m);
                ring.writeBlock (io[c] + done, m);
                done += m;
            }
            continue;
        }
        for (int k = 0; k < n; ++k)
        {
            const double pd = rate * preDelayMs[k] / 1000.0;
            const float x = io[c][k];
            delayed[c][(size_t) k] = pd >= 1.0 ? ring.read (pd) : x;
            ring.write (x);
        }
    }
}

void ReverbStage::allPassRun (DelayRing& ring, double delay, const float* in, float* out, int n) noexcept
{
    // As allPass sample by sample: a piece's reads all reach back before the piece.
    for (int done = 0; done < n;)
    {
        const int m = std::min (n - done, DelayRing::runBefore (delay));
        Row written;
        ring.readRun (delay, out + done, m);
        for (int k = 0; k < m; ++k)
        {
            const float x = in[done + k];
            const float v = out[done + k] - allPassGain * x;
            written[(size_t) k] = x + allPassGain * v;
            out[done + k] = v;
        }
        ring.writeBlock (written.data(), m);
        done += m;
    }
}

void ReverbStage::diffuse (int n) noexcept
{
    // Two all-passes per side; room diffuses a quarter of the input, hall three quarters,
    // plate all of it.
    fillRamp (type, typeRow.data(), n);
    for (size_t c = 0; c < 2; ++c)
    {
        Row once, twice;
        allPassRun (diffusers[2 * c], diffuserDelay[2 * c], delayed[c].data(), once.data(), n);
        allPassRun (diffusers[2 * c + 1], diffuserDelay[2 * c + 1], once.data(), twice.data(), n);
        for (int k = 0; k < n; ++k)
        {
            const float t = typeRow[(size_t) k];
            const float p = delayed[c][(size_t) k];
            const float ap = twice[(size_t) k];
            const float a = t <= 1.0f ? 0.25f + 0.5f * t : 0.75f + 0.25f * (t - 1.0f);
            diffused[c][(size_t) k] = p + (ap - p) * a;
        }
    }
}

void ReverbStage::readLines (int n, const float* dampingPole) noexcept
{
    // Every line's taps for the whole run: the run is shorter than the line, so none of them
    // is a sample the run writes. The eight lines go side by side, sample by sample, so that
    // their swaying and damping recursions overlap; their lengths come from the tap rows while
    // they glide, else they are the same for the whole run.
    bool lengthsSteady = true;
    for (const auto& length : lineLength)
        lengthsSteady = lengthsSteady && ! length.isSmoothing();
    if (! lengthsSteady)
        for (size_t j = 0; j < lines.size(); ++j)
            fillRamp (lineLength[j], taps[j].data(), n);

    // The lines are written together: one length and one write position for all eight.
    const int size = lines[0].size();
    const int position = lines[0].writePosition();
    const double longest = (double) std::max (1, size - 2);
    std::array<const float*, 8> samples {};
    for (size_t j = 0; j < lines.size(); ++j)
    {
        jassert (lines[j].size() == size && lines[j].writePosition() == position);
        samples[j] = lines[j].samples();
    }
    sway.resume();

#if TAVIK_EFFECTS_SSE
    // Four lanes of eight: the swings' phasors in pairs of doubles, the reads and the damping in
    // fours of floats. Every lane does what the scalar arithmetic below does, in the same order.
    __m128d c[4], s[4], stepCos[4], stepSin[4];
    for (size_t q = 0; q < 4; ++q)
    {
        c[q] = _mm_loadu_pd (sway.c.data() + 2 * q);
        s[q] = _mm_loadu_pd (sway.s.data() + 2 * q);
        stepCos[q] = _mm_loadu_pd (sway.stepCos.data() + 2 * q);
        stepSin[q] = _mm_loadu_pd (sway.stepSin.data() + 2 * q);
    }
    __m128 state[2] { _mm_setr_ps (lineDamping[0].state, lineDamping[1].state, lineDamping[2].state, lineDamping[3].state),
                      _mm_setr_ps (lineDamping[4].state, lineDamping[5].state, lineDamping[6].state, lineDamping[7].state) };
    __m128 steadyLength[2] {
        _mm_setr_ps (lineLength[0].getTargetValue(), lineLength[1].getTargetValue(), lineLength[2].getTargetValue(),
                     lineLength[3].getTargetValue()),
        _mm_setr_ps (lineLength[4].getTargetValue(), lineLength[5].getTargetValue(), lineLength[6].getTargetValue(),
                     lineLength[7].getTargetValue())
    };
    const __m128d half = _mm_set1_pd (0.5);
    const __m128 depth = _mm_set1_ps (swayDepth), oneFloat = _mm_set1_ps (1.0f), longestLane = _mm_set1_ps ((float) longest);
    const __m128i sizeLane = _mm_set1_epi32 (size);
    alignas (16) std::array<int, 8> index {};
    for (int k = 0; k < n; ++k)
    {
        __m128 swing[2];
        for (size_t q = 0; q < 4; ++q)
        {
            const __m128d nc = _mm_sub_pd (_mm_mul_pd (c[q], stepCos[q]), _mm_mul_pd (s[q], stepSin[q]));
            s[q] = _mm_add_pd (_mm_mul_pd (s[q], stepCos[q]), _mm_mul_pd (c[q], stepSin[q]));
            c[q] = nc;
        }
        for (size_t h = 0; h < 2; ++h)
            swing[h] = _mm_movelh_ps (_mm_cvtpd_ps (_mm_sub_pd (half, _mm_mul_pd (half, c[2 * h]))),
                                      _mm_cvtpd_ps (_mm_sub_pd (half, _mm_mul_pd (half, c[2 * h + 1]))));

        // As DelayRing::readAhead (k, length) reads. The length is a float, so at - length is
        // exact in double, and so are its whole part, at - ceil (length), and its fraction,
        // ceil (length) - length: both are worked out in floats and ints here, as exactly.
        const int at = position + k < size ? position + k : position + k - size;
        const __m128i atLane = _mm_set1_epi32 (at);
        __m128 fraction[2];
        for (size_t h = 0; h < 2; ++h)
        {
            const __m128 length = lengthsSteady ? steadyLength[h]
                                                : _mm_setr_ps (taps[4 * h][(size_t) k], taps[4 * h + 1][(size_t) k],
                                                               taps[4 * h + 2][(size_t) k], taps[4 * h + 3][(size_t) k]);
            const __m128 d = _mm_min_ps (_mm_max_ps (_mm_add_ps (length, _mm_mul_ps (depth, swing[h])), oneFloat), longestLane);
            const __m128i whole = _mm_cvttps_epi32 (d);
            const __m128 below = _mm_cmplt_ps (_mm_cvtepi32_ps (whole), d); // not a whole number
            const __m128 up = _mm_add_ps (_mm_cvtepi32_ps (whole), _mm_and_ps (below, oneFloat));
            fraction[h] = _mm_sub_ps (up, d);
            __m128i i = _mm_sub_epi32 (atLane, _mm_sub_epi32 (whole, _mm_castps_si128 (below)));
            i = _mm_add_epi32 (i, _mm_and_si128 (_mm_cmplt_epi32 (i, _mm_setzero_si128()), sizeLane));
            _mm_store_si128 (reinterpret_cast<__m128i*> (index.data() + 4 * h), i);
        }
        const auto next = [size] (int i) { return i + 1 < size ? i + 1 : 0; };
        const __m128 pole = _mm_set1_ps (dampingPole[k]);
        const __m128 open = _mm_sub_ps (oneFloat, pole);
        for (size_t h = 0; h < 2; ++h)
        {
            const int* const i = index.data() + 4 * h;
            const float* const* const line = samples.data() + 4 * h;
            const __m128 a = _mm_setr_ps (line[0][i[0]], line[1][i[1]], line[2][i[2]], line[3][i[3]]);
            const __m128 b = _mm_setr_ps (line[0][next (i[0])], line[1][next (i[1])], line[2][next (i[2])], line[3][next (i[3])]);
            const __m128 x = _mm_add_ps (a, _mm_mul_ps (_mm_sub_ps (b, a), fraction[h]));
            state[h] = _mm_add_ps (_mm_mul_ps (pole, state[h]), _mm_mul_ps (open, x));
            _mm_storeu_ps (laneTaps.data() + 8 * (size_t) k + 4 * h, state[h]);
        }
    }
    for (size_t q = 0; q < 4; ++q)
    {
        _mm_storeu_pd (sway.c.data() + 2 * q, c[q]);
        _mm_storeu_pd (sway.s.data() + 2 * q, s[q]);
    }
    // The angles are only read after a skip: they move on by the run at once.
    for (size_t j = 0; j < Sways::count; ++j)
        sway.angle[j] += sway.step[j] * n;
    alignas (16) std::array<float, 8> last {};
    _mm_store_ps (last.data(), state[0]);
    _mm_store_ps (last.data() + 4, state[1]);
    for (size_t j = 0; j < lines.size(); ++j)
        lineDamping[j].state = last[j];
    // Back to a row per line, four samples at a time.
    int first = 0;
    for (; first + 4 <= n; first += 4)
        for (size_t h = 0; h < 2; ++h)
        {
            const float* const from = laneTaps.data() + 8 * (size_t) first + 4 * h;
            __m128 r0 = _mm_loadu_ps (from), r1 = _mm_loadu_ps (from + 8), r2 = _mm_loadu_ps (from + 16),
                   r3 = _mm_loadu_ps (from + 24);
            _MM_TRANSPOSE4_PS (r0, r1, r2, r3);
            _mm_storeu_ps (taps[4 * h].data() + first, r0);
            _mm_storeu_ps (taps[4 * h + 1].data() + first, r1);
            _mm_storeu_ps (taps[4 * h + 2].data() + first, r2);
            _mm_storeu_ps (taps[4 * h + 3].data() + first, r3);
        }
    for (; first < n; ++first)
        for (size_t j = 0; j < lines.size(); ++j)
            taps[j][(size_t) first] = laneTaps[8 * (size_t) first + j];
#else
    for (int k = 0; k < n; ++k)
    {
        std::array<float, 8> swing {}, fraction {}, before {}, after {};
        std::array<double, 8> readAt {};
        std::array<int, 8> index {};
        sway.next (swing);
        const int at = position + k < size ? position + k : position + k - size;
        for (size_t j = 0; j < lines.size(); ++j)
        {
            const float length = lengthsSteady ? lineLength[j].getTargetValue() : taps[j][(size_t) k];
            double d = length + swayDepth * swing[j];
            d = d < 1.0 ? 1.0 : (longest < d ? longest : d);
            const double p = at - d;
            readAt[j] = p < 0.0 ? p + size : p;
        }
        for (size_t j = 0; j < lines.size(); ++j)
        {
            index[j] = (int) readAt[j];
            fraction[j] = (float) (readAt[j] - index[j]);
        }
        for (size_t j = 0; j < lines.size(); ++j)
        {
            before[j] = samples[j][index[j]];
            after[j] = samples[j][index[j] + 1 < size ? index[j] + 1 : 0];
        }
        for (size_t j = 0; j < lines.size(); ++j)
            taps[j][(size_t) k] = lineDamping[j].process (before[j] + (after[j] - before[j]) * fraction[j], dampingPole[k]);
    }
#endif
    for (int k = 0; k < n; ++k)
    {
        float sum = 0.0f;
        for (size_t j = 0; j < lines.size(); ++j)
            sum += taps[j][(size_t) k];
        tapSum[(size_t) k] = sum * 0.25f;
    }
}

void ReverbStage::feedLines (int n) noexcept
{
    // The negated Householder reflection mixes every line into every other without changing
    // the energy; each line's own gain sets how fast it decays.
    for (size_t j = 0; j < lines.size(); ++j)
    {
        fillRamp (lineGain[j], gainRow.data(), n);
        const auto& input = diffused[j & 1];
        auto& tap = taps[j];
        Row feedback;
        for (int k = 0; k < n; ++k)
            feedback[(size_t) k] = (tapSum[(size_t) k] - tap[(size_t) k]) * gainRow[(size_t) k] + inputGain * input[(size_t) k];
        lines[j].writeBlock (feedback.data(), n);
    }
}

void ReverbStage::mixWet (float* left, float* right, int n, const ParameterLanes& lanes, int offset, const float* enable) noexcept
{
    const auto lane = [&lanes, offset] (int row) { return lanes.row (row) + offset; };
    const float* const mixPercent = lane (effectRow::reverbMix);
    const float* const widthPercent = lane (effectRow::reverbWidth);
    const float* const highCutPole = lane (effectRow::reverbHigh);
    const float* const lowCutPole = lane (effectRow::reverbLow);

    // In passes over the run, each sample as sample by sample: the two sides of the network,
    // their band (both channels' filters side by side), then the mix.
    std::array<Row, 2> band;
    for (int k = 0; k < n; ++k)
    {
        const auto tap = [this, k] (size_t j) { return taps[j][(size_t) k]; };
        band[0][(size_t) k] = (tap (0) + tap (2) - tap (4) + tap (6)) * 0.5f;
        band[1][(size_t) k] = (tap (1) - tap (3) + tap (5) + tap (7)) * 0.5f;
    }
    for (int k = 0; k < n; ++k)
        for (size_t c = 0; c < 2; ++c)
        {
            const float belowHighCut = highCut[c].process (band[c][(size_t) k], highCutPole[k]);
            const float belowLowCut = lowCut[c].process (belowHighCut, lowCutPole[k]);
            band[c][(size_t) k] = belowHighCut - belowLowCut;
        }

    Row level;
    wetGain.fill (level.data(), n);
    for (int k = 0; k < n; ++k)
    {
        const float mid = (band[0][(size_t) k] + band[1][(size_t) k]) * 0.5f * level[(size_t) k];
        const float side = widthPercent[k] * 0.01f * (band[0][(size_t) k] - band[1][(size_t) k]) * 0.5f * level[(size_t) k];
        mix.set (mixPercent[k] * 0.01f * enable[k]);
        left[k] = mix.mix (left[k], mid + side);
        right[k] = mix.mix (right[k], mid - side);
    }
}

void ReverbStage::skip (int samples) noexcept
{
    if (samples <= 0)
        return;
    for (auto& ring : preDelay)
        ring.advance (samples);
    for (auto& ring : diffusers)
        ring.advance (samples);
    for (auto& ring : lines)
        ring.advance (samples);
    type.skip (samples);
    for (size_t j = 0; j < lines.size(); ++j)
    {
        lineLength[j].skip (samples);
        lineGain[j].skip (samples);
    }
    wetGain.skip (samples);
    sway.skip (samples);
}
} // namespace handpan
