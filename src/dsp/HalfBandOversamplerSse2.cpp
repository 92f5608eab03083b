// The oversampler's filters for the baseline instruction set; cmake/SimdKernels.cmake sets this file's flags.
#include "HalfBandOversamplerKernel.h"

namespace quarrick::kernels
{
// The architecture is a template argument and so part of each symbol's name: these instantiations
// and the xsimd::avx2 ones stay separate functions in one program, and the linker cannot fold one
// set into the other.
template void runHalfBandFilters<simd::Baseline, true, false> (detail::HalfBandFilters&, detail::FourLanes*, float* const*, int, int, int, detail::DcBlocker&,
                                                               const float*, DuckingDetector::Run*) noexcept;
template void runHalfBandFilters<simd::Baseline, true, true> (detail::HalfBandFilters&, detail::FourLanes*, float* const*, int, int, int, detail::DcBlocker&,
                                                              const float*, DuckingDetector::Run*) noexcept;
// The parameter list has to match the template's declaration exactly, so a changed signature must
// be repeated in all four instantiations here and in the four for AVX2.
template void runHalfBandFilters<simd::Baseline, false, false> (detail::HalfBandFilters&, detail::FourLanes*, float* const*, int, int, int, detail::DcBlocker&,
                                                                const float*, DuckingDetector::Run*) noexcept;
template void runHalfBandFilters<simd::Baseline, false, true> (detail::HalfBandFilters&, detail::FourLanes*, float* const*, int, int, int, detail::DcBlocker&,
                                                               const float*, DuckingDetector::Run*) noexcept;
} // namespace quarrick::kernels
