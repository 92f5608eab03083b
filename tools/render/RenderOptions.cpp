/*
 * Turns the command line into a RenderOptions and supplies the fixed texts for help and version
 * output. Parsing is one left-to-right pass that checks each value on its own, followed by checks
 * between options, which have to wait for the end because options may come in any order. The first
 * problem ends the parse with a message in ParseResult::error. No file is opened here, and program
 * names, parameter IDs and their values are kept as text without being looked up.
 */
#include "RenderOptions.h"
#include <algorithm>
#include "Numbers.h"
#include "processor/FactoryPrograms.h"

namespace quarrick::render
{
namespace
{
    constexpr double minBpm = 1.0; // exclusive: the engine ignores tempi at or below 1 BPM
    constexpr double maxBpm = 999.0;
    // Unlike minBpm, the limits from here on are inclusive. Those for rate, block and tail are
    // written out again in the error messages, so change both together.
    constexpr double minRateHz = 8000.0;
    constexpr double maxRateHz = 384000.0;
    constexpr int maxBlockSize = 65536;
    constexpr double maxTailSeconds = 600.0;
    constexpr double maxChangeSeconds = 86400.0;

    // Has to agree with the branches in parseArguments: an option listed here without a branch
    // would swallow its value silently, and one with a branch but not listed would be reported as
    // unknown.
    bool takesValue (const juce::String& option)
    {
        return option == "-o" || option == "--output" || option == "--program" || option == "--preset"
               || option == "--save-preset" || option == "--set" || option == "--bpm" || option == "--rate" || option == "--block"
               || option == "--tail" || option == "--at";
    }
} // namespace

juce::String TimedChange::describe() const
{
    // Zeros go first, then the point: 2.5 becomes "2.500000" and then "2.5", while 10 becomes
    // "10.000000", "10." and then "10". The point stops the first trim, so the zero of 10
    // survives.
    const auto text = juce::String (seconds, 6).trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
    return "--at " + text + " " + id + "=" + value;
}

ParseResult parseArguments (const juce::StringArray& args)
{
    ParseResult result;
    auto& o = result.options;
    // Returns a copy of the result with the message set; the options read so far stay in it, so
    // callers must test ok() before using them.
    auto fail = [&result] (const juce::String& message) {
        result.error = message;
        return result;
    };

    for (int i = 0; i < args.size(); ++i)
    {
        auto arg = args[i];
        juce::String value;
        bool hasInlineValue = false;

        // Splits at the first "=" only, so --set=wet=0.4 gives the option --set and the value
        // wet=0.4. Short options are not split: -o=x.wav stays whole and ends as an unknown
        // option.
        if (arg.startsWith ("--") && arg.containsChar ('='))
        {
            value = arg.fromFirstOccurrenceOf ("=", false, false);
            arg = arg.upToFirstOccurrenceOf ("=", false, false);
            hasInlineValue = true;
        }

        // Parsing goes on after this, so a bad argument elsewhere on the line is still an error
        // even when help was asked for.
        if (arg == "-h" || arg == "--help")
        {
            o.showHelp = true;
            continue;
        }

        if (arg == "--version")
        {
            o.showVersion = true;
            continue;
        }

        if (arg == "--float")
        {
            if (hasInlineValue)
                return fail ("--float takes no value");
            o.floatOutput = true;
            continue;
        }

        if (takesValue (arg))
        {
            if (! hasInlineValue)
            {
                // The next argument is taken whatever it looks like, so in --tail -1 the -1
                // reaches the range check instead of being read as an option. Moving i past it
                // keeps the loop from seeing it again as INPUT.
                if (i + 1 >= args.size())
                    return fail (arg + " needs a value");
                value = args[++i];
            }

            // When an option is repeated, the last value wins, except for --set and --at, which
            // add an entry each time.
            if (arg == "-o" || arg == "--output")
            {
                if (value.isEmpty())
                    return fail ("-o needs a file name");
                o.outputPath = value;
            }
            else if (arg == "--program")
            {
                // An empty value is accepted and means the same as leaving the option out.
                o.program = value;
            }
            else if (arg == "--preset")
            {
                o.presetPath = value;
            }
            else if (arg == "--save-preset")
            {
                if (value.isEmpty())
                    return fail ("--save-preset needs a file name");
                o.savePresetPath = value;
            }
            else if (arg == "--set")
            {
                const auto id = value.upToFirstOccurrenceOf ("=", false, false).trim();
                // Without "=", upToFirstOccurrenceOf returns the whole text, so the ID alone would
                // look valid; hence the separate test for "=". An empty value, as in wet=, passes
                // here.
                if (! value.containsChar ('=') || id.isEmpty())
                    return fail ("--set needs ID=VALUE, got \"" + value + "\"");
                o.settings.add ({ id, value.fromFirstOccurrenceOf ("=", false, false).trim() });
            }
            else if (arg == "--at")
            {
                // This option uses two arguments: the time, already in value, and the ID=VALUE
                // after it, which is fetched below. That also makes --at=2.5 delaySync=1/16 work.
                const auto seconds = parseNumber (value);
                if (! seconds || *seconds < 0.0 || *seconds > maxChangeSeconds)
                    return fail ("--at needs a time in seconds from 0 (--at 2.5 delaySync=1/16), got \"" + value + "\"");
                if (i + 1 >= args.size())
                    return fail ("--at " + value + " needs ID=VALUE after the time");
                const auto& setting = args.getReference (++i);
                const auto id = setting.upToFirstOccurrenceOf ("=", false, false).trim();
                if (! setting.containsChar ('=') || id.isEmpty())
                    return fail ("--at " + value + " needs ID=VALUE after the time, got \"" + setting + "\"");
                o.changes.add ({ *seconds, id, setting.fromFirstOccurrenceOf ("=", false, false).trim() });
            }
            else if (arg == "--bpm")
            {
                const auto bpm = parseNumber (value);
                // The lower bound is exclusive and the upper one inclusive: 1 is refused, 1.5 and
                // 999 are accepted.
                if (! bpm || *bpm <= minBpm || *bpm > maxBpm)
                    return fail ("--bpm must be a tempo above 1 and at most 999, got \"" + value + "\"");
                o.bpm = *bpm;
            }
            else if (arg == "--rate")
            {
                const auto rate = parseNumber (value);
                if (! rate || *rate < minRateHz || *rate > maxRateHz)
                    return fail ("--rate must be a sample rate from 8000 to 384000 Hz, got \"" + value + "\"");
                o.sampleRateHz = *rate;
            }
            else if (arg == "--block")
            {
                const auto block = parseNumber (value);
                // Comparing with the floor refuses fractions such as 512.5, and the range test
                // ensures that the cast to int below fits.
                if (! block || *block < 1.0 || *block > maxBlockSize || *block != std::floor (*block))
                    return fail ("--block must be a whole number of frames from 1 to 65536, got \"" + value + "\"");
                o.blockSize = (int) *block;
            }
            else if (arg == "--tail")
            {
                if (value.equalsIgnoreCase ("auto"))
                {
                    o.autoTail = true;
                }
                else
                {
                    const auto seconds = parseNumber (value);
                    if (! seconds || *seconds < 0.0 || *seconds > maxTailSeconds)
                        return fail ("--tail must be \"auto\" or seconds from 0 to 600, got \"" + value + "\"");
                    // Needed because autoTail starts out true; without it, a given length, even 0,
                    // would not replace the automatic tail.
                    o.autoTail = false;
                    o.tailSeconds = *seconds;
                }
            }
            continue;
        }

        // A lone "-" is let through to the next check, which has a clearer message for it.
        if (arg.startsWith ("-") && arg != "-")
            return fail ("unknown option " + arg);

        if (arg.isEmpty() || arg == "-")
            return fail ("INPUT must be a file name (reading from standard input is not supported)");

        // Empty names were refused just above, so a non-empty inputPath means that an INPUT has
        // already been given.
        if (o.inputPath.isNotEmpty())
            return fail ("only one INPUT file can be given (\"" + o.inputPath + "\" and \"" + arg + "\")");

        o.inputPath = arg;
    }

    // A plain sort could swap changes with equal times, and then a different one could be applied
    // last. Given wet=0.2 at 4 s, wet=0.5 at 2 s and wet=0.8 at 4 s, the order becomes 0.5, 0.2,
    // 0.8.
    std::stable_sort (o.changes.begin(), o.changes.end(), [] (const auto& a, const auto& b) { return a.seconds < b.seconds; });

    // Has to come before the checks below, or --help alone would fail for lack of an output file.
    if (o.showHelp || o.showVersion)
        return result;

    // Past this point an empty outputPath means that only a preset is written, which the next two
    // checks rely on.
    if (o.outputPath.isEmpty() && o.savePresetPath.isEmpty())
        return fail ("no output file: give one with -o OUTPUT.wav (or --save-preset FILE.xml)");

    if (o.outputPath.isEmpty() && ! o.changes.isEmpty())
        return fail ("--at changes a render: it needs -o OUTPUT.wav");

    if (o.outputPath.isEmpty() && o.inputPath.isNotEmpty())
        return fail ("INPUT needs -o OUTPUT.wav to render into");

    if (o.outputPath.isNotEmpty() && ! o.outputPath.endsWithIgnoreCase (".wav"))
        return fail ("OUTPUT must be a .wav file, got \"" + o.outputPath + "\"");

    // sampleRateHz is optional so that this can tell a typed rate from the default: even --rate
    // 48000 is refused with an INPUT.
    if (o.sampleRateHz && o.inputPath.isNotEmpty())
        return fail ("--rate applies only to the built-in demo signal; an INPUT file keeps its own rate");

    return result;
}

juce::String usageText()
{
    // The raw string is printed as it stands, line breaks and column spacing included. The
    // defaults (120, 48000, 512) and the 1200 s limit are copies of values in RenderOptions and
    // must be changed along with them.
    return R"(Usage: quarrick-render [INPUT] -o OUTPUT.wav [options]
  or:  quarrick-render [INPUT] -o OUTPUT.wav [options] --at SECONDS ID=VALUE...
  or:  quarrick-render --save-preset FILE.xml [--program NAME] [--preset FILE.xml] [--set ID=VALUE]...

Runs Quarrick Space over an audio file (WAV, AIFF, FLAC or Ogg Vorbis, mono or stereo)
and writes a stereo WAV file. Without INPUT it renders a built-in demo signal.

Options:
  -o OUTPUT.wav           where to write the result (24-bit WAV unless --float)
  --program NAME|INDEX    start from a factory program, e.g. "Space Echo" or 1
  --preset FILE.xml       load a preset file (after --program)
  --set ID=VALUE          set one parameter (after --program and --preset; repeatable).
                          VALUE is a plain value in the parameter's unit (wet=0.4,
                          lowcut=120, preDelay=18) or its text (wet=40%, highcut=9.5kHz,
                          highcut=9.5k, preDelay=0.1s, routing=Parallel, delaySync=1/8,
                          pingPong=on)
  --at SECONDS ID=VALUE   change a parameter during the render, as host automation does
                          (repeatable): --at 2.5 delaySync=1/16, or the program with
                          --at 4 program="Dub Techno". It takes effect at the first block
                          that starts at or after that time (see --block). An --at at or
                          past the end of a render with a fixed --tail is an error; one
                          that the automatic tail never reaches is reported as not applied
  --save-preset FILE.xml  also write those settings as a preset file, the same file the
                          editor's SAVE writes; without -o nothing is rendered. With --at,
                          the preset holds the settings the render starts from
  --bpm BPM               host tempo for the synced delay (default 120)
  --rate HZ               sample rate of the demo signal (default 48000)
  --block N               frames per processing block (default 512)
  --tail SECONDS|auto     keep rendering after the input ends; auto (the default)
                          stops when the effect falls silent (its engine sleeps),
                          at most 1200 s (20 minutes)
  --float                 write 32-bit float instead of 24-bit
  -h, --help              show this text
  --version               show the version
)";
}

juce::String versionText()
{
    // The first literal is wrapped in a juce::String because two plain string literals cannot be
    // joined with +.
    return juce::String ("quarrick-render (Quarrick Space) ") + JucePlugin_VersionString;
}

juce::String programAndExitText()
{
    juce::String text = "Programs:\n";
    // The number printed is the program's position in factoryPrograms, counted from 0, so
    // reordering that array changes the listed indices.
    for (size_t i = 0; i < factoryPrograms.size(); ++i)
        text << "  " << (int) i << " \"" << factoryPrograms[i].name << "\"\n";
    // The numbers repeat exitOk, exitFailed and exitBadUsage from ExitStatus by hand, so a change
    // there needs one here.
    text << "\nExit status:\n"
            "  0 when the files were written, 1 when a file could not be read or written,\n"
            "  2 when the command line is wrong. A failed render leaves no output file behind.\n";
    return text;
}
} // namespace quarrick::render
