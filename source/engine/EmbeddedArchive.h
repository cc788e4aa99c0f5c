#pragma once

#include <cstddef>

namespace handpan
{
/** The recordings' archive built into the plug-in: its bytes and their count; nullptr and 0 when
    the build carries none. */
const void* embeddedArchive (std::size_t& size) noexcept;
} // namespace handpan
