/*
 * Counts the heap calls and mutex locks one thread makes while a Counting lives. The replaced C
 * library functions and Counting meet in three thread-local variables: the constructor zeroes the
 * totals and raises the flag, the replacements add to the totals while it is up, and the
 * destructor lowers it. In sanitized builds the replacements are left out and calls() returns
 * zeros, so ask available() first.
 */
#include "AudioThreadCalls.h"

#include <cerrno>
#include <cstddef>
#include <pthread.h>

// Defined in this executable, malloc and pthread_mutex_lock come before the C library's for every
// library and bundle the process loads. Each forwards to the C library's own entry point.
#if ! QUARRICK_SANITIZED_HOST_TESTS
extern "C"
{
    void* __libc_malloc (std::size_t);
    void* __libc_calloc (std::size_t, std::size_t);
    void* __libc_realloc (void*, std::size_t);
    void* __libc_memalign (std::size_t, std::size_t);
    void __libc_free (void*);
    int libcMutexLock (pthread_mutex_t*);
}
// glibc exports its own entry point only as a versioned alias.
__asm__(".symver libcMutexLock, __pthread_mutex_lock@GLIBC_2.2.5");

namespace
{
// Per thread, so what other threads allocate or lock meanwhile stays out of the totals, and
// counting itself needs no lock.
thread_local bool counting = false;
thread_local int heapCallsSeen = 0, mutexLocksSeen = 0;

inline void noteHeapCall() noexcept
{
    if (counting)
        ++heapCallsSeen;
}
} // namespace

extern "C"
{
    void* malloc (std::size_t size)
    {
        noteHeapCall();
        return __libc_malloc (size);
    }
    void* calloc (std::size_t count, std::size_t size)
    {
        noteHeapCall();
        return __libc_calloc (count, size);
    }
    void* realloc (void* pointer, std::size_t size)
    {
        noteHeapCall();
        return __libc_realloc (pointer, size);
    }
    void* memalign (std::size_t alignment, std::size_t size)
    {
        noteHeapCall();
        return __libc_memalign (alignment, size);
    }
    void* aligned_alloc (std::size_t alignment, std::size_t size)
    {
        noteHeapCall();
        return __libc_memalign (alignment, size);
    }
    int posix_memalign (void** result, std::size_t alignment, std::size_t size)
    {
        // Counted before the alignment check, so a call refused with EINVAL counts too.
        noteHeapCall();
        if (alignment < sizeof (void*) || (alignment & (alignment - 1)) != 0)
            return EINVAL;
        *result = __libc_memalign (alignment, size);
        // Null is a failure only for a nonzero size: 64 bytes give ENOMEM, 0 bytes give 0.
        return *result != nullptr || size == 0 ? 0 : ENOMEM;
    }
    void free (void* pointer)
    {
        // Freeing null releases nothing and is not counted; a malloc and its free count as two.
        if (pointer != nullptr)
            noteHeapCall();
        __libc_free (pointer);
    }
    int pthread_mutex_lock (pthread_mutex_t* mutex)
    {
        if (counting)
            ++mutexLocksSeen;
        return libcMutexLock (mutex);
    }
}
#endif

namespace quarrick::host
{
#if QUARRICK_SANITIZED_HOST_TESTS
bool AudioThreadCalls::available() noexcept
{
    return false;
}
AudioThreadCalls::Counting::Counting() noexcept = default;
AudioThreadCalls::Counting::~Counting() = default;
AudioThreadCalls AudioThreadCalls::Counting::calls() const noexcept { return {}; }
#else
bool AudioThreadCalls::available() noexcept
{
    return true;
}

AudioThreadCalls::Counting::Counting() noexcept
{
    // Countings on one thread must not overlap: a second one zeroes the first's totals, and its
    // end stops both.
    heapCallsSeen = mutexLocksSeen = 0;
    counting = true;
}

AudioThreadCalls::Counting::~Counting() { counting = false; }

AudioThreadCalls AudioThreadCalls::Counting::calls() const noexcept { return { heapCallsSeen, mutexLocksSeen }; }
#endif
} // namespace quarrick::host
