#include "Simd.h"

#include <atomic>
#include <cstdlib>

#if QUARRICK_AVX2_KERNELS && defined(_MSC_VER)
 #include <intrin.h>
#endif

namespace quarrick::simd
{
namespace
{
    bool cpuRunsAvx2() noexcept
    {
#if ! QUARRICK_AVX2_KERNELS
        return false;
#elif defined(_MSC_VER)
        // The CPU has AVX2 and the system saves the AVX registers (OSXSAVE, then XCR0's SSE and AVX
        // bits): xsimd 8.1's available_architectures() does not check the second.
        int regs[4];
        __cpuid (regs, 0);
        if (regs[0] < 7)
            return false;
        __cpuid (regs, 1);
        constexpr int osxsave = 1 << 27, avx = 1 << 28;
        if ((regs[2] & (osxsave | avx)) != (osxsave | avx) || (_xgetbv (0) & 6) != 6)
            return false;
        __cpuidex (regs, 7, 0);
        return (regs[1] & (1 << 5)) != 0;
#else
        __builtin_cpu_init();
        return __builtin_cpu_supports ("avx2");
#endif
    }

    std::atomic<bool>& allowed() noexcept
    {
        static std::atomic<bool> flag { std::getenv ("QUARRICK_NO_AVX2") == nullptr };
        return flag;
    }
} // namespace

bool useAvx2() noexcept
{
    static const bool supported = cpuRunsAvx2();
    return supported && allowed().load (std::memory_order_relaxed);
}

void setWideKernelsAllowed (bool isAllowed) noexcept
{
    allowed().store (isAllowed, std::memory_order_relaxed);
}
} // namespace quarrick::simd
