// Host state blocks: whatever a project file holds, setStateInformation must either adopt it
// with every parameter in range or leave the instance exactly as it was.
#include "FuzzSupport.h"

using namespace quarrick::fuzz;

namespace
{
bool repeatsAnAttribute (const juce::XmlElement& element)
{
    juce::StringArray names;
    for (int i = 0; i < element.getNumAttributes(); ++i)
        if (! names.addIfNotAlreadyThere (element.getAttributeName (i), false))
            return true;
    for (const auto* child : element.getChildIterator())
        if (repeatsAnAttribute (*child))
            return true;
    return false;
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    initialiseJuce();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size > (size_t) std::numeric_limits<int>::max())
        return -1;

    QuarrickSpaceAudioProcessor processor;
    processor.setCurrentProgram (3); // a non-default start, so a partial change would show
    const auto before = savedState (processor);

    processor.setStateInformation (data, (int) size);
    if (savedState (processor) == before)
        return 0;

    // Adopted, so it must meet the acceptance rule, restated: a wrapped, well-formed UTF-8 XML block
    // (no attribute twice in an element, no processing instruction inside) whose root is PARAMS in
    // any case. Checked only after the processor has taken it: its reader bounds the nesting and
    // width that this harness's own parsing could not survive at 1 MB.
    const auto textLength = size > 8 ? (int) juce::ByteOrder::littleEndianInt (data + 4) : 0;
    check (textLength > 0 && completeUtf8 (data + 8, std::min (size - 8, (size_t) textLength)), "an adopted block is complete UTF-8");
    auto body = juce::String::fromUTF8 ((const char*) data + 8, (int) std::min (size - 8, (size_t) textLength)).trimStart();
    if (body.startsWith ("<?"))
        body = body.indexOf ("?>") < 0 ? juce::String ("<?") : body.substring (body.indexOf ("?>") + 2);
    check (! body.contains ("<?"), "an adopted block has no inner processing instruction");
    const auto xml = juce::AudioProcessor::getXmlFromBinary (data, (int) size);
    check (xml != nullptr && xml->getTagName().equalsIgnoreCase ("PARAMS") && ! repeatsAnAttribute (*xml)
               && juce::ValueTree::fromXml (*xml).isValid(),
           "an adopted block is well-formed XML with a PARAMS root and no repeated attribute");

    checkEveryParameterInRange (processor);
    checkStateReloadsTheSame (processor);
    return 0;
}
