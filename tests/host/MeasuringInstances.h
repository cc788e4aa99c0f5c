#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace measuring
{
/** A fresh instance of the bundle's instrument at the rate and block size; null when it does
    not load. */
inline std::unique_ptr<juce::AudioPluginInstance> load (const juce::File& bundle, double rate, int blockSize)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, bundle.getFullPathName());
    juce::String error;
    return types.isEmpty() ? nullptr : format.createInstanceFromDescription (*types[0], rate, blockSize, error);
}

/** Human variation off and the pages that ring on (drive, modulation, delay, reverb) switched
    off, so that a measurement hears the strikes alone and two renders of the same strikes are
    the same. */
inline void quieten (juce::AudioPluginInstance& plugin)
{
    constexpr int humanIndex = 1, firstEffectSwitch = 56;
    plugin.getParameters()[humanIndex]->setValueNotifyingHost (0.0f);
    for (int page = 2; page <= 5; ++page)
        plugin.getParameters()[firstEffectSwitch + page]->setValueNotifyingHost (0.0f);
}
} // namespace measuring
