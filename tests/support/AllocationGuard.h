#pragma once

#include <cstddef>

namespace handpan::testing
{
/** Counts heap allocations and frees made on the current thread while the guard lives.
    The test executable replaces the global operator new and delete; they count only on a
    thread inside a guarded scope, so the test's own bookkeeping stays invisible. */
class AllocationGuard
{
public:
    AllocationGuard();
    ~AllocationGuard();

    AllocationGuard (const AllocationGuard&) = delete;
    AllocationGuard& operator= (const AllocationGuard&) = delete;

    /** Allocations (operator new of any form) since the guard began. */
    std::size_t allocations() const noexcept;
    /** Frees (operator delete of any form) since the guard began. */
    std::size_t deallocations() const noexcept;

private:
    std::size_t allocationsAtStart, deallocationsAtStart;
};
} // namespace handpan::testing
