// The state reader itself, without a processor: for any text, as a host state block and as a
// preset file, either both refuse it or both return the same tree, which keeps to the reader's
// limits and reads back the same after writing.
//
// Byte 0 picks the form of the rest: even, the text as it stands; odd, bytes 1 and 2 give a
// count and the rest is split in three, the middle third repeated that many times, so that deep
// nesting, many attributes and oversized texts are a few mutations away.
#include "FuzzSupport.h"
#include "processor/StateCodec.h"
#include "../processor/DamagedStates.h"
#include <set>

using namespace quarrick::fuzz;
using quarrick::StateCodec;

namespace
{
std::string textFrom (const uint8_t* data, size_t size)
{
    if (size < 1)
        return {};
    if (data[0] % 2 == 0 || size < 4)
        return std::string (reinterpret_cast<const char*> (data + 1), size - 1);

    const auto count = (size_t) ((data[1] << 8) | data[2]);
    const std::string body (reinterpret_cast<const char*> (data + 3), size - 3);
    const auto third = body.size() / 3;
    const auto middle = body.substr (third, third);
    std::string text = body.substr (0, third);
    for (size_t i = 0; i < count && text.size() < 2 * StateCodec::maxTextBytes; ++i)
        text += middle;
    return text + body.substr (2 * third);
}

int depthOf (const juce::ValueTree& tree)
{
    int deepest = 0;
    for (const auto& child : tree)
        deepest = std::max (deepest, depthOf (child));
    return deepest + 1;
}

void checkWithinLimits (const juce::ValueTree& tree)
{
    check (tree.getNumProperties() <= StateCodec::maxAttributesPerElement, "no element has more attributes than the limit");
    std::set<juce::String> names;
    for (int i = 0; i < tree.getNumProperties(); ++i)
        check (names.insert (tree.getPropertyName (i).toString()).second, "no attribute twice");
    for (const auto& child : tree)
        checkWithinLimits (child);
}

void checkReadsBackTheSame (const juce::ValueTree& tree)
{
    const auto block = StateCodec::writeStateBlock (tree);
    if (block.getSize() - 9 <= StateCodec::maxTextBytes)
        check (StateCodec::readStateBlock (block.getData(), block.getSize()).isEquivalentTo (tree), "a written state reads back the same");

    const auto preset = StateCodec::writePresetText (tree).toStdString();
    if (preset.size() <= StateCodec::maxTextBytes)
        check (StateCodec::readPresetData (preset.data(), preset.size()).isEquivalentTo (tree), "a written preset reads back the same");
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    initialiseJuce();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto text = textFrom (data, size);
    const auto block = quarrick::test::stateBlockOf (text);
    const auto asState = StateCodec::readStateBlock (block.getData(), block.getSize());
    const auto asPreset = StateCodec::readPresetData (text.data(), text.size());

    // The two forms differ only in what ends the text: a zero byte ends a state's, and a preset
    // may start with a byte-order mark.
    const auto* bytes = reinterpret_cast<const uint8_t*> (text.data());
    const bool sameText = text.find ('\0') == std::string::npos
                          && ! (text.size() >= 2 && (bytes[0] == 0xef || bytes[0] == 0xfe || bytes[0] == 0xff));
    if (sameText)
        check (asState.isValid() == asPreset.isValid() && (! asState.isValid() || asState.isEquivalentTo (asPreset)),
               "a text reads the same as a state and as a preset");

    for (const auto& tree : { asState, asPreset })
    {
        if (! tree.isValid())
            continue;
        check (tree.getType().toString().equalsIgnoreCase ("PARAMS"), "the root is PARAMS");
        check (depthOf (tree) <= StateCodec::maxNestingDepth, "no deeper than the limit");
        checkWithinLimits (tree);
        checkReadsBackTheSame (tree);
    }
    if (text.size() > StateCodec::maxTextBytes)
        check (! asState.isValid() && ! asPreset.isValid(), "nothing over the size limit is read");
    return 0;
}
