// Preset files: any bytes on disk either load with every parameter in range or fail and change nothing.
#include "FuzzSupport.h"

using namespace quarrick::fuzz;

namespace
{
const juce::File& presetFile()
{
    static const juce::TemporaryFile temporary (".xml");
    return temporary.getFile();
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    initialiseJuce();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (! presetFile().replaceWithData (data, size))
        return -1;

    QuarrickSpaceAudioProcessor processor;
    processor.setCurrentProgram (5);
    const auto before = savedState (processor);

    if (! processor.loadPresetFromFile (presetFile()))
    {
        check (savedState (processor) == before, "a rejected preset leaves the saved state byte-identical");
        return 0;
    }

    checkEveryParameterInRange (processor);
    checkStateReloadsTheSame (processor);

    // What loaded must also save as a preset that loads back the same.
    const juce::TemporaryFile resaved (".xml");
    check (processor.savePresetToFile (resaved.getFile()), "a loaded preset can be saved again");
    QuarrickSpaceAudioProcessor other;
    check (other.loadPresetFromFile (resaved.getFile()), "a saved preset loads");
    for (int i = 0; i < processor.getParameters().size(); ++i)
        check (other.getParameters()[i]->getValue() == processor.getParameters()[i]->getValue(), "a saved preset loads the same values");
    check (other.getCurrentProgramName() == processor.getCurrentProgramName(), "a saved preset loads the same program name");
    return 0;
}
