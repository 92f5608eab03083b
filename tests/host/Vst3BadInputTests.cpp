// A damaged project through the built VST3, the way a DAW hands it over: the state stream goes to
// JUCE's wrapper first (IComponent::setState), which strips its own trailer before the plug-in sees
// anything. Whatever arrives, the host must not crash, and the plug-in either ignores the state or
// adopts one it can save again.
#include <gtest/gtest.h>
#include <functional>
#include "HostSupport.h"

#define JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY 1
#include <juce_audio_processors/format_types/juce_VST3Headers.h>
#undef JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY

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

/** The component state of a real instance on a program: the plug-in's block, then the trailer. */
juce::MemoryBlock realComponentState (int program = 1)
{
    auto plugin = loadVst3();
    plugin->setCurrentProgram (program);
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
    ASSERT_TRUE (expected.contains ("Mix = 42 %")) << expected;  // program 1 loaded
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

namespace
{
/** A host's stream that knows its size but hands out at most `piece` bytes per read. */
class StreamInPieces final : public Steinberg::IBStream, public Steinberg::ISizeableStream
{
public:
    StreamInPieces (const juce::MemoryBlock& contents, int pieceSize) : data (contents), piece (pieceSize) {}

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** object) override
    {
        using namespace Steinberg;
        if (FUnknownPrivate::iidEqual (iid, IBStream::iid) || FUnknownPrivate::iidEqual (iid, FUnknown::iid))
            *object = static_cast<IBStream*> (this);
        else if (FUnknownPrivate::iidEqual (iid, ISizeableStream::iid))
            *object = static_cast<ISizeableStream*> (this);
        else
            return (*object = nullptr), kNoInterface;
        return kResultOk;
    }
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

    Steinberg::tresult PLUGIN_API read (void* buffer, Steinberg::int32 numBytes, Steinberg::int32* numBytesRead) override
    {
        const auto count = juce::jlimit (0, juce::jmin (piece, (int) data.getSize() - position), (int) numBytes);
        data.copyTo (buffer, position, (size_t) count);
        position += count;
        if (numBytesRead != nullptr)
            *numBytesRead = count;
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API write (void*, Steinberg::int32, Steinberg::int32*) override { return Steinberg::kNotImplemented; }
    Steinberg::tresult PLUGIN_API seek (Steinberg::int64 offset, Steinberg::int32 mode, Steinberg::int64* result) override
    {
        if (mode != kIBSeekSet || offset < 0 || offset > (Steinberg::int64) data.getSize())
            return Steinberg::kResultFalse;
        position = (int) offset;
        if (result != nullptr)
            *result = offset;
        return Steinberg::kResultTrue;
    }
    Steinberg::tresult PLUGIN_API tell (Steinberg::int64* result) override { return result != nullptr ? (*result = position), Steinberg::kResultOk : Steinberg::kInvalidArgument; }
    Steinberg::tresult PLUGIN_API getStreamSize (Steinberg::int64& size) override { return (size = (Steinberg::int64) data.getSize()), Steinberg::kResultOk; }
    Steinberg::tresult PLUGIN_API setStreamSize (Steinberg::int64) override { return Steinberg::kNotImplemented; }

private:
    juce::MemoryBlock data;
    int piece, position = 0;
};
} // namespace

// IBStream lets a read return fewer bytes than asked; the wrapper used to write each piece over the first.
TEST (Vst3BadInput, AStateStreamThatAnswersInPiecesLoadsWhole)
{
    const auto real = realComponentState();
    auto plugin = loadStartingInstance();
    ASSERT_NE (plugin, nullptr);
    struct ComponentFinder : juce::ExtensionsVisitor
    {
        void visitVST3Client (const VST3Client& client) override { component = static_cast<Steinberg::Vst::IComponent*> (client.getIComponentPtr()); }
        Steinberg::Vst::IComponent* component = nullptr;
    } finder;
    plugin->getExtensions (finder);
    auto* component = finder.component;
    ASSERT_NE (component, nullptr);

    StreamInPieces stream (real, 100);
    EXPECT_EQ (component->setState (&stream), Steinberg::kResultTrue);

    juce::MemoryBlock saved;
    plugin->getStateInformation (saved);
    const auto state = pluginStateFromVst3State (saved);
    ASSERT_NE (state, nullptr);
    EXPECT_EQ (state->getStringAttribute ("programName"), "Space Echo") << state->toString();
}

// Prepared for 512 frames, a host sends 4096: the wrapper used to copy them into buffers of 512,
// and then passed them through dry. Now they play as the same audio sent in prepared pieces.
TEST (Vst3BadInput, ABlockLongerThanPreparedPlaysAsPreparedPieces)
{
    constexpr int prepared = 512;
    auto whole = loadVst3 (48000.0, prepared), pieces = loadVst3 (48000.0, prepared);
    ASSERT_NE (whole, nullptr);
    ASSERT_NE (pieces, nullptr);
    for (auto* plugin : { whole.get(), pieces.get() })
    {
        plugin->setCurrentProgram (5);
        plugin->prepareToPlay (48000.0, prepared);
    }
    pumpMessages (50);

    juce::int64 position = 0;
    for (const int samples : { prepared, 4096, prepared + 1, 65536, prepared })
    {
        const auto played = playWholeAndInPieces (*whole, *pieces, samples, prepared, position);
        const auto &input = played.input, &outWhole = played.whole, &outPieces = played.pieces;
        position += samples;
        for (int channel = 0; channel < 2; ++channel)
            ASSERT_EQ (std::memcmp (outWhole.getReadPointer (channel), outPieces.getReadPointer (channel), (size_t) samples * sizeof (float)), 0)
                << samples << " frames, channel " << channel;
        auto difference = outWhole;
        for (int channel = 0; channel < 2; ++channel)
            difference.addFrom (channel, 0, input, channel, 0, samples, -1.0f);
        EXPECT_GT (difference.getMagnitude (0, samples), 1.0e-3f) << samples << " frames played dry";
        EXPECT_LT (peakOrInfinity (outWhole), 1.0f);
    }
    whole->releaseResources();
    pieces->releaseResources();
}

namespace
{
/** One instance that every case starts from the same place (program 4, bypassed): that project
    state is loaded before each case. */
class DamagedStateChecker
{
public:
    DamagedStateChecker()
        : plugin (loadStartingInstance())
    {
        plugin->getStateInformation (startState);
        restart();
        plugin->getStateInformation (savedAtStart);
    }

    enum class Outcome
    {
        ignored,
        adopted
    };

    /** Loads the component state as a host would, then expects it ignored or adopted whole. */
    Outcome check (const juce::MemoryBlock& componentState, const juce::String& context)
    {
        restart();
        const auto hostState = vst3StateWithComponentState (componentState);
        const auto start = juce::Time::getMillisecondCounterHiRes();
        plugin->setStateInformation (hostState.getData(), (int) hostState.getSize());
        lastLoadMs = juce::Time::getMillisecondCounterHiRes() - start;

        juce::MemoryBlock saved;
        plugin->getStateInformation (saved);
        if (saved == savedAtStart)
            return Outcome::ignored;

        for (auto* parameter : plugin->getParameters())
        {
            const auto value = parameter->getValue();
            EXPECT_TRUE (std::isfinite (value) && value >= 0.0f && value <= 1.0f)
                << context << ": " << parameter->getName (64) << " = " << value;
        }

        auto fresh = loadVst3();
        fresh->setStateInformation (saved.getData(), (int) saved.getSize());
        juce::MemoryBlock savedAgain;
        fresh->getStateInformation (savedAgain);
        EXPECT_TRUE (savedAgain == saved) << context << ": an adopted state saves differently in a fresh instance ("
                                          << saved.getSize() << " and " << savedAgain.getSize() << " bytes)";
        return Outcome::adopted;
    }

    double lastLoadMs = 0.0; // the host's setStateInformation alone, its own unwrapping included

private:
    void restart()
    {
        plugin->setStateInformation (startState.getData(), (int) startState.getSize());
    }

    std::unique_ptr<juce::AudioPluginInstance> plugin;
    juce::MemoryBlock startState, savedAtStart;
};

// Damaged copies of the real 765-byte state of program 3, and inputs that used to crash or freeze.
struct ComponentStates
{
    juce::MemoryBlock real = realComponentState (3);
    // The starting instance's own trailer (bypassed), so that a refused plug-in block shows as ignored.
    juce::MemoryBlock trailer = [] {
        juce::MemoryBlock hostState;
        loadStartingInstance()->getStateInformation (hostState);
        const auto start = componentStateFromVst3State (hostState);
        const auto pluginBlock = withoutTrailer (start).getSize();
        return juce::MemoryBlock (start.begin() + pluginBlock, start.getSize() - pluginBlock);
    }();
    juce::String xml = juce::String::fromUTF8 (real.begin() + 8, (int) juce::ByteOrder::littleEndianInt (real.begin() + 4));
    int rootTagEnd = xml.indexOf (xml.indexOf ("<PARAMS"), ">");

    /** The plug-in's block ("VC2!", length, text, zero byte) around the text, and the trailer. */
    juce::MemoryBlock withText (const juce::String& text) const
    {
        juce::MemoryOutputStream out;
        out.writeInt (0x21324356);
        out.writeInt ((int) text.getNumBytesAsUTF8());
        out << text;
        out.writeByte (0);
        out << trailer;
        return out.getMemoryBlock();
    }

    juce::MemoryBlock nested (int depth) const
    {
        juce::MemoryOutputStream text;
        text << xml.substring (0, rootTagEnd + 1);
        for (int i = 0; i < depth; ++i)
            text << "<a>";
        for (int i = 0; i < depth; ++i)
            text << "</a>";
        text << xml.substring (rootTagEnd + 1);
        return withText (text.toString());
    }

    juce::MemoryBlock withRootAttributes (int count, size_t valueLength) const
    {
        juce::MemoryOutputStream text;
        text << xml.substring (0, rootTagEnd);
        const juce::String value = juce::String::repeatedString ("7", (int) valueLength);
        for (int i = 0; i < count; ++i)
            text << " extra" << i << "=\"" << value << "\"";
        text << xml.substring (rootTagEnd);
        return withText (text.toString());
    }
};

struct BadInputRow
{
    const char* name;
    std::function<std::vector<juce::MemoryBlock> (const ComponentStates&)> cases;
};

const BadInputRow badInputRows[] = {
    { "TruncatedAtEveryByte", [] (const ComponentStates& s) {
         std::vector<juce::MemoryBlock> cases;
         for (size_t length = 0; length < s.real.getSize(); ++length)
             cases.emplace_back (s.real.getData(), length);
         return cases;
     } },
    { "ThousandSingleBitFlips", [] (const ComponentStates& s) {
         std::vector<juce::MemoryBlock> cases;
         juce::Random random (13);
         for (int i = 0; i < 1000; ++i)
         {
             auto flipped = s.real;
             auto& byte = flipped[random.nextInt ((int) flipped.getSize())];
             byte = (char) (byte ^ (1 << random.nextInt (8)));
             cases.push_back (flipped);
         }
         return cases;
     } },
    { "TrailerSizes", [] (const ComponentStates& s) {
         std::vector<juce::MemoryBlock> cases;
         for (const juce::uint64 size : { (juce::uint64) 0, (juce::uint64) 1 << 20, (juce::uint64) 1 << 31, ((juce::uint64) 1 << 32) - 1000,
                                          ~(juce::uint64) 0, (juce::uint64) s.real.getSize(), trailerSizeField (s.real) + 1 })
         {
             auto damaged = s.real;
             setTrailerSizeField (damaged, size);
             cases.push_back (damaged);
         }
         return cases;
     } },
    { "NestedThousandToAMillionDeep", [] (const ComponentStates& s) {
         return std::vector<juce::MemoryBlock> { s.nested (1000), s.nested (10000), s.nested (100000), s.nested (1000000) };
     } },
    { "ThousandToHundredThousandRootAttributes", [] (const ComponentStates& s) {
         return std::vector<juce::MemoryBlock> { s.withRootAttributes (1000, 1), s.withRootAttributes (10000, 1), s.withRootAttributes (100000, 1) };
     } },
    { "HundredMegabyteAttribute", [] (const ComponentStates& s) {
         return std::vector<juce::MemoryBlock> { s.withRootAttributes (1, 100u * 1000 * 1000) };
     } },
};

void PrintTo (const BadInputRow& row, std::ostream* out)
{
    *out << row.name;
}

class Vst3BadInputTable : public ::testing::TestWithParam<BadInputRow>
{
};
} // namespace

// For every case: no crash, and the instance either ignores the state (it saves exactly as before)
// or adopts it whole (every parameter in range, and a fresh instance saves it again byte for byte).
// The time per case is printed, not checked.
TEST_P (Vst3BadInputTable, IgnoredOrAdoptedWhole)
{
    const auto& row = GetParam();
#if QUARRICK_ADDRESS_SANITIZER
    // A minute and 1 GB under ASan, nearly all of it the host wrapping 100 MB; the plug-in refuses
    // the block by its size at once, and the release run covers the row.
    if (juce::String (row.name) == "HundredMegabyteAttribute")
        GTEST_SKIP() << "too slow under AddressSanitizer";
#endif

    const ComponentStates states;
    ASSERT_EQ (states.real.getSize(), 765u) << "program 3's state changed size; the table's offsets assume 765 bytes";
    const auto cases = row.cases (states);
    DamagedStateChecker checker;

    int adopted = 0;
    double totalMs = 0.0, worstMs = 0.0, worstLoadMs = 0.0;
    for (size_t i = 0; i < cases.size(); ++i)
    {
        const auto start = juce::Time::getMillisecondCounterHiRes();
        adopted += checker.check (cases[i], juce::String (row.name) + " case " + juce::String ((int) i)) == DamagedStateChecker::Outcome::adopted;
        const auto ms = juce::Time::getMillisecondCounterHiRes() - start;
        totalMs += ms;
        worstMs = std::max (worstMs, ms);
        worstLoadMs = std::max (worstLoadMs, checker.lastLoadMs);
        if (i % 64 == 63)
            pumpMessages (1);
        if (HasFailure())
            break;
    }
    std::printf ("bad input %s: %d cases, %d adopted, %d ignored; %.2f ms per case, worst %.1f ms (its load %.1f ms)\n", row.name,
                 (int) cases.size(), adopted, (int) cases.size() - adopted, totalMs / (double) cases.size(), worstMs, worstLoadMs);
}

INSTANTIATE_TEST_SUITE_P (Rows, Vst3BadInputTable, ::testing::ValuesIn (badInputRows),
                          [] (const ::testing::TestParamInfo<BadInputRow>& row) { return std::string (row.param.name); });
