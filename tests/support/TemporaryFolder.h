#pragma once

#include <juce_core/juce_core.h>

namespace handpan::testing
{
/** A fresh, uniquely named folder under the system's temporary folder, removed afterwards. */
struct TemporaryFolder
{
    TemporaryFolder()
        : folder (
            juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("tavik-test-" + juce::Uuid().toString()))
    {
        folder.createDirectory();
    }

    ~TemporaryFolder() { folder.deleteRecursively(); }

    juce::File file (const juce::String& name) const { return folder.getChildFile (name); }

    juce::File folder;
};
} // namespace handpan::testing
