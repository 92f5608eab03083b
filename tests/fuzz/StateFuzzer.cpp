// Host state blocks: whatever a project file holds, setStateInformation must either adopt it
// with every parameter in range or leave the instance exactly as it was.
#include "FuzzSupport.h"

using namespace quarrick::fuzz;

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

    // The acceptance rule, restated: a wrapped XML block whose root is PARAMS in any case.
    const auto xml = juce::AudioProcessor::getXmlFromBinary (data, (int) size);
    const bool acceptable = xml != nullptr && xml->getTagName().equalsIgnoreCase ("PARAMS")
                            && juce::ValueTree::fromXml (*xml).isValid();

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
