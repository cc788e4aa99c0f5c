#pragma once

#include "RecordingsHostChecks.h"
#include "parameters/ParameterTable.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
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

/** The host index of the parameter with this ID, from the instrument's own table. */
inline int hostIndex (const char* id)
{
    const auto* row = handpan::findParameter (id);
    jassert (row != nullptr);
    return row != nullptr ? row->hostIndex : -1;
}

/** Human variation off and the pages that ring on (drive, modulation, delay, reverb) switched
    off, so that a measurement hears the strikes alone and two renders of the same strikes are
    the same. */
inline void quieten (juce::AudioPluginInstance& plugin)
{
    plugin.getParameters()[hostIndex ("human")]->setValueNotifyingHost (0.0f);
    for (const auto* id : { "driveOn", "modOn", "delayOn", "reverbOn" })
        plugin.getParameters()[hostIndex (id)]->setValueNotifyingHost (0.0f);
}

/** What a check does to a fresh instance before it plays. */
using SetUp = std::function<void (juce::AudioPluginInstance&)>;

/** A fresh instance, quietened, set up by `setUp` and prepared to play; null when the bundle
    does not load. */
inline std::unique_ptr<juce::AudioPluginInstance> prepared (const juce::File& bundle, double rate, int blockSize,
                                                            const SetUp& setUp)
{
    auto plugin = load (bundle, rate, blockSize);
    if (plugin == nullptr)
        return nullptr;
    quieten (*plugin);
    if (setUp)
        setUp (*plugin);
    plugin->setRateAndBufferSizeDetails (rate, blockSize);
    plugin->prepareToPlay (rate, blockSize);
    return plugin;
}

/** An instance held while a group of checks runs, so that the module (and its decoded
    recordings) stays loaded; checks that it loads, and is null when it does not. */
inline std::unique_ptr<juce::AudioPluginInstance> holdForChecks (const juce::File& bundle, double rate, int blockSize,
                                                                 const HostCheck& check, const juce::String& checks)
{
    auto holder = load (bundle, rate, blockSize);
    check (holder != nullptr, "the bundle loads for the " + checks);
    return holder;
}
} // namespace measuring
