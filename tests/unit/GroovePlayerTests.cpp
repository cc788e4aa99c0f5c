// The groove player against a host's transport: every strike on its exact sample at several
// tempos, across tempo changes, loop jumps and stops; swing and triplets; starting, changing and
// stopping grooves by their keys.

#include "performance/GrooveLibrary.h"
#include "performance/GroovePlayer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

using namespace handpan;

namespace
{
constexpr double rate = 48000.0;

Groove grooveOf (const std::string& text)
{
    const auto groove = readGroove (text);
    EXPECT_TRUE (groove.has_value()) << text;
    return groove.value_or (Groove {});
}

/** A host that runs the player block by block: its transport advances with the tempo, and a test
    may change the tempo, jump, stop, or send keys at absolute samples. */
struct Host
{
    explicit Host (int block = 512) : blockSize (block) { player.prepare (rate); }

    GroovePlayer player;
    GrooveSet set {};
    GrooveSettings settings;
    bool transport = true;
    bool hasBar = true;
    double barQuarters = 4.0;
    int blockSize;

    std::int64_t now = 0; // absolute sample of the next block
    double ppq = 0.0;     // the transport at the next block
    std::multimap<std::int64_t, MidiEvent> keys;
    const Voicing* chord = nullptr;

    std::vector<std::int64_t> times;
    std::vector<GrooveStrike> strikes;

    void key (std::int64_t at, int slot, bool down = true)
    {
        keys.emplace (at, down ? MidiEvent::noteOn (0, settings.firstKey + slot, 100)
                               : MidiEvent::noteOff (0, settings.firstKey + slot));
    }

    void block (int n)
    {
        GrooveClock clock;
        clock.transport = transport;
        clock.ppq = ppq;
        clock.hasBar = hasBar;
        clock.barStartPpq = std::floor (ppq / barQuarters + 1.0e-9) * barQuarters;
        clock.barQuarters = barQuarters;
        player.beginBlock (set, settings, clock, n, chord);
        for (int i = 0; i < n; ++i)
        {
            for (auto k = keys.lower_bound (now + i); k != keys.end() && k->first == now + i; ++k)
                player.handleMidi (k->second, i);
            for (GrooveStrike s; player.popDue (i, s);)
            {
                times.push_back (now + i);
                strikes.push_back (s);
            }
        }
        player.endBlock();
        now += n;
        ppq += n * settings.tempo / 60.0 / rate;
    }

    /** Runs whole blocks until the absolute sample `until`. */
    void runTo (std::int64_t until)
    {
        while (now < until)
            block ((int) std::min<std::int64_t> (blockSize, until - now));
    }
};

/** The sample at which quarter note q falls, at a constant tempo from sample 0 at ppq 0. */
std::int64_t sampleAt (double q, double bpm) { return (std::int64_t) std::floor (q * 60.0 / bpm * rate + 0.5); }

const std::string everySixteenth = "Pulse|1|16|16|0t 1t 2t 3t 4t 5t 6t 7t 8t 0t 1t 2t 3t 4t 5t 6t";
} // namespace

TEST (GrooveTiming, EveryStrikeOnItsSampleAtEachTempoAndBlockSize)
{
    for (const double bpm : { 60.0, 120.0, 173.5 })
        for (const int block : { 512, 97, 4096 })
        {
            Host host (block);
            host.set[0] = grooveOf (everySixteenth);
            host.settings.tempo = bpm;
            host.key (0, 0);
            host.runTo (sampleAt (8.0, bpm) - 1); // two bars: 32 strikes
            ASSERT_EQ (host.times.size(), 32u) << bpm << " BPM, blocks of " << block;
            for (size_t k = 0; k < host.times.size(); ++k)
                ASSERT_EQ (host.times[k], sampleAt (0.25 * (double) k, bpm)) << bpm << " BPM, strike " << k;
            EXPECT_EQ (host.strikes[9].place, 0);
            EXPECT_EQ (host.strikes[10].place, 1);
        }
}

TEST (GrooveTiming, FollowsATempoChangeFromTheBlockItComesIn)
{
    Host host;
    host.set[0] = grooveOf (everySixteenth);
    host.settings.tempo = 120.0;
    host.key (0, 0);
    host.runTo (48000 + 200); // 2 quarters and a bit at 120 BPM: strikes 0..8
    const auto changeSample = host.now;
    const double changePpq = host.ppq;
    host.settings.tempo = 173.5;
    host.runTo (changeSample + 48000);

    std::vector<std::int64_t> expected;
    for (int k = 0; k < 40; ++k)
    {
        const double q = 0.25 * k;
        const auto at = q < changePpq ? sampleAt (q, 120.0)
                                      : changeSample + (std::int64_t) std::floor ((q - changePpq) * 60.0 / 173.5 * rate + 0.5);
        if (at < host.now)
            expected.push_back (at);
    }
    EXPECT_EQ (host.times, expected);
}

TEST (GrooveTiming, ALoopJumpOfTheTransportPlaysOnFromWhereItLands)
{
    Host host;
    host.set[0] = grooveOf (everySixteenth);
    host.settings.tempo = 120.0;
    host.key (0, 0);
    host.runTo (512 * 150); // 3.2 quarters
    const auto jumpSample = host.now;
    const auto before = host.times.size();
    ASSERT_EQ (before, 13u); // 0 .. 3.0 quarters

    // The loop goes back to 0.6 quarters: the next strike is the one at 0.75, 0.15 quarters on.
    host.ppq = 0.6;
    host.runTo (jumpSample + 24000);
    ASSERT_GT (host.times.size(), before + 2);
    for (size_t k = before; k < host.times.size(); ++k)
    {
        const double q = 0.75 + 0.25 * (double) (k - before);
        EXPECT_EQ (host.times[k], jumpSample + (std::int64_t) std::floor ((q - 0.6) * 0.5 * rate + 0.5)) << k;
        EXPECT_EQ (host.strikes[k].place, (int) std::lround (q * 4.0) % 9) << "the step at " << q;
    }

    // Forward past the end of the groove's bar: the groove's own grid, in time with the bar.
    const auto forward = host.now;
    host.ppq = 9.1;
    host.runTo (forward + 12000);
    EXPECT_EQ (host.times.back(), forward + (std::int64_t) std::floor ((9.5 - 9.1) * 0.5 * rate + 0.5));
    EXPECT_EQ (host.strikes.back().place, 6) << "step 6 of the third pass";
}

TEST (GrooveTiming, StopsWithTheTransportAndStartsOnTheNextBarLine)
{
    Host host;
    host.set[0] = grooveOf ("Roll|1|8|8|0tr4 - - - - - - 5t");
    host.settings.tempo = 120.0;
    host.key (30000, 0); // 1.25 quarters in: the groove waits for the bar line at 4
    host.runTo (sampleAt (4.0, 120.0) + 6000);
    ASSERT_EQ (host.times.size(), 2u); // the roll's first two strikes, an eighth apart
    EXPECT_EQ (host.times[0], sampleAt (4.0, 120.0));
    EXPECT_EQ (host.times[1], sampleAt (4.125, 120.0));

    // The transport stops in the middle of the roll: nothing more, not even the roll's end.
    host.player.transportStopped();
    host.transport = false;
    host.runTo (host.now + 96000);
    EXPECT_EQ (host.times.size(), 2u);
    EXPECT_EQ (host.player.playingSlot(), -1);

    // Played again, the groove does not come back by itself (its key in the song starts it).
    host.transport = true;
    host.runTo (host.now + 96000);
    EXPECT_EQ (host.times.size(), 2u);

    // A key exactly on a bar line starts there.
    const auto bar = host.now + (std::int64_t) std::llround ((std::ceil (host.ppq / 4.0) * 4.0 - host.ppq) * 0.5 * rate);
    host.key (bar, 0);
    host.runTo (bar + 100);
    ASSERT_EQ (host.times.size(), 3u);
    EXPECT_EQ (host.times.back(), bar);
}

TEST (GrooveTiming, SwingDelaysEverySecondStepTripletsKeepTheirThirds)
{
    const struct
    {
        const char* groove;
        float swing;
        std::vector<double> quarters;
    } cases[] = {
        { "Eighths|1|4|8|0t 1t 2t 3t", 0.5f, { 0.0, 0.625, 1.0, 1.625, 2.0 } },
        { "Sixteenths|1|4|16|0t 1t 2t 3t", 0.7f, { 0.0, 0.3375, 0.5, 0.8375, 1.0 } },
        { "Triplets|1|3|8t|0t 1t 2t", 0.7f, { 0.0, 1.0 / 3.0, 2.0 / 3.0, 1.0, 4.0 / 3.0 } },
        { "Five|1|5|8|0t 1t 2t 3t 4t", 0.5f, { 0.0, 0.625, 1.0, 1.625, 2.0, 2.5, 3.125 } }, // the next bar starts straight
    };
    for (const auto& c : cases)
    {
        Host host;
        host.set[0] = grooveOf (c.groove);
        host.settings.tempo = 120.0;
        host.settings.swing = c.swing;
        host.key (0, 0);
        host.runTo (sampleAt (c.quarters.back(), 120.0) + 1);
        ASSERT_EQ (host.times.size(), c.quarters.size()) << c.groove;
        for (size_t k = 0; k < c.quarters.size(); ++k)
            EXPECT_EQ (host.times[k], sampleAt (c.quarters[k], 120.0)) << c.groove << " strike " << k;
    }
}

TEST (GrooveTiming, FlamsComeEarlyRollsSplitTheStep)
{
    Host host;
    host.set[0] = grooveOf ("Ornaments|1|4|8|- 3tf25 - 5t>r3");
    host.settings.tempo = 120.0;
    host.key (0, 0);
    host.runTo (sampleAt (2.0, 120.0));
    const std::vector<std::int64_t> expected { sampleAt (0.5, 120.0) - 1200, sampleAt (0.5, 120.0), sampleAt (1.5, 120.0),
                                               sampleAt (1.5 + 1.0 / 6.0, 120.0), sampleAt (1.5 + 2.0 / 6.0, 120.0) };
    EXPECT_EQ (host.times, expected);
    ASSERT_EQ (host.strikes.size(), 5u);
    EXPECT_FLOAT_EQ (host.strikes[0].velocity, host.strikes[1].velocity * flamVelocityRatio);
    EXPECT_FLOAT_EQ (host.strikes[3].velocity, host.strikes[2].velocity * rollVelocityRatio);
    EXPECT_GT (host.strikes[2].velocity, host.strikes[1].velocity) << "the accent";
}

TEST (GrooveTiming, ChancesRepeatWhateverTheBlocksAndHalfTheStepsOfFiftyPercentPlay)
{
    std::vector<std::int64_t> first;
    for (const int block : { 512, 61, 2048 })
    {
        Host host (block);
        host.set[3] = grooveOf ("Maybe|1|16|16|0t 1tp50 2tp50 3tp50 4tp50 5tp50 6tp50 7tp50 8tp50 1tp50 2tp50 3tp50 4tp50 5tp50 "
                                "6tp50 7tp50");
        host.settings.tempo = 120.0;
        host.key (0, 3);
        host.runTo (sampleAt (64.0, 120.0)); // 16 passes, 240 chances
        if (first.empty())
            first = host.times;
        EXPECT_EQ (host.times, first) << "blocks of " << block;
    }
    const auto chanceStrikes = (int) first.size() - 16; // each pass's first step always plays
    EXPECT_GT (chanceStrikes, 90);
    EXPECT_LT (chanceStrikes, 150);
}

TEST (GrooveKeys, LatchHoldAndChangingOverAtTheBarLine)
{
    for (const bool transport : { true, false })
    {
        Host host;
        host.transport = transport;
        host.set[0] = grooveOf ("A|1|4|8|0t - - -");
        host.set[1] = grooveOf ("B|1|4|8|5t 5t 5t 5t");
        host.settings.tempo = 120.0;
        host.key (0, 0);
        host.runTo (sampleAt (3.0, 120.0));
        host.key (host.now, 1); // at 3 quarters: B takes over at the next bar line, 4
        host.runTo (sampleAt (6.1, 120.0));
        const std::vector<std::int64_t> expected { 0,
                                                   sampleAt (2.0, 120.0),
                                                   sampleAt (4.0, 120.0),
                                                   sampleAt (4.5, 120.0),
                                                   sampleAt (5.0, 120.0),
                                                   sampleAt (5.5, 120.0),
                                                   sampleAt (6.0, 120.0) };
        EXPECT_EQ (host.times, expected) << (transport ? "transport" : "own clock");
        EXPECT_EQ (host.strikes.back().place, 5);
        EXPECT_EQ (host.player.playingSlot(), 1);

        // Latch: the same key again stops it at once.
        host.key (host.now + 10, 1);
        host.runTo (sampleAt (9.0, 120.0));
        EXPECT_EQ (host.times.size(), expected.size());
        EXPECT_EQ (host.player.playingSlot(), -1);
    }

    // Hold: it plays while the key is down.
    Host host;
    host.transport = false;
    host.settings.hold = true;
    host.settings.tempo = 120.0;
    host.set[2] = grooveOf ("C|1|2|8|0t 1t");
    host.key (1000, 2);
    host.key (1000 + 30000, 2, false);
    host.runTo (96000);
    EXPECT_EQ (host.times, (std::vector<std::int64_t> { 1000, 1000 + 12000, 1000 + 24000 }));

    // Keys outside the range, and every key while "Groove keys" is off, are not the player's.
    host.player.beginBlock (host.set, host.settings, {}, 64, nullptr);
    EXPECT_FALSE (host.player.handleMidi (MidiEvent::noteOn (0, host.settings.firstKey + 12, 100), 0));
    EXPECT_FALSE (host.player.handleMidi (MidiEvent::noteOn (0, host.settings.firstKey - 1, 100), 0));
    EXPECT_TRUE (host.player.handleMidi (MidiEvent::noteOn (0, host.settings.firstKey + 11, 100), 0));
    host.settings.enabled = false;
    host.player.beginBlock (host.set, host.settings, {}, 64, nullptr);
    EXPECT_EQ (host.player.playingSlot(), -1);
    EXPECT_FALSE (host.player.handleMidi (MidiEvent::noteOn (0, host.settings.firstKey, 100), 0));
}

TEST (GrooveKeys, WithChordKeysThePlacesRunOverTheSoundingChord)
{
    Voicing chord;
    chord.count = 3;
    chord.notes[0] = { 0, 50 };
    chord.notes[1] = { 3, 65 };
    chord.notes[2] = { 6, 69 };
    Host host;
    host.chord = &chord;
    host.transport = false;
    host.set[0] = grooveOf ("Places|1|6|8|0t 1t 2t 3t 4t Kt");
    host.key (0, 0);
    host.runTo (sampleAt (2.9, host.settings.tempo));
    ASSERT_EQ (host.strikes.size(), 6u);
    const int fields[] = { 0, 3, 6, 0, 3 };
    const int notes[] = { 50, 65, 69, 50, 65 };
    for (int k = 0; k < 5; ++k)
    {
        EXPECT_EQ (host.strikes[(size_t) k].place, fields[k]);
        EXPECT_EQ (host.strikes[(size_t) k].soundNote, notes[k]);
    }
    EXPECT_EQ (host.strikes[5].stroke, Stroke::knock);
}
