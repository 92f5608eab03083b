// The reverb network for the baseline instruction set; cmake/SimdKernels.cmake sets this file's flags.
#include "FdnReverbKernel.h"

namespace quarrick::kernels
{
template void runFdnNetwork<simd::Baseline> (detail::FdnNetwork&, const detail::FdnChunk&) noexcept;
template void fdnSinCos<simd::Baseline> (const float*, float*, float*, int) noexcept;
} // namespace quarrick::kernels
