// The audio thread, as the built bundles run it: neither a heap call nor a mutex lock on the thread
// that calls process() or run(), for blocks of any size up to the prepared one, with a transport.
// A block that brings a parameter's new value makes no heap call either. It does take JUCE's
// parameter listener locks (AudioProcessorParameter's and the value tree state's, in JUCE's
// processor module, which we compile unpatched); they are counted and printed, not failed.
#include <gtest/gtest.h>
#include <cstdio>
#include <vector>
#include "AudioThreadCalls.h"
#include "HostSupport.h"
#include "RawLv2.h"
#include "RawModule.h"

#define JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY 1
#include <juce_audio_processors/format_types/juce_VST3Headers.h>
#undef JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY

using namespace quarrick::host;
using namespace Steinberg;

namespace
{
constexpr double rate = 48000.0;
constexpr int maxBlock = 512;
const int blockSizes[] = { 512, 64, 1, 333, 512 };

void expectNone (const AudioThreadCalls& calls, const std::string& where)
{
    EXPECT_EQ (calls.heapCalls, 0) << "heap calls on the audio thread, " << where;
    EXPECT_EQ (calls.mutexLocks, 0) << "mutex locks on the audio thread, " << where;
}

/** Heap calls fail; the listener locks a new value takes are summed for the report. */
struct ValueBlocks
{
    int blocks = 0, mutexLocks = 0;

    void add (const AudioThreadCalls& calls, const std::string& where)
    {
        EXPECT_EQ (calls.heapCalls, 0) << "heap calls on the audio thread, " << where;
        ++blocks;
        mutexLocks += calls.mutexLocks;
    }

    ~ValueBlocks() { std::printf ("%d blocks with a new value took %d mutex locks (JUCE's parameter listeners)\n", blocks, mutexLocks); }
};
} // namespace

TEST (AudioThread, Vst3ProcessNeitherAllocatesNorLocks)
{
    if (! AudioThreadCalls::available())
        GTEST_SKIP() << "sanitizer builds replace the allocator";
    RawModule module;
    RawProcessor instance (module);
    ASSERT_TRUE (instance.ready);
    ASSERT_EQ (instance.setup (rate, maxBlock), kResultOk);
    instance.start();

    Vst::ProcessContext transport {};
    transport.state = Vst::ProcessContext::kPlaying | Vst::ProcessContext::kTempoValid | Vst::ProcessContext::kTimeSigValid;
    transport.sampleRate = rate;
    transport.tempo = 120.0;
    transport.timeSigNumerator = transport.timeSigDenominator = 4;
    instance.context = &transport;

    std::vector<Vst::ParamID> parameters;
    for (int32 i = 0; i < instance.controller->getParameterCount(); ++i)
    {
        Vst::ParameterInfo info;
        instance.controller->getParameterInfo (i, info);
        parameters.push_back (info.id);
    }
    ASSERT_GE (parameters.size(), 15u);

    juce::AudioBuffer<float> in (2, maxBlock), out (2, maxBlock);
    juce::int64 position = 0;
    const auto play = [&] (int numSamples, Vst::IParameterChanges* changes) {
        juce::AudioBuffer<float> blockIn (in.getArrayOfWritePointers(), 2, numSamples), blockOut (out.getArrayOfWritePointers(), 2, numSamples);
        fillTestSignal (blockIn, rate, position);
        transport.projectTimeSamples = position;
        position += numSamples;
        AudioThreadCalls::Counting counting;
        const auto result = instance.process (blockIn, blockOut, changes);
        return std::make_pair (result, counting.calls());
    };

    play (maxBlock, nullptr); // the first block after starting
    for (const auto size : blockSizes)
        for (int block = 0; block < 8; ++block)
        {
            const auto [result, calls] = play (size, nullptr);
            ASSERT_EQ (result, kResultOk);
            expectNone (calls, "in blocks of " + std::to_string (size));
        }

    // Each parameter once at a quarter, once back at the half: the program, the bypass and all.
    ValueBlocks valueBlocks;
    for (const auto id : parameters)
        for (const auto value : { 0.25, 0.5 })
        {
            OneChange change (id, 17, value);
            const auto [result, calls] = play (64, &change);
            ASSERT_EQ (result, kResultOk);
            valueBlocks.add (calls, "with a value for parameter " + std::to_string (id));
        }
    for (int block = 0; block < 8; ++block)
        expectNone (play (64, nullptr).second, "after the values");
}

TEST (AudioThread, Lv2RunNeitherAllocatesNorLocks)
{
    if (! AudioThreadCalls::available())
        GTEST_SKIP() << "sanitizer builds replace the allocator";
    RawLv2 instance (rate, maxBlock);
    ASSERT_TRUE (instance.ready);
    juce::AudioBuffer<float> signal (2, maxBlock);
    juce::int64 position = 0;
    const auto run = [&] (int numSamples) {
        juce::AudioBuffer<float> block (signal.getArrayOfWritePointers(), 2, numSamples);
        fillTestSignal (block, rate, position);
        position += numSamples;
        AudioThreadCalls::Counting counting;
        instance.run (block.getReadPointer (0), block.getReadPointer (1), numSamples);
        return counting.calls();
    };

    run (maxBlock);
    for (const auto size : blockSizes)
        for (int block = 0; block < 8; ++block)
            expectNone (run (size), "in blocks of " + std::to_string (size));

    ValueBlocks valueBlocks;
    for (int port = RawLv2::enabled; port < RawLv2::numPorts; ++port)
    {
        const auto before = instance.control (port);
        instance.control (port) = port == RawLv2::enabled ? 0.0f : 0.3f;
        valueBlocks.add (run (64), "with a value on port " + std::to_string (port));
        instance.control (port) = before;
        valueBlocks.add (run (64), "with port " + std::to_string (port) + " back");
    }
    for (int block = 0; block < 8; ++block)
        expectNone (run (64), "after the values");
}
