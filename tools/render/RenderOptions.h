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

/** One --at SECONDS ID=VALUE: a parameter (or, with the ID "program", the program) changed during the render. */
struct TimedChange
{
    double seconds = 0.0;
    juce::String id;
    juce::String value;

    bool isProgram() const { return id.equalsIgnoreCase ("program"); }
    juce::String describe() const;
};

/** Everything the command line asks for, before any file is touched. */
struct RenderOptions
{
    // The longest tail the engine can ring: 20 s repeats at the highest feedback fall below -60 dBFS
    // within about 19 minutes.
    static constexpr double maxAutoTailSeconds = 1200.0;

    juce::String inputPath; // empty: the built-in demo signal
    juce::String outputPath;
    juce::String program; // name or index, empty for none
    juce::String presetPath;
    juce::String savePresetPath; // write the configured settings as a preset file
    juce::Array<ParameterSetting> settings;
    juce::Array<TimedChange> changes; // in time order; equal times keep the command line's order
    double bpm = 120.0;
    std::optional<double> sampleRateHz; // only for the demo signal
    int blockSize = 512;
    bool autoTail = true;
    double tailSeconds = 0.0; // when not autoTail
    bool floatOutput = false;
    bool showHelp = false;
    bool showVersion = false;

    bool rendersAudio() const noexcept { return outputPath.isNotEmpty() || savePresetPath.isEmpty(); }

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

/** The options part of --help; the parameter table follows it (parameterHelp). */
juce::String usageText();

/** The first line of --version. */
juce::String versionText();

/** The end of --help: the factory programs and the exit statuses. */
juce::String programAndExitText();
} // namespace quarrick::render
