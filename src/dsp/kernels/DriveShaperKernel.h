#pragma once

#include "DriveShaper.h"

namespace quarrick::kernels
{
template <class A>
void shapeDrive (float* data, int count, const DriveShaper& shaper) noexcept
{
    using V = simd::Floats<A>;
    constexpr int lanes = (int) V::size;
    const auto s = shaper; // a local copy: the stores below cannot change it
    int i = 0;
    constexpr std::size_t together = 64 / lanes; // batches shaped side by side: a 16-frame run
    for (; i + (int) together * lanes <= count; i += (int) together * lanes)
    {
        std::array<V, together> x;
        for (std::size_t j = 0; j < together; ++j)
            x[j] = V::load_unaligned (data + i + (int) j * lanes);
        s.shape<A, together> (x);
        for (std::size_t j = 0; j < together; ++j)
            x[j].store_unaligned (data + i + (int) j * lanes);
    }
    for (; i + lanes <= count; i += lanes)
        s (V::load_unaligned (data + i)).store_unaligned (data + i);

    // The last few samples of a wide batch, padded: every lane is computed on its own.
    if (i < count)
    {
        alignas (64) float rest[lanes] = {};
        const int n = count - i;
        for (int j = 0; j < n; ++j)
            rest[j] = data[i + j];
        s (V::load_aligned (rest)).store_aligned (rest);
        for (int j = 0; j < n; ++j)
            data[i + j] = rest[j];
    }
}
} // namespace quarrick::kernels
