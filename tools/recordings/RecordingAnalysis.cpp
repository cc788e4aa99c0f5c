/*
 * Turns raw stereo samples of single notes and strokes into figures for pitch, decay, beating,
 * noise and brightness, and lists in words which targets those figures miss. analyseTake and
 * analyseStroke first locate the peak and onset through outlineOf, then read Spectrum for levels
 * at a moment and BandLevel for one frequency over time. Their order matters: the fundamental is
 * found first, the octave and fifth are placed from it, and their decay is measured before the
 * bloom that needs it. The figures are plain data, which compareLayers averages by layer, the
 * missed... functions hold against the limits in targets, and formatFigures prints as a table row.
 * No state is kept between calls.
 */
#include "RecordingAnalysis.h"

#include <engine/SampleBank.h>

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
// Equals 20 log10 of the 1e-10 threshold in gainToDb, so the conversion has no jump where it
// switches to this floor.
constexpr double silentDb = -200.0;

// A NaN gain fails the comparison and also gives silentDb. An all-zero recording relies on this: 0
// / 0 against its peak reads -200 dB.
double gainToDb (double gain) { return gain > 1.0e-10 ? 20.0 * std::log10 (gain) : silentDb; }
// Positive when hz lies above the reference; twice the reference gives 1200. Both must be above
// zero, so the partials' callers put 0 cents where no peak was found.
double centsBetween (double hz, double reference) { return 1200.0 * std::log2 (hz / reference); }

/** The two channels of a recording. Levels are measured on both and combined by power, so that
    what the microphones pick up in opposite phase still counts. */
using Channels = std::array<std::vector<double>, 2>;

/** Magnitudes of a Hann-windowed stretch of the recording, zero-padded to 2^order points, scaled
    so that a steady sinusoid of amplitude A reads A at its bin. */
struct Spectrum
{
    // Each channel is windowed and transformed on its own and the two are added as power. A
    // stretch shorter than 2^order is padded with zeros, which narrows the bin spacing but does
    // not separate close components any better.
    Spectrum (const Channels& channels, int start, int count, int order, double sampleRate)
        : binHz (sampleRate / (double) (1 << order))
    {
        const int size = 1 << order;
        const int available = (int) channels[0].size();
        // The start must be clamped before the count: available - start is then never negative,
        // which the next clamp needs for a valid range. A count beyond the transform size is cut
        // to it.
        start = std::clamp (start, 0, available);
        count = std::clamp (count, 0, std::min (size, available - start));
        std::vector<double> power ((size_t) size / 2 + 1, 0.0);
        juce::dsp::FFT fft (order);
        for (const auto& x : channels)
        {
            // The transform works in place and needs room for twice its size, though only the
            // first half carries samples.
            std::vector<float> data ((size_t) size * 2, 0.0f);
            double windowSum = 0.0;
            for (int i = 0; i < count; ++i)
            {
                // The half-sample offset keeps the window symmetric and above zero at both ends.
                // With a count of 1 the weight is 1, so the sum below is never zero unless the
                // count is.
                const double w = 0.5 - 0.5 * std::cos (twoPi * (i + 0.5) / count);
                data[(size_t) i] = (float) (x[(size_t) (start + i)] * w);
                windowSum += w;
            }
            fft.performFrequencyOnlyForwardTransform (data.data(), true);
            for (size_t k = 0; k < power.size(); ++k)
            {
                // A sinusoid of amplitude A leaves A * windowSum / 2 in its bin, hence the factor
                // 2 / windowSum. An empty stretch has no window sum and reads as silence in each
                // bin.
                const double magnitude = windowSum > 0.0 ? 2.0 * data[k] / windowSum : 0.0;
                // The mean power of the two channels: equal channels of amplitude A read A, while
                // a tone in one channel alone reads 3 dB less.
                power[k] += 0.5 * magnitude * magnitude;
            }
        }
        db.resize (power.size());
        for (size_t k = 0; k < db.size(); ++k)
            db[k] = gainToDb (std::sqrt (power[k]));
    }

    // A frequency of 0 means that no bin lay inside the band. Callers test hz > 0 before they take
    // a ratio from it.
    struct Peak
    {
        double hz = 0.0, db = silentDb;
    };

    /** The largest bin between two frequencies, refined by a parabola through its neighbours. */
    Peak strongestPeak (double loHz, double hiHz) const
    {
        // Bin 0 and the last bin are left out so that the parabola below has a neighbour on both
        // sides.
        const int lo = std::max (1, (int) std::ceil (loHz / binHz));
        const int hi = std::min ((int) db.size() - 2, (int) std::floor (hiHz / binHz));
        if (hi < lo)
            return {};
        int best = lo;
        for (int k = lo; k <= hi; ++k)
            if (db[(size_t) k] > db[(size_t) best])
                best = k;
        // The parabola runs through dB values. With a = -6, b = 0 and c = -2 the denominator is
        // -8, delta is 0.25 bin and the refined level is 0.25 dB.
        const double a = db[(size_t) best - 1], b = db[(size_t) best], c = db[(size_t) best + 1];
        const double denominator = a - 2.0 * b + c;
        // When the largest bin sits at the edge of the band, its outer neighbour may be higher
        // still and the vertex would land far away, so the shift is held to half a bin. A flat top
        // gives no shift.
        const double delta = denominator < 0.0 ? std::clamp (0.5 * (a - c) / denominator, -0.5, 0.5) : 0.0;
        return { (best + delta) * binHz, b - 0.25 * (a - c) * delta };
    }

    // The typical level between two frequencies, which a few strong peaks barely move. With an
    // even number of bins it takes the upper of the two middle values.
    double medianDb (double loHz, double hiHz) const
    {
        std::vector<double> values;
        for (int k = std::max (1, (int) std::ceil (loHz / binHz)); k <= (int) std::floor (hiHz / binHz) && k < (int) db.size();
             ++k)
            values.push_back (db[(size_t) k]);
        if (values.empty())
            return silentDb;
        // Only the middle element has to be in its sorted place, so a full sort is not needed.
        std::nth_element (values.begin(), values.begin() + (long) values.size() / 2, values.end());
        return values[values.size() / 2];
    }

    /** Magnitude-weighted mean frequency. */
    double centroidHz() const
    {
        // Bin 0 is skipped: it would add to the total but not to the weighted sum, so a constant
        // offset in the recording would pull the mean down.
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
    // Level of bin k, at k * binHz, from 0 Hz up to half the sample rate: 2^(order - 1) + 1
    // entries.
    std::vector<double> db;
};

/** The level of the signal in a narrow band around one frequency over time: the signal is shifted
    down by that frequency and averaged under a Blackman window (flat within a few Hz, more than
    55 dB down beyond 3 / kernel length), read every hop. */
struct BandLevel
{
    static constexpr double hopSeconds = 0.005;

    // The longer the kernel, the narrower the band and the slower the curve: the default 0.05 s
    // rejects components beyond 60 Hz away, while 0.3 s rejects those beyond 10 Hz.
    BandLevel (const Channels& channels, double hz, double sampleRate, double kernelSeconds = 0.05)
    {
        const int n = (int) channels[0].size();
        std::array<std::vector<std::complex<double>>, 2> shifted;
        // Multiplying by a phasor turning at -hz brings the wanted component to 0 Hz, so that a
        // plain weighted average isolates it whatever its phase.
        const double w = twoPi * hz / sampleRate;
        for (size_t c = 0; c < 2; ++c)
        {
            shifted[c].resize ((size_t) n);
            for (int i = 0; i < n; ++i)
                shifted[c][(size_t) i] = channels[c][(size_t) i] * std::polar (1.0, -w * i);
        }

        // An odd number of taps puts the centre of the kernel on a sample. At 48 kHz the default
        // length gives half = 1200 and 2401 taps.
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
                // Taps that fall outside the recording are skipped while the sum is still divided
                // by the whole kernel, so levels within half a kernel of either end read low: a
                // steady tone reads about 6 dB low at time 0.
                for (int k = std::max (-half, -centre); k <= half && centre + k < n; ++k)
                    sum += kernel[(size_t) (k + half)] * y[(size_t) (centre + k)];
                // A real sinusoid of amplitude A leaves only A / 2 at 0 Hz after the shift, hence
                // the factor 2. The channels are then averaged as power, as in Spectrum.
                power += 0.5 * std::norm (2.0 * sum / kernelSum);
            }
            db.push_back (gainToDb (std::sqrt (power)));
        }
    }

    /** Index of the reading nearest a time. */
    int at (double seconds) const { return std::clamp ((int) std::lround (seconds / hop), 0, (int) db.size() - 1); }

    double hop = hopSeconds;
    // Reading i is centred on i * hop. Sample 0 is read first, so a recording with samples has at
    // least one entry, which the clamp in at() depends on.
    std::vector<double> db;
};

// Both values stay 0 when there is too little to fit, which callers treat as a level that does not
// fall.
struct LineFit
{
    double slope = 0.0, rSquared = 0.0;
};

// Ordinary least squares on mean-centred values. The points (0, 0), (1, -1), (2, -2) give stt = 2,
// sty = -2 and syy = 2, so a slope of -1 and an rSquared of 1.
LineFit fitLine (const std::vector<double>& t, const std::vector<double>& y)
{
    const auto n = (double) t.size();
    // Two points lie on a line whatever they are, so an rSquared from them would say nothing about
    // how straight the decay is.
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
    // The share of the variation in y that the line explains. A constant y has no variation and
    // yields 0 rather than a division by zero.
    fit.rSquared = syy > 0.0 ? (sty * sty) / (stt * syy) : 0.0;
    return fit;
}

/** Decay of one partial: its level smoothed over a quarter second, fitted with a straight line
    from 0.15 s after the onset to two seconds (ending before the recording's last 0.45 s). */
void measureDecay (const BandLevel& level, double onsetSeconds, double lengthSeconds, PartialFigures& partial)
{
    constexpr double smoothingSeconds = 0.25;
    // With a 5 ms hop this is 25, so each smoothed level is the mean of 51 readings. That evens
    // out beating which would otherwise bend the line and lower rSquared.
    const int halfSpan = (int) std::lround (0.5 * smoothingSeconds / level.hop);
    const double from = onsetSeconds + 0.15;
    const double to = std::min (onsetSeconds + 2.0, lengthSeconds - 0.45);

    // If the recording is too short for the range, no points are collected and the partial ends up
    // with a T60 of 1000 s and an rSquared of 0.
    std::vector<double> t, y;
    for (int i = level.at (from); i <= level.at (to); ++i)
    {
        // A reading without its full span on both sides is dropped, since a lopsided mean would
        // shift the level along the decay.
        if (i - halfSpan < 0 || i + halfSpan >= (int) level.db.size())
            continue;
        double sum = 0.0;
        for (int k = -halfSpan; k <= halfSpan; ++k)
            sum += level.db[(size_t) (i + k)];
        t.push_back (i * level.hop);
        y.push_back (sum / (2 * halfSpan + 1));
    }
    const auto fit = fitLine (t, y);
    // The slope is in dB per second: -20 dB/s gives a T60 of 3 s. A level that holds or rises gets
    // 1000 s, so that it reads as an extremely long decay.
    partial.t60Seconds = fit.slope < 0.0 ? -60.0 / fit.slope : 1000.0;
    partial.decayRSquared = fit.rSquared;
}

/** The strongest slow modulation of a partial's level: the level over up to three seconds after
    the attack, less a fitted parabola (the decay), scanned for its strongest component from 0.3
    to 8 Hz. */
void measureBeating (const BandLevel& level, double onsetSeconds, double lengthSeconds, PartialFigures& partial)
{
    // Skips the strike itself, whose fast changes the parabola could not follow and which would
    // then pass for modulation.
    const double from = onsetSeconds + 0.15;
    const double to = std::min (onsetSeconds + 3.0, lengthSeconds - 0.3);
    std::vector<double> t, y;
    for (int i = level.at (from); i <= level.at (to); ++i)
    {
        t.push_back (i * level.hop);
        y.push_back (level.db[(size_t) i]);
    }
    const int n = (int) t.size();
    // Fewer than 20 readings, 0.1 s at this hop, cannot show a slow beat. The beat fields of the
    // partial keep the values they came in with.
    if (n < 20)
        return;

    // Least-squares parabola through the level (normal equations on centred time).
    const double mt = std::accumulate (t.begin(), t.end(), 0.0) / n;
    // s[k] sums the k-th powers of time and r[k] the same powers times the level. Entry (i, j) of
    // the matrix is s[i + j], so five sums fill all nine places.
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
    // Time is counted from its mean so that the odd sums nearly vanish and the system stays well
    // conditioned.
    juce::dsp::Matrix<double> m (3, 3), b (3, 1);
    for (size_t i = 0; i < 3; ++i)
    {
        for (size_t j = 0; j < 3; ++j)
            m (i, j) = s[i + j];
        b (i, 0) = r[i];
    }
    // The solution replaces the right-hand side: from here on b holds the constant, linear and
    // quadratic coefficients. A system without a solution leaves the beat fields untouched.
    if (! m.solve (b))
        return;

    // The residual is tapered with a Hann window before the scan, so that its cut ends do not
    // spread into neighbouring frequencies. The window's sum scales the result back to an
    // amplitude.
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
    // The small margin on the limit lets the last step at 8 Hz run even though adding 0.01
    // repeatedly does not land exactly on it.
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
    // Depth is measured from crest to trough: a level swinging 1.5 dB either side of the decay has
    // a depth of 3 dB.
    partial.beatDepthDb = 2.0 * bestAmplitude;
}
/** The noise floor (dBFS, per channel) in the 2^14 samples before end: the local median of the
    spectrum (both channels) stands for the noise in each bin; its sum over the band, corrected
    for the median of the bins' spread and for the window, is the noise power. */
double noiseFloorDb (const Channels& recording, int notBefore, int end, double sampleRate)
{
    // 16384 samples, about 0.34 s at 48 kHz.
    constexpr int order = 14;
    const int count = 1 << order;
    // Without that many samples after notBefore the stretch would take in sound from before the
    // measured part, so no floor is given and the result is silentDb.
    if (end - count < notBefore)
        return silentDb;
    const Spectrum tail (recording, end - count, count, order, sampleRate);
    // Bins to each side of the one being estimated. At 48 kHz a bin is 2.93 Hz, so the median
    // spans about 146 Hz either way, and a partial still ringing in a few of those bins hardly
    // moves it.
    constexpr int halfSpan = 50;
    // Noise power added over two independent channels follows a chi-square law with four degrees
    // of freedom, whose median is 0.839 of its mean. Dividing by this turns the median back into a
    // mean.
    constexpr double medianOverMean = 0.839; // of a power summed over two channels
    // The Hann window spreads noise over 1.5 bins, so a plain sum over the bins counts its power
    // 1.5 times.
    constexpr double hannNoiseBandwidth = 1.5;
    const int lo = (int) std::ceil (30.0 / tail.binHz), hi = std::min ((int) tail.db.size() - 1, (int) (21000.0 / tail.binHz));
    double power = 0.0;
    std::vector<double> near;
    for (int k = lo; k <= hi; ++k)
    {
        near.clear();
        // Near the edges of the band the neighbourhood is cut short rather than shifted, so the
        // estimate there rests on fewer bins.
        for (int j = std::max (1, k - halfSpan); j <= std::min (hi, k + halfSpan); ++j)
            near.push_back (std::pow (10.0, tail.db[(size_t) j] / 10.0));
        std::nth_element (near.begin(), near.begin() + (long) near.size() / 2, near.end());
        power += near[near.size() / 2] / medianOverMean;
    }
    // The further halving turns squared amplitudes into mean squares, so white noise reads its RMS
    // level. The lower bound keeps the logarithm finite, at -300 dB.
    return 10.0 * std::log10 (std::max (power / hannNoiseBandwidth / 2.0, 1.0e-30));
}

/** The frequency of the strongest component near hz at a moment: the recording shifted down by hz,
    averaged under a Blackman window of the given length centred there, and the turn of its phase
    over a millisecond. */
double frequencyAt (const Channels& channels, double hz, double centreSeconds, double kernelSeconds, double sampleRate)
{
    const int n = (int) channels[0].size();
    // At least 1, because the window's phase is divided by 2 * half.
    const int half = std::max (1, (int) std::lround (0.5 * kernelSeconds * sampleRate));
    const double w = twoPi * hz / sampleRate;
    // The rotation uses the absolute sample index, not the place in the window. A component
    // exactly at hz therefore has the same phase at both centres, and what turns is its distance
    // from hz.
    auto average = [&] (int centre) {
        std::complex<double> sum;
        for (const auto& x : channels)
            for (int k = -half; k <= half; ++k)
            {
                const int i = centre + k;
                if (i < 0 || i >= n)
                    continue;
                const double phase = twoPi * (k + half) / (2.0 * half);
                const double window = 0.42 - 0.5 * std::cos (phase) + 0.08 * std::cos (2.0 * phase);
                sum += window * x[(size_t) i] * std::polar (1.0, -w * i);
            }
        return sum;
    };
    const int centre = (int) std::lround (centreSeconds * sampleRate);
    // Half a millisecond to each side, 24 samples at 48 kHz, so the two averages lie 1 ms apart.
    const int step = std::max (1, (int) std::lround (0.0005 * sampleRate));
    // Multiplying by the conjugate gives the phase difference directly, wrapped to plus or minus
    // pi. Over 1 ms that covers distances up to 500 Hz from hz.
    const auto turn = std::arg (average (centre + step) * std::conj (average (centre - step)));
    // A turn of 0.1 rad over 1 ms adds 0.1 / (2 pi * 0.001), about 15.9 Hz.
    return hz + turn / (twoPi * 2.0 * step / sampleRate);
}
/** The targets a recording misses, one sentence each with the measured value. */
struct Misses
{
    // Takes the condition that should hold, not the failure, and records a sentence when it does
    // not.
    void require (bool met, const juce::String& what, double value)
    {
        if (! met)
            list.add (what + " (measured " + juce::String (value, 3) + ")");
    }

    juce::StringArray list;
};
} // namespace

// RMS level of consecutive windows, as the mean square of both channels. Samples left over after
// the last whole window are ignored, and a window of 0 or less gives an empty list instead of an
// endless loop.
std::vector<double> windowLevelsDb (const float* left, const float* right, int length, int window)
{
    std::vector<double> levels;
    for (int start = 0; window > 0 && start + window <= length; start += window)
    {
        double power = 0.0;
        for (int i = start; i < start + window; ++i)
            power += (double) left[i] * left[i] + (double) right[i] * right[i];
        levels.push_back (10.0 * std::log10 (std::max (power / (2.0 * window), 1.0e-30)));
    }
    return levels;
}

// For each window, a line is fitted through fitSpan earlier levels and extended to it; the result
// is the largest shortfall below that line. It is never negative, and is 0 when there are no more
// than fitSpan + 2 levels.
double deepestStepBelowDecayDb (const std::vector<double>& levelsDb, double floorDb, int fitSpan)
{
    // The windows just before the tested one stay out of the fit, so that a step which smoothing
    // has spread over its neighbours does not drag the line down with it. With fitSpan 150, window
    // 152 is judged by windows 0 to 149.
    constexpr int gap = 2;
    double deepest = 0.0;
    for (int i = fitSpan + gap; i < (int) levelsDb.size(); ++i)
    {
        // Only while the line itself and the window before this one still stand above the floor.
        if (levelsDb[(size_t) (i - 1)] <= floorDb)
            break;
        std::vector<double> t, y;
        for (int k = i - gap - fitSpan; k < i - gap; ++k)
        {
            t.push_back (k);
            y.push_back (levelsDb[(size_t) k]);
        }
        const double mt = std::accumulate (t.begin(), t.end(), 0.0) / (double) t.size();
        const double my = std::accumulate (y.begin(), y.end(), 0.0) / (double) y.size();
        double stt = 0.0, sty = 0.0;
        for (size_t k = 0; k < t.size(); ++k)
        {
            stt += (t[k] - mt) * (t[k] - mt);
            sty += (t[k] - mt) * (y[k] - my);
        }
        // The fitted line passes through the two means, so the expected level is my plus the slope
        // times the distance of window i from mt.
        const double predicted = my + (stt > 0.0 ? sty / stt : 0.0) * (i - mt);
        if (predicted <= floorDb)
            break;
        // The measured level counts as no lower than 20 dB under the floor, so that a dropout to
        // digital silence stays finite. With a floor of -70, a prediction of -50 and a level of
        // -300 the step is 40 dB.
        deepest = std::max (deepest, predicted - std::max (levelsDb[(size_t) i], floorDb - 20.0));
    }
    return deepest;
}

namespace
{
/** A recording's peak (both channels), its onset (the first sample within 0.2 s above 2 % of the
    peak) and the largest sample of its last 10 ms, in dB re the peak. */
struct Outline
{
    double peak = 0.0;
    // Stays 0 when nothing in the first 0.2 s exceeds the threshold, as in a silent recording or
    // one that starts late.
    int onset = 0;
    double tailDb = 0.0;
    // RMS level of the last 100 ms in dBFS, unlike tailDb, which is a sample peak relative to the
    // recording's own.
    double endDb = 0.0;
};

// Needs at least one sample; both analyse functions return before calling it otherwise. The whole
// recording is searched for the peak first, because the onset threshold depends on it.
Outline outlineOf (const float* left, const float* right, int length, double sampleRate)
{
    Outline outline;
    for (int i = 0; i < length; ++i)
        outline.peak = std::max ({ outline.peak, (double) std::abs (left[i]), (double) std::abs (right[i]) });
    for (int i = 0; i < std::min (length, (int) (0.2 * sampleRate)); ++i)
        if (std::max (std::abs (left[i]), std::abs (right[i])) > 0.02 * outline.peak)
        {
            outline.onset = i;
            break;
        }
    double tail = 0.0;
    for (int i = std::max (0, length - (int) std::lround (0.01 * sampleRate)); i < length; ++i)
        tail = std::max ({ tail, (double) std::abs (left[i]), (double) std::abs (right[i]) });
    outline.tailDb = gainToDb (tail / outline.peak);
    // A recording shorter than 100 ms is taken whole, so the loop never starts before sample 0.
    const int last = std::min (length, (int) std::lround (0.1 * sampleRate));
    double power = 0.0;
    for (int i = length - last; i < length; ++i)
        power += (double) left[i] * left[i] + (double) right[i] * right[i];
    outline.endDb = 10.0 * std::log10 (std::max (power / (2.0 * std::max (last, 1)), 1.0e-30));
    return outline;
}
} // namespace

TakeFigures analyseTake (const float* left, const float* right, int length, double sampleRate, int midiNote)
{
    TakeFigures figures;
    figures.midiNote = midiNote;
    // Nothing can be measured, so the figures keep their defaults apart from the note number.
    if (length <= 0 || sampleRate <= 0.0)
        return figures;

    const double lengthSeconds = length / sampleRate;
    figures.seconds = lengthSeconds;

    const auto outline = outlineOf (left, right, length, sampleRate);
    const double peak = outline.peak;
    const int onset = outline.onset;
    figures.peakDb = gainToDb (peak);
    const double onsetSeconds = onset / sampleRate;
    figures.onsetMs = 1000.0 * onsetSeconds;

    // Stops 1 ms short of the onset, so that the rise of the strike itself does not count as sound
    // before it. An onset within the first millisecond leaves 0, which reads as silentDb.
    double before = 0.0;
    for (int i = 0; i < onset - (int) std::lround (0.001 * sampleRate); ++i)
        before = std::max ({ before, (double) std::abs (left[i]), (double) std::abs (right[i]) });
    figures.preOnsetDb = gainToDb (before / peak);
    figures.tailDb = outline.tailDb;
    figures.endDb = outline.endDb;

    Channels recording { std::vector<double> (left, left + length), std::vector<double> (right, right + length) };

    // The contact: the very start of the take, and the quarter millisecond before the onset.
    const int tenth = std::max (1, (int) std::lround (0.0001 * sampleRate));
    // 12 samples at 48 kHz; the lower bound of 1 keeps the range from becoming empty at low sample
    // rates.
    const int quarter = std::max (1, (int) std::lround (0.00025 * sampleRate));
    // Largest sample of either channel in a half-open range. The range is clipped to the
    // recording, so callers may pass a start before 0.
    auto largest = [&] (int from, int to) {
        double m = 0.0;
        for (int i = std::max (0, from); i < std::min (length, to); ++i)
            m = std::max ({ m, (double) std::abs (left[i]), (double) std::abs (right[i]) });
        return m;
    };
    // Only the first 0.1 ms, 5 samples at 48 kHz. missedTargets sets it against contactRiseDb, so
    // both are relative to the same peak.
    figures.leadInDb = gainToDb (largest (0, tenth) / peak);
    // (up to the onset itself: a quiet take's contact may leap from the room to the onset in a sample)
    figures.contactRiseDb = onset > 0 ? gainToDb (largest (onset - quarter, onset + 1) / peak) : silentDb;
    {
        // Attack rise is the time from the onset to the centre of the most energetic millisecond
        // within 50 ms. Energy over a millisecond is steadier than the position of one extreme
        // sample.
        const int half = (int) std::lround (0.0005 * sampleRate);
        // Starts below any possible power so that the first position is accepted even in silence;
        // the strict comparison then keeps the earliest of equal maxima.
        double best = -1.0;
        for (int i = onset; i < std::min (length, onset + (int) std::lround (0.05 * sampleRate)); ++i)
        {
            double power = 0.0;
            for (int k = std::max (0, i - half); k <= std::min (length - 1, i + half); ++k)
                power += (double) left[k] * left[k] + (double) right[k] * right[k];
            if (power > best)
            {
                best = power;
                figures.attackRiseMs = 1000.0 * (i - onset) / sampleRate;
            }
        }
    }

    // The decay in 10 ms windows, smoothed over five (the fast beating of the high fields), against
    // the decay line of the one and a half seconds before each.
    {
        const int window = (int) std::lround (0.01 * sampleRate);
        const auto raw = windowLevelsDb (left, right, length, window);
        // Leaves out all windows up to 0.2 s after the onset, where the attack is not yet a steady
        // decay. With the onset at 0 this is 20, and the first smoothed level is centred on window
        // 22.
        const int skip = (int) std::lround ((onsetSeconds + 0.2) / 0.01);
        std::vector<double> levels;
        for (int i = skip + 2; i + 2 < (int) raw.size(); ++i)
            levels.push_back (
                (raw[(size_t) i - 2] + raw[(size_t) i - 1] + raw[(size_t) i] + raw[(size_t) i + 1] + raw[(size_t) i + 2]) / 5.0);
        // The 150 windows of 10 ms are the one and a half seconds of the line. Levels more than 60
        // dB under the peak are not judged.
        figures.decayStepDb = deepestStepBelowDecayDb (levels, figures.peakDb - 60.0, 150);
    }

    // The measured stretch stops 50 ms before the end, clear of a closing fade, and may not reach
    // back past the onset.
    figures.noiseFloorDb = noiseFloorDb (recording, onset, length - (int) std::lround (0.05 * sampleRate), sampleRate);

    // Pitch: the strongest peak within 60 cents of the note, over up to 1.5 s after the attack.
    const double nominalHz = 440.0 * std::pow (2.0, (midiNote - 69) / 12.0);
    // Starting 20 ms after the onset keeps the noise of the contact out of the pitch.
    const int pitchStart = onset + (int) std::lround (0.02 * sampleRate);
    // At 48 kHz the 72000 samples are padded to 262144, a bin spacing of 0.18 Hz. For a very short
    // take the count may be negative, which Spectrum clamps to an empty stretch.
    const Spectrum pitchSpectrum (recording, pitchStart, std::min ((int) (1.5 * sampleRate), length - pitchStart), 18,
                                  sampleRate);
    const auto fundamental = pitchSpectrum.strongestPeak (nominalHz * std::pow (2.0, -0.05), nominalHz * std::pow (2.0, 0.05));
    // A reference, so the values assigned below land in the figures that the later steps read.
    auto& f0 = figures.partials[0];
    f0.hz = fundamental.hz;
    f0.cents = fundamental.hz > 0.0 ? centsBetween (fundamental.hz, nominalHz) : 0.0;

    // Octave and fifth: the strongest peaks near 2 and 3 times the fundamental, first 0.5 s.
    const Spectrum early (recording, onset, (int) (0.5 * sampleRate), 17, sampleRate);
    // The upper partials are judged against the fundamental as played, not the nominal note. With
    // 220.5 Hz measured, an octave at 441.4 Hz is 1.6 cents sharp of 441.
    const double f0Hz = f0.hz > 0.0 ? f0.hz : nominalHz;
    const double f0EarlyDb = early.strongestPeak (f0Hz * 0.98, f0Hz * 1.02).db;
    for (int k = 2; k <= 3; ++k)
    {
        auto& partial = figures.partials[(size_t) k - 1];
        // The search spans half a fundamental either way, 1.5 to 2.5 times f0 for the octave. A
        // stronger mode that is badly out of place is thus found and shows up as a large error in
        // cents.
        const auto found = early.strongestPeak (k * f0Hz - 0.5 * f0Hz, k * f0Hz + 0.5 * f0Hz);
        partial.hz = found.hz;
        partial.cents = found.hz > 0.0 ? centsBetween (found.hz, k * f0Hz) : 0.0;
        // Relative to the fundamental in the same early spectrum, so the loudness of the strike
        // cancels out.
        partial.levelDb = found.db - f0EarlyDb;
    }

    for (auto& partial : figures.partials)
    {
        // One level curve per partial serves both measurements. Where no peak was found, the band
        // falls back to the nominal note so that there is still a valid frequency to follow.
        const BandLevel level (recording, partial.hz > 0.0 ? partial.hz : nominalHz, sampleRate);
        measureDecay (level, onsetSeconds, lengthSeconds, partial);
        measureBeating (level, onsetSeconds, lengthSeconds, partial);
    }

    // The octave's bloom: how far it swells after the strike, above the line of its own decay.
    {
        // Needs the octave's T60, so this must come after the loop above.
        const auto& octave = figures.partials[1];
        const BandLevel level (recording, octave.hz > 0.0 ? octave.hz : 2.0 * nominalHz, sampleRate);
        // Half the default 50 ms kernel: the first reading then covers only sound from the onset
        // on, not the quiet before it.
        const int from = level.at (onsetSeconds + 0.025);
        int top = from;
        for (int i = from; i <= level.at (onsetSeconds + 0.4); ++i)
            if (level.db[(size_t) i] > level.db[(size_t) top])
                top = i;
        const double decayPerSecond = octave.t60Seconds > 0.0 ? 60.0 / octave.t60Seconds : 0.0;
        // Adds back what the octave lost to its decay while it swelled. With a T60 of 3 s it falls
        // 20 dB/s, so a level 2 dB higher after 0.1 s is a bloom of 4 dB.
        figures.bloomDb = level.db[(size_t) top] - level.db[(size_t) from] + (top - from) * level.hop * decayPerSecond;
        figures.bloomMs = 1000.0 * (top * level.hop - onsetSeconds);
    }

    // The pitch glide, measured on the octave (clear of the cavity and of its neighbours), against
    // its pitch 150 to 250 ms after the onset.
    {
        const double octaveHz = figures.partials[1].hz > 0.0 ? figures.partials[1].hz : 2.0 * f0Hz;
        // The octave's neighbours lie one fundamental away, and a Blackman average rejects what is
        // beyond 3 / kernel, here about 0.9 f0. At 110 Hz the kernel is 30 ms; from 165 Hz up the
        // 20 ms minimum applies.
        const double kernel = std::max (0.02, 3.3 / f0Hz);
        double settled = 0.0;
        // Eleven readings 10 ms apart are averaged, so that beating between close components does
        // not decide the reference pitch.
        for (int k = 0; k <= 10; ++k)
            settled += frequencyAt (recording, octaveHz, onsetSeconds + 0.15 + 0.01 * k, kernel, sampleRate) / 11.0;
        // Centred half a kernel after the onset, the earliest moment whose window holds no sound
        // from before it. A positive value means the note starts sharp and falls.
        figures.glideCents = centsBetween (frequencyAt (recording, octaveHz, onsetSeconds + 0.5 * kernel, kernel, sampleRate),
                                           settled);
        figures.glideAt100MsCents = centsBetween (frequencyAt (recording, octaveHz, onsetSeconds + 0.1, kernel, sampleRate),
                                                  settled);
    }

    // Brightness and partial levels of the first 50 ms.
    {
        const Spectrum first (recording, onset, (int) std::lround (0.05 * sampleRate), 14, sampleRate);
        figures.earlyCentroidHz = first.centroidHz();
        // These stay absolute levels rather than ratios, because compareLayers subtracts those of
        // soft takes from those of hard ones.
        for (int k = 1; k <= 3; ++k)
            figures.earlyPartialDb[(size_t) k - 1] = first.strongestPeak (k * f0Hz - 0.3 * f0Hz, k * f0Hz + 0.3 * f0Hz).db;
    }

    // The air cavity, far below the fundamental.
    const Spectrum cavitySpectrum (recording, onset, (int) (0.3 * sampleRate), 16, sampleRate);
    // A low Ding's fundamental may itself lie in the band: the cavity is the strongest peak
    // outside 8 Hz around it (the main lobe of the 0.3 s window, with the fundamental's twin).
    auto cavity = cavitySpectrum.strongestPeak (50.0, 120.0);
    // The strongest peak of the band is the fundamental or its skirt, so each side is searched
    // separately. For a fundamental of 110 Hz these are 50 to 102 Hz and 118 to 120 Hz.
    if (std::abs (cavity.hz - f0Hz) < 8.0)
    {
        // If one side has no room, as below a 56 Hz fundamental, its search returns silentDb and
        // the other side wins.
        const auto below = cavitySpectrum.strongestPeak (50.0, f0Hz - 8.0),
                   above = cavitySpectrum.strongestPeak (f0Hz + 8.0, 120.0);
        cavity = below.db >= above.db ? below : above;
    }
    figures.cavityHz = cavity.hz;
    // Height above the median of 30 to 200 Hz, so a band that is loud throughout does not count as
    // a resonance.
    figures.cavityProminenceDb = cavity.db - cavitySpectrum.medianDb (30.0, 200.0);
    figures.cavityLevelDb = cavity.db - cavitySpectrum.strongestPeak (f0Hz * 0.98, f0Hz * 1.02).db;
    {
        // A longer kernel where the fundamental lies close enough to leak into the cavity's band.
        const double cavityHz = cavity.hz > 0.0 ? cavity.hz : 80.0;
        // 66 Hz or more between the two gives the 0.05 s minimum, 22 Hz gives 0.15 s, and 11 Hz or
        // less the 0.3 s maximum. A distance of 0 divides to infinity and is clamped to that
        // maximum too.
        const BandLevel level (recording, cavityHz, sampleRate, std::clamp (3.3 / std::abs (f0Hz - cavityHz), 0.05, 0.3));
        double highest = silentDb;
        for (int i = level.at (onsetSeconds); i <= level.at (onsetSeconds + 0.15); ++i)
            highest = std::max (highest, level.db[(size_t) i]);
        // The fall from the loudest reading of the first 150 ms to the level half a second after
        // the onset. In a shorter recording the last reading stands in for that moment.
        figures.cavityDecayDb = highest - level.db[(size_t) level.at (onsetSeconds + 0.5)];
    }

    // Attack against tone: the first 5 ms after the onset and the 5 ms 100 ms later.
    const int shortWindow = (int) std::lround (0.005 * sampleRate);
    // Attack and tone use the same window length and transform size, so the two centroids can be
    // divided by each other.
    figures.attackCentroidHz = Spectrum (recording, onset, shortWindow, 12, sampleRate).centroidHz();
    figures.toneCentroidHz =
        Spectrum (recording, onset + (int) std::lround (0.1 * sampleRate), shortWindow, 12, sampleRate).centroidHz();

    // Stereo image.
    {
        // Pearson correlation of left and right from the onset to the end, built from running sums
        // in one pass.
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
        // Subtracting the product of the sums removes each channel's mean, so a constant offset
        // does not look like agreement between the channels.
        const double covariance = slr - sl * sr / n;
        const double varianceProduct = (sll - sl * sl / n) * (srr - sr * sr / n);
        // A channel without variation has no defined correlation; 0 is reported for it.
        figures.channelCorrelation = varianceProduct > 0.0 ? covariance / std::sqrt (varianceProduct) : 0.0;
    }
    return figures;
}

// Energy of the difference between two takes, relative to take A, after aligning their onsets and
// scaling both to a peak of 1. A louder copy thus reads as nearly identical, while a copy with its
// sign flipped reads about +6 dB.
double takeDifferenceDb (const float* leftA, const float* rightA, int lengthA, const float* leftB, const float* rightB,
                         int lengthB)
{
    // Unlike outlineOf, this looks for the onset through the whole take. A silent take has no
    // sample above the threshold and returns a peak and onset of 0.
    auto peakAndOnset = [] (const float* l, const float* r, int length) {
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
    // Guards the divisions by the peaks below. Two silent takes count as identical, one silent
    // take as entirely different at 0 dB.
    if (peakA <= 0.0f || peakB <= 0.0f)
        return peakA == peakB ? silentDb : 0.0;

    // Compares only the part both takes have after their onsets: 1000 samples with onset 10
    // against 990 with onset 5 leave 985.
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

// Averages each figure over the takes of a layer and reports hard minus soft; the centroid alone
// is reported as a ratio.
LayerFigures compareLayers (const std::vector<TakeFigures>& soft, const std::vector<TakeFigures>& hard)
{
    // The member argument picks the figure to average. An empty layer averages to 0, so a missing
    // soft layer also leaves the centroid ratio at 0.
    auto mean = [] (const std::vector<TakeFigures>& takes, auto member) {
        double sum = 0.0;
        for (const auto& f : takes)
            sum += member (f);
        return takes.empty() ? 0.0 : sum / (double) takes.size();
    };
    auto rise = [&] (auto member) { return mean (hard, member) - mean (soft, member); };
    LayerFigures figures;
    const double softCentroid = mean (soft, [] (const TakeFigures& f) { return f.earlyCentroidHz; });
    figures.centroidRatio = softCentroid > 0.0
                                ? mean (hard, [] (const TakeFigures& f) { return f.earlyCentroidHz; }) / softCentroid
                                : 0.0;
    figures.fundamentalRiseDb = rise ([] (const TakeFigures& f) { return f.earlyPartialDb[0]; });
    // The octave and the fifth are averaged in dB, so neither dominates by being louder.
    figures.upperRiseDb = rise ([] (const TakeFigures& f) { return 0.5 * (f.earlyPartialDb[1] + f.earlyPartialDb[2]); });
    figures.glideCents = rise ([] (const TakeFigures& f) { return f.glideCents; });
    figures.glideAt100MsCents = rise ([] (const TakeFigures& f) { return f.glideAt100MsCents; });
    figures.levelRiseDb = rise ([] (const TakeFigures& f) { return f.peakDb; });
    return figures;
}

juce::StringArray missedLayerTargets (const LayerFigures& f, int midiNote)
{
    using namespace targets;
    Misses misses;
    const auto require = [&misses] (bool met, const juce::String& what, double value) { misses.require (met, what, value); };
    // Notes above 74 and below 56 have their own minimum ratio; the chosen value also goes into
    // the message.
    const double centroidRatio = midiNote > 74 || midiNote < 56 ? minCentroidRatioHigh : minCentroidRatio;
    require (f.centroidRatio >= centroidRatio, "early centroid does not rise " + juce::String (centroidRatio, 1) + " x from soft to hard",
             f.centroidRatio);
    // The upper modes must gain more than the fundamental by at least the margin. The reported
    // value is the fundamental's rise minus theirs, so a good result is negative.
    require (f.fundamentalRiseDb + minUpperOverFundamentalRiseDb <= f.upperRiseDb, "the fundamental grows as fast as the upper modes",
             f.fundamentalRiseDb - f.upperRiseDb);
    require (f.levelRiseDb > 0.0, "the hard strike is not louder", f.levelRiseDb);
    // Notes below this limit are not judged on their glide at all.
    if (midiNote >= lowestGlideNote)
    {
        require (f.glideCents >= minHardGlideCents && f.glideCents <= maxHardGlideCents,
                 "hard strike does not glide 2 to 18 cents", f.glideCents);
        // The limit is a share of this note's own glide, so a larger initial glide may also leave
        // more at 100 ms.
        require (std::abs (f.glideAt100MsCents) <= maxGlideAt100MsShare * std::abs (f.glideCents),
                 "hard strike's glide has not settled by 100 ms", f.glideAt100MsCents);
    }
    return misses.list;
}

// Mixes the recordings with each one starting 50 ms after the last, and gives the noise floor
// relative to the peak of the mix. Entry t of channels and of lengths must describe the same
// recording.
double polyphonicNoiseFloorDb (const std::vector<std::array<const float*, 2>>& channels, const std::vector<int>& lengths,
                               double sampleRate)
{
    const int stagger = (int) std::lround (0.05 * sampleRate);
    int total = 0;
    // The mix must reach the latest end, which need not belong to the last recording: an earlier,
    // longer one can outlast it.
    for (size_t t = 0; t < lengths.size(); ++t)
        total = std::max (total, (int) t * stagger + lengths[t]);
    Channels mix { std::vector<double> ((size_t) total), std::vector<double> ((size_t) total) };
    int end = total;
    for (size_t t = 0; t < lengths.size(); ++t)
    {
        for (size_t c = 0; c < 2; ++c)
            for (int i = 0; i < lengths[t]; ++i)
                mix[c][(size_t) ((int) t * stagger + i)] += channels[t][c][i];
        // Tracks the earliest end, since past that point a recording's noise is missing from the
        // mix.
        end = std::min (end, (int) t * stagger + lengths[t]);
    }
    double peak = 0.0;
    for (const auto& x : mix)
        for (double v : x)
            peak = std::max (peak, std::abs (v));
    // Also catches an empty list, before lengths.size() - 1 below could wrap around, and avoids
    // dividing by a zero peak.
    if (peak <= 0.0)
        return silentDb;
    for (auto& x : mix)
        for (auto& v : x)
            v /= peak;
    // Before the first recording ends (and its closing fade), so that every one still sounds.
    return noiseFloorDb (mix, (int) (lengths.size() - 1) * stagger, end - (int) std::lround (0.05 * sampleRate), sampleRate);
}

namespace
{
/** The spectrum of the first `seconds` after the onset under a window that falls from 1 at the
    onset to 0 (the falling half of a Hann window): a short stroke's attack counts in full. */
Spectrum spectrumFromOnset (const Channels& recording, int onset, double seconds, double sampleRate)
{
    // The stretch is placed after an equal length of zeros, so the top of the Hann window in
    // Spectrum falls on the onset. The zeros still count in the window's sum, so a steady tone
    // reads about 6 dB low and levels from here are to be compared with one another.
    const int count = (int) std::lround (seconds * sampleRate);
    Channels padded;
    for (size_t c = 0; c < 2; ++c)
    {
        padded[c].assign ((size_t) (2 * count), 0.0);
        for (int i = 0; i < count && onset + i < (int) recording[c].size(); ++i)
            padded[c][(size_t) (count + i)] = recording[c][(size_t) (onset + i)];
    }
    // The smallest transform that holds both halves: 0.5 s at 48 kHz gives 48000 points and order
    // 16. A smaller one would make Spectrum cut off the end.
    int order = 1;
    while ((1 << order) < 2 * count)
        ++order;
    return Spectrum (padded, 0, 2 * count, order, sampleRate);
}

/** T60 of a short decay: a straight line through the band level, read every hop from 50 ms after
    the onset while it stays within 45 dB of where it started (above the floor of the take). */
double shortDecayT60 (const BandLevel& level, double onsetSeconds, double lengthSeconds)
{
    constexpr double rangeDb = 45.0;
    // The fit starts once the 50 ms band kernel has moved clear of the strike.
    const int first = level.at (onsetSeconds + 0.05);
    const int last = level.at (std::min (onsetSeconds + 2.0, lengthSeconds - 0.06));
    std::vector<double> t, y;
    // Ends at the first reading 45 dB below the start, so the floor that follows cannot flatten
    // the line. A T60 of 0.3 s falls 200 dB/s and leaves about 45 readings.
    for (int i = first; i <= last && level.db[(size_t) i] > level.db[(size_t) first] - rangeDb; ++i)
    {
        t.push_back (i * level.hop);
        y.push_back (level.db[(size_t) i]);
    }
    const auto fit = fitLine (t, y);
    // Fewer than four readings, or a level that does not fall, give the same 1000 s as in
    // measureDecay.
    return t.size() >= 4 && fit.slope < 0.0 ? -60.0 / fit.slope : 1000.0;
}
} // namespace

// The counterpart of analyseTake for strokes that may have no clear pitch: bands are centred on
// the nominal note instead of on a fundamental found in the recording.
StrokeFigures analyseStroke (const float* left, const float* right, int length, double sampleRate, int midiNote)
{
    StrokeFigures figures;
    if (length <= 0 || sampleRate <= 0.0)
        return figures;
    figures.seconds = length / sampleRate;

    const auto outline = outlineOf (left, right, length, sampleRate);
    const int onset = outline.onset;
    const double onsetSeconds = onset / sampleRate;
    figures.tailDb = outline.tailDb;
    figures.endDb = outline.endDb;

    const Channels recording { std::vector<double> (left, left + length), std::vector<double> (right, right + length) };
    const double nominalHz = 440.0 * std::pow (2.0, (midiNote - 69) / 12.0);

    // Same stretch and transform size as the early centroid in analyseTake, so a slap can be
    // compared directly with a tone.
    figures.earlyCentroidHz = Spectrum (recording, onset, (int) std::lround (0.05 * sampleRate), 14, sampleRate).centroidHz();

    {
        const BandLevel level (recording, nominalHz, sampleRate);
        figures.fundamentalT60Seconds = shortDecayT60 (level, onsetSeconds, figures.seconds);
        double loudest = silentDb;
        for (int i = level.at (onsetSeconds); i <= level.at (onsetSeconds + 0.05); ++i)
            loudest = std::max (loudest, level.db[(size_t) i]);
        // How far the fundamental has dropped half a second after the onset from its loudest
        // reading in the first 50 ms.
        figures.fundamentalDropDb = loudest - level.db[(size_t) level.at (onsetSeconds + 0.5)];
    }
    {
        const auto early = spectrumFromOnset (recording, onset, 0.5, sampleRate);
        figures.octaveOverFundamentalDb = early.strongestPeak (2.0 * nominalHz * 0.98, 2.0 * nominalHz * 1.02).db
                                          - early.strongestPeak (nominalHz * 0.98, nominalHz * 1.02).db;
    }
    {
        const auto first = spectrumFromOnset (recording, onset, 0.3, sampleRate);
        // Two bins below half the sample rate, the highest place where a peak still has a
        // neighbour above it.
        const double top = 0.5 * sampleRate - 2.0 * first.binHz;
        const auto strongest = first.strongestPeak (20.0, top);
        figures.strongestHz = strongest.hz;
        // A strongest component above 200 Hz is itself what the boom should exceed, so its margin
        // is 0 by definition.
        figures.marginAbove200HzDb = strongest.hz > 200.0 ? 0.0 : strongest.db - first.strongestPeak (200.0, top).db;

        double loudestTuned = silentDb;
        // Half-width of the search around each tuned partial, as a frequency ratio: hz is divided
        // by it for the lower edge and multiplied for the upper.
        const double span = std::pow (2.0, targets::knockTunedPartialCents / 1200.0);
        for (const int note : recordedNotes)
            for (int k = 1; k <= 3; ++k)
            {
                // The first three multiples of each recorded note in equal temperament: note 69
                // gives 440, 880 and 1320 Hz.
                const double hz = k * 440.0 * std::pow (2.0, (note - 69) / 12.0);
                loudestTuned = std::max (loudestTuned, first.strongestPeak (hz / span, hz * span).db);
            }
        // Near 0 when the strongest component is itself a tuned partial; larger the more the knock
        // stands clear of the notes.
        figures.tunedPartialMarginDb = strongest.db - loudestTuned;

        // 80 ms Blackman: clear of components 40 Hz away (the Gu's boom from the shell's lowest mode).
        const auto low = first.strongestPeak (20.0, 200.0);
        constexpr double kernel = 0.08;
        // The first kernel spans 5 to 85 ms after the onset, the second 210 to 290 ms. A positive
        // result means the boom falls in pitch.
        figures.lowBendHz = frequencyAt (recording, low.hz, onsetSeconds + 0.045, kernel, sampleRate)
                            - frequencyAt (recording, low.hz, onsetSeconds + 0.25, kernel, sampleRate);
    }
    return figures;
}

// The two tone arguments are the reference for the slap and are not read for other strokes.
juce::StringArray missedStrokeTargets (Stroke stroke, const StrokeFigures& f, double toneCentroidHz, double toneT60Seconds)
{
    using namespace targets;
    juce::StringArray missed;
    auto fig = [] (double v, int decimals = 1) { return juce::String (v, decimals); };
    // Applies to every stroke: the end may lie above the highest allowed room noise by no more
    // than the margin, whatever the rest of the take does.
    if (f.endDb > maxNoiseFloorDb + maxEndOverFloorDb)
        missed.add ("the last 100 ms lie at " + fig (f.endDb) + " dBFS, above the room: it ends while still ringing");

    switch (stroke)
    {
        case Stroke::slap:
            if (f.earlyCentroidHz < minSlapCentroidRatio * toneCentroidHz)
                missed.add ("early centroid " + fig (f.earlyCentroidHz, 0) + " Hz is not twice the tone's "
                            + fig (toneCentroidHz, 0) + " Hz");
            if (f.fundamentalT60Seconds > maxSlapT60Share * toneT60Seconds)
                missed.add ("fundamental T60 " + fig (f.fundamentalT60Seconds, 2) + " s is more than half the tone's "
                            + fig (toneT60Seconds, 2) + " s");
            break;
        case Stroke::mute:
            if (f.fundamentalDropDb < minMuteDropDb)
                missed.add ("the fundamental falls only " + fig (f.fundamentalDropDb) + " dB within 0.5 s");
            break;
        case Stroke::harmonic:
            if (f.octaveOverFundamentalDb < minHarmonicOctaveDb)
                missed.add ("the octave lies only " + fig (f.octaveOverFundamentalDb) + " dB above the fundamental");
            break;
        case Stroke::gu:
            if (f.strongestHz < minGuHz || f.strongestHz > maxGuHz)
                missed.add ("the strongest component at " + fig (f.strongestHz) + " Hz is not the cavity's boom");
            if (f.marginAbove200HzDb < minGuMarginDb)
                missed.add ("the boom stands only " + fig (f.marginAbove200HzDb) + " dB above everything over 200 Hz");
            break;
        case Stroke::knock:
            if (f.tunedPartialMarginDb < minKnockTunedMarginDb)
                missed.add ("a tuned partial of the fields lies within " + fig (f.tunedPartialMarginDb)
                            + " dB of the strongest component");
            break;
        // A plain tone has no target here beyond the common check on its ending.
        case Stroke::tone: break;
    }
    return missed;
}

// Judges a set of takes together: at least one boom must bend down and at least one must hold
// steady. An empty set misses both.
juce::StringArray missedGuBendTargets (const std::vector<StrokeFigures>& takes)
{
    const auto bending = std::count_if (takes.begin(), takes.end(),
                                        [] (const auto& f) { return f.lowBendHz >= targets::minGuBendHz; });
    // Uses the size of the bend, so a boom that rises clearly is neither steady nor, in the count
    // above, bending.
    const auto steady = std::count_if (takes.begin(), takes.end(),
                                       [] (const auto& f) { return std::abs (f.lowBendHz) <= targets::maxSteadyGuBendHz; });
    juce::StringArray missed;
    if (bending == 0)
        missed.add ("no take's boom bends down");
    if (steady == 0)
        missed.add ("every take's boom bends");
    return missed;
}

juce::StringArray missedTargets (const TakeFigures& f, bool isDing)
{
    using namespace targets;
    Misses misses;
    const auto require = [&misses] (bool met, const juce::String& what, double value) { misses.require (met, what, value); };
    // Both limits are included. A NaN fails the comparison, so a figure that could not be computed
    // is listed as a miss.
    auto within = [] (double v, double lo, double hi) { return v >= lo && v <= hi; };
    // In the order of TakeFigures::partials, which the loops below index with the same p.
    static const char* const names[] = { "fundamental", "octave", "compound fifth" };

    require (within (f.seconds, minSeconds, maxSeconds), "length is not between 1.5 and 12 s", f.seconds);
    require (std::abs (f.partials[0].cents) <= maxFundamentalCents, "fundamental is more than 3 cents off the note",
             f.partials[0].cents);
    // Starts at the octave: the fundamental has its own limit above, and its level would be
    // measured against itself.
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
    // Rate and depth must both fit within the same partial; a good rate in one and a good depth in
    // the other do not combine.
    auto beats = [&] (const PartialFigures& p) {
        return within (p.beatHz, minBeatHz, maxBeatHz) && within (p.beatDepthDb, minBeatDepthDb, maxBeatDepthDb);
    };
    // One beating partial is enough. The value in the message is the fundamental's depth, even
    // when the octave came closer.
    require (beats (f.partials[0]) || beats (f.partials[1]), "neither fundamental nor octave beats 0.3-8 Hz, 1-9 dB deep",
             f.partials[0].beatDepthDb);
    if (isDing)
    {
        require (within (f.cavityHz, minCavityHz, maxCavityHz), "cavity resonance is not between 65 and 100 Hz", f.cavityHz);
        require (f.cavityProminenceDb >= minCavityProminenceDb, "cavity resonance is not visible", f.cavityProminenceDb);
        require (f.cavityDecayDb >= minCavityDecayDb, "cavity resonance has not decayed within 0.5 s", f.cavityDecayDb);
    }
    require (f.onsetMs <= maxOnsetWithinTakeMs, "onset is later than 1.0 ms", f.onsetMs);
    // (a soft take's room may itself come near: the lead-in may then reach the floor's peaks)
    require (f.leadInDb <= std::max (maxLeadInDb, f.noiseFloorDb + 12.0 - f.peakDb), "the take begins inside the contact", f.leadInDb);
    // Both are relative to the take's peak, so their difference is the jump from the first 0.1 ms
    // to the contact. A small one means that the recording already starts inside it.
    require (f.contactRiseDb - f.leadInDb >= minContactRiseDb, "no contact rise before the onset", f.contactRiseDb - f.leadInDb);
    require (f.decayStepDb <= maxDecayStepDb, "the decay falls in a step above -60 dB", f.decayStepDb);
    require (within (f.noiseFloorDb, minNoiseFloorDb, maxNoiseFloorDb), "noise floor is not between -85 and -77 dBFS",
             f.noiseFloorDb);
    require (within (f.bloomDb, minBloomDb, maxBloomDb), "octave does not bloom by 1 to 10 dB", f.bloomDb);
    require (within (f.bloomMs, minBloomMs, maxBloomMs), "octave bloom does not peak 30 to 400 ms after the onset", f.bloomMs);
    require (f.preOnsetDb <= maxPreOnsetDb, "sound before the onset above -60 dB", f.preOnsetDb);
    const double brightness = f.midiNote > highestFullyBrightNote ? minAttackBrightnessHigh : minAttackBrightness;
    // The ratio is taken only for a positive tone centroid; otherwise the check fails and reports
    // 0.
    require (f.toneCentroidHz > 0.0 && f.attackCentroidHz >= brightness * f.toneCentroidHz,
             "attack is not brighter than the tone", f.toneCentroidHz > 0.0 ? f.attackCentroidHz / f.toneCentroidHz : 0.0);
    require (within (f.channelCorrelation, minCorrelation, maxCorrelation), "left-right correlation is not between 0.5 and 0.975",
             f.channelCorrelation);
    // Both are in dBFS, and the limit holds in both directions: an end well below the floor misses
    // as well, for instance after a fade to silence.
    require (std::abs (f.endDb - f.noiseFloorDb) <= maxEndOverFloorDb, "last 100 ms are not within 3 dB of the noise floor",
             f.endDb - f.noiseFloorDb);
    return misses.list;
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

// The titled entries must match the values in formatFigures in number and order, 38 of each;
// dividers take no value. A new column needs its value added at the same place there.
constexpr Column columns[] = {
    // clang-format off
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
    { "tail", 6, 1 }, { nullptr, 0, 0 },
    { "lead", 5, 0 }, { "rise", 5, 0 }, { "att ms", 6, 1 }, { "step", 5, 1 }, { "floor", 6, 1 }, { nullptr, 0, 0 },
    { "bloom", 6, 1 }, { "ms", 4, 0 }, { "glide", 6, 1 }, { "@100", 5, 1 }, { "cent50", 7, 0 },
    // clang-format on
};

// Builds both the heading and the data lines, so that they share their widths. A null values
// pointer prints the titles.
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
            // The index moves on only for titled columns and is not checked, so the list must hold
            // a value for each of them.
            const double x = (*values)[v++];
            cell = c.decimals > 0 ? juce::String (x, c.decimals) : juce::String (juce::roundToInt (x));
        }
        // The width is a minimum: a longer number is printed in full and pushes the rest of its
        // line to the right.
        line << " " << cell.paddedLeft (' ', c.width);
    }
    return line;
}
} // namespace

juce::String figuresHeading() { return row ("take", nullptr); }

juce::String formatFigures (const juce::String& name, const TakeFigures& f)
{
    const auto& p = f.partials;
    // Listed in column order. Silence at -200 dB before the onset, in the lead-in or at the
    // contact is printed as -199.
    const std::vector<double> values {
        f.seconds,
        f.peakDb,
        f.onsetMs,
        std::max (f.preOnsetDb, -199.0),
        p[0].hz,
        p[0].cents,
        p[1].cents,
        p[1].levelDb,
        p[2].cents,
        p[2].levelDb,
        p[0].t60Seconds,
        p[1].t60Seconds,
        p[2].t60Seconds,
        p[0].decayRSquared,
        p[1].decayRSquared,
        p[2].decayRSquared,
        p[0].beatHz,
        p[0].beatDepthDb,
        p[1].beatHz,
        p[1].beatDepthDb,
        f.cavityHz,
        f.cavityProminenceDb,
        f.cavityLevelDb,
        f.cavityDecayDb,
        f.attackCentroidHz,
        f.toneCentroidHz,
        f.channelCorrelation,
        f.tailDb,
        std::max (f.leadInDb, -199.0),
        std::max (f.contactRiseDb, -199.0),
        f.attackRiseMs,
        f.decayStepDb,
        f.noiseFloorDb,
        f.bloomDb,
        f.bloomMs,
        f.glideCents,
        f.glideAt100MsCents,
        f.earlyCentroidHz,
    };
    return row (name, &values);
}
} // namespace handpan::analysis
