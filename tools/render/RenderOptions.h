#pragma once

#include <optional>
#include <juce_core/juce_core.h>

namespace quarrick::render
{
/** One --set ID=VALUE, as typed. */
struct ParameterSetting
{
    juce::String id;
    juce::String value;
};

/** Everything the command line asks for, before any file is touched. */
struct RenderOptions
{
    static constexpr double maxAutoTailSeconds = 40.0;

    juce::String inputPath;  // empty: the built-in demo signal
    juce::String outputPath;
    juce::String program;    // name or index, empty for none
    juce::String presetPath;
    juce::Array<ParameterSetting> settings;
    double bpm = 120.0;
    std::optional<double> sampleRateHz; // only for the demo signal
    int blockSize = 512;
    bool autoTail = true;
    double tailSeconds = 0.0; // when not autoTail
    bool floatOutput = false;
    bool showHelp = false;

    double demoSampleRateHz() const noexcept { return sampleRateHz.value_or (48000.0); }
};

/** Either options or one message saying what is wrong with the command line. */
struct ParseResult
{
    RenderOptions options;
    juce::String error;

    bool ok() const noexcept { return error.isEmpty(); }
};

/** Reads the arguments after the program name. */
ParseResult parseArguments (const juce::StringArray& args);

juce::String usageText();
} // namespace quarrick::render
