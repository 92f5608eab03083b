// The text a host sends when a user types a value: for any text, the parameter ends inside its
// range and no other parameter moves.
#include "FuzzSupport.h"

using namespace quarrick::fuzz;

namespace
{
/** Byte 0 picks the parameter and the encoding; the rest is the text, as UTF-16 (VST3) or UTF-8. */
juce::String textFrom (const uint8_t* data, size_t size, bool utf16)
{
    if (utf16)
    {
        std::vector<juce::CharPointer_UTF16::CharType> units (size / 2 + 1, 0);
        for (size_t i = 0; i + 1 < size; i += 2)
            units[i / 2] = (juce::CharPointer_UTF16::CharType) (data[i] | (data[i + 1] << 8));
        return juce::String (juce::CharPointer_UTF16 (units.data()));
    }

    const auto* text = reinterpret_cast<const char*> (data);
    if (! juce::CharPointer_UTF8::isValidString (text, (int) size))
        return {};
    return juce::String::fromUTF8 (text, (int) size);
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    initialiseJuce();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size < 1 || size > 4096)
        return -1;

    // Kept for the whole run (and never destroyed, like the JUCE initialiser) for speed.
    static auto& processor = *std::make_unique<QuarrickSpaceAudioProcessor>().release();
    processor.setCurrentProgram (7);

    const auto& parameters = processor.getParameters();
    const int index = data[0] % parameters.size();
    auto* parameter = parameters[index];
    const auto text = textFrom (data + 1, size - 1, (data[0] / parameters.size()) % 2 == 1);

    std::vector<float> before;
    for (auto* p : parameters)
        before.push_back (p->getValue());

    const auto value = parameter->getValueForText (text);
    check (std::isfinite (value) && value >= 0.0f && value <= 1.0f, "text converts to a normalised value within 0..1");

    parameter->setValueNotifyingHost (value);
    checkEveryParameterInRange (processor);
    for (int i = 0; i < parameters.size(); ++i)
        if (i != index)
            check (parameters[i]->getValue() == before[(size_t) i], "typing into one parameter moves no other");

    const auto shown = parameter->getText (parameter->getValue(), 128);
    check (shown.isNotEmpty(), "every value has a text");
    return 0;
}
