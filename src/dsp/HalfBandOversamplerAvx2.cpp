// The oversampler's filters for AVX2; cmake/SimdKernels.cmake sets this file's flags.
#include "HalfBandOversamplerKernel.h"

namespace quarrick::kernels
{
// Explicit instantiation emits the filter loop's code in this translation unit, so it is built
// with this file's flags. Its instructions need a CPU with AVX2, so a caller must know that before
// choosing the xsimd::avx2 variant.
template void runHalfBandFilters<xsimd::avx2, true, false> (detail::HalfBandFilters&, detail::FourLanes*, float* const*, int, int, int, detail::DcBlocker&,
                                                            const float*, DuckingDetector::Run*) noexcept;
template void runHalfBandFilters<xsimd::avx2, true, true> (detail::HalfBandFilters&, detail::FourLanes*, float* const*, int, int, int, detail::DcBlocker&,
                                                           const float*, DuckingDetector::Run*) noexcept;
// Together with the pair above, these two cover both values of both bool arguments; a combination
// dropped here leaves a caller that relies on it without a symbol to link.
template void runHalfBandFilters<xsimd::avx2, false, false> (detail::HalfBandFilters&, detail::FourLanes*, float* const*, int, int, int, detail::DcBlocker&,
                                                             const float*, DuckingDetector::Run*) noexcept;
template void runHalfBandFilters<xsimd::avx2, false, true> (detail::HalfBandFilters&, detail::FourLanes*, float* const*, int, int, int, detail::DcBlocker&,
                                                            const float*, DuckingDetector::Run*) noexcept;
} // namespace quarrick::kernels
