// The prepared takes: each field's tone takes resampled once to its pitch at the output rate.

#include "engine/PreparedTakes.h"
#include "engine/SincResampler.h"
#include "engine/StrikePlanner.h"

#include <cmath>
#include <mutex>
#include <thread>

namespace handpan
{
namespace
{
constexpr double referencePitch = 440.0; // the concert pitch the recordings are tuned to
constexpr int pollMs = 20;               // how often the background thread looks for a new request
constexpr int chunk = 256;               // positions read at once while preparing
constexpr size_t mostSets = 2;           // sets held at once: the newest and one that voices still read

/** Working memory of a take's reading. */
struct ReadScratch
{
    std::array<double, chunk> positions;
#if TAVIK_AVX2_KERNEL
    sinc::RunScratch run;
    static_assert (chunk <= sinc::RunScratch::maxRun);
#endif
};

/** Samples on either side of a position that the kernel reading at `stretch` reaches. */
int kernelReach (float stretch, bool wide) noexcept
{
    if (stretch <= 1.0f)
        return sinc::kernelHalf;
    if (wide && stretch <= sinc::nearFastest)
        return sinc::nearHalf;
    return (int) std::ceil (sinc::wideHalf * stretch * std::min (stretch, sinc::wideMargin)) + 1;
}

/** Reads `count` samples of the take from `start`, `increment` apart, with the kernel a voice at
    this stretch reads with (a steady voice's own path where the take is read at or below its rate). */
void readWithVoiceKernel (const sinc::RunSource& source, double start, double increment, int count, float stretch, bool wide,
                          ReadScratch& scratch, float* left, float* right) noexcept
{
#if TAVIK_AVX2_KERNEL
    if (wide && stretch <= 1.0f)
        return sinc::readRunSteady (source, start, increment, count, left, right, scratch.run);
#endif
    for (int j = 0; j < count; ++j)
        scratch.positions[(size_t) j] = start + (double) j * increment;
    const double* positions = scratch.positions.data();
    if (stretch > 1.0f)
    {
#if TAVIK_AVX2_KERNEL
        if (wide && stretch <= sinc::nearFastest)
            return sinc::readRunNear (source, positions, count, left, right);
#endif
        for (int j = 0; j < count; ++j)
            sinc::readPairAt (source, positions[j], stretch, left[j], right[j]);
        return;
    }
    juce::ignoreUnused (wide);
    sinc::readRun (source, positions, count, left, right);
}

/** The largest magnitude of samples [begin, end) of both channels. */
float blockPeak (const float* left, const float* right, int begin, int end) noexcept
{
    int i = begin;
    float peak = 0.0f;
#if TAVIK_SSE_KERNEL
    const __m128 sign = _mm_set1_ps (-0.0f);
    __m128 most = _mm_setzero_ps();
    for (; i + 4 <= end; i += 4)
        most = _mm_max_ps (most, _mm_max_ps (_mm_andnot_ps (sign, _mm_loadu_ps (left + i)),
                                             _mm_andnot_ps (sign, _mm_loadu_ps (right + i))));
    alignas (16) float lanes[4];
    _mm_store_ps (lanes, most);
    peak = std::max ({ lanes[0], lanes[1], lanes[2], lanes[3] });
#endif
    for (; i < end; ++i)
        peak = std::max ({ peak, std::abs (left[i]), std::abs (right[i]) });
    return peak;
}

/** Rounds samples [begin, end) of both channels to 16-bit steps of the block's peak (to the
    nearest step, halves to even); answers the step. */
float roundBlock (const float* left, const float* right, int begin, int end, std::int16_t* outLeft, std::int16_t* outRight) noexcept
{
    const float peak = blockPeak (left, right, begin, end);
    const float scale = peak > 0.0f ? peak / 32767.0f : 1.0f;
    const float inverse = 1.0f / scale;
    int i = begin;
#if TAVIK_SSE_KERNEL
    // (Every scaled sample lies within ±32767 but for rounding; the packing saturates.)
    const __m128 by = _mm_set1_ps (inverse);
    for (; i + 8 <= end; i += 8)
    {
        const auto pack = [by] (const float* from)
        {
            return _mm_packs_epi32 (_mm_cvtps_epi32 (_mm_mul_ps (_mm_loadu_ps (from), by)),
                                    _mm_cvtps_epi32 (_mm_mul_ps (_mm_loadu_ps (from + 4), by)));
        };
        _mm_storeu_si128 ((__m128i*) (outLeft + i), _mm_max_epi16 (pack (left + i), _mm_set1_epi16 (-32767)));
        _mm_storeu_si128 ((__m128i*) (outRight + i), _mm_max_epi16 (pack (right + i), _mm_set1_epi16 (-32767)));
    }
#endif
    for (; i < end; ++i)
    {
        outLeft[i] = (std::int16_t) juce::jlimit (-32767, 32767, (int) std::nearbyint (left[i] * inverse));
        outRight[i] = (std::int16_t) juce::jlimit (-32767, 32767, (int) std::nearbyint (right[i] * inverse));
    }
    return scale;
}
} // namespace

PreparedTakeSet::PreparedTakeSet (std::shared_ptr<const SampleBank> sampleBank, const PreparedKey& key,
                                  const std::function<bool()>& abandon)
    : bank (std::move (sampleBank)), madeFor (key)
{
    const bool wide = sinc::hasWideKernel();
    const double concertOctaves = std::log2 ((double) key.concertPitch / referencePitch);
    auto scratch = std::make_unique<ReadScratch>();
    std::vector<float> reading;
    for (int field = 0; field < numFields; ++field)
    {
        const Zone* zone = bank->zoneFor (field, key.notes[(size_t) field], Stroke::tone);
        if (zone == nullptr)
            continue;
        zones[(size_t) field] = zone;
        auto& prepared = takes[(size_t) field];
        prepared.resize (zone->takes.size());
        for (size_t t = 0; t < zone->takes.size(); ++t)
        {
            if (abandon())
                return;
            const Take& take = zone->takes[t];
            const double increment = readIncrement (take, zone->note, key.notes[(size_t) field], 0.0f,
                                                    (double) key.cents[(size_t) field] / 1200.0, concertOctaves, key.rate);
            const float stretch = (float) std::max (1.0, increment);
            const int length = take.audio.getNumSamples();
            const double last = (double) (length - 1);
            int count = (int) std::ceil (last / increment);
            while (count > 0 && ! ((count - 1) * increment < last))
                --count;
            while (count * increment < last)
                ++count;
            const int leadIn = (int) std::ceil ((kernelReach (stretch, wide) + 1) / increment);

            // The take read in floats, then rounded block by block to steps of the block's peak.
            reading.resize ((size_t) (2 * (leadIn + count)));
            float* left = reading.data();
            float* right = left + leadIn + count;
            const sinc::RunSource source { take.audio.getReadPointer (0),
                                           take.audio.getReadPointer (std::min (1, take.audio.getNumChannels() - 1)), length };
            for (int k = -leadIn; k < count; k += chunk)
            {
                const int n = std::min (chunk, count - k);
                readWithVoiceKernel (source, (double) k * increment, increment, n, stretch, wide, *scratch, left + leadIn + k,
                                     right + leadIn + k);
            }
            const int total = leadIn + count;
            const int blocks = (total + PreparedTake::blockSize - 1) / PreparedTake::blockSize;
            auto& scales = steps.emplace_back ((size_t) blocks);
            auto& rounded = samples.emplace_back (reading.size());
            for (int b = 0; b < blocks; ++b)
            {
                const int begin = b * PreparedTake::blockSize, end = std::min (total, begin + PreparedTake::blockSize);
                scales[(size_t) b] = roundBlock (left, right, begin, end, rounded.data(), rounded.data() + total);
            }
            prepared[t] = { rounded.data(), rounded.data() + total, scales.data(), leadIn, count, increment };
            sampleBytes += rounded.size() * sizeof (std::int16_t) + scales.size() * sizeof (float);
        }
    }
    finished = true;
}

void PreparedTake::read (int from, int count, float* outLeft, float* outRight) const noexcept
{
    // Before the kernel reaches the take: silence, then the take.
    const int offset = from + leadIn;
    const int silent = juce::jlimit (0, count, -offset);
    std::fill (outLeft, outLeft + silent, 0.0f);
    std::fill (outRight, outRight + silent, 0.0f);
    // Block by block, each at its own step.
    for (int j = silent; j < count;)
    {
        const int i = offset + j;
        const int end = std::min (count, j + blockSize - (i & (blockSize - 1)));
        const float step = scales[i >> blockShift];
        const std::int16_t* l = left + i - j;
        const std::int16_t* r = right + i - j;
        for (; j < end; ++j)
        {
            outLeft[j] = (float) l[j] * step;
            outRight[j] = (float) r[j] * step;
        }
    }
}

namespace
{
/** The finished sets of the process, held by no one but the instances that use them. */
struct SharedSets
{
    std::mutex lock;
    std::vector<std::weak_ptr<const PreparedTakeSet>> sets;
};

SharedSets& sharedSets()
{
    static SharedSets shared;
    return shared;
}
} // namespace

std::shared_ptr<const PreparedTakeSet> PreparedTakeSet::findShared (const SampleBank* bank, const PreparedKey& key)
{
    auto& shared = sharedSets();
    const std::lock_guard hold (shared.lock);
    std::shared_ptr<const PreparedTakeSet> found;
    for (auto it = shared.sets.begin(); it != shared.sets.end();)
    {
        auto set = it->lock();
        if (set == nullptr)
        {
            it = shared.sets.erase (it);
            continue;
        }
        if (set->bank.get() == bank && set->key() == key)
            found = set;
        ++it;
    }
    return found;
}

void PreparedTakeSet::share (const std::shared_ptr<const PreparedTakeSet>& set)
{
    auto& shared = sharedSets();
    const std::lock_guard hold (shared.lock);
    shared.sets.push_back (set);
}

const PreparedTake* PreparedTakeSet::find (int field, const Zone* zone, const Take* take) const noexcept
{
    if (field < 0 || field >= numFields || zone == nullptr || zones[(size_t) field] != zone)
        return nullptr;
    const auto index = take - zone->takes.data();
    const auto& prepared = takes[(size_t) field];
    return index >= 0 && (size_t) index < prepared.size() ? &prepared[(size_t) index] : nullptr;
}

//==============================================================================
PreparedTakes::PreparedTakes (std::shared_ptr<const SampleBank> sampleBank)
    : juce::Thread ("Tavik prepared takes"), bank (std::move (sampleBank))
{
    startThread (juce::Thread::Priority::low);
}

PreparedTakes::~PreparedTakes() { stopThread (-1); }

void PreparedTakes::request (const PreparedKey& key) noexcept
{
    requestSequence.fetch_add (1); // odd: being written
    for (int f = 0; f < numFields; ++f)
    {
        requestNotes[(size_t) f].store (key.notes[(size_t) f]);
        requestCents[(size_t) f].store (key.cents[(size_t) f]);
    }
    requestConcert.store (key.concertPitch);
    requestRate.store (key.rate);
    requestSequence.fetch_add (1);
    requested.store (true);
}

bool PreparedTakes::readRequest (PreparedKey& key) const noexcept
{
    const auto before = requestSequence.load();
    if ((before & 1u) != 0 || ! requested.load())
        return false;
    for (int f = 0; f < numFields; ++f)
    {
        key.notes[(size_t) f] = requestNotes[(size_t) f].load();
        key.cents[(size_t) f] = requestCents[(size_t) f].load();
    }
    key.concertPitch = requestConcert.load();
    key.rate = requestRate.load();
    return requestSequence.load() == before;
}

const PreparedTakeSet* PreparedTakes::adopt() noexcept
{
    // The set is marked in use before it is used, and used only if it is still the newest once
    // marked: the background thread frees no set marked in use, and none that is the newest.
    const auto* set = latest.load();
    inUse.store (set);
    return latest.load() == set ? set : nullptr;
}

bool PreparedTakes::isReady (const PreparedKey& key) const noexcept
{
    const juce::ScopedLock hold (setsLock);
    const auto* set = latest.load();
    return set != nullptr && set->key() == key;
}

bool PreparedTakes::waitUntilReady (const PreparedKey& key, int ms) const
{
    const auto until = juce::Time::getMillisecondCounter() + (juce::uint32) ms;
    while (! isReady (key))
    {
        if (juce::Time::getMillisecondCounter() > until)
            return false;
        juce::Thread::sleep (2);
    }
    return true;
}

void PreparedTakes::freeRetired()
{
    // A retired set is freed once the audio thread has adopted another and no voice reads it:
    // with the newer set adopted no voice can start on it, so its users only fall.
    const auto* current = latest.load();
    const auto* adopted = inUse.load();
    const juce::ScopedLock hold (setsLock);
    for (auto it = sets.begin(); it != sets.end();)
    {
        const auto* set = it->get();
        if (set != current && set != adopted && set->users.load() == 0)
        {
            heldBytes.fetch_sub (set->bytes());
            it = sets.erase (it);
        }
        else
            ++it;
    }
}

void PreparedTakes::run()
{
    while (! threadShouldExit())
    {
        freeRetired();
        PreparedKey key;
        const auto* current = latest.load();
        // A new set waits while two are held: a new tuning damps the old one's voices within
        // 50 ms, a new concert pitch or rate sends them to the kernel or stops them at once.
        if (bank != nullptr && sets.size() < mostSets && readRequest (key) && key.rate > 0.0 && key.concertPitch > 0.0f
            && (current == nullptr || current->key() != key))
        {
            // Another instance's set for the key, or a new one. A newer request, or the end of the
            // thread, abandons the set being prepared.
            auto set = PreparedTakeSet::findShared (bank.get(), key);
            if (set == nullptr)
            {
                const auto sequence = requestSequence.load();
                auto made = std::make_shared<const PreparedTakeSet> (
                    bank, key, [this, sequence] { return threadShouldExit() || requestSequence.load() != sequence; });
                if (made->complete())
                    PreparedTakeSet::share (made);
                set = std::move (made);
            }
            if (set->complete())
            {
                heldBytes.fetch_add (set->bytes());
                {
                    const juce::ScopedLock hold (setsLock);
                    sets.push_back (std::move (set));
                    latest.store (sets.back().get());
                }
                continue;
            }
        }
        wait (pollMs);
    }
}
} // namespace handpan
