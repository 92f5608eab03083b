/*
 * Loads the LV2 bundle through JUCE's LV2 host and checks the bundle's Turtle text, its scanned
 * identity, its parameter and program lists, saved state, sample-rate limits and long blocks. The
 * tests that expect changed parameter text set a value or program, run a few blocks through
 * process(), and then read the text back. That order matters because the host learns the plug-in's
 * values while processing. The long-block test instead feeds two instances the same signal and
 * compares their output bit for bit.
 */
#include <gtest/gtest.h>
#include "HostSupport.h"
#include "HostExpectations.h"

using namespace quarrick::host;

namespace
{
// LV2 carries no value-to-text function: a host shows the port values (fractions as percent) and
// the scale point labels.
struct PlainText
{
    const char* parameter;
    const char* defaultText;
    const char* massiveSpaceText;
};

// Rows are looked up by parameter name, so their order is free. "Kill Dry" reads "Off" in both
// columns, so that row passes whether or not the program arrived; the other rows change.
constexpr PlainText plainTexts[] = {
    { "Mix", "30", "68" },
    { "Time", "1/4", "1 Bar" },
    { "Low Cut", "20", "60" },
    { "High Cut", "20000", "12000" },
    { "Routing", "Serial", "Parallel" },
    { "Ping-Pong", "Off", "On" },
    { "Pre-Delay", "0", "45" },
    { "Kill Dry", "Off", "Off" },
};

// A missing parameter yields a text that matches no expected value, so the comparison fails with a
// readable message instead of dereferencing null.
juce::String textOf (juce::AudioProcessor& plugin, const char* name)
{
    auto* parameter = findParameter (plugin, name);
    return parameter != nullptr ? displayText (*parameter) : juce::String ("<missing>");
}

/** An LV2 plug-in reports its parameter changes from run(), so the host learns them while processing. */
void process (juce::AudioPluginInstance& plugin, int blocks, int blockSize = 512)
{
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    for (int block = 0; block < blocks; ++block)
    {
        // The signal restarts at position 0 on each call and then runs on without gaps: with
        // 512-frame blocks, block 3 starts at frame 1536. The cast comes first so that the product
        // is computed in 64 bits.
        fillTestSignal (buffer, plugin.getSampleRate(), (juce::int64) block * blockSize);
        plugin.processBlock (buffer, midi);
        // A failed ASSERT leaves only this helper, not the calling test, and skips the message
        // loop below.
        ASSERT_LT (peakOrInfinity (buffer), 1.0f) << "block " << block;
    }
    // Gives updates posted to the message thread a chance to land before the caller reads the
    // parameters.
    pumpMessages (20);
}
} // namespace

TEST (Lv2Bundle, TurtleCarriesOurUriAndVersion)
{
    const auto manifest = lv2Bundle().getChildFile ("manifest.ttl").loadFileAsString();
    const auto dsp = lv2Bundle().getChildFile ("dsp.ttl").loadFileAsString();
    // The match includes the line break and tab between subject and type, so a change of layout
    // alone fails here too.
    EXPECT_TRUE (manifest.contains ("<" + lv2Uri() + ">\n\ta lv2:Plugin")) << manifest;
    EXPECT_TRUE (lv2Uri().startsWith ("https://"));
    EXPECT_TRUE (dsp.contains ("doap:name \"Quarrick Space\""));
    EXPECT_TRUE (dsp.contains ("doap:revision \"2.3.0\""));
    // LV2 has just a minor and a micro number, so 2.3.0 appears here as 3 and 0.
    EXPECT_TRUE (dsp.contains ("lv2:minorVersion 3 ;\n\tlv2:microVersion 0"));
    EXPECT_TRUE (dsp.contains ("foaf:name \"Quarrick\""));

    for (int i = 0; i < 8; ++i)
        EXPECT_TRUE (manifest.contains ("rdfs:label \"" + juce::String (programTexts[(size_t) i].name) + "\""));
}

TEST (Lv2Host, ScanShowsTheIdentity)
{
    const auto found = scanLv2();
    // Must stop the test on failure, because the first entry is dereferenced next.
    ASSERT_EQ (found.size(), 1);
    const auto& d = *found.getFirst();
    EXPECT_EQ (d.name, "Quarrick Space");
    EXPECT_EQ (d.pluginFormatName, "LV2");
    EXPECT_EQ (d.manufacturerName, "Quarrick");
    // For LV2 the identifier is the plug-in's URI, not a file path.
    EXPECT_EQ (d.fileOrIdentifier, lv2Uri());
    EXPECT_FALSE (d.isInstrument);
    EXPECT_EQ (d.numInputChannels, 2);
    EXPECT_EQ (d.numOutputChannels, 2);
}

TEST (Lv2Host, ListsTheParametersAndPrograms)
{
    auto plugin = loadLv2();
    ASSERT_NE (plugin, nullptr);
    EXPECT_EQ (plugin->getName(), "Quarrick Space");
    EXPECT_EQ (plugin->getTotalNumInputChannels(), 2);
    EXPECT_EQ (plugin->getTotalNumOutputChannels(), 2);

    // An LV2 host orders properties as it likes: compare the set, plus the host's own "Bypass".
    juce::StringArray listed, expected { "Bypass" };
    for (auto* p : plugin->getParameters())
        listed.add (p->getName (128));
    for (const auto& p : pluginParameters)
        expected.add (p.name);
    // Sorting removes the order but keeps duplicates, so a parameter that is missing or listed
    // twice still fails.
    listed.sort (false);
    expected.sort (false);
    EXPECT_EQ (listed, expected);

    for (const auto& c : plainTexts)
        EXPECT_EQ (textOf (*plugin, c.parameter), juce::String (c.defaultText)) << c.parameter;

    juce::StringArray programs, expectedPrograms;
    for (int i = 0; i < plugin->getNumPrograms(); ++i)
        programs.add (plugin->getProgramName (i));
    for (const auto& p : programTexts)
        expectedPrograms.add (p.name);
    programs.sort (false);
    expectedPrograms.sort (false);
    EXPECT_EQ (programs, expectedPrograms);
}

TEST (Lv2Host, ProgramsAndTheirValuesReachTheHost)
{
    auto plugin = loadLv2();
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (48000.0, 512);
    EXPECT_EQ (plugin->getLatencySamples(), 0);

    // Found by name because the host's program order is not fixed. The -1 survives when no name
    // matches, and the assertion after the loop then stops the test before a bad index is used.
    int massiveSpace = -1;
    for (int i = 0; i < plugin->getNumPrograms(); ++i)
        if (plugin->getProgramName (i) == "Massive Space")
            massiveSpace = i;
    ASSERT_GE (massiveSpace, 0);

    plugin->setCurrentProgram (massiveSpace);
    // Four blocks of 512 frames, about 43 ms at 48 kHz, carry the program's values back to the
    // host before the texts are compared.
    process (*plugin, 4);
    for (const auto& c : plainTexts)
        EXPECT_EQ (textOf (*plugin, c.parameter), juce::String (c.massiveSpaceText)) << c.parameter;
    plugin->releaseResources();
}

TEST (Lv2Host, ChoosingAnEntryByItsLabelSelectsThatEntry)
{
    auto plugin = loadLv2();
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (48000.0, 512);
    auto* time = findParameter (*plugin, "Time");
    ASSERT_NE (time, nullptr);

    for (const char* entry : { "1/64", "1/8", "1 Bar", "4 Bars" })
    {
        // Goes from text to normalised value, through the plug-in, and back to text; an entry that
        // lands on a neighbour shows the wrong label.
        time->setValueNotifyingHost (time->getValueForText (entry));
        process (*plugin, 2);
        EXPECT_EQ (displayText (*time), juce::String (entry));
    }

    // The plug-in's own state must hold the chosen entry: restore it into a fresh instance.
    juce::MemoryBlock state;
    // The loop ended on "4 Bars", so that is the entry the fresh instance must show.
    plugin->getStateInformation (state);
    auto fresh = loadLv2();
    ASSERT_NE (fresh, nullptr);
    fresh->prepareToPlay (48000.0, 512);
    fresh->setStateInformation (state.getData(), (int) state.getSize());
    process (*fresh, 2);
    EXPECT_EQ (textOf (*fresh, "Time"), "4 Bars");
    plugin->releaseResources();
    fresh->releaseResources();
}

TEST (Lv2Host, StateTravelsToAFreshInstance)
{
    auto first = loadLv2();
    ASSERT_NE (first, nullptr);
    first->prepareToPlay (48000.0, 512);
    findParameter (*first, "Room Size")->setValueNotifyingHost (0.25f);
    findParameter (*first, "Routing")->setValueNotifyingHost (1.0f);
    findParameter (*first, "High Cut")->setValueNotifyingHost (0.5f);
    findParameter (*first, "Kill Dry")->setValueNotifyingHost (1.0f);
    process (*first, 4);

    // Taken after processing, so the list holds what the host shows once the changes have been
    // through the plug-in.
    std::vector<juce::String> before;
    for (auto* p : first->getParameters())
        before.push_back (p->getName (128) + "=" + displayText (*p));

    juce::MemoryBlock state;
    first->getStateInformation (state);
    ASSERT_GT (state.getSize(), 0u);

    auto second = loadLv2();
    ASSERT_NE (second, nullptr);
    second->prepareToPlay (48000.0, 512);
    second->setStateInformation (state.getData(), (int) state.getSize());
    process (*second, 4);

    std::vector<juce::String> after;
    for (auto* p : second->getParameters())
        after.push_back (p->getName (128) + "=" + displayText (*p));
    // The vectors are compared in order, so both instances must also list their parameters alike.
    EXPECT_EQ (after, before);
    // Fixed texts are needed as well: if the changes had never taken effect, both lists could
    // match while still holding the defaults.
    EXPECT_EQ (textOf (*second, "High Cut"), "10500");
    EXPECT_EQ (textOf (*second, "Routing"), "Parallel");
    first->releaseResources();
    second->releaseResources();
}

// No audio device offers these rates; below 200 Hz the engine used to corrupt the heap.
TEST (Lv2Host, RefusesRatesNoDeviceOffers)
{
    const auto found = scanLv2();
    ASSERT_FALSE (found.isEmpty());
    for (const double rate : { 100.0, 0.001, 999.0, std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN() })
    {
        juce::String error;
        // Asks the format directly with the raw rate, so a refusal shows up as a null instance.
        const auto instance = lv2Format().createInstanceFromDescription (*found.getFirst(), rate, 512, error);
        EXPECT_EQ (instance, nullptr) << rate << " Hz was taken";
    }
    // The counterpart to 999 Hz above: 1000 Hz must still load, which pins the limit between the
    // two and shows that the refusals are not general.
    EXPECT_NE (loadLv2 (1000.0, 512), nullptr);
}

// A block longer than the host's maximum used to grow the wrapper's buffer on the audio thread
// and play dry; it now plays as the same audio sent in pieces of the prepared size.
TEST (Lv2Host, ABlockLongerThanPreparedPlaysAsPreparedPieces)
{
    constexpr int prepared = 512;
    auto whole = loadLv2 (48000.0, prepared), pieces = loadLv2 (48000.0, prepared);
    ASSERT_NE (whole, nullptr);
    ASSERT_NE (pieces, nullptr);
    // Set values rather than a program: JUCE's host applies a program to each instance at its
    // own time, and the glides then differ.
    for (auto* plugin : { whole.get(), pieces.get() })
    {
        plugin->prepareToPlay (48000.0, prepared);
        for (const auto& [name, value] : { std::pair ("Mix", 0.6f), std::pair ("Room Size", 0.7f), std::pair ("Feedback", 0.5f) })
            findParameter (*plugin, name)->setValue (value);
    }
    juce::int64 position = 0;
    float wetPeak = 0.0f;
    // A normal block, eight pieces' worth, one frame too many (512 + 1), two pieces' worth, then a
    // normal block again, which shows that the long ones left both instances in the same state.
    for (const int samples : { prepared, 4096, prepared + 1, 1024, prepared })
    {
        // The position carries over between rounds, so the blocks start at frames 0, 512, 4608,
        // 5121 and 6145 of one continuous signal.
        const auto played = playWholeAndInPieces (*whole, *pieces, samples, prepared, position);
        const auto &input = played.input, &outWhole = played.whole, &outPieces = played.pieces;
        position += samples;
        // Compares bytes, with no tolerance. On failure the message subtracts one output from the
        // other and gives the largest difference and the first frame that differs.
        for (int channel = 0; channel < 2; ++channel)
            ASSERT_EQ (std::memcmp (outWhole.getReadPointer (channel), outPieces.getReadPointer (channel), (size_t) samples * sizeof (float)), 0)
                << samples << " frames, channel " << channel << ": " << [&] { auto d = outWhole; d.addFrom (channel, 0, outPieces, channel, 0, samples, -1.0f); int first = 0; while (first < samples && d.getSample (channel, first) == 0.0f) ++first; return juce::String (d.getMagnitude (channel, 0, samples)) + " from " + juce::String (first); }();
        // Output minus input is zero for a dry block. Without this check, two instances that both
        // played dry would pass the comparison above.
        auto difference = outWhole;
        for (int channel = 0; channel < 2; ++channel)
            difference.addFrom (channel, 0, input, channel, 0, samples, -1.0f);
        wetPeak = std::max (wetPeak, difference.getMagnitude (0, samples));
    }
    EXPECT_GT (wetPeak, 1.0e-3f) << "the blocks played dry";
}
