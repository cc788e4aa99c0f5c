// Voices reading takes prepared at their field's pitch and the output rate, against voices that
// read the same strike through the band-limited kernel.

#include "engine/StrikeVoices.h"
#include "parameters/ParameterSnapshots.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

using namespace handpan;

namespace
{
constexpr int readyWaitMs = 120000; // preparing a whole set takes a second or two; a loaded machine longer

PerformanceSnapshot steadyHands (int transpose, float concertPitch)
{
    auto s = newPerformanceSnapshot();
    s.human = 0.0f;
    s.strike = 1.0f;
    s.transpose = transpose;
    s.concertPitch = concertPitch;
    return s;
}

/** One field struck on a fresh set of voices, the prepared takes on or off. */
struct Strike
{
    Strike (std::shared_ptr<const SampleBank> bank, const PerformanceSnapshot& s, double rate, bool readPrepared)
        : voices (std::move (bank))
    {
        voices.setPreparedReading (readPrepared);
        voices.setSettings (s);
        voices.prepare (rate);
    }

    /** Strikes the field and renders n samples in runs of 64, calling script before each run. */
    std::vector<float> play (int field, float velocity, int n, const std::function<void (int)>& script = {})
    {
        voices.strike (field, velocity, 0);
        preparedAtStrike = voices.preparedVoices();
        std::vector<float> left ((size_t) n), right ((size_t) n);
        for (int i = 0; i < n; i += 64)
        {
            if (script)
                script (i);
            voices.render (left.data() + i, right.data() + i, std::min (64, n - i));
        }
        for (size_t i = 0; i < left.size(); ++i)
            left[i] += 0.5f * right[i]; // both channels in one signal
        return left;
    }

    StrikeVoices voices;
    int preparedAtStrike = 0;
};

/** The energy of a − b against the energy of a, in dB, over [from, to). */
double differenceDb (const std::vector<float>& a, const std::vector<float>& b, size_t from, size_t to)
{
    double signal = 0.0, error = 0.0;
    for (size_t i = from; i < std::min (to, a.size()); ++i)
    {
        signal += (double) a[i] * a[i];
        error += ((double) a[i] - b[i]) * ((double) a[i] - b[i]);
    }
    return 10.0 * std::log10 (std::max (error, 1.0e-30) / std::max (signal, 1.0e-30));
}

/** A voice of the prepared voices, once their set for the settings is ready, and the same strike
    read through the kernel. */
struct PreparedPair
{
    PreparedPair (const PerformanceSnapshot& s, double rate)
        : bank (sharedSampleBank()), prepared (bank, s, rate, true), kernel (bank, s, rate, false)
    {
        // The first strike asks for the set; once it is ready a render adopts it. The kernel's
        // voices go through the same steps, so both draw the same takes at the same vibrato phase.
        for (auto* strike : { &prepared, &kernel })
        {
            strike->voices.strike (0, 0.5f, 0);
            strike->voices.stopAll();
        }
        ready = prepared.voices.preparedTakes().waitUntilReady (prepared.voices.preparedKey(), readyWaitMs);
        float silence[2] {};
        for (auto* strike : { &prepared, &kernel })
            strike->voices.render (silence, silence + 1, 1);
    }

    std::shared_ptr<const SampleBank> bank;
    Strike prepared, kernel;
    bool ready = false;
};
} // namespace

// Fields read below, at and above their recording (a transpose makes them play a neighbouring
// zone), at both usual rates and off concert pitch: the prepared voice is the kernel voice's
// sound to within rounding.
TEST (PreparedTakes, APreparedVoiceSoundsAsTheKernelReadsTheSameStrike)
{
    struct Case
    {
        double rate;
        int transpose;
        float concertPitch;
        int field;
    };
    for (const auto& c : { Case { 48000.0, 0, 440.0f, 3 }, Case { 44100.0, 0, 440.0f, 0 }, Case { 48000.0, -1, 432.0f, 5 },
                           Case { 44100.0, 1, 440.0f, 8 } })
    {
        SCOPED_TRACE (::testing::Message() << c.rate << " Hz, transpose " << c.transpose << ", field " << c.field);
        PreparedPair pair (steadyHands (c.transpose, c.concertPitch), c.rate);
        ASSERT_TRUE (pair.ready);
        const int n = (int) (1.5 * c.rate);
        const auto fast = pair.prepared.play (c.field, 1.0f, n);
        const auto kernel = pair.kernel.play (c.field, 1.0f, n);
        EXPECT_EQ (pair.prepared.preparedAtStrike, 1) << "the strike reads its prepared take";
        EXPECT_EQ (pair.prepared.voices.preparedVoices(), 1) << "and still does after 1.5 s";
        EXPECT_EQ (pair.kernel.preparedAtStrike, 0);
        EXPECT_LT (differenceDb (kernel, fast, 0, fast.size()), -90.0);
    }
}

// A bend, a vibrato or a new concert pitch arriving mid-note sends the voice on through the
// kernel from where it was: it sounds as the kernel voice given the same change, with no click.
TEST (PreparedTakes, LeavingThePreparedTakeMidNoteContinuesWithoutAClick)
{
    const int changeAt = 24000; // 0.5 s into the note, at a run boundary
    struct Case
    {
        const char* name;
        std::function<void (StrikeVoices&)> change;
    };
    const std::vector<Case> cases {
        { "bend", [] (StrikeVoices& v) { v.setPitchBend (0, 1.01f); } },
        { "vibrato", [] (StrikeVoices& v) { v.setModWheel (0, 0.5f); } },
        { "concert pitch", [] (StrikeVoices& v) { v.setSettings (steadyHands (0, 442.0f)); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        PreparedPair pair (steadyHands (0, 440.0f), 48000.0);
        ASSERT_TRUE (pair.ready);
        int preparedBefore = 0, preparedAfter = 0;
        const auto fast = pair.prepared.play (2, 1.0f, 48000, [&] (int i) {
            if (i == changeAt)
            {
                preparedBefore = pair.prepared.voices.preparedVoices();
                c.change (pair.prepared.voices);
            }
            if (i == changeAt + 64)
                preparedAfter = pair.prepared.voices.preparedVoices();
        });
        const auto kernel = pair.kernel.play (2, 1.0f, 48000, [&] (int i) {
            if (i == changeAt)
                c.change (pair.kernel.voices);
        });
        EXPECT_EQ (preparedBefore, 1);
        EXPECT_EQ (preparedAfter, 0) << "the change sends the voice to the kernel";
        // Any discontinuity at the change would stand out against the kernel voice's sound there.
        EXPECT_LT (differenceDb (kernel, fast, changeAt - 480, changeAt + 960), -90.0) << "around the change";
        EXPECT_LT (differenceDb (kernel, fast, changeAt, fast.size()), -90.0) << "after it";
    }
}

// Instances with the same tuning and rate share one set, and the set goes with the last of them.
TEST (PreparedTakes, InstancesShareASetThatGoesWithTheLastOfThem)
{
    const auto bank = sharedSampleBank();
    const auto s = steadyHands (0, 440.0f);
    PreparedKey key;
    {
        Strike first (bank, s, 48000.0, true);
        first.voices.strike (0, 0.5f, 0);
        key = first.voices.preparedKey();
        ASSERT_TRUE (first.voices.preparedTakes().waitUntilReady (key, readyWaitMs));
        const auto shared = PreparedTakeSet::findShared (bank.get(), key);
        ASSERT_NE (shared, nullptr);

        Strike second (bank, s, 48000.0, true);
        second.voices.strike (0, 0.5f, 0);
        ASSERT_TRUE (second.voices.preparedTakes().waitUntilReady (key, readyWaitMs));
        EXPECT_EQ (PreparedTakeSet::findShared (bank.get(), key), shared) << "the second instance prepared none of its own";
        EXPECT_EQ (PreparedTakeSet::findShared (nullptr, key), nullptr) << "nor is it another bank's";
    }
    EXPECT_EQ (PreparedTakeSet::findShared (bank.get(), key), nullptr) << "freed with its instances";
}
