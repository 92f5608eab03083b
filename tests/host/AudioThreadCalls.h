#pragma once

namespace quarrick::host
{
/** What the calling thread asked of the C library while a Counting lived: heap calls (malloc and
    its family, free included) and mutex locks. The test binary defines those functions itself, in
    front of the C library's, so the loaded bundles' calls arrive here too. Sanitizer builds
    replace the allocator themselves and leave this out: available() is false there. */
struct AudioThreadCalls
{
    int heapCalls = 0, mutexLocks = 0;

    static bool available() noexcept;

    class Counting
    {
    public:
        Counting() noexcept;
        ~Counting();
        AudioThreadCalls calls() const noexcept;

        Counting (const Counting&) = delete;
        Counting& operator= (const Counting&) = delete;
    };
};
} // namespace quarrick::host
