#pragma once

#include <array>

namespace quarrick
{
/** One factory program: a name and the plain values of the fifteen parameters. */
struct FactoryProgram
{
    const char* name;
    float wet, drive, width, delayFeedback, delayMix;
    float lowcut, highcut;
    float size, damp;
    int delaySync;
    int routing;
    bool pingPong;
    float preDelay;
    float ducking;
    bool killDry;
};

// clang-format off
inline constexpr std::array<FactoryProgram, 8> factoryPrograms {{
    //  name              wet   drive width fb    dmix  lowcut highcut size  damp  sync rout  pp     pre  duck  kill
    { "Default",          0.3f,  0.0f,  1.0f,  0.0f,  0.0f,  20.0f, 20000.0f, 0.5f,  0.5f,  4, 0, false,  0.0f, 0.0f,  false },
    { "Space Echo",       0.42f, 0.15f, 0.9f,  0.48f, 0.35f, 120.0f, 9000.0f, 0.55f, 0.35f, 5, 0, true,  18.0f, 0.15f, false },
    { "Deep Analog",      0.55f, 0.6f,  1.0f,  0.22f, 0.2f,  35.0f,  7500.0f, 0.62f, 0.45f, 3, 0, false, 12.0f, 0.1f,  false },
    { "Dub Techno",       0.48f, 0.35f, 0.75f, 0.72f, 0.45f, 90.0f,  6000.0f, 0.78f, 0.6f,  4, 0, true,  24.0f, 0.3f,  false },
    { "Dirty Room",       0.38f, 0.85f, 0.65f, 0.15f, 0.25f, 200.0f, 5200.0f, 0.25f, 0.8f,  2, 0, false,  8.0f, 0.05f, false },
    { "Massive Space",    0.68f, 0.2f,  1.0f,  0.65f, 0.5f,  60.0f, 12000.0f, 0.92f, 0.25f, 6, 1, true,  45.0f, 0.2f,  false },
    { "Submerged Pad",    0.62f, 0.28f, 1.0f,  0.68f, 0.42f, 85.0f,  4200.0f, 0.94f, 0.62f, 6, 0, true,  65.0f, 0.25f, false },
    { "Infinite Drift",   0.72f, 0.12f, 1.0f,  0.78f, 0.55f, 110.0f, 8800.0f, 0.98f, 0.22f, 7, 1, true,  95.0f, 0.35f, false },
}};
// clang-format on
} // namespace quarrick
