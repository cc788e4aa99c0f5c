#pragma once

#include <juce_core/juce_core.h>

#include <iostream>

/** The tally of a checker that runs on its own rather than under GoogleTest (the host tests): a
    line for each failed check, and the closing "N passed, N failed" that the test scripts read. */
namespace tally
{
inline int passed = 0, failed = 0;

inline void check (bool condition, const juce::String& what)
{
    if (condition)
        ++passed;
    else
    {
        ++failed;
        std::cout << "FAILED: " << what << std::endl;
    }
}

/** Prints the closing line; returns the process's exit code. */
inline int finish()
{
    std::cout << passed << " passed, " << failed << " failed" << std::endl;
    return failed == 0 ? 0 : 1;
}
} // namespace tally
