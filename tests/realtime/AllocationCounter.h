#pragma once

#include <cstddef>

/** Counts heap allocations and frees made by threads that armed the counter. The test binary
    replaces the global operator new and delete (every form) and wraps malloc, calloc, realloc,
    free, posix_memalign and aligned_alloc; unarmed threads pay one thread-local test per call. */
namespace quarrick::test
{
struct AllocationCounts
{
    long long allocations = 0, frees = 0;
    /** Sizes of the first allocations seen, to tell which one it was. */
    static constexpr int maxRecorded = 8;
    std::size_t firstSizes[maxRecorded] {};
};

void resetAllocationCounts() noexcept;
AllocationCounts getAllocationCounts() noexcept;

/** Counts while in scope, on this thread only. With QUARRICK_TRAP_ALLOCATIONS=1 in the environment,
    a counted allocation stops in the debugger (SIGTRAP) instead, showing where it came from. */
class ScopedAllocationCounting
{
public:
    ScopedAllocationCounting() noexcept;
    ~ScopedAllocationCounting();

    ScopedAllocationCounting (const ScopedAllocationCounting&) = delete;
    ScopedAllocationCounting& operator= (const ScopedAllocationCounting&) = delete;
};
} // namespace quarrick::test
