#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace handpan::testing
{
/** What a mastering meter reads from a stereo render. */
struct LoudnessReading
{
    /** Integrated loudness, ITU-R BS.1770 (K-weighted, gated), in LUFS. */
    double integrated = 0.0;
    /** The largest true peak of either channel (four times oversampled at 48 kHz), in dBTP. */
    double truePeakDb = 0.0;
    /** The largest sample magnitude. */
    float samplePeak = 0.0f;
    /** Samples of either channel at the final clip (magnitude 0.999999 or more). */
    int clipped = 0;
};

/** Measures channels 0 and 1 of the buffer, from sample `from` to the end. */
LoudnessReading measureLoudness (const juce::AudioBuffer<float>& buffer, double sampleRate, int from = 0);

/** The loudest momentary loudness (K-weighted over 400 ms, ITU-R BS.1770) of channels 0 and 1,
    the window moved in steps of 10 ms, in LUFS. */
double maxMomentaryLoudness (const juce::AudioBuffer<float>& buffer, double sampleRate);

/** The largest true peak in dBTP of one or two channels, four times oversampled. */
double truePeakDb (const juce::AudioBuffer<float>& buffer, double sampleRate, int from = 0);
} // namespace handpan::testing
