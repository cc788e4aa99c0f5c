// Runs tuning-store work in a process of its own for the multi-instance tests.
//
//   tavik_tuning_helper save <file> <prefix> <count> <startAtMs>
//       waits until the wall clock reaches startAtMs, then saves <count> tunings named
//       "<prefix> 0" ... to <file>; tuning i has the recorded notes with its Ding at 30 + i.
//   tavik_tuning_helper hold <file> <holdMs> <marker>
//       takes the lock that guards <file>, creates <marker>, keeps the lock for holdMs.
//
// Exit code 0 on success; a failure prints its reason on the standard error.

#include "tunings/TuningStore.h"

#include <iostream>

using namespace handpan;

namespace
{
int fail (const juce::String& message)
{
    std::cerr << message << std::endl;
    return 1;
}

std::array<int, 9> helperNotes (int index) { return { 30 + index, 62, 64, 65, 67, 69, 70, 72, 74 }; }

int save (const juce::File& file, const juce::String& prefix, int count, juce::int64 startAt)
{
    TuningStore store (file);
    if (store.lastError().isNotEmpty())
        return fail (store.lastError());

    while (juce::Time::currentTimeMillis() < startAt)
        juce::Thread::sleep (1);

    for (int i = 0; i < count; ++i)
        if (! store.saveCustomTuning (prefix + " " + juce::String (i), helperNotes (i)))
            return fail (store.lastError());

    return 0;
}

int hold (const juce::File& file, int holdMs, const juce::File& marker)
{
    juce::InterProcessLock lock (TuningStore::lockNameFor (file));
    if (! lock.enter (10000))
        return fail ("could not take the tunings lock");

    if (! marker.create().wasOk())
        return fail ("could not create the marker file");

    juce::Thread::sleep (holdMs);
    lock.exit();
    return 0;
}
} // namespace

int main (int argc, char* argv[])
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    if (args.size() == 5 && args[0] == "save")
        return save (juce::File (args[1]), args[2], args[3].getIntValue(), args[4].getLargeIntValue());

    if (args.size() == 4 && args[0] == "hold")
        return hold (juce::File (args[1]), args[2].getIntValue(), juce::File (args[3]));

    return fail ("usage: tavik_tuning_helper save <file> <prefix> <count> <startAtMs> | hold <file> <holdMs> <marker>");
}
