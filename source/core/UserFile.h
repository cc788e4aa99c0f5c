#pragma once

#include <juce_core/juce_core.h>

namespace handpan
{
/** How reading a user file ended. */
enum class UserFileRead
{
    ok,         ///< the bytes are in the block
    missing,    ///< nothing by that name
    notRegular, ///< a folder, FIFO, socket or device (or a link to one)
    tooLarge,   ///< more bytes than the limit, however large the file claims to be
    unreadable, ///< could not be opened or read
    timedOut    ///< the read took longer than its time limit
};

/** How long reading one user file may take. */
inline constexpr int userFileTimeLimitMs = 2000;

/** The one way every file a user can put in the instrument's way is read (the custom tunings
    file, presets, Scala scales and keyboard mappings): the path is opened without waiting (a
    FIFO would block its opener), checked to be a regular file after opening (so that a link
    swapped in between does not count), and read in chunks up to `limit` bytes within
    `timeLimitMs`. Anything else leaves the block empty. */
UserFileRead readUserFile (const juce::File& file, juce::int64 limit, juce::MemoryBlock& bytes,
                           int timeLimitMs = userFileTimeLimitMs);

/** The text of a user file's bytes: UTF-16 behind its byte-order mark, else UTF-8 (a leading
    byte-order mark dropped) when the bytes are valid UTF-8, else each byte as its Latin-1
    character, so that broken sequences never reach JUCE's UTF-8 reading. */
juce::String userFileText (const juce::MemoryBlock& bytes);
} // namespace handpan
