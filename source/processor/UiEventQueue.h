#pragma once

#include <juce_core/juce_core.h>

#include "processor/UiEvent.h"

#include <array>

namespace handpan
{
/** Single-producer (message thread), single-consumer (audio thread) queue of editor events.
    Fixed storage: pushing and draining never allocate or lock. */
class UiEventQueue
{
public:
    static constexpr int capacity = 128;

    UiEventQueue() { slots.fill (UiEvent {}); }

    /** Copies the event into a free slot; false when the queue is full (the event is lost). */
    bool push (const UiEvent& event)
    {
        const auto scope = fifo.write (1);
        if (scope.blockSize1 + scope.blockSize2 != 1)
            return false;
        slots[(size_t) (scope.blockSize1 == 1 ? scope.startIndex1 : scope.startIndex2)] = event;
        return true;
    }

    /** Takes every ready event in posting order; calls handle(event) for each when dispatch is
        true, otherwise drops them. All of them are marked read either way. */
    template <typename Handler>
    void drain (bool dispatch, Handler&& handle)
    {
        const auto scope = fifo.read (fifo.getNumReady());
        if (dispatch)
            scope.forEach ([&] (int index) { handle (slots[(size_t) index]); });
    }

    int numReady() const noexcept { return fifo.getNumReady(); }

private:
    // AbstractFifo keeps one slot free, so it is sized one above the usable capacity.
    juce::AbstractFifo fifo { capacity + 1 };
    std::array<UiEvent, capacity + 1> slots;
};
} // namespace handpan
