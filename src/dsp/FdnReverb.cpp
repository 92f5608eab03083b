#include "FdnReverb.h"

// Placeholder: passes audio through until the real stage lands.
namespace quarrick
{
void FdnReverb::prepare (double rate) { sampleRate = rate > 8000.0 ? rate : 44100.0; prepared = true; }
void FdnReverb::reset() noexcept {}
void FdnReverb::setSizeAndDamping (float, float) noexcept {}
void FdnReverb::process (float*, float*, int) noexcept {}
} // namespace quarrick
