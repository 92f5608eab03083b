#pragma once

#include <array>

namespace quarrick::host
{
/** One parameter as a host lists it: name, unit label, text at its default, step count (0: continuous). */
struct ListedParameter
{
    const char* name;
    const char* label;
    const char* defaultText;
    int steps;
};

inline constexpr std::array<ListedParameter, 15> pluginParameters { {
    { "Mix", "%", "30 %", 0 },
    { "Drive", "%", "0 %", 0 },
    { "Width", "%", "100 %", 0 },
    { "Time", "", "1/4", 9 },
    { "Feedback", "%", "0 %", 0 },
    { "D-Mix", "%", "0 %", 0 },
    { "Low Cut", "Hz", "20 Hz", 0 },
    { "High Cut", "Hz", "20.0 kHz", 0 },
    { "Room Size", "%", "50 %", 0 },
    { "Damping", "%", "50 %", 0 },
    { "Routing", "", "Serial", 2 },
    { "Ping-Pong", "", "Off", 2 },
    { "Pre-Delay", "ms", "0 ms", 0 },
    { "Ducking", "%", "0 %", 0 },
    { "Kill Dry", "", "Off", 2 },
} };

/** A factory program's name and the text of each of the fifteen parameters in host order. */
struct ProgramTexts
{
    const char* name;
    std::array<const char*, 15> texts;
};

// clang-format off
inline constexpr std::array<ProgramTexts, 8> programTexts {{
    //                      Mix     Drive   Width    Time     Feedback D-Mix   Low Cut   High Cut    Size    Damping Routing     Ping   Pre-Delay Ducking Kill Dry
    { "Default",        {{ "30 %", "0 %",  "100 %", "1/4",   "0 %",  "0 %",  "20 Hz",  "20.0 kHz", "50 %", "50 %", "Serial",   "Off", "0 ms",  "0 %",  "Off" }} },
    { "Space Echo",     {{ "42 %", "15 %", "90 %",  "1/2",   "48 %", "35 %", "120 Hz", "9.0 kHz",  "55 %", "35 %", "Serial",   "On",  "18 ms", "15 %", "Off" }} },
    { "Deep Analog",    {{ "55 %", "60 %", "100 %", "1/8",   "22 %", "20 %", "35 Hz",  "7.5 kHz",  "62 %", "45 %", "Serial",   "Off", "12 ms", "10 %", "Off" }} },
    { "Dub Techno",     {{ "48 %", "35 %", "75 %",  "1/4",   "72 %", "45 %", "90 Hz",  "6.0 kHz",  "78 %", "60 %", "Serial",   "On",  "24 ms", "30 %", "Off" }} },
    { "Dirty Room",     {{ "38 %", "85 %", "65 %",  "1/16",  "15 %", "25 %", "200 Hz", "5.2 kHz",  "25 %", "80 %", "Serial",   "Off", "8 ms",  "5 %",  "Off" }} },
    { "Massive Space",  {{ "68 %", "20 %", "100 %", "1 Bar", "65 %", "50 %", "60 Hz",  "12.0 kHz", "92 %", "25 %", "Parallel", "On",  "45 ms", "20 %", "Off" }} },
    { "Submerged Pad",  {{ "62 %", "28 %", "100 %", "1 Bar", "68 %", "42 %", "85 Hz",  "4.2 kHz",  "94 %", "62 %", "Serial",   "On",  "65 ms", "25 %", "Off" }} },
    { "Infinite Drift", {{ "72 %", "12 %", "100 %", "2 Bars","78 %", "55 %", "110 Hz", "8.8 kHz",  "98 %", "22 %", "Parallel", "On",  "95 ms", "35 %", "Off" }} },
}};
// clang-format on

/** Texts at chosen normalised positions: ends of ranges, skew midpoints, unit switches. */
struct RangeText
{
    const char* parameter;
    float normalised;
    const char* text;
};

inline constexpr RangeText rangeTexts[] = {
    { "Mix", 0.0f, "0 %" },
    { "Mix", 1.0f, "100 %" },
    { "Feedback", 1.0f, "90 %" },
    { "Low Cut", 0.0f, "20 Hz" },
    { "Low Cut", 0.5f, "265 Hz" },
    { "Low Cut", 1.0f, "1.0 kHz" },
    { "High Cut", 0.0f, "1.0 kHz" },
    { "High Cut", 1.0f, "20.0 kHz" },
    { "Pre-Delay", 1.0f, "150 ms" },
    { "Time", 0.0f, "1/64" },
    { "Time", 1.0f, "4 Bars" },
    { "Routing", 1.0f, "Parallel" },
    { "Ping-Pong", 1.0f, "On" },
    { "Kill Dry", 1.0f, "On" },
};

/** Text typed into a host's value field and the text the parameter then shows. */
struct TypedText
{
    const char* parameter;
    const char* typed;
    const char* shown;
};

inline constexpr TypedText typedTexts[] = {
    { "Pre-Delay", "12.34", "12.3 ms" },
    { "Pre-Delay", "500 ms", "150 ms" },
    { "High Cut", "50000", "20.0 kHz" },
    { "Low Cut", "265 Hz", "265 Hz" },
    { "Low Cut", "5", "20 Hz" },
    { "Time", "1/2", "1/2" },
    { "Routing", "Parallel", "Parallel" },
    { "Mix", "25", "25 %" },
    { "Mix", "40 %", "40 %" },
    { "Mix", "40%", "40 %" },
    { "Feedback", "95 %", "90 %" },
    { "High Cut", "9.5 kHz", "9.5 kHz" },
    { "High Cut", "9500 Hz", "9.5 kHz" },
    { "High Cut", "9500", "9.5 kHz" },
    { "Low Cut", "999.4", "999 Hz" },
    { "Pre-Delay", "12.3 ms", "12.3 ms" },
    { "Time", "1 bar", "1 Bar" },
    { "Routing", "serial", "Serial" },
    { "Ping-Pong", "On", "On" },
    { "Kill Dry", "off", "Off" },
};
} // namespace quarrick::host
