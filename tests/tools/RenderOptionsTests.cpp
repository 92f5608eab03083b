/*
 * Checks how a command line becomes render options, without rendering anything. Each test writes
 * its arguments as one string, which split() cuts up roughly as a shell would before
 * parseArguments() reads them. The result is either ok, with its options filled in, or carries an
 * error text. The first tests cover accepted lines, their defaults and the rules on which options
 * may stand alone; the last one runs a table of refused lines and looks for a telling part of each
 * message.
 */
#include <gtest/gtest.h>
#include "render/RenderOptions.h"

using quarrick::render::parseArguments;

namespace
{
// Quotes must enclose a whole argument, as in "program=Dub Techno": they protect the spaces
// inside, and then only those at the two ends of a token are removed.
juce::StringArray split (const char* commandLine)
{
    juce::StringArray args;
    args.addTokens (commandLine, " ", "\"");
    // Drops the empty tokens that repeated spaces leave. It runs before the quotes go, so an
    // argument written as a bare pair of quotes would survive as an empty one.
    args.removeEmptyStrings();
    for (auto& a : args)
        a = a.unquoted();
    return args;
}
} // namespace

TEST (RenderOptions, ReadsEveryOption)
{
    // Values are given in both forms, as the next argument and after an equals sign. In
    // --set=routing=Parallel the first sign ends the option's name and the second separates ID
    // from value.
    const auto result = parseArguments (split ("in.flac -o out.wav --program \"Space Echo\" --preset p.xml --set wet=0.4 "
                                               "--set=routing=Parallel --bpm 98.5 --block 64 --tail 3.5 --float"));
    ASSERT_TRUE (result.ok()) << result.error;
    const auto& o = result.options;
    EXPECT_EQ (o.inputPath, "in.flac");
    EXPECT_EQ (o.outputPath, "out.wav");
    EXPECT_EQ (o.program, "Space Echo");
    EXPECT_EQ (o.presetPath, "p.xml");
    // An ASSERT, because the lines below index into the list and must not run if it is shorter.
    ASSERT_EQ (o.settings.size(), 2);
    EXPECT_EQ (o.settings[0].id, "wet");
    EXPECT_EQ (o.settings[0].value, "0.4");
    EXPECT_EQ (o.settings[1].id, "routing");
    EXPECT_EQ (o.settings[1].value, "Parallel");
    EXPECT_DOUBLE_EQ (o.bpm, 98.5);
    EXPECT_EQ (o.blockSize, 64);
    // A number after --tail switches the automatic tail off; the two are separate fields and both
    // have to be right.
    EXPECT_FALSE (o.autoTail);
    EXPECT_DOUBLE_EQ (o.tailSeconds, 3.5);
    EXPECT_TRUE (o.floatOutput);
}

TEST (RenderOptions, ReadsTimedChangesInTimeOrder)
{
    // The times arrive as 4, 2.5, 2.5, 0 and must come out as 0, 2.5, 2.5, 4, so the sort has to
    // be stable. Even in the form --at=2.5 the change itself is the next argument.
    const auto result = parseArguments (split ("-o out.wav --at 4 \"program=Dub Techno\" --at 2.5 delaySync=1/16 "
                                               "--at=2.5 wet=40% --at 0 size=0.1"));
    ASSERT_TRUE (result.ok()) << result.error;
    const auto& c = result.options.changes;
    ASSERT_EQ (c.size(), 4);
    // describe() writes one normal form whatever was typed: --at=2.5 comes back with a space, and
    // the quotes around a program name are gone.
    EXPECT_EQ (c[0].describe(), "--at 0 size=0.1");
    EXPECT_EQ (c[1].describe(), "--at 2.5 delaySync=1/16");
    EXPECT_EQ (c[2].describe(), "--at 2.5 wet=40%") << "equal times keep the command line's order";
    EXPECT_EQ (c[3].describe(), "--at 4 program=Dub Techno");
    EXPECT_TRUE (c[3].isProgram());
    EXPECT_FALSE (c[1].isProgram());
}

TEST (RenderOptions, DefaultsRenderTheDemoWithAnAutomaticTail)
{
    // The upper-case extension is deliberate: the check for .wav must ignore case.
    const auto result = parseArguments (split ("-o demo.WAV"));
    ASSERT_TRUE (result.ok()) << result.error;
    const auto& o = result.options;
    EXPECT_TRUE (o.inputPath.isEmpty());
    EXPECT_TRUE (o.autoTail);
    EXPECT_EQ (o.blockSize, 512);
    EXPECT_DOUBLE_EQ (o.bpm, 120.0);
    // With no --rate given, the demo falls back to 48 kHz.
    EXPECT_DOUBLE_EQ (o.demoSampleRateHz(), 48000.0);
    EXPECT_FALSE (o.floatOutput);

    const auto withRate = parseArguments (split ("-o demo.wav --rate 96000 --tail auto"));
    ASSERT_TRUE (withRate.ok()) << withRate.error;
    EXPECT_DOUBLE_EQ (withRate.options.demoSampleRateHz(), 96000.0);
    EXPECT_TRUE (withRate.options.autoTail);
}

TEST (RenderOptions, HelpAndVersionNeedNoOutput)
{
    // The last line has an input but no output, which is an error by itself; asking for help takes
    // precedence over it.
    for (auto* line : { "--help", "-h", "in.wav --help" })
    {
        const auto result = parseArguments (split (line));
        EXPECT_TRUE (result.ok()) << line;
        EXPECT_TRUE (result.options.showHelp) << line;
    }
    const auto version = parseArguments (split ("--version"));
    EXPECT_TRUE (version.ok());
    EXPECT_TRUE (version.options.showVersion);
}

TEST (RenderOptions, APresetAloneNeedsNoAudio)
{
    // Saving a preset stands in for -o as long as there is no INPUT. With an INPUT, -o is required
    // again, as the table of refused lines shows.
    const auto alone = parseArguments (split ("--program 3 --set wet=0.5 --save-preset mine.xml"));
    ASSERT_TRUE (alone.ok()) << alone.error;
    EXPECT_EQ (alone.options.savePresetPath, "mine.xml");
    EXPECT_FALSE (alone.options.rendersAudio());

    const auto both = parseArguments (split ("in.wav -o out.wav --save-preset=mine.xml"));
    ASSERT_TRUE (both.ok()) << both.error;
    EXPECT_TRUE (both.options.rendersAudio());
}

TEST (RenderOptions, RejectsBadCommandLinesWithAMessage)
{
    struct Case
    {
        const char* commandLine;
        // Only a fragment is compared, so a message can be reworded around it without breaking the
        // test.
        const char* messagePart;
    };
    // Numbers must be read to their end: 44.1k, 2.5s and a block of 12.5 are all refused. A
    // missing value and an empty one have different messages, as the two --save-preset rows show,
    // and -1 after --at is read as a bad time, not as a missing value.
    const Case cases[] = {
        { "in.wav", "no output file" },
        { "in.wav -o", "-o needs a value" },
        { "-o out.flac", "must be a .wav file" },
        { "-o out", "must be a .wav file" },
        { "a.wav b.wav -o out.wav", "only one INPUT" },
        { "- -o out.wav", "standard input" },
        { "-o out.wav --frobnicate", "unknown option --frobnicate" },
        { "-o out.wav --set wet", "ID=VALUE" },
        { "-o out.wav --set =3", "ID=VALUE" },
        { "-o out.wav --bpm 1", "--bpm" },
        { "-o out.wav --bpm fast", "--bpm" },
        { "-o out.wav --bpm 1000", "--bpm" },
        { "-o out.wav --rate 4000", "--rate" },
        { "-o out.wav --rate 44.1k", "--rate" },
        { "in.wav -o out.wav --rate 44100", "only to the built-in demo" },
        { "-o out.wav --block 0", "--block" },
        { "-o out.wav --block 12.5", "--block" },
        { "-o out.wav --block 100000", "--block" },
        { "-o out.wav --tail -1", "--tail" },
        { "-o out.wav --tail forever", "--tail" },
        { "-o out.wav --tail", "--tail needs a value" },
        { "-o out.wav --float=yes", "--float takes no value" },
        { "--save-preset", "--save-preset needs a value" },
        { "--save-preset=", "--save-preset needs a file name" },
        { "in.wav --save-preset p.xml", "INPUT needs -o" },
        { "-o out.wav --at", "--at needs a value" },
        { "-o out.wav --at 2.5", "needs ID=VALUE after the time" },
        { "-o out.wav --at 2.5 wet", "needs ID=VALUE after the time, got \"wet\"" },
        { "-o out.wav --at 2.5 =1", "needs ID=VALUE" },
        { "-o out.wav --at soon wet=1", "--at needs a time in seconds" },
        { "-o out.wav --at -1 wet=1", "--at needs a time in seconds" },
        { "-o out.wav --at 2.5s wet=1", "--at needs a time in seconds" },
        { "--save-preset p.xml --at 1 wet=1", "--at changes a render: it needs -o" },
    };

    for (const auto& c : cases)
    {
        const auto result = parseArguments (split (c.commandLine));
        // Both checks are EXPECTs that print the command line, so one run reports every failing
        // row.
        EXPECT_FALSE (result.ok()) << c.commandLine;
        EXPECT_TRUE (result.error.contains (c.messagePart)) << c.commandLine << " -> " << result.error;
    }
}
