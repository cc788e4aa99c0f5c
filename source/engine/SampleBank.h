#pragma once

#include "core/RecordedNotes.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <memory>
#include <vector>

namespace handpan
{
inline constexpr int numFields = 9;

/** Strike strength layers of the recordings: 0 soft, 1 medium, 2 hard. */
inline constexpr int numLayers = 3;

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

    /** The MIDI pitch at which it was recorded. */
    int note = 0;
    /** The strike strength layer, 0 soft .. numLayers - 1 hard. */
    int layer = 1;
    /** Recorded on the Ding (where the shell's cavity speaks strongly) rather than a tone field. */
    bool ding = false;

    /** The recording's own length in samples, without the zero padding. */
    int length() const noexcept { return audio.getNumSamples() - paddingSamples; }

    static constexpr int paddingSamples = 4;
};

/** The takes recorded at one pitch on one kind of place (the Ding or a tone field), every layer. */
struct Zone
{
    int note = 0;
    bool ding = false;
    /** 0..8 when these are one of the nine fields' own recordings (note == recordedNotes[field]
        and ding == (field == 0)), else -1. */
    int field = -1;
    /** Ordered by layer, then by manifest order. */
    std::vector<Take> takes;
    /** takes[layerBegin[l] .. layerEnd[l]) are layer l; an empty range when the layer is missing. */
    std::array<int, numLayers> layerBegin {}, layerEnd {};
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

    /** The field's own recordings (every layer); empty when it has none. */
    const std::vector<Take>& fieldTakes (int field) const;
    int takeCount() const noexcept { return numTakes; }
    double longestDuration() const noexcept { return longest; }

    /** Every zone, ascending by note (a tone-field zone before the Ding's at the same note). */
    const std::vector<Zone>& zones() const noexcept { return zoneList; }

    /** The zone to play `note` on a field: the field's own zone when `note` is its recorded note,
        else the zone of the same kind (the Ding's for field 0, a tone field's otherwise) whose note
        is nearest (ties: the higher one); any kind when no zone of that kind exists; nullptr for
        an empty bank. Allocation-free, callable on the audio thread. */
    const Zone* zoneFor (int field, int note) const noexcept;

    /** Bytes held by the decoded audio of every take. */
    size_t audioBytes() const noexcept;

    /** The longest recording this bank accepts; a header claiming more is treated as unreadable. */
    static constexpr double maximumRecordingSeconds = 60.0;

private:
    void load (const void* archiveData, size_t archiveSize);

    std::vector<Zone> zoneList;
    std::array<int, numFields> ownZone;
    int numTakes = 0;
    double longest = 0.0;
};

/** The process-wide bank: every processor alive at the same time shares one; it is decoded
    again once the last holder has gone. */
std::shared_ptr<const SampleBank> sharedSampleBank();

/** True while some processor holds the process-wide bank. */
bool sharedSampleBankIsAlive();
} // namespace handpan
