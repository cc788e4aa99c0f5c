#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <memory>
#include <vector>

namespace handpan
{
/** The pitch at which each tone field was recorded (MIDI, C4 = 60): Ding first. */
inline constexpr std::array<int, 9> recordedNotes { 57, 62, 64, 65, 67, 69, 70, 72, 74 };

inline constexpr int numFields = 9;

/** One decoded recording. */
struct Take
{
    /** Two channels of length + 4 samples; the four trailing samples are zero. */
    juce::AudioBuffer<float> audio;
    double sampleRate = 44100.0;
    /** Largest absolute sample of both channels over the recording's length. */
    float peak = 0.0f;
    /** First sample within 0.2 s whose louder channel exceeds 2 % of the peak; 0 when none. */
    int onset = 0;

    /** The recording's own length in samples, without the zero padding. */
    int length() const noexcept { return audio.getNumSamples() - paddingSamples; }

    static constexpr int paddingSamples = 4;
};

/** Every recorded strike of the instrument, decoded once and then only read. Any number of
    audio threads read a bank at the same time without locking. */
class SampleBank
{
public:
    /** Loads the archive embedded in the plug-in. Never throws; a failure ends the loading and
        keeps the takes read before it. */
    SampleBank();

    /** Loads an archive held in memory (it is read in place, not copied). */
    SampleBank (const void* archiveData, size_t archiveSize);

    const std::vector<Take>& fieldTakes (int field) const;
    int takeCount() const noexcept { return numTakes; }
    double longestDuration() const noexcept { return longest; }

    /** The longest recording this bank accepts; a header claiming more is treated as unreadable. */
    static constexpr double maximumRecordingSeconds = 60.0;

private:
    void load (const void* archiveData, size_t archiveSize);

    std::array<std::vector<Take>, numFields> takes;
    int numTakes = 0;
    double longest = 0.0;
};

/** The process-wide bank: every processor alive at the same time shares one; it is decoded
    again once the last holder has gone. */
std::shared_ptr<const SampleBank> sharedSampleBank();

/** True while some processor holds the process-wide bank. */
bool sharedSampleBankIsAlive();
} // namespace handpan
