#pragma once

#include "tunings/Tuning.h"

#include <juce_core/juce_core.h>

#include <array>
#include <optional>
#include <vector>

namespace handpan
{
/** The lowest and highest note a tone field can be tuned to: C1 and C7. */
inline constexpr int lowestTuningNote = 24;
inline constexpr int highestTuningNote = 96;

/** The longest tuning name, in characters. */
inline constexpr int maximumTuningNameLength = 48;

/** True for a tuning name as one may be typed: 1 to 48 characters, no white space at either end,
    no control characters. */
bool isValidTuningName (const juce::String& name);

/** The custom tunings file holds at most this many tunings, in at most this many bytes. */
inline constexpr int maximumCustomTunings = 1000;
inline constexpr juce::int64 maximumCustomTuningsFileSize = 1024 * 1024;

/** Reads nine tuning notes from a JSON value: an array of exactly nine numbers (integers or
    floating point), each finite, whole and from 24 to 96. Anything else gives no notes. */
std::optional<std::array<int, 9>> parseTuningNotes (const juce::var& value);

/** Reads nine cent offsets from a JSON value: an array of exactly nine numbers, each finite and
    from -50 to +50. Anything else gives no offsets. */
std::optional<FieldCents> parseTuningCents (const juce::var& value);

/** The named tunings of one processor: the factory scales carried inside the plug-in, followed
    by the custom tunings that every instance on the computer shares through one file.

    Message thread only. Nothing here throws or logs; an operation that fails answers false,
    changes nothing and leaves one sentence in lastError(). */
class TuningStore
{
public:
    /** Reads the factory catalogue and then the custom tunings file. An empty file means the
        default location, "Tavik Audio/Tavik Handpan/tunings.json" in the user's application
        data folder. */
    explicit TuningStore (const juce::File& customTuningsFile = {});

    /** Reads and checks the custom tunings file. On success the list holds its entries (none
        when there is no file); on failure it is empty and lastError() says why. Never writes. */
    bool readCustomTunings (std::vector<Tuning>& list);

    /** Stores a custom tuning, or replaces the one of the same name (ignoring letter case),
        re-reading and rewriting the shared file under the inter-process lock. On success the
        custom part of the list is rebuilt from the file as written. The file holds the cent
        offsets of a tuning only when one of them is not 0. */
    bool saveCustomTuning (const juce::String& name, const std::array<int, 9>& notes, const FieldCents& cents = {});

    /** Factory tunings in catalogue order, then the custom tunings in file order. */
    const std::vector<Tuning>& tunings() const noexcept { return list; }
    int factoryTuningCount() const noexcept { return numFactory; }
    /** Why the last operation failed; empty after a success. */
    const juce::String& lastError() const noexcept { return error; }
    const juce::File& customTuningsFile() const noexcept { return file; }

    //==============================================================================================
    /** Where the custom tunings live unless the store is told otherwise. */
    static juce::File defaultCustomTuningsFile();

    /** The name of the inter-process lock that guards one custom tunings file; every instance
        saving to the same file uses the same name. */
    static juce::String lockNameFor (const juce::File& customTuningsFile);

    /** The tunings of a factory catalogue document: every entry of its "presets" array with a
        name and nine valid notes; "Recorded D minor" alone when there is none. */
    static std::vector<Tuning> factoryTuningsFrom (const juce::String& catalogueJson);

    /** How long a save waits for another instance to finish its own. */
    static constexpr int lockTimeoutMs = 2000;

private:
    bool isFactoryName (const juce::String& name) const;
    bool writeCustomTunings (const std::vector<Tuning>& tunings) const;
    bool fail (const char* message);

    std::vector<Tuning> list;
    int numFactory = 0;
    juce::File file;
    juce::String error;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TuningStore)
};
} // namespace handpan
