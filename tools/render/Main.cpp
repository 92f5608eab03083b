#include "RenderCommand.h"
#include <csignal>
#include <iostream>
#include <juce_events/juce_events.h>
#include <unistd.h>

int main (int argc, char** argv)
{
    // The processor's parameter tree expects JUCE's message manager to exist.
    juce::ScopedJuceInitialiser_GUI juce;

    // Ctrl-C ends the render cleanly: no temporary file is left behind.
    std::signal (SIGINT, [] (int) { quarrick::render::requestStop(); });
    std::signal (SIGTERM, [] (int) { quarrick::render::requestStop(); });

    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    return quarrick::render::runRenderCommand (args, std::cout, std::cerr, isatty (STDERR_FILENO) != 0);
}
