/*
 * Reads a whole file into memory under a size and a time limit, and turns such bytes into text.
 * The platform branch opens the path and supplies a small read function; one shared loop pulls
 * chunks through it and decides how the read ended. Only an ok result carries bytes. The text step
 * is separate and picks the encoding from the bytes alone.
 */
#include "core/UserFile.h"

#include "core/UntrustedDocument.h"

#if JUCE_WINDOWS
#include <filesystem>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace handpan
{
namespace
{
constexpr size_t chunkBytes = 65536;

/** Appends chunks from `readChunk` (bytes read, 0 at the end, negative on an error) until the
    end, the limit or the deadline. */
template <typename ReadChunk>
UserFileRead readChunks (juce::int64 limit, juce::MemoryBlock& bytes, int timeLimitMs, ReadChunk&& readChunk)
{
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeLimitMs;
    juce::MemoryOutputStream out (bytes, false);
    juce::HeapBlock<char> chunk (chunkBytes);

    for (;;)
    {
        const auto got = readChunk (chunk.get(), chunkBytes);
        if (got < 0)
            return UserFileRead::unreadable;
        if (got == 0)
            break;
        out.write (chunk.get(), (size_t) got);
        // Tested after each write, so a file of exactly `limit` bytes passes and one more byte
        // fails; at most one chunk beyond the limit is ever held.
        if ((juce::int64) out.getDataSize() > limit)
            return UserFileRead::tooLarge;
        if (juce::Time::getMillisecondCounterHiRes() > deadline)
            return UserFileRead::timedOut;
    }
    // The stream grows the block ahead of its contents; flushing trims it to the bytes written.
    out.flush();
    return UserFileRead::ok;
}
} // namespace

UserFileRead readUserFile (const juce::File& file, juce::int64 limit, juce::MemoryBlock& bytes, int timeLimitMs)
{
    bytes.reset();
    if (! file.exists())
        return UserFileRead::missing;

    auto result = UserFileRead::unreadable;
#if JUCE_WINDOWS
    // Devices (CON, NUL, ...) and pipes are not regular files.
    std::error_code error;
    if (! std::filesystem::is_regular_file (std::filesystem::path (file.getFullPathName().toWideCharPointer()), error))
        return UserFileRead::notRegular;

    juce::FileInputStream in (file);
    if (in.failedToOpen())
        return UserFileRead::unreadable;
    // The stream reports errors through its status, so a failed status becomes the negative count
    // that readChunks takes as unreadable.
    result = readChunks (limit, bytes, timeLimitMs, [&] (char* into, size_t size) {
        const auto got = in.read (into, (int) size);
        return in.getStatus().failed() ? -1 : got;
    });
#else
    // Opened without waiting: a FIFO's opener would otherwise block until a writer comes.
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return UserFileRead::unreadable;

    struct stat info {};
    if (::fstat (fd, &info) != 0)
        result = UserFileRead::unreadable;
    else if (! S_ISREG (info.st_mode))
        result = UserFileRead::notRegular;
    else
        result = readChunks (limit, bytes, timeLimitMs, [fd] (char* into, size_t size) -> juce::int64 {
            // A signal can interrupt read before data arrives; EINTR means try again, and other
            // errors go back as -1.
            for (;;)
            {
                const auto got = ::read (fd, into, size);
                if (got >= 0 || errno != EINTR)
                    return (juce::int64) got;
            }
        });
    ::close (fd);
#endif

    if (result != UserFileRead::ok)
        bytes.reset();
    return result;
}

juce::String userFileText (const juce::MemoryBlock& bytes)
{
    const auto* data = static_cast<const unsigned char*> (bytes.getData());
    const auto size = bytes.getSize();

    // Tested before UTF-8, in which the bytes FF and FE never occur. The size is capped because
    // the call takes an int.
    if (size >= 2 && ((data[0] == 0xFF && data[1] == 0xFE) || (data[0] == 0xFE && data[1] == 0xFF)))
        return juce::String::createStringFromData (data, (int) juce::jmin<size_t> (size, 0x7fffffff));

    if (isValidUtf8 (data, size))
        return textWithoutByteOrderMark (data, size);

    juce::String text;
    // A Latin-1 character takes at most two bytes in UTF-8 (E9 becomes C3 A9), so twice the size
    // is enough.
    text.preallocateBytes (size * 2);
    for (size_t i = 0; i < size; ++i)
        text += juce::String::charToString ((juce::juce_wchar) data[i]);
    return text;
}
} // namespace handpan
