#include "RecordingAnalysis.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numeric>

namespace handpan::analysis
{
namespace
{
constexpr double twoPi = 6.283185307179586476925286766559;
constexpr double silentDb = -200.0;

double gainToDb (double gain) { return gain > 1.0e-10 ? 20.0 * std::log10 (gain) : silentDb; }
double centsBetween (double hz, double reference) { return 1200.0 * std::log2 (hz / reference); }

/** The two channels of a recording. Levels are measured on both and combined by power, so that
    what the microphones pick up in opposite phase still counts. */
using Channels = std::array<std::vector<double>, 2>;

/** Magnitudes of a Hann-windowed stretch of the recording, zero-padded to 2^order points, scaled
    so that a steady sinusoid of amplitude A reads A at its bin. */
struct Spectrum
{
    Spectrum (const Channels& channels, int start, int count, int order, double sampleRate)
        : binHz (sampleRate / (double) (1 << order))
    {
        const int size = 1 << order;
        const int available = (int) channels[0].size();
        start = std::clamp (start, 0, available);
        count = std::clamp (count, 0, std::min (size, available - start));
        std::vector<double> power ((size_t) size / 2 + 1, 0.0);
        juce::dsp::FFT fft (order);
        for (const auto& x : channels)
        {
            std::vector<float> data ((size_t) size * 2, 0.0f);
            double windowSum = 0.0;
            for (int i = 0; i < count; ++i)
            {
                const double w = 0.5 - 0.5 * std::cos (twoPi * (i + 0.5) / count);
                data[(size_t) i] = (float) (x[(size_t) (start + i)] * w);
                windowSum += w;
            }
            fft.performFrequencyOnlyForwardTransform (data.data(), true);
            for (size_t k = 0; k < power.size(); ++k)
            {
                const double magnitude = windowSum > 0.0 ? 2.0 * data[k] / windowSum : 0.0;
                power[k] += 0.5 * magnitude * magnitude;
            }
        }
        db.resize (power.size());
        for (size_t k = 0; k < db.size(); ++k)
            db[k] = gainToDb (std::sqrt (power[k]));
    }

    struct Peak
    {
        double hz = 0.0, db = silentDb;
    };

    /** The largest bin between two frequencies, refined by a parabola through its neighbours. */
    Peak strongestPeak (double loHz, double hiHz) const
    {
        const int lo = std::max (1, (int) std::ceil (loHz / binHz));
        const int hi = std::min ((int) db.size() - 2, (int) std::floor (hiHz / binHz));
        if (hi < lo)
            return {};
        int best = lo;
        for (int k = lo; k <= hi; ++k)
            if (db[(size_t) k] > db[(size_t) best])
                best = k;
        const double a = db[(size_t) best - 1], b = db[(size_t) best], c = db[(size_t) best + 1];
        const double denominator = a - 2.0 * b + c;
        const double delta = denominator < 0.0 ? std::clamp (0.5 * (a - c) / denominator, -0.5, 0.5) : 0.0;
        return { (best + delta) * binHz, b - 0.25 * (a - c) * delta };
    }

    double medianDb (double loHz, double hiHz) const
    {
        std::vector<double> values;
        for (int k = std::max (1, (int) std::ceil (loHz / binHz)); k <= (int) std::floor (hiHz / binHz) && k < (int) db.size(); ++k)
            values.push_back (db[(size_t) k]);
        if (values.empty())
            return silentDb;
        std::nth_element (values.begin(), values.begin() + (long) values.size() / 2, values.end());
        return values[values.size() / 2];
    }

    /** Magnitude-weighted mean frequency. */
    double centroidHz() const
    {
        double weighted = 0.0, total = 0.0;
        for (size_t k = 1; k < db.size(); ++k)
        {
            const double magnitude = std::pow (10.0, db[k] / 20.0);
            weighted += magnitude * (double) k * binHz;
            total += magnitude;
        }
        return total > 0.0 ? weighted / total : 0.0;
    }

    double binHz;
    std::vector<double> db;
};

/** The level of the signal in a narrow band around one frequency over time: the signal is shifted
    down by that frequency and averaged under a Blackman window (flat within a few Hz, more than
    55 dB down beyond 3 / kernel length), read every hop. */
struct BandLevel
{
    static constexpr double kernelSeconds = 0.05;
    static constexpr double hopSeconds = 0.005;

    BandLevel (const Channels& channels, double hz, double sampleRate)
    {
        const int n = (int) channels[0].size();
        std::array<std::vector<std::complex<double>>, 2> shifted;
        const double w = twoPi * hz / sampleRate;
        for (size_t c = 0; c < 2; ++c)
        {
            shifted[c].resize ((size_t) n);
            for (int i = 0; i < n; ++i)
                shifted[c][(size_t) i] = channels[c][(size_t) i] * std::polar (1.0, -w * i);
        }

        const int half = (int) std::lround (0.5 * kernelSeconds * sampleRate);
        std::vector<double> kernel ((size_t) (2 * half + 1));
        for (int k = -half; k <= half; ++k)
        {
            const double phase = twoPi * (k + half) / (2.0 * half);
            kernel[(size_t) (k + half)] = 0.42 - 0.5 * std::cos (phase) + 0.08 * std::cos (2.0 * phase);
        }
        const double kernelSum = std::accumulate (kernel.begin(), kernel.end(), 0.0);

        hop = hopSeconds;
        const int hopSamples = (int) std::lround (hopSeconds * sampleRate);
        for (int centre = 0; centre < n; centre += hopSamples)
        {
            double power = 0.0;
            for (const auto& y : shifted)
            {
                std::complex<double> sum;
                for (int k = std::max (-half, -centre); k <= half && centre + k < n; ++k)
                    sum += kernel[(size_t) (k + half)] * y[(size_t) (centre + k)];
                power += 0.5 * std::norm (2.0 * sum / kernelSum);
            }
            db.push_back (gainToDb (std::sqrt (power)));
        }
    }

    /** Index of the reading nearest a time. */
    int at (double seconds) const { return std::clamp ((int) std::lround (seconds / hop), 0, (int) db.size() - 1); }

    double hop = hopSeconds;
    std::vector<double> db;
};

struct LineFit
{
    double slope = 0.0, rSquared = 0.0;
};

LineFit fitLine (const std::vector<double>& t, const std::vector<double>& y)
{
    const auto n = (double) t.size();
    if (t.size() < 3)
        return {};
    const double mt = std::accumulate (t.begin(), t.end(), 0.0) / n;
    const double my = std::accumulate (y.begin(), y.end(), 0.0) / n;
    double stt = 0.0, sty = 0.0, syy = 0.0;
    for (size_t i = 0; i < t.size(); ++i)
    {
        stt += (t[i] - mt) * (t[i] - mt);
        sty += (t[i] - mt) * (y[i] - my);
        syy += (y[i] - my) * (y[i] - my);
    }
    LineFit fit;
    fit.slope = stt > 0.0 ? sty / stt : 0.0;
    fit.rSquared = syy > 0.0 ? (sty * sty) / (stt * syy) : 0.0;
    return fit;
}

/** Decay of one partial: its level smoothed over a quarter second, fitted with a straight line
    from 0.15 s after the onset to two seconds (ending before the recording's last 0.45 s). */
void measureDecay (const BandLevel& level, double onsetSeconds, double lengthSeconds, PartialFigures& partial)
{
    constexpr double smoothingSeconds = 0.25;
    const int halfSpan = (int) std::lround (0.5 * smoothingSeconds / level.hop);
    const double from = onsetSeconds + 0.15;
    const double to = std::min (onsetSeconds + 2.0, lengthSeconds - 0.45);

    std::vector<double> t, y;
    for (int i = level.at (from); i <= level.at (to); ++i)
    {
        if (i - halfSpan < 0 || i + halfSpan >= (int) level.db.size())
            continue;
        double sum = 0.0;
        for (int k = -halfSpan; k <= halfSpan; ++k)
            sum += level.db[(size_t) (i + k)];
        t.push_back (i * level.hop);
        y.push_back (sum / (2 * halfSpan + 1));
    }
    const auto fit = fitLine (t, y);
    partial.t60Seconds = fit.slope < 0.0 ? -60.0 / fit.slope : 1000.0;
    partial.decayRSquared = fit.rSquared;
}

/** The strongest slow modulation of a partial's level: the level over up to three seconds after
    the attack, less a fitted parabola (the decay), scanned for its strongest component from 0.3
    to 8 Hz. */
void measureBeating (const BandLevel& level, double onsetSeconds, double lengthSeconds, PartialFigures& partial)
{
    const double from = onsetSeconds + 0.15;
    const double to = std::min (onsetSeconds + 3.0, lengthSeconds - 0.3);
    std::vector<double> t, y;
    for (int i = level.at (from); i <= level.at (to); ++i)
    {
        t.push_back (i * level.hop);
        y.push_back (level.db[(size_t) i]);
    }
    const int n = (int) t.size();
    if (n < 20)
        return;

    // Least-squares parabola through the level (normal equations on centred time).
    const double mt = std::accumulate (t.begin(), t.end(), 0.0) / n;
    double s[5] = {}, r[3] = {};
    for (int i = 0; i < n; ++i)
    {
        const double u = t[(size_t) i] - mt;
        double p = 1.0;
        for (int k = 0; k < 5; ++k, p *= u)
        {
            s[k] += p;
            if (k < 3)
                r[k] += p * y[(size_t) i];
        }
    }
    juce::dsp::Matrix<double> m (3, 3), b (3, 1);
    for (int i = 0; i < 3; ++i)
    {
        for (int j = 0; j < 3; ++j)
            m (i, j) = s[i + j];
        b (i, 0) = r[i];
    }
    if (! m.solve (b))
        return;

    double windowSum = 0.0;
    std::vector<double> residual ((size_t) n), window ((size_t) n);
    for (int i = 0; i < n; ++i)
    {
        const double u = t[(size_t) i] - mt;
        residual[(size_t) i] = y[(size_t) i] - (b (0, 0) + b (1, 0) * u + b (2, 0) * u * u);
        window[(size_t) i] = 0.5 - 0.5 * std::cos (twoPi * (i + 0.5) / n);
        windowSum += window[(size_t) i];
    }

    double bestAmplitude = 0.0, bestHz = 0.0;
    for (double hz = 0.3; hz <= 8.0 + 1.0e-9; hz += 0.01)
    {
        std::complex<double> sum;
        for (int i = 0; i < n; ++i)
            sum += window[(size_t) i] * residual[(size_t) i] * std::polar (1.0, -twoPi * hz * t[(size_t) i]);
        const double amplitude = 2.0 * std::abs (sum) / windowSum;
        if (amplitude > bestAmplitude)
        {
            bestAmplitude = amplitude;
            bestHz = hz;
        }
    }
    partial.beatHz = bestHz;
    partial.beatDepthDb = 2.0 * bestAmplitude;
}
} // namespace

TakeFigures analyseTake (const float* left, const float* right, int length, double sampleRate, int midiNote)
{
    TakeFigures figures;
    figures.midiNote = midiNote;
    if (length <= 0 || sampleRate <= 0.0)
        return figures;

    const double lengthSeconds = length / sampleRate;
    figures.seconds = lengthSeconds;

    double peak = 0.0;
    for (int i = 0; i < length; ++i)
        peak = std::max ({ peak, (double) std::abs (left[i]), (double) std::abs (right[i]) });
    figures.peakDb = gainToDb (peak);

    int onset = 0;
    for (int i = 0; i < std::min (length, (int) (0.2 * sampleRate)); ++i)
        if (std::max (std::abs (left[i]), std::abs (right[i])) > 0.02 * peak)
        {
            onset = i;
            break;
        }
    const double onsetSeconds = onset / sampleRate;
    figures.onsetMs = 1000.0 * onsetSeconds;

    double before = 0.0;
    for (int i = 0; i < onset - (int) std::lround (0.001 * sampleRate); ++i)
        before = std::max ({ before, (double) std::abs (left[i]), (double) std::abs (right[i]) });
    figures.preOnsetDb = gainToDb (before / peak);

    double tail = 0.0;
    for (int i = std::max (0, length - (int) std::lround (0.01 * sampleRate)); i < length; ++i)
        tail = std::max ({ tail, (double) std::abs (left[i]), (double) std::abs (right[i]) });
    figures.tailDb = gainToDb (tail / peak);

    Channels recording { std::vector<double> (left, left + length), std::vector<double> (right, right + length) };

    // Pitch: the strongest peak within 60 cents of the note, over up to 1.5 s after the attack.
    const double nominalHz = 440.0 * std::pow (2.0, (midiNote - 69) / 12.0);
    const int pitchStart = onset + (int) std::lround (0.02 * sampleRate);
    const Spectrum pitchSpectrum (recording, pitchStart, std::min ((int) (1.5 * sampleRate), length - pitchStart), 18, sampleRate);
    const auto fundamental = pitchSpectrum.strongestPeak (nominalHz * std::pow (2.0, -0.05), nominalHz * std::pow (2.0, 0.05));
    auto& f0 = figures.partials[0];
    f0.hz = fundamental.hz;
    f0.cents = fundamental.hz > 0.0 ? centsBetween (fundamental.hz, nominalHz) : 0.0;

    // Octave and fifth: the strongest peaks near 2 and 3 times the fundamental, first 0.5 s.
    const Spectrum early (recording, onset, (int) (0.5 * sampleRate), 17, sampleRate);
    const double f0Hz = f0.hz > 0.0 ? f0.hz : nominalHz;
    const double f0EarlyDb = early.strongestPeak (f0Hz * 0.98, f0Hz * 1.02).db;
    for (int k = 2; k <= 3; ++k)
    {
        auto& partial = figures.partials[(size_t) k - 1];
        const auto found = early.strongestPeak (k * f0Hz - 0.5 * f0Hz, k * f0Hz + 0.5 * f0Hz);
        partial.hz = found.hz;
        partial.cents = found.hz > 0.0 ? centsBetween (found.hz, k * f0Hz) : 0.0;
        partial.levelDb = found.db - f0EarlyDb;
    }

    for (auto& partial : figures.partials)
    {
        const BandLevel level (recording, partial.hz > 0.0 ? partial.hz : nominalHz, sampleRate);
        measureDecay (level, onsetSeconds, lengthSeconds, partial);
        measureBeating (level, onsetSeconds, lengthSeconds, partial);
    }

    // The air cavity, far below the fundamental.
    const Spectrum cavitySpectrum (recording, onset, (int) (0.3 * sampleRate), 16, sampleRate);
    const auto cavity = cavitySpectrum.strongestPeak (50.0, 120.0);
    figures.cavityHz = cavity.hz;
    figures.cavityProminenceDb = cavity.db - cavitySpectrum.medianDb (30.0, 200.0);
    figures.cavityLevelDb = cavity.db - cavitySpectrum.strongestPeak (f0Hz * 0.98, f0Hz * 1.02).db;
    {
        const BandLevel level (recording, cavity.hz > 0.0 ? cavity.hz : 80.0, sampleRate);
        double highest = silentDb;
        for (int i = level.at (onsetSeconds); i <= level.at (onsetSeconds + 0.15); ++i)
            highest = std::max (highest, level.db[(size_t) i]);
        figures.cavityDecayDb = highest - level.db[(size_t) level.at (onsetSeconds + 0.5)];
    }

    // Attack against tone: the first 5 ms after the onset and the 5 ms 100 ms later.
    const int shortWindow = (int) std::lround (0.005 * sampleRate);
    figures.attackCentroidHz = Spectrum (recording, onset, shortWindow, 12, sampleRate).centroidHz();
    figures.toneCentroidHz = Spectrum (recording, onset + (int) std::lround (0.1 * sampleRate), shortWindow, 12, sampleRate).centroidHz();

    // Stereo image.
    {
        double sl = 0, sr = 0, sll = 0, srr = 0, slr = 0;
        const double n = length - onset;
        for (int i = onset; i < length; ++i)
        {
            sl += left[i];
            sr += right[i];
            sll += (double) left[i] * left[i];
            srr += (double) right[i] * right[i];
            slr += (double) left[i] * right[i];
        }
        const double covariance = slr - sl * sr / n;
        const double varianceProduct = (sll - sl * sl / n) * (srr - sr * sr / n);
        figures.channelCorrelation = varianceProduct > 0.0 ? covariance / std::sqrt (varianceProduct) : 0.0;
    }
    return figures;
}

double takeDifferenceDb (const float* leftA, const float* rightA, int lengthA,
                         const float* leftB, const float* rightB, int lengthB)
{
    auto peakAndOnset = [] (const float* l, const float* r, int length)
    {
        float peak = 0.0f;
        for (int i = 0; i < length; ++i)
            peak = std::max ({ peak, std::abs (l[i]), std::abs (r[i]) });
        for (int i = 0; i < length; ++i)
            if (std::max (std::abs (l[i]), std::abs (r[i])) > 0.02f * peak)
                return std::make_pair (peak, i);
        return std::make_pair (peak, 0);
    };
    const auto [peakA, onsetA] = peakAndOnset (leftA, rightA, lengthA);
    const auto [peakB, onsetB] = peakAndOnset (leftB, rightB, lengthB);
    if (peakA <= 0.0f || peakB <= 0.0f)
        return peakA == peakB ? silentDb : 0.0;

    const int n = std::min (lengthA - onsetA, lengthB - onsetB);
    double difference = 0.0, reference = 0.0;
    for (int i = 0; i < n; ++i)
    {
        const double la = leftA[onsetA + i] / peakA, ra = rightA[onsetA + i] / peakA;
        const double lb = leftB[onsetB + i] / peakB, rb = rightB[onsetB + i] / peakB;
        difference += (la - lb) * (la - lb) + (ra - rb) * (ra - rb);
        reference += la * la + ra * ra;
    }
    return reference > 0.0 ? 10.0 * std::log10 (std::max (difference, 1.0e-30) / reference) : silentDb;
}

juce::StringArray missedTargets (const TakeFigures& f, bool isDing)
{
    using namespace targets;
    juce::StringArray missed;
    auto require = [&missed] (bool met, const juce::String& what, double value)
    {
        if (! met)
            missed.add (what + " (measured " + juce::String (value, 3) + ")");
    };
    auto within = [] (double v, double lo, double hi) { return v >= lo && v <= hi; };
    static const char* const names[] = { "fundamental", "octave", "compound fifth" };

    require (within (f.seconds, minSeconds, maxSeconds), "length is not between 1.6 and 4.6 s", f.seconds);
    require (std::abs (f.partials[0].cents) <= maxFundamentalCents, "fundamental is more than 3 cents off the note", f.partials[0].cents);
    for (size_t p = 1; p < 3; ++p)
    {
        require (std::abs (f.partials[p].cents) <= maxPartialCents,
                 juce::String (names[p]) + " is not the strongest peak within 10 cents of its place", f.partials[p].cents);
        require (f.partials[p].levelDb >= minPartialLevelDb, juce::String (names[p]) + " is missing", f.partials[p].levelDb);
    }
    for (size_t p = 0; p < 3; ++p)
    {
        require (f.partials[p].decayRSquared >= minDecayRSquared, juce::String (names[p]) + " does not decay exponentially (r2)",
                 f.partials[p].decayRSquared);
        require (within (f.partials[p].t60Seconds, minT60Seconds, maxT60Seconds),
                 juce::String (names[p]) + " T60 is not between 1 and 10 s", f.partials[p].t60Seconds);
    }
    auto beats = [&] (const PartialFigures& p)
    {
        return within (p.beatHz, minBeatHz, maxBeatHz) && within (p.beatDepthDb, minBeatDepthDb, maxBeatDepthDb);
    };
    require (beats (f.partials[0]) || beats (f.partials[1]), "neither fundamental nor octave beats 0.3-8 Hz, 1-6 dB deep",
             f.partials[0].beatDepthDb);
    if (isDing)
    {
        require (within (f.cavityHz, minCavityHz, maxCavityHz), "cavity resonance is not between 65 and 100 Hz", f.cavityHz);
        require (f.cavityProminenceDb >= minCavityProminenceDb, "cavity resonance is not visible", f.cavityProminenceDb);
        require (f.cavityDecayDb >= minCavityDecayDb, "cavity resonance has not decayed within 0.5 s", f.cavityDecayDb);
    }
    require (f.onsetMs <= maxOnsetMs, "onset is later than 20 ms", f.onsetMs);
    require (f.preOnsetDb <= maxPreOnsetDb, "sound before the onset above -60 dB", f.preOnsetDb);
    require (f.toneCentroidHz > 0.0 && f.attackCentroidHz >= minAttackBrightness * f.toneCentroidHz,
             "attack is not brighter than the tone", f.toneCentroidHz > 0.0 ? f.attackCentroidHz / f.toneCentroidHz : 0.0);
    require (within (f.channelCorrelation, minCorrelation, maxCorrelation), "left-right correlation is not between 0.5 and 0.97",
             f.channelCorrelation);
    require (f.tailDb <= maxTailDb, "last 10 ms are not 50 dB below the peak", f.tailDb);
    return missed;
}

namespace
{
/** The printed columns: a title, a width and the number of decimals; a null title is a divider. */
struct Column
{
    const char* title;
    int width;
    int decimals;
};

constexpr Column columns[] = {
    { "len s", 6, 2 }, { "peak", 6, 1 }, { "onset", 6, 1 }, { "pre", 5, 0 }, { nullptr, 0, 0 },
    { "f0 Hz", 8, 2 }, { "cents", 6, 2 }, { nullptr, 0, 0 },
    { "8ve ct", 7, 2 }, { "dB", 6, 1 }, { nullptr, 0, 0 },
    { "5th ct", 7, 2 }, { "dB", 6, 1 }, { nullptr, 0, 0 },
    { "T60 f", 6, 2 }, { "8ve", 5, 2 }, { "5th", 5, 2 }, { nullptr, 0, 0 },
    { "r2 f", 6, 3 }, { "8ve", 6, 3 }, { "5th", 6, 3 }, { nullptr, 0, 0 },
    { "beat Hz", 8, 2 }, { "dB", 5, 1 }, { "8ve Hz", 7, 2 }, { "dB", 5, 1 }, { nullptr, 0, 0 },
    { "cav Hz", 7, 1 }, { "prom", 5, 1 }, { "level", 6, 1 }, { "decay", 6, 1 }, { nullptr, 0, 0 },
    { "att Hz", 7, 0 }, { "tone Hz", 8, 0 }, { nullptr, 0, 0 },
    { "L/R", 6, 3 }, { nullptr, 0, 0 },
    { "tail", 6, 1 },
};

juce::String row (const juce::String& first, const std::vector<double>* values)
{
    juce::String line = first.paddedRight (' ', 10);
    size_t v = 0;
    for (const auto& c : columns)
    {
        if (c.title == nullptr)
        {
            line << " |";
            continue;
        }
        juce::String cell = c.title;
        if (values != nullptr)
        {
            const double x = (*values)[v++];
            cell = c.decimals > 0 ? juce::String (x, c.decimals) : juce::String (juce::roundToInt (x));
        }
        line << " " << cell.paddedLeft (' ', c.width);
    }
    return line;
}
} // namespace

juce::String figuresHeading()
{
    return row ("take", nullptr);
}

juce::String formatFigures (const juce::String& name, const TakeFigures& f)
{
    const auto& p = f.partials;
    const std::vector<double> values {
        f.seconds, f.peakDb, f.onsetMs, std::max (f.preOnsetDb, -199.0),
        p[0].hz, p[0].cents,
        p[1].cents, p[1].levelDb,
        p[2].cents, p[2].levelDb,
        p[0].t60Seconds, p[1].t60Seconds, p[2].t60Seconds,
        p[0].decayRSquared, p[1].decayRSquared, p[2].decayRSquared,
        p[0].beatHz, p[0].beatDepthDb, p[1].beatHz, p[1].beatDepthDb,
        f.cavityHz, f.cavityProminenceDb, f.cavityLevelDb, f.cavityDecayDb,
        f.attackCentroidHz, f.toneCentroidHz,
        f.channelCorrelation,
        f.tailDb,
    };
    return row (name, &values);
}
} // namespace handpan::analysis
