/*
 * Decides at run time whether stages take their AVX2 kernels, from a CPU check made once and a
 * switch that can change later.
 */
#include "Simd.h"

#include <atomic>
#include <cstdlib>

namespace quarrick::simd
{
namespace
{
    bool cpuRunsAvx2() noexcept
    {
#if QUARRICK_AVX2_KERNELS
        __builtin_cpu_init();
        return __builtin_cpu_supports ("avx2");
#else
        return false;
#endif
    }

    std::atomic<bool>& allowed() noexcept
    {
        // The variable's mere presence switches the kernels off, even with the value 0.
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
