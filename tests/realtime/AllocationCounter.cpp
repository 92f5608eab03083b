/*
 * Counts heap calls by standing in front of the C library's allocator. The operator new forms go
 * through allocate and the delete forms through release, while the __wrap_ functions note the call
 * and pass it on. Both routes end in __real_ functions, so a new is not counted a second time as a
 * malloc. A per-thread flag decides whether a call counts, but the totals are shared by all
 * threads. Callers reset the totals, arm a thread with the scope object, let it end and then read
 * the totals.
 */
#include "AllocationCounter.h"
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <new>

// The test binary is linked with --wrap for these, so every malloc-family call made by our code and
// JUCE's (HeapBlock uses malloc directly) arrives at __wrap_* below; __real_* is the C library's.
extern "C"
{
    void* __real_malloc (std::size_t);
    void* __real_calloc (std::size_t, std::size_t);
    void* __real_realloc (void*, std::size_t);
    void __real_free (void*);
    int __real_posix_memalign (void**, std::size_t, std::size_t);
    void* __real_aligned_alloc (std::size_t, std::size_t);
}

namespace quarrick::test
{
namespace
{
    // A plain flag and not a depth, so scopes on one thread must not nest: the end of the inner
    // one would disarm the outer one too.
    thread_local bool counting = false;
    // Constant-initialised, so an operator new that runs during static initialisation finds them
    // ready.
    std::atomic<long long> allocationCount { 0 }, freeCount { 0 };
    std::atomic<std::size_t> recordedSizes[AllocationCounts::maxRecorded] {};
    std::atomic<bool> trapOnAllocation { false };

    // Runs inside the allocator, so it must not allocate. It is called before the memory is
    // requested, so a failed request counts as well.
    void noteAllocation (std::size_t size) noexcept
    {
        if (! counting)
            return;
        if (trapOnAllocation.load (std::memory_order_relaxed))
            std::raise (SIGTRAP);
        // fetch_add returns the old total, which gives each allocation a slot of its own even when
        // several threads count. The eighth gets index 7 and is recorded; the ninth gets 8 and
        // only adds to the total.
        const auto index = allocationCount.fetch_add (1, std::memory_order_relaxed);
        if (index < AllocationCounts::maxRecorded)
            recordedSizes[index].store (size, std::memory_order_relaxed);
    }

    void noteFree (void* p) noexcept
    {
        // Freeing null does nothing, so it is not counted.
        if (counting && p != nullptr)
            freeCount.fetch_add (1, std::memory_order_relaxed);
    }

    void* tryAllocate (std::size_t size, std::size_t alignment) noexcept
    {
        // malloc (0) may return null, which allocate would take for a lack of memory, while
        // operator new must return a real pointer even for size 0.
        if (size == 0)
            size = 1;
        if (alignment <= alignof (std::max_align_t))
            return __real_malloc (size);
        // posix_memalign needs a power of two that is a multiple of the pointer size; the larger
        // alignments that get here meet that. It reports failure by its return value, so p is used
        // only after a 0.
        void* p = nullptr;
        return __real_posix_memalign (&p, alignment, size) == 0 ? p : nullptr;
    }

    void* allocate (std::size_t size, std::size_t alignment)
    {
        // Outside the loop, so one new counts once however often it is retried. A new handler may
        // free some memory and return, which leads to another try; with no handler installed the
        // result is bad_alloc.
        noteAllocation (size);
        for (;;)
        {
            if (auto* p = tryAllocate (size, alignment))
                return p;
            if (auto handler = std::get_new_handler())
                handler();
            else
                throw std::bad_alloc();
        }
    }

    void* allocateNoThrow (std::size_t size, std::size_t alignment) noexcept
    {
        try
        {
            return allocate (size, alignment);
        }
        catch (...)
        {
            return nullptr;
        }
    }

    // Serves delete and free alike, since memory from malloc and from posix_memalign both goes
    // back through the same free.
    void release (void* p) noexcept
    {
        noteFree (p);
        __real_free (p);
    }
} // namespace

// Call this and getAllocationCounts while no thread is counting: the fields are handled one by
// one, so a running count could give a mixed picture.
void resetAllocationCounts() noexcept
{
    allocationCount.store (0);
    freeCount.store (0);
    for (auto& s : recordedSizes)
        s.store (0);
}

AllocationCounts getAllocationCounts() noexcept
{
    AllocationCounts counts;
    counts.allocations = allocationCount.load();
    counts.frees = freeCount.load();
    for (int i = 0; i < AllocationCounts::maxRecorded; ++i)
        counts.firstSizes[i] = recordedSizes[i].load();
    return counts;
}

ScopedAllocationCounting::ScopedAllocationCounting() noexcept
{
    // Read once, on first use, and before the flag below is set, so this lookup is not counted.
    // Unset or "0" leaves the trap off.
    static const bool trap = [] {
        const auto* value = std::getenv ("QUARRICK_TRAP_ALLOCATIONS");
        return value != nullptr && value[0] == '1';
    }();
    trapOnAllocation.store (trap, std::memory_order_relaxed);
    counting = true;
}

ScopedAllocationCounting::~ScopedAllocationCounting()
{
    counting = false;
}
} // namespace quarrick::test

extern "C"
{
    void* __wrap_malloc (std::size_t size)
    {
        quarrick::test::noteAllocation (size);
        return __real_malloc (size);
    }

    void* __wrap_calloc (std::size_t count, std::size_t size)
    {
        // The product is only for the record; the real calloc gets both factors and does its own
        // overflow check.
        quarrick::test::noteAllocation (count * size);
        return __real_calloc (count, size);
    }

    void* __wrap_realloc (void* p, std::size_t size)
    {
        // A realloc counts as one allocation and no free, even if the block grows in place.
        quarrick::test::noteAllocation (size);
        return __real_realloc (p, size);
    }

    void __wrap_free (void* p)
    {
        quarrick::test::release (p);
    }

    int __wrap_posix_memalign (void** result, std::size_t alignment, std::size_t size)
    {
        quarrick::test::noteAllocation (size);
        return __real_posix_memalign (result, alignment, size);
    }

    void* __wrap_aligned_alloc (std::size_t alignment, std::size_t size)
    {
        quarrick::test::noteAllocation (size);
        return __real_aligned_alloc (alignment, size);
    }
}

using quarrick::test::allocate;
using quarrick::test::allocateNoThrow;
using quarrick::test::release;

// Equal to the limit in tryAllocate, so the forms without an alignment take the plain malloc path.
constexpr auto defaultAlignment = alignof (std::max_align_t);

// clang-format off
void* operator new (std::size_t size)                                               { return allocate (size, defaultAlignment); }
void* operator new[] (std::size_t size)                                             { return allocate (size, defaultAlignment); }
void* operator new (std::size_t size, std::align_val_t a)                           { return allocate (size, (std::size_t) a); }
void* operator new[] (std::size_t size, std::align_val_t a)                         { return allocate (size, (std::size_t) a); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept               { return allocateNoThrow (size, defaultAlignment); }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept             { return allocateNoThrow (size, defaultAlignment); }
void* operator new (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept   { return allocateNoThrow (size, (std::size_t) a); }
void* operator new[] (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept { return allocateNoThrow (size, (std::size_t) a); }

// Size and alignment are ignored in the forms below because free needs only the pointer.
void operator delete (void* p) noexcept                                             { release (p); }
void operator delete[] (void* p) noexcept                                           { release (p); }
void operator delete (void* p, std::size_t) noexcept                                { release (p); }
void operator delete[] (void* p, std::size_t) noexcept                              { release (p); }
void operator delete (void* p, std::align_val_t) noexcept                           { release (p); }
void operator delete[] (void* p, std::align_val_t) noexcept                         { release (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept              { release (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept            { release (p); }
void operator delete (void* p, const std::nothrow_t&) noexcept                      { release (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept                    { release (p); }
void operator delete (void* p, std::align_val_t, const std::nothrow_t&) noexcept    { release (p); }
void operator delete[] (void* p, std::align_val_t, const std::nothrow_t&) noexcept  { release (p); }
// clang-format on
