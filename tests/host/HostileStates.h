#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <vector>

/** Host states as a damaged project or a careless host hands them to a loaded bundle. */
namespace hostile
{
/** The plug-in's own component state (what the VST3 host stores for the processor). */
juce::MemoryBlock componentState (juce::AudioPluginInstance& plugin);

/** Hands a component state to the plug-in the way a host restoring a project does. */
void setComponentState (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& chunk);

/** The host-visible parameter values, normalised. */
std::vector<float> parameterValues (juce::AudioPluginInstance& plugin);

struct Fixture
{
    const char* what;
    juce::MemoryBlock chunk;
};

/** Chunks that once crashed or hung the plug-in, built from one of its valid states: a bare
    private-data trailer whose size field points far outside the chunk, valid states with
    damaged trailers, and documents that loop or overflow XML parsers. */
std::vector<Fixture> stateFixtures (const juce::MemoryBlock& validChunk);

/** Hands every fixture to the plug-in and checks that it survives and changes nothing. */
void checkHostileStates (juce::AudioPluginInstance& plugin, const std::function<void (bool, const juce::String&)>& check);
} // namespace hostile
