#include "engine/EmbeddedArchive.h"

#if TAVIK_ARCHIVE_INCBIN
// The assembler copies the archive into the object file as it is: compiling the same 59 MB as a
// C++ array takes minutes and gigabytes, more still under the sanitizers. TAVIK_ARCHIVE_STAMP (the
// archive's hash, on the command line) makes a compiler cache see a changed archive as a change.
#if defined(_WIN32)
#define TAVIK_ARCHIVE_SECTION ".section .rdata,\"dr\"\n"
#define TAVIK_ARCHIVE_SECTION_END ".text\n" // COFF knows no .previous; functions follow in .text
#define TAVIK_ARCHIVE_HIDDEN(name)
#else
#define TAVIK_ARCHIVE_SECTION ".section .rodata\n"
#define TAVIK_ARCHIVE_SECTION_END ".previous\n"
#define TAVIK_ARCHIVE_HIDDEN(name) ".hidden " name "\n"
#endif

// clang-format off
__asm__ (TAVIK_ARCHIVE_SECTION
         ".balign 16\n"
         ".globl tavik_archive_begin\n" TAVIK_ARCHIVE_HIDDEN ("tavik_archive_begin")
         "tavik_archive_begin:\n"
         ".incbin \"" TAVIK_ARCHIVE_PATH "\"\n"
         ".globl tavik_archive_end\n" TAVIK_ARCHIVE_HIDDEN ("tavik_archive_end")
         "tavik_archive_end:\n"
         ".byte 0\n"
         TAVIK_ARCHIVE_SECTION_END);
// clang-format on

extern "C" const char tavik_archive_begin[];
extern "C" const char tavik_archive_end[];

namespace handpan
{
const void* embeddedArchive (std::size_t& size) noexcept
{
    static_assert (sizeof (TAVIK_ARCHIVE_STAMP) > 1, "the archive's hash names its contents");
    size = (std::size_t) (tavik_archive_end - tavik_archive_begin);
    return size > 0 ? tavik_archive_begin : nullptr;
}
} // namespace handpan
#else
#include <BinaryData.h>

namespace handpan
{
const void* embeddedArchive (std::size_t& size) noexcept
{
    int bytes = 0;
    const char* data = BinaryData::getNamedResource ("handpan_zip", bytes);
    size = data != nullptr ? (std::size_t) bytes : 0;
    return data;
}
} // namespace handpan
#endif
