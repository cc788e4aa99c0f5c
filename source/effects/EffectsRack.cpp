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

int EffectsRack::latencySamplesAt (double sampleRate) const noexcept
{
    return drive.latencySamples() + TruePeakLimiter::latencyAt (sampleRate);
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
    enableData.assign ((size_t) numEffectPages * (size_t) maxChunk, 0.0f);
    lanes.data = laneData.data();
    lanes.stride = maxChunk;
    dryAligned.setSize (2, maxChunk);

    for (size_t i = 0; i < parameters.size(); ++i)
    {
        parameters[i].reset (steps (0.04, rate));
        parameters[i].setCurrentAndTargetValue (applied.values[i]);
    }
    for (size_t p = 0; p < enables.size(); ++p)
    {
        enables[p].reset (steps (0.02, rate));
        enables[p].jumpTo (applied.enabled[p] ? 1.0f : 0.0f);
    }

    // The limiter's line also carries the drive's delay while the chain is bypassed.
    limiter.allowExtraDelay (drive.latencySamples());
    dcShare.reset (steps (0.02, rate));
    dcShareGains.assign ((size_t) maxChunk, 0.0f);
    for (auto& samples : handover)
        samples.assign ((size_t) std::max (1, drive.latencySamples()), 0.0f);

    // The stages size their own lines and set their type, time and line smoothers.
    for (EffectStage* stage : std::initializer_list<EffectStage*> { &tone, &compressor, &drive, &modulation, &delayStage,
                                                                    &reverbStage, &output, &limiter })
    {
        stage->setSamplesPerBlock (maxChunk);
        stage->prepare (rate, applied);
    }

    for (auto& ring : dryLine)
        ring.setSize (std::max (4, drive.latencySamples() + 8));
    latency = drive.latencySamples() + limiter.latencySamples();
    jassert (latency == latencySamplesAt (rate));
    dcCoefficient = onePoleCoefficient (5.0, rate);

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
        enables[p].setTarget (settings.enabled[p] ? 1.0f : 0.0f);

    for (EffectStage* stage : std::initializer_list<EffectStage*> { &drive, &modulation, &delayStage, &reverbStage,
                                                                    &compressor, &limiter })
        stage->update (settings);
    quietNeeded = (int) std::ceil (quietSeconds() * rate);
}

double EffectsRack::quietSeconds() const noexcept { return juce::jlimit (0.5, 30.0, effectTailSeconds (applied)); }

void EffectsRack::reset() noexcept
{
    idle = true;
    clock = 0;
    bypassed = false;
    dcShare.jumpTo (0.0f);
    quietSamples = 0;
    driveDryBehind = false;
    frontRestingFor = 0;
    drive.restart();
    compressor.clear();
    limiter.clear();
    for (auto& ring : dryLine)
        ring.clear();
    modulation.reset();
    delayStage.clear();
    reverbStage.clear();
    for (auto& blocker : dcBlockers)
        blocker.clear();
    tone.clear();
    running.fill (false);
}

bool EffectsRack::pageHeard (int page) const noexcept
{
    // Heard unless the switch or the mix stands at 0 for the whole chunk (a value that is still
    // ramping counts as heard).
    const auto& enable = enables[(size_t) page];
    const bool switchedOff = ! enable.isMoving() && enable.target() == 0.0f;
    if (page == outputPage)
        return ! switchedOff;
    const auto& mix = parameters[(size_t) pageMixRows[(size_t) page]];
    const bool mixedOut = ! mix.isSmoothing() && mix.getTargetValue() == 0.0f;
    return ! (switchedOff || mixedOut);
}

void EffectsRack::choosePages() noexcept
{
    // A page that is no longer heard drops its tail, so that it comes back from silence rather
    // than with what it held when it stopped.
    const std::array<EffectStage*, numEffectPages> stages { &tone, &compressor, &drive, &modulation, &delayStage, &reverbStage, nullptr };
    for (int p = 0; p < numEffectPages; ++p)
    {
        const bool heard = pageHeard (p);
        if (running[(size_t) p] && ! heard && stages[(size_t) p] != nullptr)
            stages[(size_t) p]->clear();
        running[(size_t) p] = heard;
    }
}

double EffectsRack::effectTailSeconds (const EffectSettings& s) noexcept
{
    double tail = ReverbStage::reverbTailSeconds (s);
    tail += DelayStage::echoTailSeconds (s);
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

void EffectsRack::fillEnables (int n) noexcept
{
    for (int p = 0; p < numEffectPages; ++p)
    {
        if (running[(size_t) p])
            enables[(size_t) p].fill (enableData.data() + (size_t) p * (size_t) maxChunk, n);
        else
            enables[(size_t) p].skip (n);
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

    for (int done = 0; done < numSamples;)
    {
        const int at = startSample + done;
        const int n = std::min (maxChunk, numSamples - done);

        const bool silent = largestMagnitude (left + at, right + at, n) == 0.0f;
        if (idle && ! silent)
            idle = false;

        if (idle)
        {
            runIdlePath (n);
        }
        else
        {
            processChunk (left + at, right + at, n);

            // Once silent input has left every tail inside quietLevel for longer than any sound
            // can take to come out, the rack clears what is left (nothing audible) and rests.
            quietSamples = silent && largestMagnitude (left + at, right + at, n) < quietLevel ? quietSamples + n : 0;
            if (quietSamples >= quietNeeded)
                reset();
        }

        done += n;
        clock += n;
    }
}

void EffectsRack::runIdlePath (int n) noexcept
{
    // Nothing sounds yet: skip the signal work but keep every clock where it would be.
    for (auto& ring : dryLine)
        ring.advance (n);
    drive.rest (n);
    moveClocksOn (n);
    // The limiter's line holds nothing but zeros after a reset: silence in, silence out.
}

void EffectsRack::moveClocksOn (int n) noexcept
{
    modulation.skip (n, parameters[(size_t) effectRow::modRate]);
    for (int r = 0; r < numEffectParameters; ++r)
        if (r != effectRow::modRate)
            parameters[(size_t) r].skip (n);
    for (auto& enable : enables)
        enable.skip (n);
    delayStage.skip (n);
    reverbStage.skip (n);
}

void EffectsRack::processChunk (float* left, float* right, int n) noexcept
{
    choosePages();
    if (canBypass())
    {
        if (! bypassed)
            enterBypass();
        bypassChunk (left, right, n);
        return;
    }
    if (bypassed)
        leaveBypass();

    const auto steady = [this] (int row) { return ! parameters[(size_t) row].isSmoothing(); };
    const bool steadyOutput = steady (effectRow::outputWidth) && steady (effectRow::balance) && steady (effectRow::outputLevel);
    fillLanes (n);
    fillEnables (n);

    const StereoBlock block { left, right, n, lanes, nullptr, steadyOutput };
    followDryPath (n);
    blockDc (left, right, n);
    runPage (tonePage, tone, block);
    runPage (compPage, compressor, block);
    runDrive (block);
    runPage (modPage, modulation, block);
    runPage (delayPage, delayStage, block);
    runPage (reverbPage, reverbStage, block);
    mixWithDry (left, right, n);
    output.process (block);
    limit (block);
}

bool EffectsRack::canBypass() const noexcept
{
    if (std::any_of (running.begin(), running.end(), [] (bool runs) { return runs; }))
        return false;
    const auto settledAt = [this] (int row, float value) {
        const auto& smoother = parameters[(size_t) row];
        return ! smoother.isSmoothing() && smoother.getTargetValue() == value;
    };
    return settledAt (effectRow::outputWidth, 100.0f) && settledAt (effectRow::balance, 0.0f)
           && settledAt (effectRow::outputLevel, 0.0f);
}

void EffectsRack::enterBypass() noexcept
{
    // The samples still on their way through the drive's delay go on in the limiter's line,
    // after its own: the drive's dry line holds them, or the chain's while it is behind.
    const int held = drive.latencySamples();
    if (held >= 1)
    {
        if (driveDryBehind)
        {
            dryLine[0].latest (handover[0].data(), held);
            dryLine[1].latest (handover[1].data(), held);
        }
        else
        {
            drive.latestDry (handover[0].data(), handover[1].data(), held);
        }
        limiter.line().append (handover[0].data(), handover[1].data(), held);
    }
    // The drive's dry line is no longer fed; it takes the dry line's samples when a page
    // before it runs again.
    driveDryBehind = true;
    // The blocker fades out from the first sample of the next whole chunk since the reset, so
    // that how the host splits its blocks does not move it.
    dcShare.jumpTo (1.0f);
    fadeFrom = (clock + maxChunk - 1) / maxChunk * maxChunk;
    bypassed = true;
}

void EffectsRack::leaveBypass() noexcept
{
    const int held = drive.latencySamples();
    if (held >= 1)
    {
        limiter.line().takeBack (handover[0].data(), handover[1].data(), held);
        dryLine[0].writeBlock (handover[0].data(), held);
        dryLine[1].writeBlock (handover[1].data(), held);
    }
    // From the sample it last passed on, the blocker starts removing the offset again, slowly.
    for (size_t c = 0; c < 2; ++c)
        dcBlockers[c] = { lastInput[c], lastPassed[c] };
    bypassed = false;
}

void EffectsRack::bypassChunk (float* left, float* right, int n) noexcept
{
    lastInput = { left[n - 1], right[n - 1] };
    if (dcShare.isMoving() || dcShare.current() > 0.0f)
    {
        // Fading from the DC-blocked input to the input itself.
        float* const gains = dcShareGains.data();
        for (int k = 0; k < n; ++k)
        {
            if (clock + k == fadeFrom)
                dcShare.setTarget (0.0f);
            gains[k] = dcShare.next();
        }
        float* const blocked[2] { dryAligned.getWritePointer (0), dryAligned.getWritePointer (1) };
        std::copy_n (left, n, blocked[0]);
        std::copy_n (right, n, blocked[1]);
        DcBlocker::processStereo (dcBlockers, blocked[0], blocked[1], n, dcCoefficient);
        float* const io[2] { left, right };
        for (size_t c = 0; c < 2; ++c)
            for (int k = 0; k < n; ++k)
                io[c][k] += (blocked[c][k] - io[c][k]) * gains[k];
    }
    lastPassed = { left[n - 1], right[n - 1] };

    limiter.line().delayOnly (left, right, n, drive.latencySamples());
    juce::FloatVectorOperations::clip (left, left, -clipLevel, clipLevel, n);
    juce::FloatVectorOperations::clip (right, right, -clipLevel, clipLevel, n);

    drive.skip (n);
    moveClocksOn (n);
    frontRestingFor = std::min (frontRestingFor + n, 1 << 30);
}

void EffectsRack::runPage (int page, EffectStage& stage, const StereoBlock& block) noexcept
{
    if (running[(size_t) page])
    {
        auto withSwitch = block;
        withSwitch.enable = enableLane (page);
        stage.process (withSwitch);
    }
    else
    {
        stage.skip (block.numSamples);
        if (page == modPage) // the LFO keeps running while the page rests
            modulation.skipLfo (block.numSamples, parameters[(size_t) effectRow::modRate]);
    }
}

void EffectsRack::blockDc (float* left, float* right, int n) noexcept
{
    DcBlocker::processStereo (dcBlockers, left, right, n, dcCoefficient);
    const float* const io[2] { left, right };
    for (size_t c = 0; c < 2; ++c)
    {
        float* const dry = dryAligned.getWritePointer ((int) c);
        std::copy_n (io[c], n, dry);
        // The dry path waits as long as the oversampled drive takes.
        if (drive.latencySamples() >= 1)
            dryLine[c].delayBlock (dry, n, drive.latencySamples());
    }
}

void EffectsRack::followDryPath (int n) noexcept
{
    // While tone, comp and drive rest, the drive's dry input is the chain's dry path itself.
    // Once the drive's line has been fed it for the line's whole length, it holds what the dry
    // path's line holds and is not fed again until one of them runs; then it takes that line,
    // before the chunk is written to it.
    const bool frontRuns = running[(size_t) tonePage] || running[(size_t) compPage] || running[(size_t) drivePage];
    if (frontRuns)
    {
        if (driveDryBehind)
            drive.takeDryLine (dryLine);
        driveDryBehind = false;
        frontRestingFor = 0;
        return;
    }
    driveDryBehind = driveDryBehind || frontRestingFor >= dryLine[0].size();
    frontRestingFor = std::min (frontRestingFor + n, 1 << 30);
}

void EffectsRack::runDrive (const StereoBlock& block) noexcept
{
    if (driveDryBehind)
    {
        drive.skip (block.numSamples);
        std::copy_n (dryAligned.getReadPointer (0), block.numSamples, block.left);
        std::copy_n (dryAligned.getReadPointer (1), block.numSamples, block.right);
        return;
    }
    if (running[(size_t) drivePage])
    {
        runPage (drivePage, drive, block);
    }
    else
    {
        drive.skip (block.numSamples);
        drive.passDry (block.left, block.right, block.numSamples);
    }
}

void EffectsRack::mixWithDry (float* left, float* right, int n) noexcept
{
    const float* const amountPercent = lanes.row (effectRow::fxMix);
    float* const io[2] { left, right };
    for (int c = 0; c < 2; ++c)
    {
        const float* const dry = dryAligned.getReadPointer (c);
        float* const x = io[c];
        for (int k = 0; k < n; ++k)
            x[k] = dry[k] + (x[k] - dry[k]) * (amountPercent[k] / 100.0f);
    }
}

void EffectsRack::limit (const StereoBlock& block) noexcept
{
    // The limiter delays the whole chunk by its look-ahead, engaged or not, and blends its gain
    // in by the switch's ramp.
    if (running[(size_t) outputPage])
    {
        auto withSwitch = block;
        withSwitch.enable = enableLane (outputPage);
        limiter.process (withSwitch);
    }
    else
    {
        limiter.bypass (block.left, block.right, block.numSamples);
    }

    // The last safety net; the limiter keeps the signal well inside it.
    juce::FloatVectorOperations::clip (block.left, block.left, -clipLevel, clipLevel, block.numSamples);
    juce::FloatVectorOperations::clip (block.right, block.right, -clipLevel, clipLevel, block.numSamples);
}
} // namespace handpan
