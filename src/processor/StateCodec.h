#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace quarrick
{
/** The two stored forms of the plug-in's settings: the host's state block and preset files.

    Reading is the one gate every stored state passes. Whatever a damaged or hostile project or
    file holds, a read either returns a valid "PARAMS" tree that saves and reads back the same, or
    an invalid tree, so that the caller can leave the instance exactly as it was. */
class StateCodec
{
public:
    /** Largest XML text read or written, in a host state or a preset file: about a thousand times
        a real state (under 1 KB). Anything larger is damage, not settings. */
    static constexpr size_t maxTextBytes = 1 << 20;
    /** Deepest element nesting read; states are two deep. JUCE's parser recurses once per level
        and runs out of stack at a few tens of thousands. */
    static constexpr int maxNestingDepth = 64;
    /** Most attributes on one element; states have at most two. JUCE writes an element's
        attributes in time that grows with the square of their number. */
    static constexpr int maxAttributesPerElement = 1024;

    /** A host state block: magic number, length, the XML text, a zero byte. */
    static juce::ValueTree readStateBlock (const void* data, size_t sizeInBytes);
    static juce::MemoryBlock writeStateBlock (const juce::ValueTree& state);

    /** Why a read gave an invalid tree, for a message that says so. */
    enum class Refusal
    {
        none,
        notSettings,
        tooLargeWhenSavedAgain // fits under maxTextBytes, but written out again it would not
    };

    /** A preset file's bytes (UTF-8, or UTF-16 with a byte-order mark). */
    static juce::ValueTree readPresetData (const void* data, size_t sizeInBytes, Refusal* why = nullptr);
    /** Reads only a regular file, and no more of it than a preset can hold. */
    static juce::ValueTree readPresetFile (const juce::File& file, Refusal* why = nullptr);
    static juce::String writePresetText (const juce::ValueTree& state);

    /** Well-formed UTF-8 up to the first zero byte: complete sequences, shortest form, no
        surrogates, nothing above U+10FFFF. */
    static bool isCompleteUtf8 (const void* text, size_t sizeInBytes) noexcept;
};
} // namespace quarrick
