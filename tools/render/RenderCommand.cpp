/*
 * Runs the command-line tool from parsed arguments to exit status: help, version, an audio render
 * or just a preset file. For a render it checks the paths, the input, the starting state and the
 * timed changes before it creates any file, then renders into a temporary file that replaces the
 * output only once it has been read back. Steps that fail fill in a Failure or return a message,
 * and the text is printed in one place at the end. An atomic flag, set by requestStop and polled
 * after each block, links the signal handlers to the running render.
 */
#include "RenderCommand.h"
#include "DemoSignal.h"
#include "Numbers.h"
#include "OfflineRender.h"
#include "ParameterSettings.h"
#include "RenderOptions.h"
#include "processor/PluginProcessor.h"
#include "processor/StateCodec.h"
#include <atomic>
#include <filesystem>

namespace quarrick::render
{
namespace
{
    constexpr const char* toolName = "quarrick-render";
    std::atomic<bool> stopRequested { false };
    static_assert (std::atomic<bool>::is_always_lock_free, "requestStop runs in a signal handler");
    constexpr double minFileRateHz = 8000.0, maxFileRateHz = 384000.0;
    constexpr double progressDelaySeconds = 1.0; // short renders print no progress
    constexpr double progressIntervalSeconds = 0.5;

    // The status starts as exitFailed, so code that meets an ordinary failure sets only the
    // message; mistakes in the arguments set exitBadUsage explicitly.
    struct Failure
    {
        juce::String message;
        int status = exitFailed;
    };

    juce::String quoted (const juce::String& s) { return "\"" + s + "\""; }

    juce::String rateText (double hz)
    {
        return hz == std::floor (hz) ? juce::String ((juce::int64) hz) : juce::String (hz, 1);
    }

    // One decimal below 10 and none from there on: 3.27 prints as "3.3" and 41.6 as "42".
    juce::String factorText (double factor)
    {
        return factor < 10.0 ? juce::String (factor, 1) : juce::String (juce::roundToInt (factor));
    }

    // Comparing paths misses a link or a second spelling of the same file, so the file system is
    // asked as well. The overload with an error code does not throw, and gives false when the
    // output does not exist yet.
    bool sameFile (const juce::File& a, const juce::File& b)
    {
        if (a == b)
            return true;
        std::error_code error;
        return std::filesystem::equivalent (a.getFullPathName().toStdString(), b.getFullPathName().toStdString(), error);
    }

    // Returns null with failure.message filled in when the input cannot be used. Without an input
    // path the demo signal is made in memory at the rate the options give.
    std::unique_ptr<RenderInput> openInput (const RenderOptions& options, const juce::File& inputFile, Failure& failure)
    {
        if (options.inputPath.isEmpty())
            return std::make_unique<BufferInput> (makeDemoSignal (options.demoSampleRateHz()), options.demoSampleRateHz());

        const auto name = quoted (options.inputPath);
        if (inputFile.isDirectory())
        {
            failure.message = "cannot read " + name + ": it is a folder";
            return nullptr;
        }
        if (! inputFile.existsAsFile())
        {
            failure.message = "cannot read " + name + ": no such file";
            return nullptr;
        }

        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (inputFile));
        if (reader == nullptr)
        {
            failure.message = "cannot read " + name + ": not a WAV, AIFF, FLAC or Ogg Vorbis file, or unreadable";
            return nullptr;
        }
        if (reader->numChannels < 1 || reader->numChannels > 2)
        {
            failure.message = name + " has " + juce::String (reader->numChannels)
                              + " channels; only mono and stereo files can be rendered";
            return nullptr;
        }
        if (reader->sampleRate < minFileRateHz || reader->sampleRate > maxFileRateHz)
        {
            failure.message = name + " has a sample rate of " + rateText (reader->sampleRate)
                              + " Hz; rates from 8000 to 384000 Hz can be rendered";
            return nullptr;
        }
        if (reader->lengthInSamples < 0)
        {
            failure.message = "cannot read " + name + ": its length is unknown";
            return nullptr;
        }
        // An uncompressed file cannot hold more frames than its bytes allow: a cut-off file or a
        // damaged header (which can promise hours of audio from a few bytes) is refused.
        const auto format = reader->getFormatName();
        if (format == "WAV file" || format == "AIFF file")
        {
            // For 16-bit stereo a frame takes 2 * 2 = 4 bytes, so a file of 4000 bytes can hold at
            // most 1000 frames. The lower limit of 1 keeps the divisor above zero if the reader
            // reports fewer than 8 bits.
            const auto frameBytes = (juce::int64) reader->numChannels * (juce::int64) std::max (1u, reader->bitsPerSample / 8);
            if (reader->lengthInSamples > inputFile.getSize() / frameBytes)
            {
                failure.message = "cannot read " + name + ": the file is cut short or its header is damaged (it declares "
                                  + juce::String ((double) reader->lengthInSamples / reader->sampleRate, 2)
                                  + " s of audio in " + juce::String (inputFile.getSize()) + " bytes)";
                return nullptr;
            }
        }
        return std::make_unique<ReaderInput> (std::move (reader));
    }

    // Finds the common obstacles before any rendering time is spent. Returns an empty string if
    // none is found; opening the file later can still fail and is checked there.
    juce::String checkOutput (const juce::File& outputFile, const juce::String& outputPath)
    {
        const auto name = quoted (outputPath);
        if (outputFile.isDirectory())
            return "cannot write " + name + ": it is a folder";
        if (! outputFile.getParentDirectory().isDirectory())
            return "cannot write " + name + ": the folder " + quoted (outputFile.getParentDirectory().getFullPathName())
                   + " does not exist";
        if (outputFile.exists() && ! outputFile.hasWriteAccess())
            return "cannot write " + name + ": the file is read-only";
        return {};
    }

    /** Progress on stderr for renders that take a while: one line rewritten on a terminal,
        otherwise a line every ten percent. */
    class ProgressPrinter
    {
    public:
        ProgressPrinter (std::ostream& stream, bool terminal, juce::int64 inputFrames, double rate, double autoTailLimitSeconds)
            : err (stream), isTerminal (terminal), inputLength (inputFrames), sampleRate (rate), autoTailLimit (autoTailLimitSeconds)
        {
        }

        // Blanks the rewritten line and returns to its start, so that the summary or error printed
        // next does not land on top of leftover progress text.
        ~ProgressPrinter()
        {
            if (isTerminal && printedAny)
                err << "\r" << std::string (60, ' ') << "\r" << std::flush;
        }

        bool operator() (juce::int64 framesDone)
        {
            // Asked before the time limits below, so a stop request takes effect after the current
            // block even when no progress is due. This is the only path that returns false.
            if (stopRequested.load())
                return false;

            const auto now = juce::Time::getMillisecondCounterHiRes() * 0.001;
            if (now - startSeconds < progressDelaySeconds || now - lastPrintSeconds < progressIntervalSeconds)
                return true;

            const auto seconds = (double) framesDone / sampleRate;
            juce::String line;
            // 10 stands for the tail; within the input, 37% gives 3. Since a line off a terminal
            // needs a new decile, the tail adds at most one line to a log.
            int decile = 10;
            if (framesDone <= inputLength && inputLength > 0)
            {
                const auto percent = 100.0 * (double) framesDone / (double) inputLength;
                decile = (int) (percent / 10.0);
                line << toolName << ": " << juce::String (juce::roundToInt (percent)) << "% (" << juce::String (seconds, 1) << " of "
                     << juce::String ((double) inputLength / sampleRate, 1) << " s)";
            }
            else
            {
                line << toolName << ": tail " << juce::String (seconds - (double) inputLength / sampleRate, 1) << " s";
                if (autoTailLimit > 0.0)
                    line << " (until silent, at most " << juce::String (autoTailLimit, 0) << " s)";
            }

            // Padding to 60 columns covers what a longer line before it left on the terminal.
            if (isTerminal)
                err << "\r" << line.paddedRight (' ', 60) << std::flush;
            else if (decile != lastDecile)
                err << line << "\n"
                    << std::flush;
            else
                return true;

            // Updated only when something was printed. A log line held back because its decile is
            // unchanged does not restart the interval, so the next decile can print as soon as it
            // is reached.
            lastDecile = decile;
            lastPrintSeconds = now;
            printedAny = true;
            return true;
        }

    private:
        std::ostream& err;
        bool isTerminal;
        juce::int64 inputLength;
        double sampleRate;
        double autoTailLimit; // 0 for a fixed tail
        double startSeconds = juce::Time::getMillisecondCounterHiRes() * 0.001;
        double lastPrintSeconds = 0.0;
        int lastDecile = -1;
        bool printedAny = false;
    };

    // Shared by the trial run in checkChanges and by the render itself, so both accept and refuse
    // the same changes.
    juce::String applyChange (QuarrickSpaceAudioProcessor& processor, const TimedChange& change)
    {
        return change.isProgram() ? applyProgram (processor, change.value) : applySetting (processor, change.id, change.value);
    }

    // Rounds up, so a change between two frames does not come early. 1.1 s at 44100 Hz multiplies
    // to a hair above 48510, which a bare ceil would turn into 48511; the small subtraction keeps
    // it at 48510.
    juce::int64 changeFrame (const TimedChange& change, double rate)
    {
        // A time typed in seconds lands on the frame it names, not one after it from rounding.
        return (juce::int64) std::ceil (change.seconds * rate - 1.0e-6);
    }

    /** Every --at on a processor set up as the render's, in order: a bad one fails before anything is written. */
    ConfigureResult checkChanges (const RenderOptions& options, const juce::File& cwd)
    {
        if (options.changes.isEmpty())
            return {};
        // A separate processor takes the trial changes, so the one that will render keeps its
        // starting state.
        QuarrickSpaceAudioProcessor scratch;
        if (auto configured = configureProcessor (scratch, options, cwd); ! configured.ok())
            return configured;
        for (const auto& change : options.changes)
            if (auto error = applyChange (scratch, change); error.isNotEmpty())
                return { change.describe() + ": " + error, exitBadUsage };
        return {};
    }

    juce::String countText (int count, const char* one, const char* many)
    {
        return juce::String (count) + " " + (count == 1 ? one : many);
    }

    juce::String summaryLine (const RenderOptions& options, const juce::String& programName, const RenderStats& stats)
    {
        const auto inputSeconds = (double) stats.inputSamples / stats.sampleRateHz;
        juce::String line;
        line << "rendered " << (options.inputPath.isEmpty() ? juce::String ("the demo signal") : quoted (options.inputPath));
        if (options.program.isNotEmpty() || options.presetPath.isNotEmpty())
            line << " through " << quoted (programName);
        if (! options.settings.isEmpty() || ! options.changes.isEmpty())
        {
            juce::StringArray parts;
            if (! options.settings.isEmpty())
                parts.add (countText (options.settings.size(), "setting", "settings"));
            // Counts the changes that took effect, which can be fewer than were asked for if the
            // render ended first; render() warns about the others.
            if (! options.changes.isEmpty())
                parts.add (countText ((int) stats.changesApplied, "change", "changes") + " during it");
            line << " with " << parts.joinIntoString (" and ");
        }
        line << " to " << quoted (options.outputPath) << ": ";
        const auto format = juce::String ("stereo, ") + rateText (stats.sampleRateHz) + " Hz, "
                            + (options.floatOutput ? "32-bit float" : "24-bit");
        if (stats.outputSamples == 0)
            return line + "the input is empty, so the output is too (no audio, no tail), " + format;

        // The tail is whatever was written beyond the input: 8.50 s of output from a 6.00 s input
        // reads as "6.00 s + 2.50 s tail".
        line << juce::String (stats.outputSeconds(), 2) << " s (" << juce::String (inputSeconds, 2) << " s + "
             << juce::String (stats.outputSeconds() - inputSeconds, 2) << " s tail"
             << (stats.tailCutAtLimit ? ", cut at the " + juce::String (RenderOptions::maxAutoTailSeconds, 0) + " s limit" : "") << "), " << format << ", input peak "
             << (stats.inputSamples == 0 ? juce::String ("none (empty)") : peakDbText (stats.inputPeak))
             << ", output peak " << peakDbText (stats.outputPeak);
        // The factor is 0 when no elapsed time was measured, and is then left out.
        if (stats.realTimeFactor() > 0.0)
            line << ", " << factorText (stats.realTimeFactor()) << "x real time";
        return line;
    }

    /** --save-preset: the processor's own preset writer, the one behind the editor's SAVE. */
    bool savePreset (QuarrickSpaceAudioProcessor& source, const RenderOptions& options, const juce::File& cwd,
                     juce::String& writtenName, Failure& failure)
    {
        writtenName = options.savePresetPath;
        // The check ignores letter case: "hall" becomes "hall.xml", while "hall.XML" stays as
        // typed. The caller gets the final name back through writtenName for its own message.
        if (! writtenName.endsWithIgnoreCase (".xml"))
            writtenName << ".xml"; // as the editor's SAVE does
        const auto file = cwd.getChildFile (writtenName);
        const auto name = quoted (writtenName);
        if (file.isDirectory())
            failure.message = "cannot write the preset " + name + ": it is a folder";
        else if (! file.getParentDirectory().isDirectory())
            failure.message = "cannot write the preset " + name + ": the folder does not exist";
        else if (! source.savePresetToFile (file))
            failure.message = "cannot write the preset " + name;
        else
            return true;
        // The three failing branches above meet here; success has already returned.
        failure.status = exitFailed;
        return false;
    }

    // Does all its checks first, then renders to a temporary file, verifies it, puts it in place
    // and finally writes the preset if one was asked for. Every return before the replacement
    // leaves an existing output file as it was.
    int render (const RenderOptions& options, std::ostream& out, std::ostream& err, bool errIsTerminal, Failure& failure)
    {
        const auto cwd = juce::File::getCurrentWorkingDirectory();
        const auto outputFile = cwd.getChildFile (options.outputPath);
        const auto inputFile = options.inputPath.isNotEmpty() ? cwd.getChildFile (options.inputPath) : juce::File();

        // With the demo signal inputFile is an empty File, and there is nothing to protect from
        // being overwritten.
        if (inputFile != juce::File() && sameFile (inputFile, outputFile))
        {
            failure = { "refusing to overwrite the input " + quoted (options.inputPath) + " with the output", exitBadUsage };
            return failure.status;
        }

        if (auto error = checkOutput (outputFile, options.outputPath); error.isNotEmpty())
        {
            failure.message = error;
            return failure.status;
        }

        auto input = openInput (options, inputFile, failure);
        if (input == nullptr)
            return failure.status;

        QuarrickSpaceAudioProcessor processor;
        if (auto configured = configureProcessor (processor, options, cwd); ! configured.ok())
        {
            failure = { configured.error, configured.status };
            return failure.status;
        }
        if (auto checked = checkChanges (options, cwd); ! checked.ok())
        {
            failure = { checked.error, checked.status };
            return failure.status;
        }
        // Taken before the render, because a timed change may switch the program while the summary
        // names the one it started with.
        const auto startProgramName = processor.getCurrentProgramName();

        const auto rate = input->getSampleRate();
        RenderSettings settings;
        settings.blockSize = options.blockSize;
        settings.bpm = options.bpm;
        settings.autoTail = options.autoTail;
        settings.tailSeconds = options.tailSeconds;
        settings.maxAutoTailSeconds = RenderOptions::maxAutoTailSeconds;
        for (const auto& change : options.changes)
        {
            const auto frame = changeFrame (change, rate);
            // With a fixed tail the length is known in advance, so a late change is refused as a
            // usage error. For 10 s of input at 48000 Hz and a 2 s tail the length is 576000
            // frames, and a change at 12 s falls on frame 576000, one past the last. With an
            // automatic tail the end is not known yet, so a change that comes too late leads to a
            // warning after the render.
            if (! options.autoTail)
            {
                const auto length = input->getLengthSamples() + (juce::int64) std::ceil (options.tailSeconds * rate);
                if (frame >= length)
                {
                    failure = { change.describe() + " is past the end of the render ("
                                    + juce::String ((double) length / rate, 2) + " s: the input and --tail "
                                    + juce::String (options.tailSeconds, 2) + ")",
                                exitBadUsage };
                    return failure.status;
                }
            }
            // The processor is captured by reference and must outlive settings, which holds as
            // both are local and the processor is declared first. renderOffline needs the list in
            // frame order, and this loop keeps the order of options.changes without sorting.
            settings.changes.push_back ({ frame, [&processor, change]() -> juce::String {
                                             const auto error = applyChange (processor, change);
                                             return error.isEmpty() ? error : change.describe() + ": " + error;
                                         } });
        }

        // The temporary file sits next to the target, so it can be moved into place without
        // copying between disks. Its destructor deletes it if it is still there, which covers the
        // early returns below.
        const juce::TemporaryFile temporary (outputFile, juce::TemporaryFile::useHiddenFile);
        const int bitsPerSample = options.floatOutput ? 32 : 24;
        RenderResult result;
        {
            auto stream = temporary.getFile().createOutputStream();
            if (stream == nullptr || stream->failedToOpen())
            {
                failure.message = "cannot write " + quoted (options.outputPath) + ": "
                                  + (stream != nullptr ? stream->getStatus().getErrorMessage() : juce::String ("permission denied"));
                return failure.status;
            }

            juce::WavAudioFormat wav;
            // createWriterFor takes over the stream only when it succeeds. The unique_ptr
            // therefore keeps it until the writer is known to exist; releasing it earlier would
            // leak it on failure, and not releasing it would delete it twice.
            std::unique_ptr<juce::AudioFormatWriter> writer (
                wav.createWriterFor (stream.get(), input->getSampleRate(), 2, bitsPerSample, {}, 0));
            if (writer == nullptr)
            {
                failure.message = "cannot write a WAV file at " + rateText (input->getSampleRate()) + " Hz";
                return failure.status;
            }
            juce::ignoreUnused (stream.release()); // the writer owns it now

            ProgressPrinter progress (err, errIsTerminal, input->getLengthSamples(), input->getSampleRate(),
                                      settings.autoTail ? settings.maxAutoTailSeconds : 0.0);
            // std::ref makes the callback use this very printer. A copy inside the std::function
            // would keep its own print state and blank the terminal line in its own destructor.
            result = renderOffline (processor, *input, *writer, settings, std::ref (progress));
        } // the writer completes the header and closes the file here

        if (! result.ok())
        {
            failure.message = result.error + ", nothing was written";
            // A stop request gets its own exit status, so a calling script can tell an
            // interruption from a failed render.
            failure.status = stopRequested.load() ? exitInterrupted : exitFailed;
            return failure.status;
        }

        // Read the file back: a header or a flush that failed would otherwise go unnoticed.
        {
            // The inner scope closes the reader again before the file is moved into place.
            juce::WavAudioFormat wav;
            std::unique_ptr<juce::AudioFormatReader> check (
                wav.createReaderFor (temporary.getFile().createInputStream().release(), true));
            // The frame count in the file must equal the number of frames handed to the writer; a
            // readable header alone is not enough.
            if (check == nullptr || check->lengthInSamples != result.stats.outputSamples)
            {
                failure.message = "cannot write " + quoted (options.outputPath) + ": the file came out incomplete (disk full?)";
                return failure.status;
            }
        }

        // The first moment at which the output path itself changes.
        if (! temporary.overwriteTargetFileWithTemporary())
        {
            failure.message = "cannot write " + quoted (options.outputPath) + ": could not replace the file";
            return failure.status;
        }

        out << summaryLine (options, startProgramName, result.stats) << std::endl;
        // Changes are applied in order, so those left out are the ones from changesApplied
        // onwards: with 3 asked for and 1 applied, indices 1 and 2 are reported. They are warnings
        // on the error stream and leave the exit status alone.
        for (auto i = result.stats.changesApplied; i < (size_t) options.changes.size(); ++i)
            err << toolName << ": warning: " << options.changes[(int) i].describe() << " was not applied: the render ended at "
                << juce::String (result.stats.outputSeconds(), 2) << " s, "
                << (result.stats.tailCutAtLimit ? "the limit of the automatic tail" : "when the effect had fallen silent") << std::endl;

        if (options.savePresetPath.isNotEmpty())
        {
            // The preset holds what the render starts from, not where its changes left it.
            QuarrickSpaceAudioProcessor start;
            // Built by the same function as the render's processor, so the preset matches its
            // starting state without undoing the timed changes.
            if (auto configured = configureProcessor (start, options, cwd); ! configured.ok())
            {
                failure = { configured.error, configured.status };
                return failure.status;
            }
            juce::String written;
            // The audio file is already in place here, so a preset that cannot be written makes
            // the command fail without taking the finished render away.
            if (! savePreset (start, options, cwd, written, failure))
                return failure.status;
            out << "wrote the preset " << quoted (written) << std::endl;
        }
        return exitOk;
    }

    // Used when the options ask for no audio. The preset holds the program, preset file and
    // settings; timed changes play no part.
    int writePresetOnly (const RenderOptions& options, std::ostream& out, Failure& failure)
    {
        const auto cwd = juce::File::getCurrentWorkingDirectory();
        QuarrickSpaceAudioProcessor processor;
        if (auto configured = configureProcessor (processor, options, cwd); ! configured.ok())
        {
            failure = { configured.error, configured.status };
            return failure.status;
        }
        juce::String written;
        if (! savePreset (processor, options, cwd, written, failure))
            return failure.status;
        out << "wrote the preset " << quoted (written) << " (program "
            << quoted (processor.getCurrentProgramName()) << ", " << options.settings.size()
            << (options.settings.size() == 1 ? " setting" : " settings") << ")" << std::endl;
        return exitOk;
    }
} // namespace

// The order matters: the program comes first, the preset file is loaded over it, and single
// settings go last so that they override both. It stops at the first error with the earlier steps
// already applied, so a processor that failed here should not be used further. A bad program or
// setting counts as wrong usage, a preset file that cannot be loaded as a failure.
ConfigureResult configureProcessor (QuarrickSpaceAudioProcessor& processor, const RenderOptions& options,
                                    const juce::File& workingDirectory)
{
    if (options.program.isNotEmpty())
        if (auto error = applyProgram (processor, options.program); error.isNotEmpty())
            return { error, exitBadUsage };

    if (options.presetPath.isNotEmpty())
    {
        const auto preset = workingDirectory.getChildFile (options.presetPath);
        const auto failure = "cannot load preset " + quoted (options.presetPath) + ": ";
        if (preset.isDirectory())
            return { failure + "it is a folder", exitFailed };
        if (! preset.existsAsFile())
            return { failure + "no such file", exitFailed };
        // The size is checked before loading, so an oversized file is turned down without being
        // read.
        if (preset.getSize() > (juce::int64) quarrick::StateCodec::maxTextBytes)
            return { failure + "larger than a preset can be (1 MiB)", exitFailed };
        if (! processor.loadPresetFromFile (preset))
        {
            // loadPresetFromFile tells only whether it worked, so the file is read a second time
            // to find the reason for the message.
            quarrick::StateCodec::Refusal why;
            quarrick::StateCodec::readPresetFile (preset, &why);
            if (why == quarrick::StateCodec::Refusal::tooLargeWhenSavedAgain)
                return { failure + "it would be larger than a preset can be (1 MiB) when saved again", exitFailed };
            return { failure + "not a Quarrick Space preset file", exitFailed };
        }
    }

    for (const auto& setting : options.settings)
        if (auto error = applySetting (processor, setting.id, setting.value); error.isNotEmpty())
            return { error, exitBadUsage };

    return {};
}

// Called from signal handlers, where little is allowed: it only stores to a lock-free atomic. The
// flag is not cleared again, so it holds for the rest of the process.
void requestStop() noexcept
{
    stopRequested.store (true);
}

// Handles bad arguments, help and version before any file is touched; if both help and version are
// asked for, help wins. Results go to out, while errors, warnings and progress go to err, so
// redirected output stays free of them.
int runRenderCommand (const juce::StringArray& args, std::ostream& out, std::ostream& err, bool errIsTerminal)
{
    const auto parsed = parseArguments (args);
    if (! parsed.ok())
    {
        err << toolName << ": " << parsed.error << "\n"
            << "Try '" << toolName << " --help'." << std::endl;
        return exitBadUsage;
    }

    if (parsed.options.showHelp)
    {
        // The parameter list is read from a real processor, so the help follows its actual IDs,
        // ranges and defaults.
        QuarrickSpaceAudioProcessor processor;
        out << usageText() << "\n"
            << parameterHelp (processor) << "\n"
            << programAndExitText();
        return exitOk;
    }

    if (parsed.options.showVersion)
    {
        out << versionText() << std::endl;
        return exitOk;
    }

    Failure failure;
    const auto status = parsed.options.rendersAudio() ? render (parsed.options, out, err, errIsTerminal, failure)
                                                      : writePresetOnly (parsed.options, out, failure);
    // The one place where a failed render or preset is reported: the functions above fill in
    // failure and return its status without printing the message themselves.
    if (status != exitOk)
        err << toolName << ": " << failure.message << std::endl;
    return status;
}
} // namespace quarrick::render
