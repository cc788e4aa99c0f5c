/*
 * Checks one-pole filters, gain ramps and delay lines, first against known responses to a steady
 * level and a tone, then block calls against single steps. In the block checks, objects of one
 * type get the same input, some driven in blocks and one stepped sample by sample. Their state
 * carries over from block to block, so they must advance through the same samples in the same
 * order. Those comparisons are exact: a block form has to return the very same float values, not
 * close ones.
 */
#include "core/DspBlocks.h"
#include "effects/EffectDsp.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace handpan;

TEST (DspBlocks, TheOnePolePassesSteadyInputAndTheDcBlockerRemovesIt)
{
    const float pole = onePoleCoefficient (100.0, 48000.0);
    OnePole lowpass;
    DcBlocker blocker;
    float passed = 0.0f, blocked = 0.0f;
    for (int i = 0; i < 48000; ++i)
    {
        passed = lowpass.process (0.5f, pole);
        blocked = blocker.process (0.5f, onePoleCoefficient (5.0, 48000.0));
    }
    EXPECT_NEAR (passed, 0.5f, 1.0e-5f);
    EXPECT_NEAR (blocked, 0.0f, 1.0e-3f);

    // A 100 Hz pole lets a 1 kHz tone through at about a tenth.
    lowpass.clear();
    double peak = 0.0;
    for (int i = 0; i < 48000; ++i)
    {
        const float y = lowpass.process ((float) std::sin (2.0 * 3.141592653589793 * 1000.0 * i / 48000.0), pole);
        // The first half second is left out, so that the filter's start from rest doesn't count
        // towards the peak.
        if (i > 24000)
            peak = std::max (peak, (double) std::abs (y));
    }
    // A one-pole lowpass at ten times its corner has a gain of 1 / sqrt (1 + 10 * 10), about
    // 0.0995.
    EXPECT_NEAR (peak, 0.1, 0.02);
    lowpass.clear();
    EXPECT_EQ (lowpass.state, 0.0f);
}

TEST (DspBlocks, BlockFormsGiveWhatTheSampleBySampleFormsGive)
{
    // The DC blockers of both channels side by side, and a gain ramp read as a block.
    std::array<DcBlocker, 2> stereo;
    DcBlocker left, right;
    std::array<float, 300> l {}, r {};
    // The channels differ in offset and tone, so a mix-up of left and right shows.
    for (size_t i = 0; i < l.size(); ++i)
        l[i] = 0.3f + (float) std::sin (0.1 * (double) i), r[i] = -0.2f + (float) std::cos (0.07 * (double) i);
    const float pole = onePoleCoefficient (5.0, 44100.0);
    for (const int n : { 1, 150, 149 })
    {
        // The runs join without a gap: sample 0, then 1 to 150, then 151 to 299. No filter is
        // cleared between them.
        const size_t at = (size_t) (n == 1 ? 0 : n == 150 ? 1 : 151);
        auto bl = l, br = r;
        // This overwrites the copies; l and r must stay as they are to feed the single steps
        // below.
        DcBlocker::processStereo (stereo, bl.data() + at, br.data() + at, n, pole);
        for (size_t k = at; k < at + (size_t) n; ++k)
        {
            EXPECT_EQ (bl[k], left.process (l[k], pole)) << k;
            EXPECT_EQ (br[k], right.process (r[k], pole)) << k;
        }
    }

    SmoothedGain blockwise, stepwise;
    for (auto* gain : { &blockwise, &stepwise })
    {
        gain->reset (100);
        gain->jumpTo (0.25f);
        gain->setTarget (1.5f);
    }
    // With 70 gains a run and a ramp of 100, the second run holds both the end of the ramp and the
    // settled gain.
    std::array<float, 70> gains {};
    for (int run = 0; run < 3; ++run) // through the end of the ramp and beyond
    {
        blockwise.fill (gains.data(), (int) gains.size());
        for (size_t k = 0; k < gains.size(); ++k)
            ASSERT_EQ (gains[k], stepwise.next()) << run << " " << k;
    }
    EXPECT_EQ (gains.back(), 1.5f);
}

TEST (DspBlocks, TheDelayLinesBlockReadsAndWritesMatchTheirOneSampleSteps)
{
    // Lines of a few lengths, blocks that wrap around them at every position.
    for (const int size : { 5, 12, 37 })
        for (const int block : { 1, 3, size - 1, size, 2 * size + 5 })
        {
            DelayRing stepped, blocked, copied;
            for (auto* ring : { &stepped, &blocked, &copied })
                ring->setSize (size);
            // Lengths 5, 12 and 37 give delays of 2, 6 and 18, so the run below is at least one
            // sample.
            const int delay = std::max (1, size / 2);
            float x = 0.0f;
            for (int round = 0; round < 3 * size; ++round)
            {
                // The input counts upwards across all rounds and never repeats a value, so a read
                // from the wrong place gives a different number.
                std::vector<float> in ((size_t) block), out ((size_t) block), ahead ((size_t) block);
                for (auto& v : in)
                    v = x += 1.0f;
                // What a line reads `ahead` samples on, before they are written, is what it reads
                // then; a run no longer than the delay never reads its own samples.
                const int run = std::min (block, delay - 1);
                // These reads must come before delayBlock, which moves the line on by the whole
                // block.
                for (int k = 0; k < run; ++k)
                    ahead[(size_t) k] = blocked.readAhead (k, delay + 0.25);
                if (run <= DelayRing::runBefore (delay + 0.25))
                {
                    std::vector<float> inOneGo ((size_t) std::max (1, run));
                    blocked.readRun (delay + 0.25, inOneGo.data(), run);
                    for (int k = 0; k < run; ++k)
                        EXPECT_EQ (inOneGo[(size_t) k], ahead[(size_t) k]) << size << " " << block << " " << k;
                }
                for (int k = 0; k < block; ++k)
                {
                    if (k < run)
                    {
                        EXPECT_EQ (ahead[(size_t) k], stepped.read (delay + 0.25)) << size << " " << block << " " << k;
                    }
                    // Reading comes before writing: a delay of 1 means the last sample written, so
                    // the other order would shorten the delay by one.
                    out[(size_t) k] = stepped.read (delay);
                    stepped.write (in[(size_t) k]);
                }
                auto through = in;
                blocked.delayBlock (through.data(), block, delay);
                EXPECT_EQ (through, out) << size << " " << block;
                if (block <= size) // a written block is no longer than the line
                {
                    copied.writeBlock (in.data(), block);
                    EXPECT_EQ (copied.read (1.0), in.back());
                }
            }
            DelayRing taken;
            taken.setSize (size);
            taken.copyFrom (blocked);
            // The stepped line has taken in the same samples as the one copied, so it serves as
            // the reference; for length 5 the delays read are 1 to 3.
            for (int d = 1; d < size - 1; ++d)
                EXPECT_EQ (taken.read (d), stepped.read (d));
        }
}
