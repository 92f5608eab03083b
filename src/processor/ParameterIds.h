#pragma once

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

/** Host order. */
inline constexpr const char* all[] = { wet, drive, width, delaySync, delayFeedback, delayMix, lowcut, highcut,
                                       size, damp, routing, pingPong, preDelay, ducking, killDry };

/** Parameters added in a later version: a state without them loads them at their defaults. */
inline constexpr const char* laterAdditions[] = { routing, pingPong, preDelay, ducking, killDry };
} // namespace quarrick::ids
