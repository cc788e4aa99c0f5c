/*
 * Turns the playing groove into strikes at samples of the audio block. GrooveExchange passes
 * edited grooves to the audio thread through three copies. In GroovePlayer, beginBlock takes the
 * block's grooves, settings and clock and opens the steps that fall due into a sorted queue;
 * handleMidi starts, stops or changes the groove and may open more; popDue empties the queue, and
 * endBlock records where the next block should begin. Positions stay in quarter notes until a
 * strike is compared with a sample, so beginBlock has to come before the other calls of its block.
 */
#include "performance/GroovePlayer.h"

#include <algorithm>
#include <cmath>

namespace handpan
{
namespace
{
/** The longest a strike may come before its step: a flam's grace. */
constexpr double leadSeconds = 0.045;
/** No block opens more steps than this (a guard against an endless loop of empty steps). */
constexpr int maxStepsPerBlock = 4096;
// Also the limit sampleOf clamps to, which leaves room in an int for subtracting a sample.
constexpr int noStrike = 1 << 30;
} // namespace

//==================================================================================================
GrooveExchange::GrooveExchange() = default;

GrooveSet GrooveExchange::get() const
{
    const juce::ScopedLock hold (writerLock);
    return written;
}

Groove GrooveExchange::get (int slot) const
{
    const juce::ScopedLock hold (writerLock);
    // A slot out of range reads the nearest one, whereas set ignores it.
    return written[(size_t) juce::jlimit (0, grooveSlots - 1, slot)];
}

void GrooveExchange::set (const GrooveSet& grooves)
{
    const juce::ScopedLock hold (writerLock);
    written = grooves;
    for (auto& groove : written)
        groove.clearUnusedSteps();
    // Still under the lock: back belongs to whichever writer holds it.
    publish();
}

void GrooveExchange::set (int slot, const Groove& groove)
{
    if (! juce::isPositiveAndBelow (slot, grooveSlots))
        return;
    const juce::ScopedLock hold (writerLock);
    written[(size_t) slot] = groove;
    written[(size_t) slot].clearUnusedSteps();
    publish();
}

// Call with writerLock held. At the start back is 1, middle 0 and front 2: the first call fills
// copy 1, leaves 1 with the fresh bit in middle and takes back copy 0. The three indices stay
// different, so the writer never fills the copy being read.
void GrooveExchange::publish()
{
    // The whole set is copied even for a one-slot change, because the copy taken back may be
    // several changes old.
    copies[(size_t) back] = written;
    // The release half of the exchange makes the filled copy visible before its index; the mask
    // drops the fresh bit.
    back = middle.exchange (back | freshBit, std::memory_order_acq_rel) & 3;
}

const GrooveSet& GrooveExchange::read() noexcept
{
    // Swapping in front without the fresh bit keeps the next read from taking the old copy back.
    // The reference returned holds until the next read, which only the one audio thread may call.
    if ((middle.load (std::memory_order_acquire) & freshBit) != 0)
        front = middle.exchange (front, std::memory_order_acq_rel) & 3;
    return copies[(size_t) front];
}

//==================================================================================================
void GroovePlayer::prepare (double newSampleRate) noexcept
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 48000.0;
    reset();
}

void GroovePlayer::reset() noexcept
{
    stop();
    ownPpq = 0.0;
    followedTransport = false;
    expectedPpq = 0.0;
}

// Waiting graces and roll strikes are dropped too. The pass position stays as it was, since
// handleMidi sets it anew when a groove starts.
void GroovePlayer::stop() noexcept
{
    slot = -1;
    nextSlot = -1;
    key = -1;
    used = 0;
    published.store (-1, std::memory_order_relaxed);
    publishedStep.store (-1, std::memory_order_relaxed);
}

double GroovePlayer::stepOffset (const Groove& groove, int index, float swing) noexcept
{
    // Swing pairs start afresh in each bar: in a bar of seven steps the last has no partner and
    // stays in place. The second eighth at swing 0.5 moves from 0.5 to 0.625 quarters.
    const int perBar = std::max (1, (int) groove.stepsPerBar);
    const int bar = index / perBar, inBar = index % perBar;
    double offset = bar * groove.barQuarters() + inBar * groove.stepQuarters();
    // Swing lengthens the first step of every pair and shortens the second by as much, as the
    // arpeggiator's does; triplet steps are a swung feel of their own and stay as they are.
    if ((inBar & 1) != 0 && groove.grid != GrooveGrid::eighthTriplet)
        offset += juce::jlimit (0.0f, 0.7f, swing) * 0.5 * groove.stepQuarters();
    return offset;
}

float GroovePlayer::chance (int grooveSlot, std::int64_t passNumber, int step) noexcept
{
    // SplitMix64's finaliser over the three numbers: the same inputs, the same chance.
    const auto a = static_cast<std::uint64_t> (grooveSlot + 1);
    const auto b = static_cast<std::uint64_t> (passNumber);
    const auto c = static_cast<std::uint64_t> (step + 7);
    // A different multiplier for each number keeps slot, pass and step from standing in for one
    // another.
    std::uint64_t x = (a * std::uint64_t { 0x9e3779b97f4a7c15 }) ^ (b * std::uint64_t { 0xbf58476d1ce4e5b9 })
                      ^ (c * std::uint64_t { 0x94d049bb133111eb });
    x = (x ^ (x >> 30)) * std::uint64_t { 0xbf58476d1ce4e5b9 };
    x = (x ^ (x >> 27)) * std::uint64_t { 0x94d049bb133111eb };
    x ^= x >> 31;
    // The top 24 bits over 2 to the 24th: a float holds them exactly, and the result stays below
    // 1.
    return (float) (x >> 40) * (1.0f / 16777216.0f);
}

int GroovePlayer::sampleOf (double ppq) const noexcept
{
    // Rounds to the nearest sample, negative for a strike before the block. At 24000 samples a
    // quarter, 0.25 quarters into the block is sample 6000.
    const double samples = std::floor ((ppq - blockPpq) * samplesPerQuarter + 0.5);
    // Clamped while still a double, since casting a value outside an int's range is undefined.
    return (int) juce::jlimit (-(double) noStrike, (double) noStrike, samples);
}

double GroovePlayer::nextBarLine (double ppq) const noexcept
{
    // Without a usable bar from the host, bars of four quarters are counted from position 0.
    const bool known = hostClock.hasBar && hostClock.barQuarters > 0.0 && std::isfinite (hostClock.barStartPpq);
    const double bar = known ? hostClock.barQuarters : 4.0;
    const double origin = known ? hostClock.barStartPpq : 0.0;
    // A key up to half a sample after the bar line starts at that bar line.
    const double tolerance = 0.5 / samplesPerQuarter;
    // With bars of 4 from 0, position 5 gives 8, while 4.00001 at 24000 samples a quarter still
    // gives 4.
    return origin + std::ceil ((ppq - origin - tolerance) / bar) * bar;
}

//==================================================================================================
void GroovePlayer::beginBlock (const GrooveSet& set, const GrooveSettings& newSettings, const GrooveClock& clock, int numSamples,
                               const Voicing* sounding) noexcept
{
    // Only the address is kept, so the set must stay unchanged until the block's last MIDI message
    // has been handled.
    grooves = &set;
    settings = newSettings;
    hostClock = clock;
    chord = sounding != nullptr ? *sounding : Voicing {};
    blockLength = std::max (0, numSamples);
    // The nextBarLine, sampleOf and seek calculations divide or multiply by this, so it is set
    // before any of them runs.
    samplesPerQuarter = sampleRate * 60.0 / juce::jlimit (20.0, 400.0, settings.tempo);

    if (! settings.enabled && slot >= 0)
        stop();

    if (clock.transport && std::isfinite (clock.ppq))
    {
        // A difference of up to half a sample is taken as rounding and must not cause a seek,
        // which throws away the waiting strikes.
        if (followedTransport)
        {
            // A loop or a jump: the transport is not where the last block left it.
            if (std::abs (clock.ppq - expectedPpq) > 0.5 / samplesPerQuarter + 1.0e-9 && slot >= 0)
            {
                blockPpq = clock.ppq;
                seek (clock.ppq);
            }
        }
        else if (slot >= 0)
        {
            // The transport starts under a groove playing on the player's clock: it goes on in
            // time with the song from the next bar line.
            blockPpq = clock.ppq;
            // The waiting strikes, and a waiting change of groove, were timed on the player's own
            // clock and mean nothing on the song's.
            used = 0;
            passStart = nextBarLine (clock.ppq);
            pass = 0;
            nextIndex = 0;
            nextSlot = -1;
        }
        blockPpq = clock.ppq;
        followedTransport = true;
    }
    else
    {
        if (followedTransport)
            ownPpq = expectedPpq;
        followedTransport = false;
        blockPpq = ownPpq;
    }

    // Runs after the clock is settled, since the steps are placed against this block's position.
    openSteps (blockPpq + blockLength / samplesPerQuarter);
}

void GroovePlayer::endBlock() noexcept
{
    // The next beginBlock compares the host's position with this to notice a jump; without a
    // transport the player carries on from here.
    expectedPpq = blockPpq + blockLength / samplesPerQuarter;
    ownPpq = expectedPpq;
}

// Returns true for releases and repeated keys in the range as well, even when they change nothing,
// so that they don't sound as notes.
bool GroovePlayer::handleMidi (const MidiEvent& event, int sample) noexcept
{
    if (! settings.enabled || (event.kind != MidiEventKind::noteOn && event.kind != MidiEventKind::noteOff))
        return false;
    const int index = event.number - settings.firstKey;
    if (! juce::isPositiveAndBelow (index, grooveSlots))
        return false;

    const double now = ppqAt (juce::jlimit (0, std::max (0, blockLength - 1), sample));
    if (event.kind == MidiEventKind::noteOff)
    {
        // Under Hold only the newest key, on its own channel, stops the groove; letting go of an
        // earlier key after changing over does nothing.
        if (settings.hold && event.number == key && event.channel == channel)
            stop();
        return true;
    }

    // The playing groove's key has three outcomes: it cancels a waiting change, else stops the
    // groove under Latch, else just becomes the held key.
    if (slot == index)
    {
        if (nextSlot >= 0)
            nextSlot = -1; // the key of the playing groove takes back a change that waits
        else if (! settings.hold)
            stop();
        key = event.number;
        return true;
    }

    // Taken over at once, even if the old groove plays on to the bar line, so its remaining steps
    // are opened with the new channel.
    key = event.number;
    channel = event.channel;
    const double at = hostClock.transport ? nextBarLine (now) : now;
    if (slot < 0)
    {
        slot = index;
        // With a transport this can lie ahead of the block; openSteps then opens nothing until the
        // bar line comes within reach.
        passStart = at;
        pass = 0;
        nextIndex = 0;
        used = 0;
        published.store (slot, std::memory_order_relaxed);
    }
    else
    {
        // Another groove takes over at the next bar line: the song's, or without a transport
        // the playing groove's own.
        nextSlot = index;
        if (hostClock.transport)
            changeAt = at;
        else
        {
            const double bar = (*grooves)[(size_t) slot].barQuarters();
            // With bars of 4 and a pass begun at 0, a key at 5 changes over at 8; the half sample
            // lets a key right on the bar line take effect there.
            changeAt = passStart + std::ceil ((now - passStart - 0.5 / samplesPerQuarter) / bar) * bar;
        }
    }
    // beginBlock has already opened this block's steps, so a groove starting now would otherwise
    // miss its first strike.
    openSteps (blockPpq + blockLength / samplesPerQuarter);
    return true;
}

// Moves the playing groove to a new position after a jump. Needs a playing slot, which beginBlock
// checks.
void GroovePlayer::seek (double ppq) noexcept
{
    used = 0;
    // A jump to or past the waiting bar line makes the change now.
    if (nextSlot >= 0 && ppq >= changeAt)
    {
        slot = nextSlot;
        nextSlot = -1;
        passStart = changeAt;
        pass = 0;
        published.store (slot, std::memory_order_relaxed);
    }
    const auto& groove = (*grooves)[(size_t) slot];
    const double length = groove.lengthQuarters();
    // Rounding down also handles backward jumps: with length 4 and a pass begun at 8, position 2
    // goes back two passes to 0. The pass number goes back with it, so a looped section draws the
    // same chances again.
    const auto passes = (std::int64_t) std::floor ((ppq - passStart) / length);
    passStart += (double) passes * length;
    pass += passes;

    const double tolerance = 0.5 / samplesPerQuarter;
    // Stays here when no step is left in the pass; openSteps then moves on to the next one.
    nextIndex = groove.stepCount();
    for (int i = 0; i < groove.stepCount(); ++i)
        if (passStart + stepOffset (groove, i, settings.swing) >= ppq - tolerance)
        {
            nextIndex = i;
            break;
        }
}

void GroovePlayer::openSteps (double untilPpq) noexcept
{
    if (grooves == nullptr)
        return;
    // Steps are opened ahead of time so that a grace can be queued before its moment has gone: 45
    // ms at 120 BPM is 0.09 quarters.
    const double lead = leadSeconds * settings.tempo / 60.0;
    // A step queues at most five strikes, a grace and four of a roll, so stopping eight short of
    // capacity means none is dropped. The steps left over are opened by a later call.
    for (int opened = 0; slot >= 0 && opened < maxStepsPerBlock && used < capacity - 8; ++opened)
    {
        const Groove* groove = &(*grooves)[(size_t) slot];
        // Also catches an edit that made the groove shorter while it played.
        if (nextIndex >= groove->stepCount())
        {
            passStart += groove->lengthQuarters();
            ++pass;
            nextIndex = 0;
        }
        // Checked after the wrap to a new pass, so that the step compared is the one that would
        // really come next.
        if (nextSlot >= 0 && passStart + stepOffset (*groove, nextIndex, settings.swing) >= changeAt - 0.5 / samplesPerQuarter)
        {
            slot = nextSlot;
            nextSlot = -1;
            // The new groove counts from the bar line itself, not from the old groove's step that
            // passed it.
            passStart = changeAt;
            pass = 0;
            nextIndex = 0;
            published.store (slot, std::memory_order_relaxed);
            groove = &(*grooves)[(size_t) slot];
        }

        const double at = passStart + stepOffset (*groove, nextIndex, settings.swing);
        // Steps come in time order, so the first one too far ahead ends the search and waits for a
        // later block.
        if (at - lead >= untilPpq)
            return;
        openStep (*groove, nextIndex, at);
        ++nextIndex;
    }
}

void GroovePlayer::openStep (const Groove& groove, int index, double ppq) noexcept
{
    const auto& step = groove.steps[(size_t) index];
    if (! step.on)
        return;
    // A step with probability 60 plays when its chance is below 0.6. It is drawn once for the
    // step, so its flam and roll play or fall silent together.
    if (step.probability < 100 && chance (slot, pass, index) * 100.0f >= (float) step.probability)
        return;

    Pending p;
    p.step = index;
    p.strike.stroke = instrumentStroke (step);
    p.strike.channel = channel;
    p.strike.velocity = grooveVelocity (step) * settings.level * settings.strike;
    if (step.target < grooveGu)
    {
        p.strike.place = step.target;
        if (chord.count > 0)
        {
            // Chord keys: the places run over the sounding chord's notes from its lowest.
            const auto& pair = chord.notes[(size_t) (step.target % chord.count)];
            p.strike.place = pair.field;
            p.strike.soundNote = pair.note;
        }
    }
    else if (step.target == grooveKnock)
        p.strike.place = step.hand == GrooveHand::left ? 1 : 0;

    if (step.flamMs > 0)
    {
        auto grace = p;
        // The grace leads by real time, not by a part of the step: 25 ms at 120 BPM is 0.05
        // quarters.
        grace.ppq = ppq - step.flamMs * 0.001 * settings.tempo / 60.0;
        grace.strike.velocity *= flamVelocityRatio;
        if (grace.strike.stroke == Stroke::knock)
            grace.strike.place = 1 - grace.strike.place; // the other hand
        push (grace);
    }
    const int strikes = juce::jlimit (1, 4, (int) step.roll);
    for (int r = 0; r < strikes; ++r)
    {
        auto one = p;
        // The roll divides the unswung step evenly: three strikes on an eighth are a sixth of a
        // quarter apart.
        one.ppq = ppq + r * groove.stepQuarters() / strikes;
        // Each strike is a fresh copy, so later ones are equally soft, not softer and softer.
        if (r > 0)
            one.strike.velocity *= rollVelocityRatio;
        push (one);
    }
}

// Keeps the queue sorted by time, which popDue and samplesUntilNext rely on when they look only at
// the first entry. Strikes at the same time keep the order they were added in.
void GroovePlayer::push (const Pending& p) noexcept
{
    if (used == capacity)
        return;
    int position = used;
    while (position > 0 && pending[(size_t) (position - 1)].ppq > p.ppq)
    {
        pending[(size_t) position] = pending[(size_t) (position - 1)];
        --position;
    }
    pending[(size_t) position] = p;
    ++used;
}

bool GroovePlayer::popDue (int sample, GrooveStrike& out) noexcept
{
    // Strikes already past count as due too. One is handed out per call, so call again until it
    // returns false.
    if (used == 0 || sampleOf (pending[0].ppq) > sample)
        return false;
    out = pending[0].strike;
    // Set when the strike is handed out, not when its step was opened ahead of time; a grace
    // already shows its step.
    publishedStep.store (pending[0].step, std::memory_order_relaxed);
    for (int i = 1; i < used; ++i)
        pending[(size_t) (i - 1)] = pending[(size_t) i];
    --used;
    return true;
}

int GroovePlayer::samplesUntilNext (int sample) const noexcept
{
    if (used == 0)
        return noStrike;
    // At least 1, so that a loop advancing by this amount always moves on. The distance can reach
    // past the end of the block.
    return std::max (1, sampleOf (pending[0].ppq) - sample);
}
} // namespace handpan
