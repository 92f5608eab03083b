/*
 * Gives each parameter ID a single spelling, shared by the factory programs and the parameter
 * table. The texts are compile-time constants, so sameText can match them while the programs are
 * built. States store values by ID, so changing a text breaks the match with saved states.
 */
#pragma once

/** The parameters' IDs, as hosts, states and the factory programs know them. */
namespace quarrick::ids
{
inline constexpr const char* wet = "wet";
inline constexpr const char* drive = "drive";
inline constexpr const char* width = "width";
inline constexpr const char* delaySync = "delaySync";
inline constexpr const char* delayFeedback = "delayFeedback";
inline constexpr const char* delayMix = "delayMix";
inline constexpr const char* lowcut = "lowcut";
inline constexpr const char* highcut = "highcut";
inline constexpr const char* size = "size";
inline constexpr const char* damp = "damp";
inline constexpr const char* routing = "routing";
inline constexpr const char* pingPong = "pingPong";
inline constexpr const char* preDelay = "preDelay";
inline constexpr const char* ducking = "ducking";
inline constexpr const char* killDry = "killDry";
} // namespace quarrick::ids
