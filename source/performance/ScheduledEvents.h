#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace handpan
{
/** One strike or release waiting on the performance engine's sample clock. */
struct ScheduledEvent
{
    std::int64_t time = 0; // clock value at which the event falls due
    int field = 0;         // tone field
    int note = 0;          // MIDI note to sound or to release
    int key = 0;           // the chord key (the voices' keyNote)
    int chordId = -1;      // the chord's id (the voices' chordTag)
    int channel = 0;       // MIDI channel 0..15
    float velocity = 0.0f; // strike velocity, 0 for releases
    bool isRelease = false;
    int pairIndex = -1; // the pair of the chord a strike plays, -1 = none
};

/** A fixed array of at most 256 events kept in time order. An event goes behind every queued
    event that is not later, so events of the same time leave in the order they came; when the
    queue is full a new event is dropped. Never allocates. */
class ScheduledEvents
{
public:
    static constexpr int capacity = 256;

    /** Inserts the event in time order; false (and nothing changes) when the queue is full. */
    bool schedule (const ScheduledEvent& event) noexcept
    {
        if (used == capacity)
            return false;

        int position = used;
        while (position > 0 && events[(std::size_t) (position - 1)].time > event.time)
        {
            events[(std::size_t) position] = events[(std::size_t) (position - 1)];
            --position;
        }
        events[(std::size_t) position] = event;
        ++used;
        return true;
    }

    /** Takes out the first event when it is due at or before now. */
    bool popDue (std::int64_t now, ScheduledEvent& out) noexcept
    {
        if (used == 0 || events[0].time > now)
            return false;

        out = events[0];
        for (int i = 1; i < used; ++i)
            events[(std::size_t) (i - 1)] = events[(std::size_t) i];
        --used;
        return true;
    }

    /** Removes every event that matches, keeping the order of the others. */
    template <typename Predicate>
    void removeIf (Predicate matches) noexcept
    {
        int kept = 0;
        for (int i = 0; i < used; ++i)
            if (! matches (events[(std::size_t) i]))
                events[(std::size_t) kept++] = events[(std::size_t) i];
        used = kept;
    }

    void clear() noexcept { used = 0; }
    int size() const noexcept { return used; }
    bool empty() const noexcept { return used == 0; }
    const ScheduledEvent& operator[] (int index) const noexcept { return events[(std::size_t) index]; }

private:
    std::array<ScheduledEvent, capacity> events {};
    int used = 0;
};
} // namespace handpan
