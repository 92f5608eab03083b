// The reverb network for AVX2; cmake/SimdKernels.cmake sets this file's flags.
#include "FdnReverbKernel.h"

namespace quarrick::kernels
{
template void runFdnNetwork<xsimd::avx2> (detail::FdnNetwork&, const detail::FdnChunk&) noexcept;
template void fdnSinCos<xsimd::avx2> (const float*, float*, float*, int) noexcept;
} // namespace quarrick::kernels
