// A damaged project through the built VST3, the way a DAW hands it over: the state stream goes to
// JUCE's wrapper first (IComponent::setState), which strips its own trailer before the plug-in sees
// anything. Whatever arrives, the host must not crash, and the plug-in either ignores the state or
// adopts one it can save again.
#include <gtest/gtest.h>
#include "HostSupport.h"

using namespace quarrick::host;

namespace
{
constexpr size_t trailerIdentifierSize = 15; // "JUCEPrivateData"

/** Host-displayed text of every parameter, the wrapper's bypass and program included. */
juce::StringArray allTexts (juce::AudioProcessor& plugin)
{
    juce::StringArray texts;
    for (auto* parameter : plugin.getParameters())
        texts.add (parameter->getName (64) + " = " + displayText (*parameter));
    return texts;
}

/** An instance away from the defaults, bypassed by the host. */
std::unique_ptr<juce::AudioPluginInstance> loadStartingInstance()
{
    auto plugin = loadVst3();
    if (plugin != nullptr)
    {
        plugin->setCurrentProgram (4);
        findParameter (*plugin, "Bypass")->setValueNotifyingHost (1.0f);
        pumpMessages (50);
    }
    return plugin;
}

/** The component state of a real instance on program 1: the plug-in's block, then the trailer. */
juce::MemoryBlock realComponentState()
{
    auto plugin = loadVst3();
    plugin->setCurrentProgram (1);
    pumpMessages (50);
    juce::MemoryBlock hostState;
    plugin->getStateInformation (hostState);
    return componentStateFromVst3State (hostState);
}

size_t trailerSizeFieldOffset (const juce::MemoryBlock& componentState)
{
    return componentState.getSize() - trailerIdentifierSize - sizeof (juce::uint64);
}

juce::uint64 trailerSizeField (const juce::MemoryBlock& componentState)
{
    juce::uint64 size = 0;
    componentState.copyTo (&size, (int) trailerSizeFieldOffset (componentState), sizeof (size));
    return juce::ByteOrder::swapIfBigEndian (size);
}

void setTrailerSizeField (juce::MemoryBlock& componentState, juce::uint64 size)
{
    size = juce::ByteOrder::swapIfBigEndian (size);
    componentState.copyFrom (&size, (int) trailerSizeFieldOffset (componentState), sizeof (size));
}

/** The plug-in's own block alone, as an older JUCE without the trailer would have saved it. */
juce::MemoryBlock withoutTrailer (const juce::MemoryBlock& componentState)
{
    const auto trailer = 2 * sizeof (juce::uint64) + trailerSizeField (componentState) + trailerIdentifierSize;
    return { componentState.getData(), componentState.getSize() - trailer };
}

juce::String textsAfterLoading (const juce::MemoryBlock& componentState)
{
    auto plugin = loadStartingInstance();
    const auto hostState = vst3StateWithComponentState (componentState);
    plugin->setStateInformation (hostState.getData(), (int) hostState.getSize());
    pumpMessages (50);
    return allTexts (*plugin).joinIntoString ("\n");
}
} // namespace

// A damaged size field in the wrapper's trailer used to make it read from far outside the block.
TEST (Vst3BadInput, ADamagedTrailerSizeIsIgnoredAndTheRestLoads)
{
    const auto real = realComponentState();
    ASSERT_GT (real.getSize(), 100u);
    ASSERT_LT (trailerSizeField (real), 256u) << "the trailer is not where the wrapper writes it";

    const auto expected = textsAfterLoading (withoutTrailer (real));
    ASSERT_TRUE (expected.contains ("Mix = 42 %")) << expected; // program 1 loaded
    ASSERT_TRUE (expected.contains ("Bypass = On")) << expected; // the bypass as it was

    const juce::uint64 sizes[] = { 1u << 20, (1u << 20) + 12345, 1u << 24, (1ull << 31) - 1, 1ull << 31,
                                   (1ull << 32) - 1000, (1ull << 32) - 1, 1ull << 40, 1ull << 63,
                                   ~0ull, (juce::uint64) real.getSize() };
    for (const auto size : sizes)
    {
        auto damaged = real;
        setTrailerSizeField (damaged, size);
        EXPECT_EQ (textsAfterLoading (damaged), expected) << "trailer size " << size;
    }

    // The intact trailer still carries the bypass: it was off when program 1 was saved.
    const auto intact = textsAfterLoading (real);
    EXPECT_TRUE (intact.contains ("Bypass = Off")) << intact;
    EXPECT_TRUE (intact.contains ("Mix = 42 %")) << intact;
}

// Prepared for 512 frames, a host sends 4096: the wrapper used to copy them into buffers of 512.
TEST (Vst3BadInput, ABlockLongerThanPreparedPassesThroughUntouched)
{
    constexpr int prepared = 512;
    auto plugin = loadVst3 (48000.0, prepared);
    ASSERT_NE (plugin, nullptr);
    plugin->setCurrentProgram (5);
    plugin->prepareToPlay (48000.0, prepared);
    pumpMessages (50);

    juce::MidiBuffer midi;
    juce::int64 position = 0;
    auto processFresh = [&] (int samples)
    {
        juce::AudioBuffer<float> buffer (2, samples);
        fillTestSignal (buffer, 48000.0, position);
        position += samples;
        juce::AudioBuffer<float> input (buffer);
        plugin->processBlock (buffer, midi);
        return std::make_pair (input, buffer);
    };

    for (int block = 0; block < 4; ++block)
        processFresh (prepared);

    for (const int samples : { prepared + 1, 4096, 65536 })
    {
        const auto [input, output] = processFresh (samples);
        for (int channel = 0; channel < 2; ++channel)
            ASSERT_EQ (std::memcmp (input.getReadPointer (channel), output.getReadPointer (channel), (size_t) samples * sizeof (float)), 0)
                << samples << " frames, channel " << channel;
    }

    // And the instance goes on processing normally.
    for (int block = 0; block < 20; ++block)
    {
        const auto [input, output] = processFresh (prepared);
        const auto peak = peakOrInfinity (output);
        ASSERT_LT (peak, 1.0f);
        if (block == 19)
        {
            auto difference = output;
            for (int channel = 0; channel < 2; ++channel)
                difference.addFrom (channel, 0, input, channel, 0, prepared, -1.0f);
            EXPECT_GT (difference.getMagnitude (0, prepared), 1.0e-3f) << "the effect no longer processes";
        }
    }
    plugin->releaseResources();
}
