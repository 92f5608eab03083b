#include "SpaceEngine.h"

namespace quarrick
{
template class EngineFrame<SpaceChain>;
} // namespace quarrick
