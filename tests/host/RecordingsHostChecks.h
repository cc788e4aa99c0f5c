#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

/** Records one check: passed or not, and what it checked. */
using HostCheck = std::function<void (bool, const juce::String&)>;

/** The recordings as a host hears them through the loaded bundle (changes parameters and puts
    them back). */
void checkRecordingsThroughBundle (juce::AudioPluginInstance& plugin, const HostCheck& check);
