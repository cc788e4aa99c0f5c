#pragma once

#include "core/RecordedNotes.h"
#include "core/Stroke.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <memory>
#include <vector>

namespace handpan
{
inline constexpr int numFields = 9;

/** Strike strength layers of the recordings: 0 soft .. 4 hard (2 medium). An archive recorded
    at three strengths (soft, medium, hard) fills layers 0, 2 and 4. */
inline constexpr int numLayers = 5;

/** Places on the shell that knocks were recorded at: 0 near the rim (bright), 1 on the shoulder
    between the fields (darker). */
inline constexpr int numKnockPositions = 2;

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

    /** The MIDI pitch at which it was recorded; 0 for Gu and knocks, which have none. */
    int note = 0;
    /** The strike strength layer, 0 soft .. numLayers - 1 hard. */
    int layer = 2;
    /** How hard it was struck, 0 soft .. 1 hard: where it sits on the curved velocity. */
    float strength = 0.55f;
    /** How loud it sounds, in dB: its K-weighted loudness over the 400 ms from the onset (LUFS)
        where the archive tells it, else its peak in dBFS (earlier archives, recorded at levels
        that follow the strength by their peaks). Only differences between takes of one
        archive matter. */
    float loudness = 0.0f;
    /** Recorded on the Ding (where the shell's cavity speaks strongly) rather than a tone field. */
    bool ding = false;
    /** How the instrument was struck. */
    Stroke stroke = Stroke::tone;
    /** For a knock, where on the shell (0 .. numKnockPositions - 1); 0 otherwise. */
    int position = 0;

    /** The recording's own length in samples, without the zero padding. */
    int length() const noexcept { return audio.getNumSamples() - paddingSamples; }

    static constexpr int paddingSamples = 4;
};

/** The takes recorded at one pitch on one kind of place (the Ding or a tone field) with one
    stroke, every layer; for Gu, every Gu take; for knocks, every take at one position. */
struct Zone
{
    int note = 0;
    bool ding = false;
    Stroke stroke = Stroke::tone;
    int position = 0;
    /** 0..8 when these are one of the nine fields' own recordings (note == recordedNotes[field]
        and ding == (field == 0)), else -1. */
    int field = -1;
    /** Ordered by layer, then by manifest order. */
    std::vector<Take> takes;
    /** takes[layerBegin[l] .. layerEnd[l]) are layer l; an empty range when the layer is missing. */
    std::array<int, numLayers> layerBegin {}, layerEnd {};
    /** Of each layer present, the mean strength and loudness of its takes. */
    std::array<float, numLayers> layerStrength {}, layerLoudness {};
    /** Of each layer present, the contact knock over the onset at which its brightest strike (at
        the switch to the next layer up) sounds as bright as the next layer's darkest with as
        much taken away: 0 for the hardest, and where the next layer is no brighter. */
    std::array<float, numLayers> layerSwing {};
    /** How knock `b` raises the energy of a layer's strikes over their first 400 ms: by the
        factor 1 + b (knockEnergy[0] + b knockEnergy[1]). */
    std::array<std::array<float, 2>, numLayers> knockEnergy {};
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

    /** The field's own tone recordings (every layer); empty when it has none. */
    const std::vector<Take>& fieldTakes (int field) const;
    /** Every take, of every stroke. */
    int takeCount() const noexcept { return numTakes; }
    double longestDuration() const noexcept { return longest; }

    /** Every tone zone, ascending by note (a tone-field zone before the Ding's at the same note). */
    const std::vector<Zone>& zones() const noexcept { return zoneList; }

    /** Every zone of the other strokes: ordered by stroke, then knock position, note and kind. */
    const std::vector<Zone>& strokeZones() const noexcept { return strokeZoneList; }

    /** The zone to play `note` on a field: the field's own zone when `note` is its recorded note,
        else the zone of the same kind (the Ding's for field 0, a tone field's otherwise) whose note
        is nearest (ties: the higher one); any kind when no zone of that kind exists; nullptr for
        an empty bank. Allocation-free, callable on the audio thread. */
    const Zone* zoneFor (int field, int note) const noexcept;

    /** The zone to play `note` on a field with a tone-field stroke: for Stroke::tone as above;
        for slap, mute and harmonic the same rule among the zones of that stroke, and the tone
        zone when the bank has none of that stroke. For Gu and knocks, shellZone (stroke, 0).
        Allocation-free, callable on the audio thread. */
    const Zone* zoneFor (int field, int note, Stroke stroke) const noexcept;

    /** The Gu zone (position ignored), or the knock zone at `position`, else at the nearest
        position recorded (ties: the lower one); nullptr when the bank has none, or for a
        tone-field stroke. Allocation-free, callable on the audio thread. */
    const Zone* shellZone (Stroke stroke, int position) const noexcept;

    /** Bytes held by the decoded audio of every take, of every stroke. */
    size_t audioBytes() const noexcept;

    /** The longest recording this bank accepts; a header claiming more is treated as unreadable. */
    static constexpr double maximumRecordingSeconds = 60.0;

private:
    void load (const void* archiveData, size_t archiveSize);
    /** Each zone's layer ranges, and the zones that are the fields' own recordings. */
    void indexZones() noexcept;

    std::vector<Zone> zoneList, strokeZoneList;
    std::array<int, numFields> ownZone;
    /** For slap, mute and harmonic (index stroke - 1): each field's own zone in strokeZoneList. */
    std::array<std::array<int, numFields>, numFieldStrokes - 1> ownStrokeZone;
    int numTakes = 0;
    double longest = 0.0;
};

/** A stroke's name in the archive's manifest ("tone", "slap", "mute", "harmonic", "gu", "knock"). */
const char* manifestName (Stroke stroke) noexcept;

/** The process-wide bank: every processor alive at the same time shares one; it is decoded
    again once the last holder has gone. */
std::shared_ptr<const SampleBank> sharedSampleBank();

/** True while some processor holds the process-wide bank. */
bool sharedSampleBankIsAlive();
} // namespace handpan
