#pragma once

#include "engine/SampleBank.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace handpan
{
/** What a set of prepared takes was made for: the note each field sounds (transpose included),
    its cent offset, the concert pitch and the output rate. */
struct PreparedKey
{
    std::array<int, numFields> notes {};
    std::array<float, numFields> cents {};
    float concertPitch = 0.0f;
    double rate = 0.0;

    bool operator== (const PreparedKey& other) const noexcept
    {
        return notes == other.notes && cents == other.cents && concertPitch == other.concertPitch && rate == other.rate;
    }
    bool operator!= (const PreparedKey& other) const noexcept { return ! (*this == other); }
};

/** One tone take resampled once to its field's pitch at the output rate, with the same
    band-limited kernel a voice reads with, in 16-bit samples scaled in blocks of `blockSize` to
    the block's own peak (their rounding lies about 100 dB below the sound as it decays). Sample k
    (k ≥ −leadIn) is the take read at position k × increment; reading it plays the field's note at
    a steady speed. */
struct PreparedTake
{
    const std::int16_t* left = nullptr; // sample k at left[k + leadIn]
    const std::int16_t* right = nullptr;
    const float* scales = nullptr; // the value of one step in each block of both channels
    int leadIn = 0;                // samples before position 0 that the kernel still reaches
    int length = 0;                // samples k = 0 .. length − 1 lie before the take's last
    double increment = 1.0;        // the read speed the take was prepared at

    static constexpr int blockShift = 6;
    static constexpr int blockSize = 1 << blockShift;

    /** Samples [from, from + count) as floats (count ≥ 0; samples before −leadIn are silence). */
    void read (int from, int count, float* outLeft, float* outRight) const noexcept;
};

/** Every tone take of the zones the nine fields play for one key, prepared. Built off the audio
    thread and then only read; users counts the voices reading it (the audio thread changes it,
    the thread that frees sets reads it). */
class PreparedTakeSet
{
public:
    /** Prepares the set; gives up (complete() false) as soon as `abandon` says so. */
    PreparedTakeSet (std::shared_ptr<const SampleBank> bank, const PreparedKey& key, const std::function<bool()>& abandon);

    /** The finished set of `key` from `bank` that some voices already hold, if any: instances
        with the same tuning and rate share one. */
    static std::shared_ptr<const PreparedTakeSet> findShared (const SampleBank* bank, const PreparedKey& key);
    /** Offers a finished set for sharing. */
    static void share (const std::shared_ptr<const PreparedTakeSet>& set);

    const PreparedKey& key() const noexcept { return madeFor; }
    bool complete() const noexcept { return finished; }

    /** The prepared take of `take`, a take of zone, when zone is the one field plays; else nullptr. */
    const PreparedTake* find (int field, const Zone* zone, const Take* take) const noexcept;

    /** Bytes held by the prepared samples. */
    size_t bytes() const noexcept { return sampleBytes; }

    mutable std::atomic<int> users { 0 };

private:
    std::shared_ptr<const SampleBank> bank; // the zones it points into
    PreparedKey madeFor;
    std::array<const Zone*, numFields> zones {};
    std::array<std::vector<PreparedTake>, numFields> takes;
    std::vector<std::vector<std::int16_t>> samples;
    std::vector<std::vector<float>> steps;
    size_t sampleBytes = 0;
    bool finished = false;
};

/** Above this output rate voices read through the kernel: a set takes some 320 MB at 96 kHz and
    would take twice that at 192 kHz, for no difference in sound. */
inline constexpr double highestPreparedRate = 96000.0;

/** The voices' prepared takes: asked for a key by the audio thread (lock-free), prepared by a
    background thread, handed to the audio thread through an atomic pointer, and freed on the
    background thread once no voice reads them and the audio thread has moved on.

    request and adopt are the audio thread's (request may also be called where the audio thread
    is stopped); everything else is any thread's. */
class PreparedTakes : private juce::Thread
{
public:
    explicit PreparedTakes (std::shared_ptr<const SampleBank> bank);
    ~PreparedTakes() override;

    /** Asks for the set of `key`; the newest request wins. Never blocks, never allocates. */
    void request (const PreparedKey& key) noexcept;
    /** The newest finished set (nullptr while none), which stays alive until the next adopt and,
        past it, while a voice holds a user of it. Audio thread only. */
    const PreparedTakeSet* adopt() noexcept;

    /** True once a set for `key` is published (tests and benchmarks wait on it). */
    bool isReady (const PreparedKey& key) const noexcept;
    /** Waits up to `ms` for the set of `key`; answers whether it is ready. Never the audio thread. */
    bool waitUntilReady (const PreparedKey& key, int ms) const;
    /** Bytes held by the prepared samples of the sets this instance holds (the current one and any
        retiring; a set shared with other instances counts in each). */
    size_t bytes() const noexcept { return heldBytes.load(); }

private:
    void run() override;
    bool readRequest (PreparedKey& key) const noexcept;
    void freeRetired();

    std::shared_ptr<const SampleBank> bank;

    // The request, written under a sequence count (odd while being written).
    std::atomic<std::uint32_t> requestSequence { 0 };
    std::array<std::atomic<int>, numFields> requestNotes {};
    std::array<std::atomic<float>, numFields> requestCents {};
    std::atomic<float> requestConcert { 0.0f };
    std::atomic<double> requestRate { 0.0 };
    std::atomic<bool> requested { false };

    std::atomic<const PreparedTakeSet*> latest { nullptr };
    std::atomic<const PreparedTakeSet*> inUse { nullptr };    // the set the audio thread adopted last
    std::vector<std::shared_ptr<const PreparedTakeSet>> sets; // the background thread's own
    mutable juce::CriticalSection setsLock;                   // never taken on the audio thread
    std::atomic<size_t> heldBytes { 0 };
};
} // namespace handpan
