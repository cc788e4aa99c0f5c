#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

/** Checks that the latency the bundle reports to the host is the delay its audio really has: an
    impulse through the effects chain measures the delay, and a struck note arrives from a fresh
    instance of the bundle exactly as late as from the instrument built into this program. */
void checkReportedLatency (juce::AudioPluginInstance& plugin, const std::function<void (bool, const juce::String&)>& check);
