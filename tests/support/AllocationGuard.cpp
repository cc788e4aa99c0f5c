/*
 * Replaces the global operator new and delete so that heap traffic is counted per thread, but only
 * while a guard is alive on that thread. The new operators below go through two allocators and the
 * deletes through one release, which add to running thread totals. A guard copies those totals
 * when it starts and reports the difference, so it must be read and destroyed on the thread that
 * created it.
 */
#include "AllocationGuard.h"

#include <cstdlib>
#include <new>

namespace
{
// A depth rather than a flag: when an inner guard ends, 2 drops to 1 and the outer one still
// counts.
thread_local int guardDepth = 0;
thread_local std::size_t threadAllocations = 0;
thread_local std::size_t threadDeallocations = 0;

void* allocate (std::size_t size)
{
    if (guardDepth > 0)
        ++threadAllocations;
    // malloc (0) may return null, which would look like exhausted memory here, so an empty request
    // takes one byte.
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* allocateAligned (std::size_t size, std::align_val_t alignment)
{
    if (guardDepth > 0)
        ++threadAllocations;
    const auto align = static_cast<std::size_t> (alignment);
    // aligned_alloc wants a multiple of the alignment: 100 bytes at 64 become 128. Size 0 stays 0
    // and is replaced by one full alignment unit below.
    const auto rounded = (size + align - 1) / align * align;
    if (void* p = std::aligned_alloc (align, rounded == 0 ? align : rounded))
        return p;
    throw std::bad_alloc();
}

void release (void* p) noexcept
{
    // Deleting null frees nothing, so it is not counted.
    if (p != nullptr && guardDepth > 0)
        ++threadDeallocations;
    std::free (p);
}
} // namespace

void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    // An exception leaving a noexcept function would terminate the program, so failure becomes
    // null.
    try
    {
        return allocate (size);
    }
    catch (...)
    {
        return nullptr;
    }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try
    {
        return allocate (size);
    }
    catch (...)
    {
        return nullptr;
    }
}
void* operator new (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }

void operator delete (void* p) noexcept { release (p); }
void operator delete[] (void* p) noexcept { release (p); }
void operator delete (void* p, std::size_t) noexcept { release (p); }
void operator delete[] (void* p, std::size_t) noexcept { release (p); }
void operator delete (void* p, std::align_val_t) noexcept { release (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { release (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { release (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { release (p); }

namespace handpan::testing
{
AllocationGuard::AllocationGuard() : allocationsAtStart (threadAllocations), deallocationsAtStart (threadDeallocations)
{
    ++guardDepth;
}

AllocationGuard::~AllocationGuard() { --guardDepth; }

// Includes what nested guards counted, since the totals are never reset.
std::size_t AllocationGuard::allocations() const noexcept { return threadAllocations - allocationsAtStart; }
std::size_t AllocationGuard::deallocations() const noexcept { return threadDeallocations - deallocationsAtStart; }
} // namespace handpan::testing
