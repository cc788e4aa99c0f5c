#include "effects/EffectsRack.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace handpan
{
namespace
{
constexpr float clipLevel = 0.999999f;

/** A settings record safe to apply: every value finite and inside its range, every choice
        inside its list, a usable tempo. A value that is not a number keeps the one before it
        (or the default), so one bad automation point cannot poison the filters and lines. */
EffectSettings sanitised (const EffectSettings& s, const EffectSettings& previous) noexcept
{
    const auto& table = effectParameterTable();
    EffectSettings out = s;
    for (size_t i = 0; i < out.values.size(); ++i)
    {
        const auto& row = table[i];
        float v = out.values[i];
        if (! std::isfinite (v))
            v = std::isfinite (previous.values[i]) ? previous.values[i] : row.defaultValue;
        out.values[i] = juce::jlimit (row.minimum, row.maximum, v);
    }
    out.driveType = juce::jlimit (0, 2, out.driveType);
    out.modType = juce::jlimit (0, 2, out.modType);
    out.reverbType = juce::jlimit (0, 2, out.reverbType);
    out.delaySync = juce::jlimit (0, 6, out.delaySync);
    if (! (std::isfinite (out.tempo) && out.tempo > 0.0))
        out.tempo = (std::isfinite (previous.tempo) && previous.tempo > 0.0) ? previous.tempo : 100.0;
    return out;
}

bool sameSettings (const EffectSettings& a, const EffectSettings& b) noexcept
{
    for (size_t i = 0; i < a.values.size(); ++i)
        if (! (a.values[i] == b.values[i]))
            return false;
    if (a.enabled != b.enabled || a.driveType != b.driveType || a.modType != b.modType || a.reverbType != b.reverbType
        || a.delaySync != b.delaySync)
        return false;
    // The tempo only matters to a synced delay.
    return a.delaySync == 0 || a.tempo == b.tempo;
}

int steps (double seconds, double rate) noexcept { return (int) std::floor (seconds * rate); }

/** The largest magnitude of both channels' n samples. */
float largestMagnitude (const float* left, const float* right, int n) noexcept
{
    const auto l = juce::FloatVectorOperations::findMinAndMax (left, n);
    const auto r = juce::FloatVectorOperations::findMinAndMax (right, n);
    return std::max ({ -l.getStart(), l.getEnd(), -r.getStart(), r.getEnd() });
}

/** The dry/wet row of each page before the output page. */
constexpr std::array<int, 6> pageMixRows { effectRow::toneMix, effectRow::compMix,  effectRow::driveMix,
                                           effectRow::modMix,  effectRow::delayMix, effectRow::reverbMix };
} // namespace

EffectsRack::EffectsRack()
    : oversampler (2, DriveStage::oversamplingStages, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, true)
{
    // The oversampler's integer latency is settled once it is set up (for any block length).
    oversampler.initProcessing (1);
    oversamplerLatency = juce::roundToInt (oversampler.getLatencyInSamples());
}

int EffectsRack::latencySamplesAt (double sampleRate) const noexcept
{
    return oversamplerLatency + TruePeakLimiter::latencyAt (sampleRate);
}

//==================================================================================================
void EffectsRack::prepare (double sampleRate, int maxBlock, const EffectSettings& settings)
{
    rate = sampleRate > 0.0 ? sampleRate : defaultSampleRate;
    maxChunk = std::max (1, maxBlock);
    hasApplied = false;
    applied = sanitised (settings, EffectSettings {});
    quietNeeded = (int) std::ceil (quietSeconds() * rate);

    laneData.assign ((size_t) numEffectParameters * (size_t) maxChunk, 0.0f);
    lanes.data = laneData.data();
    lanes.stride = maxChunk;
    for (auto* scratch : { &dryAligned, &driveDry, &preLimiter })
        scratch->setSize (2, maxChunk);

    for (size_t i = 0; i < parameters.size(); ++i)
    {
        parameters[i].reset (steps (0.04, rate));
        parameters[i].setCurrentAndTargetValue (applied.values[i]);
    }
    for (size_t p = 0; p < enables.size(); ++p)
    {
        enables[p].reset (steps (0.02, rate));
        enables[p].setCurrentAndTargetValue (applied.enabled[p] ? 1.0f : 0.0f);
    }

    // The stages size their own lines and set their type, time and line smoothers.
    drive.prepare (rate, applied);
    modulation.prepare (rate, applied);
    delayStage.prepare (rate, applied);
    reverbStage.prepare (rate, applied);

    oversampler.initProcessing ((size_t) maxChunk);
    oversamplerLatency = juce::roundToInt (oversampler.getLatencyInSamples());

    for (auto* rings : { &latencyA, &latencyB })
        for (auto& ring : *rings)
            ring.setSize (std::max (4, oversamplerLatency + 8));

    const juce::dsp::ProcessSpec processSpec { rate, (juce::uint32) maxChunk, 2 };
    compressor.prepare (processSpec);
    limiter.prepare (rate);
    latency = oversamplerLatency + limiter.latencySamples();
    jassert (latency == latencySamplesAt (rate));

    dcCoefficient = onePoleCoefficient (5.0, rate);
    tone.prepare (rate);

    update (applied);
    reset();
}

void EffectsRack::update (const EffectSettings& incoming) noexcept
{
    const auto settings = sanitised (incoming, applied);
    if (hasApplied && sameSettings (settings, applied))
        return;

    hasApplied = true;
    applied = settings;

    for (size_t i = 0; i < parameters.size(); ++i)
        parameters[i].setTargetValue (settings.values[i]);
    for (size_t p = 0; p < enables.size(); ++p)
        enables[p].setTargetValue (settings.enabled[p] ? 1.0f : 0.0f);

    drive.update (settings);
    modulation.update (settings);
    delayStage.update (settings);
    reverbStage.update (settings);
    applyDynamicsSettings();
    quietNeeded = (int) std::ceil (quietSeconds() * rate);
}

void EffectsRack::applyDynamicsSettings() noexcept
{
    const auto& v = applied.values;
    compressor.setThreshold (v[(size_t) effectRow::compThreshold]);
    compressor.setRatio (std::max (1.0f, v[(size_t) effectRow::compRatio]));
    compressor.setAttack (v[(size_t) effectRow::compAttack]);
    compressor.setRelease (v[(size_t) effectRow::compRelease]);
    limiter.setCeiling (v[(size_t) effectRow::limiterCeiling]);
    limiter.setRelease (v[(size_t) effectRow::limiterRelease]);
}

double EffectsRack::quietSeconds() const noexcept { return juce::jlimit (0.5, 30.0, effectTailSeconds (applied)); }

void EffectsRack::reset() noexcept
{
    idle = true;
    quietSamples = 0;
    oversampler.reset();
    compressor.reset();
    limiter.reset();
    for (auto* rings : { &latencyA, &latencyB })
        for (auto& ring : *rings)
            ring.clear();
    drive.reset();
    modulation.reset();
    delayStage.reset();
    reverbStage.reset();
    for (auto* blockers : { &dcBlockers, &driveDcBlockers })
        for (auto& blocker : *blockers)
            blocker.clear();
    tone.clear();
    running.fill (false);
}

bool EffectsRack::pageHeard (int page) const noexcept
{
    // Heard unless the switch or the mix stands at 0 for the whole chunk (a value that is still
    // ramping counts as heard).
    const auto& enable = enables[(size_t) page];
    const bool switchedOff = ! enable.isSmoothing() && enable.getTargetValue() == 0.0f;
    if (page == outputPage)
        return ! switchedOff;
    const auto& mix = parameters[(size_t) pageMixRows[(size_t) page]];
    const bool mixedOut = ! mix.isSmoothing() && mix.getTargetValue() == 0.0f;
    return ! (switchedOff || mixedOut);
}

void EffectsRack::silencePage (int page) noexcept
{
    // Nothing of the page reaches the output any more: its tail is dropped, so that it comes
    // back from silence rather than with what it held when it stopped.
    switch (page)
    {
        case tonePage: tone.clear(); break;
        case compPage: compressor.reset(); break;
        case drivePage:
            oversampler.reset();
            drive.reset();
            for (auto& blocker : driveDcBlockers)
                blocker.clear();
            break;
        case modPage: modulation.clearTail(); break;
        case delayPage: delayStage.reset(); break;
        case reverbPage: reverbStage.reset(); break;
        default: break;
    }
}

void EffectsRack::choosePages() noexcept
{
    for (int p = 0; p < numEffectPages; ++p)
    {
        const bool heard = pageHeard (p);
        if (running[(size_t) p] && ! heard)
            silencePage (p);
        running[(size_t) p] = heard;
    }
}

double EffectsRack::effectTailSeconds (const EffectSettings& s) noexcept
{
    const auto value = [&s] (int row) { return (double) s.values[(size_t) row]; };

    double tail = 0.0;
    if (s.enabled[(size_t) reverbPage] && value (effectRow::reverbMix) > 0.0)
        tail += value (effectRow::preDelay) / 1000.0 + 1.5 * value (effectRow::reverbDecay);

    if (s.enabled[(size_t) delayPage] && value (effectRow::delayMix) > 0.0)
    {
        const double echo = DelayStage::delaySeconds (s);
        // Echoes fall below -80 dB after ln(0.0001) / ln(f) repeats; a feedback of 100 % or more
        // would never end, so it is counted as just under 100 %.
        const double f = std::min (0.999, value (effectRow::delayFeedback) / 100.0);
        tail += f > 0.001 ? echo * std::ceil (std::log (0.0001) / std::log (f)) : echo;
    }
    return tail;
}

//==================================================================================================
float EffectsRack::laneValue (int row, float v) const noexcept
{
    using namespace effectRow;
    switch (row)
    {
        case highCut: return onePoleCoefficient (1200.0 * std::pow (16.0, v / 100.0), rate);
        case bass:
        case air:
        case compMakeup:
        case driveGain:
        case driveLevel:
        case outputLevel: return v > -100.0f ? std::pow (10.0f, v / 20.0f) : 0.0f;
        case lowCut:
        case bassFrequency:
        case delayLow:
        case delayHigh:
        case reverbLow:
        case reverbHigh: return onePoleCoefficient (v, rate);
        case driveTone: return onePoleCoefficient (v, DriveStage::oversampling * rate);
        case reverbDamping: return onePoleCoefficient (16000.0 * std::pow (0.035, v / 100.0), rate);
        default: return v;
    }
}

void EffectsRack::fillLanes (int n) noexcept
{
    const auto& table = effectParameterTable();
    for (int r = 0; r < numEffectParameters; ++r)
    {
        auto& smoother = parameters[(size_t) r];
        // The output page's rows are always read; a page that does not run reads none of its own.
        const int page = table[(size_t) r].effectPage();
        if (page != outputPage && ! running[(size_t) page])
        {
            if (r != effectRow::modRate) // the LFO steps it while the page rests
                smoother.skip (n);
            continue;
        }
        float* lane = laneData.data() + (size_t) r * (size_t) maxChunk;
        int k = 0;
        // Converted per sample only while the parameter ramps; a settled one once per chunk.
        for (; k < n && smoother.isSmoothing(); ++k)
            lane[k] = laneValue (r, smoother.getNextValue());
        if (k < n)
            std::fill (lane + k, lane + n, laneValue (r, smoother.getCurrentValue()));
    }
}

void EffectsRack::process (juce::AudioBuffer<float>& buffer, int startSample, int numSamples) noexcept
{
    if (maxChunk <= 0 || buffer.getNumChannels() < 2)
        return;
    if (numSamples < 0)
        numSamples = buffer.getNumSamples() - startSample;
    if (numSamples <= 0 || startSample < 0 || startSample + numSamples > buffer.getNumSamples())
        return;

    juce::ScopedNoDenormals noDenormals;
    // Written through raw pointers below, so the buffer must not keep its "clear" flag.
    float* left = buffer.getWritePointer (0);
    float* right = buffer.getWritePointer (1);
    const auto whole = juce::dsp::AudioBlock<float> (buffer).getSubsetChannelBlock (0, 2);

    for (int done = 0; done < numSamples;)
    {
        const int at = startSample + done;
        const int n = std::min (maxChunk, numSamples - done);
        const auto block = whole.getSubBlock ((size_t) at, (size_t) n);

        const bool silent = largestMagnitude (left + at, right + at, n) == 0.0f;
        if (idle && ! silent)
            idle = false;

        if (idle)
        {
            runIdlePath (n);
        }
        else
        {
            processChunk (left + at, right + at, block, n);

            // Once silent input has left every tail inside quietLevel for longer than any sound
            // can take to come out, the rack clears what is left (nothing audible) and rests.
            quietSamples = silent && largestMagnitude (left + at, right + at, n) < quietLevel ? quietSamples + n : 0;
            if (quietSamples >= quietNeeded)
                reset();
        }

        done += n;
    }
}

void EffectsRack::runIdlePath (int n) noexcept
{
    // Nothing sounds yet: skip the signal work but keep every clock where it would be.
    for (auto* rings : { &latencyA, &latencyB })
        for (auto& ring : *rings)
            ring.advance (n);

    modulation.skip (n, parameters[(size_t) effectRow::modRate]);
    for (int r = 0; r < numEffectParameters; ++r)
        if (r != effectRow::modRate)
            parameters[(size_t) r].skip (n);
    for (auto& enable : enables)
        enable.skip (n);
    drive.skip (n);
    delayStage.skip (n);
    reverbStage.skip (n);
    // The limiter's line holds nothing but zeros after a reset: silence in, silence out.
}

void EffectsRack::processChunk (float* left, float* right, juce::dsp::AudioBlock<float> block, int n) noexcept
{
    choosePages();
    fillLanes (n);

    // The enable ramps of resting pages move on as if they had been stepped.
    for (int p = 0; p < numEffectPages; ++p)
        if (! running[(size_t) p])
            enables[(size_t) p].skip (n);

    processFront (left, right, n);
    processDrive (block, n);
    processBack (left, right, n);
    processLimiter (left, right, n);
}

void EffectsRack::processFront (float* left, float* right, int n) noexcept
{
    using namespace effectRow;
    float* io[2] { left, right };
    float* dry[2] { dryAligned.getWritePointer (0), dryAligned.getWritePointer (1) };
    float* driveIn[2] { driveDry.getWritePointer (0), driveDry.getWritePointer (1) };
    const int delayL = oversamplerLatency;
    const bool toneRuns = running[(size_t) tonePage], compRuns = running[(size_t) compPage];

    // Front: DC blocker, tone page and comp page at the base rate.
    for (int k = 0; k < n; ++k)
    {
        const float toneAmount = toneRuns ? lanes.at (toneMix, k) / 100.0f * enables[(size_t) tonePage].getNextValue() : 0.0f;
        const float compAmount = compRuns ? lanes.at (compMix, k) / 100.0f * enables[(size_t) compPage].getNextValue() : 0.0f;

        for (int ch = 0; ch < 2; ++ch)
        {
            const float y = dcBlockers[(size_t) ch].process (io[ch][k], dcCoefficient);
            dry[ch][k] = y; // delayed below

            // A filter of the same signal: the linear crossfade keeps the level.
            const float toned = toneRuns ? y + (tone.processSample (y, ch, lanes, k) - y) * toneAmount : y;

            float compressed = toned;
            if (compRuns)
                compressed = toned + (compressor.processSample (ch, toned) * lanes.at (compMakeup, k) - toned) * compAmount;

            driveIn[ch][k] = compressed; // delayed below
            io[ch][k] = compressed;
        }
    }

    // The dry path and the drive's dry input wait as long as the oversampled drive takes.
    for (int ch = 0; ch < 2; ++ch)
        for (auto [ring, line] :
             { std::pair { &latencyA[(size_t) ch], dry[ch] }, std::pair { &latencyB[(size_t) ch], driveIn[ch] } })
        {
            if (delayL >= 1)
                ring->delayBlock (line, n, delayL);
            else
                for (int k = 0; k < n; ++k)
                    ring->write (line[k]);
        }
}

void EffectsRack::processDrive (juce::dsp::AudioBlock<float> block, int n) noexcept
{
    // Drive at sixteen times the rate, only while it is heard; its dry path is delayed by the
    // oversampler's latency either way, so the chain's latency never changes.
    if (running[(size_t) drivePage])
    {
        auto up = oversampler.processSamplesUp (juce::dsp::AudioBlock<const float> (block));
        drive.process (up.getChannelPointer (0), up.getChannelPointer (1), (int) up.getNumSamples(), lanes);
        oversampler.processSamplesDown (block);
        for (int ch = 0; ch < 2; ++ch)
        {
            float* x = block.getChannelPointer ((size_t) ch);
            for (int k = 0; k < n; ++k)
                x[k] = driveDcBlockers[(size_t) ch].process (x[k], dcCoefficient);
        }
    }
    else
    {
        drive.skip (n);
    }
}

void EffectsRack::processBack (float* left, float* right, int n) noexcept
{
    using namespace effectRow;
    const float* dry[2] { dryAligned.getReadPointer (0), dryAligned.getReadPointer (1) };
    const float* driveIn[2] { driveDry.getReadPointer (0), driveDry.getReadPointer (1) };
    const bool driveRuns = running[(size_t) drivePage];
    const bool modRuns = running[(size_t) modPage], delayRuns = running[(size_t) delayPage],
               reverbRuns = running[(size_t) reverbPage];
    if (! modRuns)
        modulation.skip (n, parameters[(size_t) modRate]);
    if (! delayRuns)
        delayStage.skip (n);
    if (! reverbRuns)
        reverbStage.skip (n);

    // Back: drive mix, modulation, delay, reverb, then the output stage.
    for (int k = 0; k < n; ++k)
    {
        float l = driveIn[0][k], r = driveIn[1][k];
        if (driveRuns)
        {
            const float driveAmount = lanes.at (driveMix, k) / 100.0f * enables[(size_t) drivePage].getNextValue();
            l += (left[k] - l) * driveAmount;
            r += (right[k] - r) * driveAmount;
        }

        if (modRuns)
            modulation.processSample (l, r, lanes, k, enables[(size_t) modPage].getNextValue());
        if (delayRuns)
            delayStage.processSample (l, r, lanes, k, enables[(size_t) delayPage].getNextValue());
        if (reverbRuns)
            reverbStage.processSample (l, r, lanes, k, enables[(size_t) reverbPage].getNextValue());

        const float chainAmount = lanes.at (fxMix, k) / 100.0f;
        l = dry[0][k] + (l - dry[0][k]) * chainAmount;
        r = dry[1][k] + (r - dry[1][k]) * chainAmount;

        OutputStage::processSample (l, r, lanes, k);
        left[k] = l;
        right[k] = r;
    }
}

void EffectsRack::processLimiter (float* left, float* right, int n) noexcept
{
    // The limiter delays the whole chunk by its look-ahead, engaged or not, and blends its gain
    // in by the switch's ramp.
    if (running[(size_t) outputPage])
    {
        float* engaged = preLimiter.getWritePointer (0);
        for (int k = 0; k < n; ++k)
            engaged[k] = enables[(size_t) outputPage].getNextValue();
        limiter.process (left, right, n, engaged);
    }
    else
    {
        limiter.bypass (left, right, n);
    }

    // The last safety net; the limiter keeps the signal well inside it.
    juce::FloatVectorOperations::clip (left, left, -clipLevel, clipLevel, n);
    juce::FloatVectorOperations::clip (right, right, -clipLevel, clipLevel, n);
}
} // namespace handpan
