// The oversampler's filters for AVX2; cmake/SimdKernels.cmake sets this file's flags.
#include "HalfBandOversamplerKernel.h"

namespace quarrick::kernels
{
template void runHalfBandFilters<xsimd::avx2, true, Ducking::none> (detail::HalfBandFilters&, detail::FourLanes*, float* const*, int, int, int, detail::DcBlocker&,
                                                                    const float*, DuckingDetector::Run*) noexcept;
template void runHalfBandFilters<xsimd::avx2, true, Ducking::resting> (detail::HalfBandFilters&, detail::FourLanes*, float* const*, int, int, int, detail::DcBlocker&,
                                                                       const float*, DuckingDetector::Run*) noexcept;
template void runHalfBandFilters<xsimd::avx2, true, Ducking::ramping> (detail::HalfBandFilters&, detail::FourLanes*, float* const*, int, int, int, detail::DcBlocker&,
                                                                       const float*, DuckingDetector::Run*) noexcept;
template void runHalfBandFilters<xsimd::avx2, false, Ducking::none> (detail::HalfBandFilters&, detail::FourLanes*, float* const*, int, int, int, detail::DcBlocker&,
                                                                     const float*, DuckingDetector::Run*) noexcept;
template void runHalfBandFilters<xsimd::avx2, false, Ducking::resting> (detail::HalfBandFilters&, detail::FourLanes*, float* const*, int, int, int, detail::DcBlocker&,
                                                                        const float*, DuckingDetector::Run*) noexcept;
template void runHalfBandFilters<xsimd::avx2, false, Ducking::ramping> (detail::HalfBandFilters&, detail::FourLanes*, float* const*, int, int, int, detail::DcBlocker&,
                                                                        const float*, DuckingDetector::Run*) noexcept;
} // namespace quarrick::kernels
