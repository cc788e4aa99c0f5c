#include "SampleBank.h"

#include "../core/SharedObjectHolder.h"

#include <BinaryData.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>

namespace handpan
{
namespace
{
int fieldOfRecordedNote (int note)
{
    const auto found = std::find (recordedNotes.begin(), recordedNotes.end(), note);
    return found == recordedNotes.end() ? -1 : (int) std::distance (recordedNotes.begin(), found);
}

/** Decodes one recording into a take; false when it cannot be read. */
bool decodeTake (juce::AudioFormatManager& formats, juce::ZipFile& zip, int entryIndex, Take& take)
{
    std::unique_ptr<juce::InputStream> stream (zip.createStreamForEntry (entryIndex));
    if (stream == nullptr)
        return false;

    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (std::move (stream)));
    if (reader == nullptr || reader->lengthInSamples <= 1)
        return false;

    const double rate = reader->sampleRate > 0.0 ? reader->sampleRate : 44100.0;
    if ((double) reader->lengthInSamples > SampleBank::maximumRecordingSeconds * std::max (rate, 44100.0))
        return false;

    const auto length = (int) reader->lengthInSamples;
    take.sampleRate = rate;
    take.audio.setSize (2, length + Take::paddingSamples);
    take.audio.clear();

    if (! reader->read (&take.audio, 0, length, 0, true, true))
        return false;

    if (reader->numChannels == 1)
        take.audio.copyFrom (1, 0, take.audio, 0, 0, length);

    float peak = 0.0f;
    for (int channel = 0; channel < 2; ++channel)
    {
        const auto range = juce::FloatVectorOperations::findMinAndMax (take.audio.getReadPointer (channel), length);
        peak = std::max ({ peak, std::abs (range.getStart()), std::abs (range.getEnd()) });
    }
    take.peak = peak;

    take.onset = 0;
    const int searched = std::min ((int) std::floor (rate * 0.2), length);
    const float threshold = 0.02f * peak;
    const float* left = take.audio.getReadPointer (0);
    const float* right = take.audio.getReadPointer (1);
    for (int i = 0; i < searched; ++i)
    {
        if (std::max (std::abs (left[i]), std::abs (right[i])) > threshold)
        {
            take.onset = i;
            break;
        }
    }
    return true;
}

SharedObjectHolder<SampleBank>& bankHolder()
{
    static SharedObjectHolder<SampleBank> holder;
    return holder;
}
} // namespace

SampleBank::SampleBank()
{
    int size = 0;
    if (const char* data = BinaryData::getNamedResource ("handpan_zip", size))
        load (data, (size_t) size);
}

SampleBank::SampleBank (const void* archiveData, size_t archiveSize)
{
    load (archiveData, archiveSize);
}

const std::vector<Take>& SampleBank::fieldTakes (int field) const
{
    static const std::vector<Take> none;
    return juce::isPositiveAndBelow (field, numFields) ? takes[(size_t) field] : none;
}

void SampleBank::load (const void* archiveData, size_t archiveSize)
{
    if (archiveData == nullptr || archiveSize == 0)
        return;

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    juce::MemoryInputStream archive (archiveData, archiveSize, false);
    juce::ZipFile zip (archive);

    const int manifestIndex = zip.getIndexOfFileName ("manifest.json", false);
    if (manifestIndex < 0)
        return;

    juce::String manifestText;
    if (std::unique_ptr<juce::InputStream> manifestStream { zip.createStreamForEntry (manifestIndex) })
        manifestText = manifestStream->readEntireStreamAsString();

    const auto manifest = juce::JSON::parse (manifestText);
    const auto* entries = manifest.getArray();
    if (entries == nullptr)
        return;

    for (const auto& entry : *entries)
    {
        const int field = fieldOfRecordedNote ((int) entry.getProperty ("note", juce::var()));
        if (field < 0)
            return;

        const int entryIndex = zip.getIndexOfFileName (entry.getProperty ("file", juce::var()).toString(), false);
        if (entryIndex < 0)
            return;

        Take take;
        if (! decodeTake (formats, zip, entryIndex, take))
            return;

        longest = std::max (longest, take.length() / take.sampleRate);
        takes[(size_t) field].push_back (std::move (take));
        ++numTakes;
    }
}

std::shared_ptr<const SampleBank> sharedSampleBank()
{
    return bankHolder().obtain();
}

bool sharedSampleBankIsAlive()
{
    return bankHolder().isAlive();
}
} // namespace handpan
