#pragma once

namespace quarrick::kernels
{
/** The tape loop's saturator, 0.87 tanh (1.15 x), in place on the first count values of each array
    (right may be null), rounded up to whole batches of A: the arrays must have room for that and
    hold finite values. Compiled per instruction set (TapeSaturatorSse2.cpp, TapeSaturatorAvx2.cpp). */
template <class A>
void saturateTape (float* left, float* right, int count, float drive, float level) noexcept;
} // namespace quarrick::kernels
