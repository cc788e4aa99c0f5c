#include "engine/SampleBank.h"
#include "engine/StrikePlanner.h"

#include "core/SharedObjectHolder.h"

#include "engine/EmbeddedArchive.h"
#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <system_error>
#include <thread>

namespace handpan
{
namespace
{
/** Recordings are decoded on at most this many threads while the bank is built. */
constexpr unsigned maximumDecodingThreads = 6;

constexpr std::array<const char*, numStrokes> strokeNames { "tone", "slap", "mute", "harmonic", "gu", "knock" };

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

/** Strengths of the three layers of an archive recorded at soft, medium and hard only, which
    names none. */
constexpr std::array<float, 3> threeLayerStrengths { 0.2f, 0.55f, 0.9f };

/** One manifest entry that names a recording the bank will decode. */
struct PendingTake
{
    int entryIndex = -1;
    int note = 0;
    int layer = 2;
    float strength = threeLayerStrengths[1];
    /** From the manifest; NaN when it tells none. */
    float loudness = std::numeric_limits<float>::quiet_NaN();
    bool ding = false;
    Stroke stroke = Stroke::tone;
    int position = 0;
    Take take;
    bool decoded = false;
};

/** The entry's stroke: "tone" when it names none; false for a name the bank does not know. */
bool readStroke (const juce::var& entry, Stroke& stroke)
{
    if (! entry.hasProperty ("stroke"))
        return true;
    const auto value = entry.getProperty ("stroke", juce::var());
    const auto found = std::find_if (strokeNames.begin(), strokeNames.end(),
                                     [&] (const char* name) { return value.toString() == name; });
    if (! value.isString() || found == strokeNames.end())
        return false;
    stroke = static_cast<Stroke> (std::distance (strokeNames.begin(), found));
    return true;
}

/** The entry's strength layer, its strength and loudness: an archive recorded at five strengths
    says so ("layers": 5) and tells each take's strength and loudness; one of three strengths
    (soft, medium, hard) fills layers 0, 2 and 4. False when the layer is unusable. */
bool readStrength (const juce::var& entry, PendingTake& next)
{
    const int recorded = (int) entry.getProperty ("layers", juce::var (3));
    const int layer = (int) entry.getProperty ("layer", juce::var (1));
    if (recorded == numLayers)
    {
        if (! juce::isPositiveAndBelow (layer, numLayers))
            return false;
        next.layer = layer;
        next.strength = (float) (layer + 0.5) / (float) numLayers;
    }
    else if (recorded == 3)
    {
        if (! juce::isPositiveAndBelow (layer, 3))
            return false;
        next.layer = layer * (numLayers - 1) / 2;
        next.strength = threeLayerStrengths[(size_t) layer];
    }
    else
        return false;

    const auto strength = entry.getProperty ("strength", juce::var());
    if (strength.isDouble() || strength.isInt())
        next.strength = juce::jlimit (0.0f, 1.0f, (float) (double) strength);
    const auto loudness = entry.getProperty ("loudness", juce::var());
    if ((loudness.isDouble() || loudness.isInt()) && std::isfinite ((double) loudness))
        next.loudness = (float) (double) loudness;
    return true;
}

/** Pitch, layer and place of a recording on a field; false when they are unusable. */
bool readFieldPlace (const juce::var& entry, PendingTake& next)
{
    next.note = (int) entry.getProperty ("note", juce::var());
    if (entry.hasProperty ("layer"))
    {
        next.ding = (bool) entry.getProperty ("ding", juce::var (false));
        return juce::isPositiveAndBelow (next.note, 128) && readStrength (entry, next);
    }

    // An archive of the first form: only the nine fields' own recordings, one strength.
    const int field = fieldOfRecordedNote (next.note);
    next.ding = field == 0;
    return field >= 0;
}

/** Layer (and a knock's position) of a recording of the shell, which has no pitch and no field. */
bool readShellPlace (const juce::var& entry, PendingTake& next)
{
    if (next.stroke == Stroke::knock)
        next.position = (int) entry.getProperty ("position", juce::var (-1));
    return readStrength (entry, next) && juce::isPositiveAndBelow (next.position, numKnockPositions);
}

/** Reads the manifest up to its first unusable entry. */
std::vector<PendingTake> readManifest (juce::ZipFile& zip)
{
    std::vector<PendingTake> pending;

    const int manifestIndex = zip.getIndexOfFileName ("manifest.json", false);
    if (manifestIndex < 0)
        return pending;

    juce::String manifestText;
    if (std::unique_ptr<juce::InputStream> manifestStream { zip.createStreamForEntry (manifestIndex) })
        manifestText = manifestStream->readEntireStreamAsString();

    const auto manifest = juce::JSON::parse (manifestText);
    const auto* entries = manifest.getArray();
    if (entries == nullptr)
        return pending;

    for (const auto& entry : *entries)
    {
        PendingTake next;
        if (! readStroke (entry, next.stroke)
            || ! (isFieldStroke (next.stroke) ? readFieldPlace (entry, next) : readShellPlace (entry, next)))
            break;

        next.entryIndex = zip.getIndexOfFileName (entry.getProperty ("file", juce::var()).toString(), false);
        if (next.entryIndex < 0)
            break;

        pending.push_back (std::move (next));
    }
    return pending;
}

/** One thread's own view of the archive: its own stream and zip directory. */
struct ArchiveReader
{
    ArchiveReader (const void* archiveData, size_t archiveSize) : archive (archiveData, archiveSize, false), zip (archive) {}

    juce::MemoryInputStream archive;
    juce::ZipFile zip;
};

/** Threads for `jobs` pieces of loading work: as many as decode, no more than there are pieces. */
size_t loadingThreads (size_t jobs) noexcept
{
    return std::min ((size_t) std::clamp (std::thread::hardware_concurrency(), 1u, maximumDecodingThreads),
                     std::max (jobs, (size_t) 1));
}

/** work (t) for every t < threads: t = 0 on this thread, the others each on one of its own. Where
    no thread can be started, those already running and this one do all the work. */
template <typename Work>
void runOnThreads (size_t threads, const Work& work)
{
    std::vector<std::thread> helpers;
    for (size_t t = 1; t < threads; ++t)
    {
        try
        {
            helpers.emplace_back (work, t);
        }
        catch (const std::system_error&)
        {
            break;
        }
    }
    work ((size_t) 0);
    for (auto& helper : helpers)
        helper.join();
}

/** Decodes every pending take, on a few threads; each thread reads the archive through its own
    stream, so nothing is shared but the read-only archive memory. The readers are opened here,
    one after another, before any thread starts: opening one parses the zip's file times, which
    goes through the C library's time zone state. */
void decodeAll (const void* archiveData, size_t archiveSize, std::vector<PendingTake>& pending)
{
    std::atomic<size_t> next { 0 };
    std::atomic<size_t> firstFailure { pending.size() };

    auto work = [&] (ArchiveReader& reader) {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();

        for (size_t i = next++; i < pending.size(); i = next++)
        {
            // Nothing after a failed recording is kept, so there is no need to decode it.
            if (i > firstFailure.load())
                continue;
            auto& p = pending[i];
            p.decoded = decodeTake (formats, reader.zip, p.entryIndex, p.take);
            if (! p.decoded)
                for (size_t seen = firstFailure.load(); i < seen && ! firstFailure.compare_exchange_weak (seen, i);)
                    ;
        }
    };

    const auto threads = loadingThreads (pending.size());
    std::vector<std::unique_ptr<ArchiveReader>> readers;
    for (size_t t = 0; t < threads; ++t)
        readers.push_back (std::make_unique<ArchiveReader> (archiveData, archiveSize));
    runOnThreads (threads, [&] (size_t t) { work (*readers[t]); });
}

SharedObjectHolder<SampleBank>& bankHolder()
{
    static SharedObjectHolder<SampleBank> holder;
    return holder;
}
} // namespace

SampleBank::SampleBank()
{
    std::size_t size = 0;
    const void* data = embeddedArchive (size);
    load (data, size);
}

SampleBank::SampleBank (const void* archiveData, size_t archiveSize) { load (archiveData, archiveSize); }

const std::vector<Take>& SampleBank::fieldTakes (int field) const
{
    static const std::vector<Take> none;
    if (! juce::isPositiveAndBelow (field, numFields) || ownZone[(size_t) field] < 0)
        return none;
    return zoneList[(size_t) ownZone[(size_t) field]].takes;
}

namespace
{
/** Among the zones `belongs` accepts, the one of the given kind whose note is nearest (ties: the
    higher one), else the nearest of any kind; nullptr when it accepts none. */
template <typename Belongs>
const Zone* nearestZone (const std::vector<Zone>& list, bool ding, int note, Belongs belongs) noexcept
{
    const Zone* nearest = nullptr;
    const Zone* nearestOfAnyKind = nullptr;
    auto closer = [note] (const Zone& candidate, const Zone* best) {
        if (best == nullptr)
            return true;
        const int distance = std::abs (candidate.note - note), bestDistance = std::abs (best->note - note);
        return distance < bestDistance || (distance == bestDistance && candidate.note > best->note);
    };

    for (const auto& zone : list)
    {
        if (! belongs (zone))
            continue;
        if (zone.ding == ding && closer (zone, nearest))
            nearest = &zone;
        if (closer (zone, nearestOfAnyKind))
            nearestOfAnyKind = &zone;
    }
    return nearest != nullptr ? nearest : nearestOfAnyKind;
}
} // namespace

const Zone* SampleBank::zoneFor (int field, int note) const noexcept
{
    if (juce::isPositiveAndBelow (field, numFields) && ownZone[(size_t) field] >= 0 && note == recordedNotes[(size_t) field])
        return &zoneList[(size_t) ownZone[(size_t) field]];
    return nearestZone (zoneList, field == 0, note, [] (const Zone&) { return true; });
}

const Zone* SampleBank::zoneFor (int field, int note, Stroke stroke) const noexcept
{
    if (stroke == Stroke::tone)
        return zoneFor (field, note);
    if (! isFieldStroke (stroke))
        return shellZone (stroke, 0);

    const auto& own = ownStrokeZone[(size_t) stroke - 1];
    if (juce::isPositiveAndBelow (field, numFields) && own[(size_t) field] >= 0 && note == recordedNotes[(size_t) field])
        return &strokeZoneList[(size_t) own[(size_t) field]];

    // A bank without this stroke plays the tone instead.
    const Zone* zone = nearestZone (strokeZoneList, field == 0, note, [stroke] (const Zone& z) { return z.stroke == stroke; });
    return zone != nullptr ? zone : zoneFor (field, note);
}

const Zone* SampleBank::shellZone (Stroke stroke, int position) const noexcept
{
    if (isFieldStroke (stroke))
        return nullptr;

    const Zone* nearest = nullptr;
    for (const auto& zone : strokeZoneList)
        if (zone.stroke == stroke
            && (nearest == nullptr || std::abs (zone.position - position) < std::abs (nearest->position - position)))
            nearest = &zone;
    return nearest;
}

size_t SampleBank::audioBytes() const noexcept
{
    size_t bytes = 0;
    for (const auto* list : { &zoneList, &strokeZoneList })
        for (const auto& zone : *list)
            for (const auto& take : zone.takes)
                bytes += (size_t) take.audio.getNumChannels() * (size_t) take.audio.getNumSamples() * sizeof (float);
    return bytes;
}

void SampleBank::load (const void* archiveData, size_t archiveSize)
{
    ownZone.fill (-1);
    for (auto& own : ownStrokeZone)
        own.fill (-1);

    if (archiveData == nullptr || archiveSize == 0)
        return;

    std::vector<PendingTake> pending;
    {
        juce::MemoryInputStream archive (archiveData, archiveSize, false);
        juce::ZipFile zip (archive);
        pending = readManifest (zip);
    }
    decodeAll (archiveData, archiveSize, pending);

    // The loading ends at the first recording that could not be decoded.
    const auto firstFailure = std::find_if (pending.begin(), pending.end(), [] (const auto& p) { return ! p.decoded; });
    pending.erase (firstFailure, pending.end());

    // Group by (stroke, knock position, note, kind); within a zone by layer, keeping the manifest order.
    std::stable_sort (pending.begin(), pending.end(), [] (const auto& a, const auto& b) {
        if (a.stroke != b.stroke)
            return a.stroke < b.stroke;
        if (a.position != b.position)
            return a.position < b.position;
        if (a.note != b.note)
            return a.note < b.note;
        if (a.ding != b.ding)
            return ! a.ding;
        return a.layer < b.layer;
    });

    for (auto& p : pending)
    {
        auto& list = p.stroke == Stroke::tone ? zoneList : strokeZoneList;
        if (list.empty() || list.back().stroke != p.stroke || list.back().position != p.position || list.back().note != p.note
            || list.back().ding != p.ding)
        {
            Zone zone;
            zone.note = p.note;
            zone.ding = p.ding;
            zone.stroke = p.stroke;
            zone.position = p.position;
            const int field = isFieldStroke (p.stroke) ? fieldOfRecordedNote (p.note) : -1;
            zone.field = field >= 0 && p.ding == (field == 0) ? field : -1;
            list.push_back (std::move (zone));
        }

        auto& zone = list.back();
        p.take.note = p.note;
        p.take.layer = p.layer;
        p.take.strength = p.strength;
        p.take.loudness = std::isnan (p.loudness) ? juce::Decibels::gainToDecibels (p.take.peak, -200.0f) : p.loudness;
        p.take.ding = p.ding;
        p.take.stroke = p.stroke;
        p.take.position = p.position;
        longest = std::max (longest, p.take.length() / p.take.sampleRate);
        zone.takes.push_back (std::move (p.take));
        ++numTakes;
    }

    indexZones();
}

void SampleBank::indexZones() noexcept
{
    for (auto* list : { &zoneList, &strokeZoneList })
    {
        for (size_t z = 0; z < list->size(); ++z)
        {
            auto& zone = (*list)[z];
            for (int layer = 0; layer < numLayers; ++layer)
            {
                const auto isLayer = [layer] (const Take& t) { return t.layer == layer; };
                const auto begin = std::find_if (zone.takes.begin(), zone.takes.end(), isLayer);
                const auto end = std::find_if_not (begin, zone.takes.end(), isLayer);
                zone.layerBegin[(size_t) layer] = (int) std::distance (zone.takes.begin(), begin);
                zone.layerEnd[(size_t) layer] = (int) std::distance (zone.takes.begin(), end);
                float strength = 0.0f, loudness = 0.0f;
                for (auto t = begin; t != end; ++t)
                {
                    strength += t->strength;
                    loudness += t->loudness;
                }
                const auto count = (float) std::max<std::ptrdiff_t> (1, std::distance (begin, end));
                zone.layerStrength[(size_t) layer] = strength / count;
                zone.layerLoudness[(size_t) layer] = loudness / count;
            }
            if (zone.field < 0)
                continue;
            if (zone.stroke == Stroke::tone)
                ownZone[(size_t) zone.field] = (int) z;
            else
                ownStrokeZone[(size_t) zone.stroke - 1][(size_t) zone.field] = (int) z;
        }
    }
    // How bright each layer's onsets sound, zone by zone on as many threads as decode (where
    // none can be started, on this one).
    std::vector<Zone*> zones;
    for (auto* list : { &zoneList, &strokeZoneList })
        for (auto& zone : *list)
            zones.push_back (&zone);
    std::atomic<size_t> next { 0 };
    runOnThreads (loadingThreads (zones.size()), [&] (size_t) {
        for (size_t z = next++; z < zones.size(); z = next++)
            measureLayerBrightness (*zones[z]);
    });
}

const char* manifestName (Stroke stroke) noexcept { return strokeNames[(size_t) stroke]; }

std::shared_ptr<const SampleBank> sharedSampleBank() { return bankHolder().obtain(); }

bool sharedSampleBankIsAlive() { return bankHolder().isAlive(); }
} // namespace handpan
