// What a careless host sends through the raw VST3 interfaces, where JUCE's hosting would not let
// it: rates no device offers, null bus arrays with counts, indices out of range, streams that lie
// or sit past their start, bus requests the plug-in cannot take, and blocks longer than prepared.
// Each case runs in its own process (ctest runs every test alone), so a crash names its case.
#include <gtest/gtest.h>
#include <array>
#include <cmath>
#include <limits>
#include "HostSupport.h"
#include "RawModule.h"

// Loads the built module directly and checks result codes, audio and saved state after calls a
// well-behaved host would not make. Each test opens a RawModule, creates its RawProcessor
// instances from it and asserts that they are ready before using them; the audio tests then go
// through setup, start and process in that order. State travels through HostStream, an in-memory
// stream that can misreport its reads or cut its writes short. stateOf saves an instance through
// it, so states can be compared byte for byte or decoded by programNameIn. The reference project
// is saved by a JUCE-hosted instance and restored through the raw interface.
#define JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY 1
#include <juce_audio_processors/format_types/juce_VST3Headers.h>
#undef JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY

using namespace quarrick::host;
using namespace Steinberg;

namespace
{
/** A host's stream over a block: reads can claim more than they copy, writes can take only half. */
class HostStream final : public IBStream, public ISizeableStream
{
public:
    // The read lies change only the reported count, while the bytes copied and the position stay
    // honest. writesHalf really stores half and reports that half truthfully.
    enum class Lie
    {
        none,
        readsMoreThanAsked,
        readsFarMoreThanAsked,
        writesHalf
    };

    explicit HostStream (juce::MemoryBlock contents = {}, Lie lieToTell = Lie::none) : data (std::move (contents)), lie (lieToTell) {}

    // Both bases derive from FUnknown, so each answer is cast to one interface before it becomes a
    // void pointer. FUnknown goes through IBStream, which gives the object a single identity.
    tresult PLUGIN_API queryInterface (const TUID iid, void** object) override
    {
        if (FUnknownPrivate::iidEqual (iid, IBStream::iid) || FUnknownPrivate::iidEqual (iid, FUnknown::iid))
            *object = static_cast<IBStream*> (this);
        else if (FUnknownPrivate::iidEqual (iid, ISizeableStream::iid))
            *object = static_cast<ISizeableStream*> (this);
        else
            return (*object = nullptr), kNoInterface;
        return kResultOk;
    }
    // The streams are locals of the tests, so the count is constant and release never deletes. A
    // pointer kept after the test's scope ends would dangle.
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

    tresult PLUGIN_API read (void* buffer, int32 numBytes, int32* numBytesRead) override
    {
        // Clamped to what is left: with 100 bytes held and the position at 90, a request for 50
        // copies 10. At the end it copies 0 and still returns kResultOk, as a negative request
        // would.
        const auto count = juce::jlimit (0, (int) data.getSize() - position, (int) numBytes);
        data.copyTo (buffer, position, (size_t) count);
        position += count;
        // Asked for 100 bytes, readsMoreThanAsked reports 1100 whatever was copied. The result
        // code stays kResultOk, so the count is the only sign of the lie.
        if (numBytesRead != nullptr)
            *numBytesRead = lie == Lie::readsMoreThanAsked      ? numBytes + 1000
                            : lie == Lie::readsFarMoreThanAsked ? std::numeric_limits<int32>::max()
                                                                : count;
        return kResultOk;
    }
    tresult PLUGIN_API write (void* buffer, int32 numBytes, int32* numBytesWritten) override
    {
        // Integer division: 765 bytes offered become 382 stored. The call still returns kResultOk,
        // so a caller notices the short write only by reading numBytesWritten.
        const auto count = lie == Lie::writesHalf ? numBytes / 2 : numBytes;
        // Writes go to the end of the block wherever the position stands, and the position then
        // moves to the new end.
        data.append (buffer, (size_t) count);
        position = (int) data.getSize();
        if (numBytesWritten != nullptr)
            *numBytesWritten = count;
        return kResultOk;
    }
    tresult PLUGIN_API seek (int64 offset, int32 mode, int64* result) override
    {
        // Any mode other than set or current counts from the end. From position 37, a
        // current-relative offset of 10 gives 47; a target outside 0 to the size is refused and
        // leaves the position alone, while the end itself is allowed.
        const auto target = mode == kIBSeekSet ? offset : mode == kIBSeekCur ? position + offset
                                                                             : (int64) data.getSize() + offset;
        if (target < 0 || target > (int64) data.getSize())
            return kResultFalse;
        position = (int) target;
        if (result != nullptr)
            *result = target;
        return kResultTrue;
    }
    tresult PLUGIN_API tell (int64* result) override { return result != nullptr ? (*result = position), kResultOk : kInvalidArgument; }
    tresult PLUGIN_API getStreamSize (int64& size) override { return (size = (int64) data.getSize()), kResultOk; }
    tresult PLUGIN_API setStreamSize (int64) override { return kNotImplemented; }

    // Public so that a test can take the saved bytes out, or place the stream past its start
    // without a seek.
    juce::MemoryBlock data;
    int position = 0;

private:
    Lie lie;
};

juce::MemoryBlock stateOf (RawProcessor& instance)
{
    HostStream stream;
    // EXPECT rather than ASSERT, because GoogleTest's ASSERT macros cannot be used in a function
    // that returns a value. After a failure the caller gets whatever was written.
    EXPECT_EQ (instance.component->getState (&stream), kResultOk);
    return stream.data;
}

juce::String programNameIn (const juce::MemoryBlock& componentState)
{
    // The decoder takes the layout a JUCE host saves, so the bare component state is wrapped in it
    // first. The fallback text differs from the expected program name, so a state that cannot be
    // decoded fails the comparison with a readable message.
    const auto state = pluginStateFromVst3State (vst3StateWithComponentState (componentState));
    return state != nullptr ? state->getStringAttribute ("programName") : "(no state)";
}

/** The component state of "Space Echo", as a JUCE host saved it. */
juce::MemoryBlock spaceEchoState()
{
    auto plugin = loadVst3();
    plugin->setCurrentProgram (1);
    // Lets messages posted by the program change be handled before the state is saved.
    pumpMessages (50);
    juce::MemoryBlock hostState;
    plugin->getStateInformation (hostState);
    return componentStateFromVst3State (hostState);
}

void expectFiniteAndBounded (const juce::AudioBuffer<float>& buffer, const std::string& context)
{
    const auto peak = peakOrInfinity (buffer);
    // A peak of 4.0 is about 12 dB over full scale: loud output passes, a runaway signal does not.
    EXPECT_TRUE (std::isfinite (peak) && peak < 4.0f) << context << ": peak " << peak;
}

// Compares bits, not values, so even 0.0 against -0.0 counts as a difference. Both buffers need
// two channels and at least start + numSamples frames.
bool sameSamples (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int start, int numSamples)
{
    for (int channel = 0; channel < 2; ++channel)
        if (std::memcmp (a.getReadPointer (channel, start), b.getReadPointer (channel, start), (size_t) numSamples * sizeof (float)) != 0)
            return false;
    return true;
}
} // namespace

class Vst3CarelessRates : public ::testing::TestWithParam<double>
{
};

// Refused by setupProcessing; a host that goes on regardless still gets finite audio, no memory error.
TEST_P (Vst3CarelessRates, AreRefusedAndPlaySafely)
{
    const auto rate = GetParam();
    RawModule module;
    RawProcessor instance (module);
    ASSERT_TRUE (instance.ready);
    // The refusal is expected, and the test deliberately goes on to start and process without an
    // accepted setup.
    EXPECT_EQ (instance.setup (rate, 512), kResultFalse) << "rate " << rate;
    instance.start();
    juce::AudioBuffer<float> in (2, 512), out (2, 512);
    for (int block = 0; block < 40; ++block)
    {
        // The signal is generated at 48000 Hz because the rate under test may be zero, negative or
        // NaN. The third argument moves on by 512 per block, so the signal continues from one
        // block to the next.
        fillTestSignal (in, 48000.0, block * 512);
        EXPECT_EQ (instance.process (in, out), kResultOk);
        expectFiniteAndBounded (out, "block " + std::to_string (block));
    }
}

// 999 Hz lies just under the 1000 Hz that TakesTheLowestRateADeviceOffers expects to be accepted,
// so the two tests together pin down the limit.
INSTANTIATE_TEST_SUITE_P (Rates, Vst3CarelessRates,
                          ::testing::Values (100.0, 200.0, 0.001, 0.0, -48000.0, 999.0, std::numeric_limits<double>::infinity(),
                                             std::numeric_limits<double>::quiet_NaN()),
                          [] (const ::testing::TestParamInfo<double>& row) {
                              // GoogleTest allows only letters, digits and underscores in these
                              // names. NaN and infinity are named first; -48000.0 then becomes
                              // "-48000.000" and ends as "Minus48000_000Hz".
                              const auto rate = row.param;
                              if (std::isnan (rate) || std::isinf (rate))
                                  return std::string (std::isnan (rate) ? "NaN" : "Infinity");
                              auto name = juce::String (rate, 3).replace ("-", "Minus").replace (".", "_") + "Hz";
                              return name.toStdString();
                          });

TEST (Vst3CarelessHost, TakesTheLowestRateADeviceOffers)
{
    RawModule module;
    RawProcessor instance (module);
    ASSERT_TRUE (instance.ready);
    EXPECT_EQ (instance.setup (1000.0, 512), kResultTrue);
    instance.start();
    juce::AudioBuffer<float> in (2, 512), out (2, 512);
    // 40 blocks of 512 frames last 20.48 seconds at this rate, against less than half a second at
    // 48000 Hz.
    for (int block = 0; block < 40; ++block)
    {
        fillTestSignal (in, 1000.0, block * 512);
        ASSERT_EQ (instance.process (in, out), kResultOk);
        expectFiniteAndBounded (out, "block " + std::to_string (block));
    }
}

// Buffers for the stated maximum would not fit in memory, and std::bad_alloc must not leave the module.
TEST (Vst3CarelessHost, AHugeStatedMaximumBlockSizeStillPlays)
{
    RawModule module;
    RawProcessor instance (module);
    ASSERT_TRUE (instance.ready);
    try
    {
        // Two channels of 2147483647 float samples would take about 16 GiB. setup and start share
        // the try block, so an allocation failure escaping from either one is caught.
        EXPECT_EQ (instance.setup (48000.0, std::numeric_limits<int32>::max()), kResultTrue);
        instance.start();
    }
    catch (...)
    {
        FAIL() << "an exception left the module";
    }
    // Both lengths lie within the stated maximum, so both are legal blocks whatever size the
    // plug-in chose for its buffers.
    for (const int length : { 512, 100000 })
    {
        juce::AudioBuffer<float> in (2, length), out (2, length);
        fillTestSignal (in, 48000.0);
        ASSERT_EQ (instance.process (in, out), kResultOk);
        expectFiniteAndBounded (out, std::to_string (length) + " frames");
        // Silence would pass the finite and bounded check, so this one demands audible output.
        EXPECT_GT (out.getMagnitude (0, length), 0.01f) << length << " frames";
    }
}

// A null bus array with a count is no bus: the call succeeds and nothing is read from or written to it.
TEST (Vst3CarelessHost, NullBusArraysWithCountsAreAbsent)
{
    RawModule module;
    RawProcessor instance (module);
    ASSERT_TRUE (instance.ready);
    ASSERT_EQ (instance.setup (48000.0, 512), kResultTrue);
    instance.start();

    juce::AudioBuffer<float> in (2, 512), out (2, 512);
    fillTestSignal (in, 48000.0);
    Vst::AudioBusBuffers inBus, outBus;
    // The bus structures are filled by hand here, so that the array pointers can be null while the
    // counts in ProcessData still say 1.
    inBus.numChannels = outBus.numChannels = 2;
    inBus.channelBuffers32 = const_cast<float**> (in.getArrayOfWritePointers());
    outBus.channelBuffers32 = const_cast<float**> (out.getArrayOfWritePointers());

    for (const auto& [nullInputs, nullOutputs] : { std::pair (true, false), std::pair (false, true), std::pair (true, true) })
    {
        SCOPED_TRACE (std::string (nullInputs ? "inputs" : "") + (nullOutputs ? " outputs" : "") + " null");
        // Cleared on every pass, so sound left by an earlier case cannot be taken for output of
        // this one.
        out.clear();
        Vst::ProcessData data;
        data.numSamples = 512;
        data.numInputs = data.numOutputs = 1;
        data.inputs = nullInputs ? nullptr : &inBus;
        data.outputs = nullOutputs ? nullptr : &outBus;
        EXPECT_EQ (instance.processor->process (data), kResultOk);
        expectFiniteAndBounded (out, "output");
    }
}

// The SDK's parameter container throws std::out_of_range for these; nothing may leave the module.
TEST (Vst3CarelessHost, AnIndexOutOfRangeIsAnInvalidArgument)
{
    RawModule module;
    RawProcessor instance (module);
    ASSERT_TRUE (instance.ready);
    const auto count = instance.controller->getParameterCount();
    ASSERT_GT (count, 0);
    // count is the first index past the end, and the extremes catch arithmetic or sign conversions
    // that would wrap an index back into range.
    for (const int32 index : { -1, count, count + 1, std::numeric_limits<int32>::max(), std::numeric_limits<int32>::min() })
    {
        Vst::ParameterInfo info {};
        try
        {
            EXPECT_EQ (instance.controller->getParameterInfo (index, info), kInvalidArgument) << "index " << index;
        }
        catch (...)
        {
            // ADD_FAILURE records the exception without leaving the test, so the remaining indices
            // are still tried.
            ADD_FAILURE() << "getParameterInfo (" << index << ") threw across the module boundary";
        }
    }
    // The last valid index must still work, which shows that refusal begins exactly at count.
    Vst::ParameterInfo info {};
    EXPECT_EQ (instance.controller->getParameterInfo (count - 1, info), kResultOk);
}

// A read that claims more bytes than it was asked for is a failed read: nothing is restored.
TEST (Vst3CarelessHost, AStreamThatClaimsToReadMoreThanAskedIsAFailedRead)
{
    RawModule module;
    const auto saved = spaceEchoState();
    // The second lie reports the largest int32, so adding it to any positive 32-bit running total
    // would overflow.
    for (const auto lie : { HostStream::Lie::readsMoreThanAsked, HostStream::Lie::readsFarMoreThanAsked })
    {
        // A new instance for each lie, so that nothing the first stream did can affect the second
        // comparison.
        RawProcessor instance (module);
        ASSERT_TRUE (instance.ready);
        const auto before = stateOf (instance);
        HostStream stream (saved, lie);
        EXPECT_EQ (instance.component->setState (&stream), kResultFalse);
        EXPECT_TRUE (stateOf (instance) == before) << "the instance adopted part of a lying stream";
    }
}

// The host would keep a truncated project if a short write were reported as success.
TEST (Vst3CarelessHost, GetStateIntoAStreamThatTakesOnlyPartFails)
{
    RawModule module;
    RawProcessor instance (module);
    ASSERT_TRUE (instance.ready);
    HostStream partial ({}, HostStream::Lie::writesHalf), whole;
    // Any failure code will do. The same instance then saves into an honest stream, which shows
    // that the failure came from the short write and not from the instance.
    EXPECT_NE (instance.component->getState (&partial), kResultOk);
    EXPECT_EQ (instance.component->getState (&whole), kResultOk);
    EXPECT_GT (whole.data.getSize(), 100u);
}

// The state starts where the host's stream stands (here after 37 bytes of the host's own).
TEST (Vst3CarelessHost, SetStateReadsFromTheStreamsPosition)
{
    RawModule module;
    const auto saved = spaceEchoState();
    // Confirms that the reference decodes to the expected name; without this the comparisons below
    // would prove nothing.
    ASSERT_EQ (programNameIn (saved), "Space Echo");

    for (const int offset : { 0, 37 })
    {
        SCOPED_TRACE ("stream at " + std::to_string (offset));
        RawProcessor instance (module);
        ASSERT_TRUE (instance.ready);
        juce::MemoryBlock contents;
        // The leading bytes are zeroed, so a reader that went back to the start would meet 37
        // zeros before the state.
        contents.setSize ((size_t) offset, true);
        contents.append (saved.getData(), saved.getSize());
        HostStream stream (contents);
        stream.position = offset;
        EXPECT_EQ (instance.component->setState (&stream), kResultTrue);
        EXPECT_EQ (programNameIn (stateOf (instance)), "Space Echo");
    }
}

// kResultTrue only for an arrangement adopted as asked; getBusArrangement says what is in use.
TEST (Vst3CarelessHost, BusArrangementsAreAcceptedOnlyWhenAdopted)
{
    using namespace Vst::SpeakerArr;
    struct Request
    {
        const char* name;
        // One entry per bus, so the vector sizes become the bus counts in the call.
        std::vector<Vst::SpeakerArrangement> ins, outs;
        bool adopted;
    };
    const Request requests[] = {
        { "mono", { kMono }, { kMono }, true },
        { "stereo", { kStereo }, { kStereo }, true },
        { "two input buses", { kStereo, kStereo }, { kStereo }, false },
        { "two output buses", { kStereo }, { kStereo, kStereo }, false },
        { "stereo in, mono out", { kStereo }, { kMono }, false },
        { "5.1", { k51 }, { k51 }, false },
    };

    RawModule module;
    for (const auto& request : requests)
    {
        SCOPED_TRACE (request.name);
        RawProcessor instance (module);
        ASSERT_TRUE (instance.ready);
        // Copied because setBusArrangements takes non-const pointers and the table is const.
        auto ins = request.ins, outs = request.outs;
        const auto result = instance.processor->setBusArrangements (ins.data(), (int32) ins.size(), outs.data(), (int32) outs.size());
        EXPECT_EQ (result, request.adopted ? kResultTrue : kResultFalse);

        Vst::SpeakerArrangement in = 0, out = 0;
        ASSERT_EQ (instance.processor->getBusArrangement (Vst::kInput, 0, in), kResultTrue);
        ASSERT_EQ (instance.processor->getBusArrangement (Vst::kOutput, 0, out), kResultTrue);
        // After a refusal the test does not say which layout remains, only that input and output
        // match and are mono or stereo.
        if (request.adopted)
            EXPECT_TRUE (in == ins[0] && out == outs[0]);
        else
            EXPECT_TRUE (in == out && (in == kStereo || in == kMono)) << in << " " << out;
        Vst::BusInfo info;
        ASSERT_EQ (instance.component->getBusInfo (Vst::kAudio, Vst::kOutput, 0, info), kResultTrue);
        // The bus description must agree with the arrangement in use: two channels for stereo, one
        // for mono.
        EXPECT_EQ (info.channelCount, getChannelCount (out));
    }
}

// Flags the host set before the call must not stand for channels that carry sound, and the
// channels written silent are flagged.
TEST (Vst3CarelessHost, OutputSilenceFlagsSayWhatWasWritten)
{
    RawModule module;
    RawProcessor instance (module);
    ASSERT_TRUE (instance.ready);
    ASSERT_EQ (instance.setup (48000.0, 512), kResultTrue);
    instance.start();
    juce::AudioBuffer<float> in (2, 512), out (2, 512);
    in.clear();
    // The silent block runs before any sound has gone in, so no echo can still be ringing in the
    // output. The flags start at 0 and must come back as 3, one bit for each of the two channels.
    ASSERT_EQ (instance.process (in, out, nullptr, 0), kResultOk);
    EXPECT_EQ (instance.lastOutputSilenceFlags, 3u) << "silent output, unflagged";
    fillTestSignal (in, 48000.0);
    // Now the flags start at 3, both channels marked silent, and must be cleared. The magnitude is
    // asserted before the flags are judged, so the block is known to carry sound.
    ASSERT_EQ (instance.process (in, out, nullptr, 3), kResultOk);
    ASSERT_GT (out.getMagnitude (0, 512), 0.01f);
    EXPECT_EQ (instance.lastOutputSilenceFlags, 0u) << "sounding output flagged silent";
}

namespace
{
// prepared is the maximum given to the instance that takes whole blocks; piece is both the maximum
// and the block length of the other. They differ only in PreparedMaximumZero, where a stated
// maximum of 0 is compared with pieces of 4096.
struct LongBlockRow
{
    const char* name;
    int32 prepared, piece, longBlock;
};

// GoogleTest finds this by its name and arguments and prints the row's name in place of its raw
// bytes.
void PrintTo (const LongBlockRow& row, std::ostream* out)
{
    *out << row.name;
}

class Vst3LongerBlocks : public ::testing::TestWithParam<LongBlockRow>
{
};
} // namespace

// One call with a block longer than prepared plays bit for bit as the same audio sent in pieces
// of the prepared size; a change in the call (at any offset) is taken at the block's start.
TEST_P (Vst3LongerBlocks, PlayAsTheSameAudioInPreparedPieces)
{
    const auto& row = GetParam();
    RawModule module;
    RawProcessor whole (module), pieces (module);
    ASSERT_TRUE (whole.ready && pieces.ready);
    ASSERT_EQ (whole.setup (48000.0, row.prepared), kResultTrue);
    ASSERT_EQ (pieces.setup (48000.0, row.piece), kResultTrue);
    whole.start();
    pieces.start();
    // "Space Echo" through the program parameter, then Mix moves during the long blocks.
    for (auto* instance : { &whole, &pieces })
        instance->controller->setParamNormalized (instance->parameterId ("Program"), 1.0 / 7.0);
    const auto mix = whole.parameterId ("Mix");
    const auto program = whole.parameterId ("Program");
    // The program also goes through the processing queue in the first call, with the same value
    // the controllers were given. With eight programs spread over 0 to 1, 1/7 is index 1.
    OneChange choose (program, 0, 1.0 / 7.0);

    juce::int64 position = 0;
    for (int call = 0; call < 6; ++call)
    {
        juce::AudioBuffer<float> in (2, row.longBlock), outWhole (2, row.longBlock), outPieces (2, row.longBlock);
        fillTestSignal (in, 48000.0, position);
        position += row.longBlock;
        // The offset falls beyond the first piece where the block allows: 612 for a block of 4096,
        // but 512, the last frame, for a block of 513. Calls 1 to 5 move Mix from 0.3 to 0.7.
        OneChange mixChange (mix, std::min (row.longBlock - 1, row.piece + 100), 0.2 + 0.1 * call);
        auto* changes = call == 0 ? &choose : &mixChange;

        ASSERT_EQ (whole.process (in, outWhole, changes), kResultOk);
        for (int start = 0; start < row.longBlock; start += row.piece)
        {
            // The last piece may be shorter: a block of 513 splits into 512 and 1.
            const auto length = std::min (row.piece, row.longBlock - start);
            // These buffers refer to the memory of the long ones without copying, so outPieces is
            // put together in place.
            juce::AudioBuffer<float> pieceIn (in.getArrayOfWritePointers(), 2, start, length);
            juce::AudioBuffer<float> pieceOut (outPieces.getArrayOfWritePointers(), 2, start, length);
            // Only the first piece carries the change. Its offset may exceed that piece's length,
            // which does not matter because a change is taken at the block's start.
            ASSERT_EQ (pieces.process (pieceIn, pieceOut, start == 0 ? changes : nullptr), kResultOk);
        }
        // Compared piece by piece, so a failure names the first piece that differs.
        for (int start = 0; start < row.longBlock; start += row.piece)
        {
            const auto length = std::min (row.piece, row.longBlock - start);
            ASSERT_TRUE (sameSamples (outWhole, outPieces, start, length))
                << "call " << call << ", the piece at " << start << ": peak difference "
                << [&] { auto d = outWhole; for (int c = 0; c < 2; ++c) d.addFrom (c, 0, outPieces, c, 0, row.longBlock, -1.0f); return d.getMagnitude (start, length); }();
        }
        // Two instances that both passed the input through would also match, so the last call
        // checks that the output differs from the input.
        if (call == 5)
        {
            auto difference = outWhole;
            for (int channel = 0; channel < 2; ++channel)
                difference.addFrom (channel, 0, in, channel, 0, row.longBlock, -1.0f);
            EXPECT_GT (difference.getMagnitude (0, row.longBlock), 1.0e-3f) << "the long block played dry";
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Rows, Vst3LongerBlocks,
                          ::testing::Values (LongBlockRow { "OneFrameLonger", 512, 512, 513 }, LongBlockRow { "Twice", 512, 512, 1024 },
                                             LongBlockRow { "EightTimes", 512, 512, 4096 },
                                             LongBlockRow { "PreparedMaximumZero", 0, 4096, 8192 }),
                          [] (const ::testing::TestParamInfo<LongBlockRow>& row) { return std::string (row.param.name); });

// While the transport plays, a value the controller takes from the host reaches the processor only
// through the processing queue; once it stops (or the host stops sending a transport), at once.
TEST (Vst3Transport, AControllerValueReachesTheProcessorOnlyWhileStopped)
{
    RawModule module;
    RawProcessor instance (module);
    ASSERT_TRUE (instance.ready);
    ASSERT_EQ (instance.setup (48000.0, 512), kResultOk);
    instance.start();
    const auto wet = instance.parameterId ("Mix");
    // Reads the value from the component's saved state, not from the controller, so it shows what
    // the processor holds. The parameter displayed as "Mix" is stored under the id "wet"; a
    // missing state or parameter gives -1.0, which the ASSERT_GE below rejects.
    const auto wetInState = [&] {
        const auto state = pluginStateFromVst3State (vst3StateWithComponentState (stateOf (instance)));
        const auto* parameter = state != nullptr ? state->getChildByAttribute ("id", "wet") : nullptr;
        return parameter != nullptr ? parameter->getDoubleAttribute ("value", -1.0) : -1.0;
    };

    Vst::ProcessContext transport {};
    transport.sampleRate = 48000.0;
    juce::AudioBuffer<float> in (2, 64), out (2, 64);
    const auto playBlocks = [&] (Vst::ProcessContext* context) {
        // The context stays set on the instance, and a null one means blocks with no transport at
        // all.
        instance.context = context;
        for (int block = 0; block < 3; ++block)
        {
            fillTestSignal (in, 48000.0, block * 64);
            ASSERT_EQ (instance.process (in, out), kResultOk);
        }
    };

    struct Step
    {
        const char* what;
        uint32 state;
        bool withContext;
        double normalised;
        bool reachesProcessor;
    };
    // Each step sends a new value, so one that reaches the processor differs from what it held.
    // The order also shows that playing again after a stop closes the direct way.
    const Step steps[] = { { "playing", Vst::ProcessContext::kPlaying, true, 0.1, false },
                           { "stopped", 0, true, 0.2, true },
                           { "playing again", Vst::ProcessContext::kPlaying, true, 0.3, false },
                           { "no transport", 0, false, 0.4, true } };
    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.what);
        transport.state = step.state;
        // The blocks run before the parameter is set, because the processor learns the transport
        // state only from process. before is read after them, so a change that arrives with these
        // blocks is not counted as the effect of setParamNormalized.
        playBlocks (step.withContext ? &transport : nullptr);
        const auto before = wetInState();
        ASSERT_GE (before, 0.0);
        ASSERT_EQ (instance.controller->setParamNormalized (wet, step.normalised), kResultOk);
        const auto after = wetInState();
        if (step.reachesProcessor)
            EXPECT_NE (after, before);
        else
            EXPECT_EQ (after, before);
    }
}
