#pragma once

namespace handpan::testing
{
/** True in a build checked by AddressSanitizer or ThreadSanitizer, where code runs many times
    slower: the long measuring sweeps there cover a few of their cases (the memory and thread
    checks look at the same code), and the release build's run covers them all. */
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool sanitizedBuild = true;
#else
inline constexpr bool sanitizedBuild = false;
#endif
} // namespace handpan::testing
