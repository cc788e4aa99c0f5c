#pragma once

#include <juce_events/juce_events.h>

namespace juce
{
// JUCE's own step of its message loop (its platform messaging defines it, no header declares
// it): a test without a running loop delivers asynchronous messages, modal boxes among them,
// with it.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace handpan::testing
{
/** Delivers the messages waiting on the queue, at most `most` of them. */
inline void drainMessages (int most = 100)
{
    for (int i = 0; i < most && juce::dispatchNextMessageOnSystemQueue (true); ++i)
    {}
}
} // namespace handpan::testing
