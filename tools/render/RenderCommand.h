#pragma once

#include <ostream>
#include "RenderOptions.h"

class QuarrickSpaceAudioProcessor;

namespace quarrick::render
{
/** Exit statuses of quarrick-render. */
enum ExitStatus
{
    exitOk = 0,
    exitFailed = 1,   // a file could not be read or written
    exitBadUsage = 2, // the command line is wrong
    exitInterrupted = 130,
};

/** Makes a running render stop and clean up; safe to call from a signal handler. */
void requestStop() noexcept;

struct ConfigureResult
{
    juce::String error;
    int status = exitOk;

    bool ok() const noexcept { return error.isEmpty(); }
};

/** Applies --program, then --preset, then each --set in order, stopping at the first error. */
ConfigureResult configureProcessor (QuarrickSpaceAudioProcessor& processor, const RenderOptions& options,
                                    const juce::File& workingDirectory);

/** The whole command: arguments after the program name in, a written file and a summary line out.
    Messages go to err; progress too, rewritten in place when err is a terminal. */
int runRenderCommand (const juce::StringArray& args, std::ostream& out, std::ostream& err, bool errIsTerminal = false);
} // namespace quarrick::render
