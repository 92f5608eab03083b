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

    // The acceptance rule, restated: a wrapped, well-formed XML block (no attribute twice in an
    // element) whose root is PARAMS in any case.
    const auto textLength = size > 8 ? (int) juce::ByteOrder::littleEndianInt (data + 4) : 0;
    if (textLength > 0 && ! completeUtf8 (data + 8, std::min (size - 8, (size_t) textLength)))
    {
        processor.setStateInformation (data, (int) size);
        check (savedState (processor) == before, "a block with a cut UTF-8 sequence is rejected");
        return 0;
    }
    // JUCE's parser hangs on a processing instruction inside an element; those are refused first.
    if (textLength > 0)
    {
        auto body = juce::String::fromUTF8 ((const char*) data + 8, (int) std::min (size - 8, (size_t) textLength)).trimStart();
        if (body.startsWith ("<?"))
            body = body.indexOf ("?>") < 0 ? juce::String ("<?") : body.substring (body.indexOf ("?>") + 2);
        if (body.contains ("<?"))
        {
            processor.setStateInformation (data, (int) size);
            check (savedState (processor) == before, "a block with an inner processing instruction is rejected");
            return 0;
        }
    }
    const auto xml = juce::AudioProcessor::getXmlFromBinary (data, (int) size);
    const bool acceptable = xml != nullptr && xml->getTagName().equalsIgnoreCase ("PARAMS")
                            && ! repeatsAnAttribute (*xml) && juce::ValueTree::fromXml (*xml).isValid();

    processor.setStateInformation (data, (int) size);

    if (! acceptable)
    {
        check (savedState (processor) == before, "a rejected block leaves the saved state byte-identical");
        return 0;
    }

    checkEveryParameterInRange (processor);
    checkStateReloadsTheSame (processor);
    return 0;
}
