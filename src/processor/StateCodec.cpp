#include "StateCodec.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <cstring>
#include <filesystem>
#include <unordered_set>

namespace quarrick
{
namespace
{
    constexpr juce::uint32 stateMagic = 0x21324356; // "VC2!", as JUCE's copyXmlToBinary writes it
    constexpr const char* stateType = "PARAMS";

    bool startsWith (const char* text, const char* end, const char* prefix) noexcept
    {
        const auto length = std::strlen (prefix);
        return (size_t) (end - text) >= length && std::memcmp (text, prefix, length) == 0;
    }

    /** Position of the last character of the first occurrence of terminator, or nullptr. */
    const char* findEndOf (const char* text, const char* end, const char* terminator) noexcept
    {
        const auto length = std::strlen (terminator);
        for (auto* p = text; p + length <= end; ++p)
        {
            p = static_cast<const char*> (std::memchr (p, terminator[0], (size_t) (end - p)));
            if (p == nullptr || p + length > end)
                return nullptr;
            if (std::memcmp (p, terminator, length) == 0)
                return p + length - 1;
        }
        return nullptr;
    }

    /** JUCE builds an attribute value by appending to a string that grows by a few bytes at a time,
        once per entity reference: the work is the number of references times the length of the value.
        Summed over the document, it stays below a bound that a megabyte of names and values with the
        odd escaped character never comes near. */
    struct EntityWork
    {
        static constexpr size_t limit = (size_t) 1 << 26;
        size_t total = 0;

        bool add (size_t references, size_t valueBytes) noexcept
        {
            if (references != 0 && valueBytes > limit / references)
                return false;
            total += references * valueBytes;
            return total <= limit;
        }
    };

    bool isXmlSpace (char c) noexcept { return c == ' ' || (c >= 9 && c <= 13); } // as JUCE's parser skips
    bool isNameChar (char c) noexcept
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == ':' || c == '.';
    }

    /** At an '&': the ';' that closes a well-formed reference ("&amp;", "&#233;", "&#xe9;"), or
        nullptr. JUCE reads a reference up to the next ';' wherever it is, past a closing quote or
        into markup, and a decimal one over any characters; its view of the text would then part from
        this scan's. */
    const char* endOfReference (const char* p, const char* end) noexcept
    {
        auto* q = p + 1;
        bool (*isDigit) (char) = [] (char c) { return c >= '0' && c <= '9'; };
        size_t longest = 32;
        if (q < end && *q == '#')
        {
            ++q;
            longest = 10;
            if (q < end && (*q == 'x' || *q == 'X'))
            {
                ++q;
                longest = 8;
                isDigit = [] (char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); };
            }
        }
        else
            isDigit = isNameChar;

        const auto* first = q;
        while (q < end && isDigit (*q) && (size_t) (q - first) < longest)
            ++q;
        return q > first && q < end && *q == ';' ? q : nullptr;
    }

    /** One pass over the text before JUCE's parser sees it, which recurses once per level, hangs on a
        processing instruction inside an element, takes a document cut inside its root for a whole one
        and, after an error, reads on with a view of the text of its own. Accepts only text whose every
        tag, value and reference this scan reads exactly as the parser does, with a root element that
        is closed, at most maxNestingDepth levels, at most maxAttributesPerElement attributes per
        element, no document type (its entities expand into anything) and no processing instruction
        or stray markup after the root has opened. */
    bool hasAcceptableStructure (const char* text, size_t size) noexcept
    {
        const auto* end = text + size;
        int depth = 0;
        EntityWork entityWork;

        for (auto* p = text;; ++p)
        {
            while (p < end && *p != '<')
            {
                if (*p == '&' && (p = endOfReference (p, end)) == nullptr)
                    return false;
                ++p;
            }
            if (p >= end)
                return false; // the root never closed (or never opened)

            if (startsWith (p, end, "<!--"))
            {
                p = findEndOf (p + 4, end, "-->");
            }
            else if (startsWith (p, end, "<![CDATA["))
            {
                p = depth > 0 ? findEndOf (p + 9, end, "]]>") : nullptr;
            }
            else if (startsWith (p, end, "<?"))
            {
                p = depth == 0 ? findEndOf (p + 2, end, "?>") : nullptr;
            }
            else if (startsWith (p, end, "<!"))
            {
                return false;
            }
            else if (startsWith (p, end, "</"))
            {
                p = depth > 0 ? static_cast<const char*> (std::memchr (p, '>', (size_t) (end - p))) : nullptr;
                if (p != nullptr && --depth == 0)
                    return true;
            }
            else
            {
                // A start tag, read by the parser's own grammar: name, then name="value" pairs.
                auto* q = p + 1;
                auto skipSpace = [&] { while (q < end && isXmlSpace (*q)) ++q; };
                auto skipName = [&] {
                    const auto* first = q;
                    while (q < end && isNameChar (*q))
                        ++q;
                    return q > first;
                };

                skipSpace();
                if (! skipName())
                    return false;

                int attributes = 0;
                bool selfClosing = false;
                for (;;)
                {
                    skipSpace();
                    if (q + 1 < end && q[0] == '/' && q[1] == '>')
                    {
                        selfClosing = true;
                        ++q;
                        break;
                    }
                    if (q < end && *q == '>')
                        break;
                    if (! skipName())
                        return false;
                    skipSpace();
                    if (q >= end || *q != '=')
                        return false;
                    ++q;
                    skipSpace();
                    if (q >= end || (*q != '"' && *q != '\''))
                        return false;

                    const auto quote = *q++;
                    const auto* valueStart = q;
                    size_t references = 0;
                    for (; q < end && *q != quote; ++q)
                        if (*q == '&')
                        {
                            ++references;
                            if ((q = endOfReference (q, end)) == nullptr)
                                return false;
                        }
                    if (q >= end || ! entityWork.add (references, (size_t) (q - valueStart))
                        || ++attributes > StateCodec::maxAttributesPerElement)
                        return false;
                    ++q;
                }

                if (selfClosing)
                {
                    if (depth == 0)
                        return true;
                }
                else if (++depth > StateCodec::maxNestingDepth)
                {
                    return false;
                }
                p = q;
            }

            if (p == nullptr)
                return false;
        }
    }

    /** JUCE 7.0.5's XML parser loops forever on a processing instruction inside an element that is
        followed by text ("<A><?x?>a</A>"). States and presets never hold one after the leading
        declaration, so any later "<?" is refused. */
    bool hasInnerProcessingInstruction (const juce::String& text)
    {
        auto body = text.trimStart();
        if (body.startsWith ("<?"))
        {
            const auto end = body.indexOf ("?>");
            if (end < 0)
                return true;
            body = body.substring (end + 2);
        }
        return body.contains ("<?");
    }

    /** XML forbids an attribute twice in one element. JUCE keeps both (and "base64:x" beside "x"
        gives two properties "x"), and the tree would then save a value other than the one in use. */
    bool hasRepeatedPropertyNames (const juce::ValueTree& tree)
    {
        std::unordered_set<const void*> names; // Identifiers are pooled: one address per name
        names.reserve ((size_t) tree.getNumProperties());
        for (int i = 0; i < tree.getNumProperties(); ++i)
            if (! names.insert (tree.getPropertyName (i).getCharPointer().getAddress()).second)
                return true;

        for (const auto& child : tree)
            if (hasRepeatedPropertyNames (child))
                return true;
        return false;
    }

    /** The work JUCE's parser will do on the values once they are written: every character outside
        its short list of plain ASCII becomes an entity reference ("&lt;", "&#233;"). Keeps a state
        that loads from turning into one that does not load once saved. */
    bool writtenValuesAreWithinEntityWork (const juce::ValueTree& tree, EntityWork& work)
    {
        for (int i = 0; i < tree.getNumProperties(); ++i)
        {
            const auto& value = tree.getProperty (tree.getPropertyName (i));
            if (value.isBinaryData())
                continue; // written in base64
            size_t references = 0, bytes = 0;
            const auto text = value.toString(); // held: c points into it
            for (auto c = text.getCharPointer(); ! c.isEmpty();)
            {
                // NOLINTNEXTLINE(bugprone-signed-char-misuse): getAndAdvance returns a whole code point, not a char
                const auto character = (juce::uint32) c.getAndAdvance();
                if (character < 128 && (juce::CharacterFunctions::isLetterOrDigit ((char) character) || std::strchr (" .,;:-()_+=?!$#@[]/|*%~{}'\\", (int) character) != nullptr))
                {
                    ++bytes;
                    continue;
                }
                ++references;
                bytes += 10; // at most "&#1114111;"
            }
            if (! work.add (references, bytes))
                return false;
        }
        for (const auto& child : tree)
            if (! writtenValuesAreWithinEntityWork (child, work))
                return false;
        return true;
    }

    /** The checks and conversion shared by states and presets, on text known to be sound UTF-8. */
    juce::ValueTree readText (const juce::String& text, StateCodec::Refusal* why = nullptr)
    {
        if (why != nullptr)
            *why = StateCodec::Refusal::notSettings;
        if (hasInnerProcessingInstruction (text) || ! hasAcceptableStructure (text.toRawUTF8(), text.getNumBytesAsUTF8()))
            return {};

        // Parsed from text, so nothing can make the parser read a file.
        const auto xml = juce::XmlDocument (text).getDocumentElement();
        if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (stateType))
            return {};

        auto tree = juce::ValueTree::fromXml (*xml);
        EntityWork written;
        if (! tree.isValid() || hasRepeatedPropertyNames (tree) || ! writtenValuesAreWithinEntityWork (tree, written))
            return {};

        // Saved again, a text grows by its declaration, indents and escapes (at most sixfold, a quote
        // written as "&quot;"). One that would no longer fit under the cap would not load next time,
        // so it is refused now, while the instance still holds what it had.
        if ((size_t) text.getNumBytesAsUTF8() > StateCodec::maxTextBytes / 8
            && (StateCodec::writeStateBlock (tree).getSize() > StateCodec::maxTextBytes + 9
                || (size_t) StateCodec::writePresetText (tree).getNumBytesAsUTF8() > StateCodec::maxTextBytes))
        {
            if (why != nullptr)
                *why = StateCodec::Refusal::tooLargeWhenSavedAgain;
            return {};
        }
        if (why != nullptr)
            *why = StateCodec::Refusal::none;
        return tree;
    }
} // namespace

bool StateCodec::isCompleteUtf8 (const void* text, size_t size) noexcept
{
    // JUCE's UTF-8 reader skips continuation bytes unchecked and sizes strings from the lead bytes,
    // so a damaged state could make it read or write past the end of the text.
    const auto* bytes = static_cast<const juce::uint8*> (text);
    for (size_t i = 0; i < size && bytes[i] != 0;)
    {
        const auto lead = bytes[i];
        int extra = 0;
        juce::uint8 low = 0x80, high = 0xbf; // allowed range of the first continuation byte
        if (lead < 0x80)
            extra = 0;
        else if (lead >= 0xc2 && lead <= 0xdf)
            extra = 1;
        else if (lead >= 0xe0 && lead <= 0xef)
        {
            extra = 2;
            low = lead == 0xe0 ? 0xa0 : 0x80;
            high = lead == 0xed ? 0x9f : 0xbf;
        }
        else if (lead >= 0xf0 && lead <= 0xf4)
        {
            extra = 3;
            low = lead == 0xf0 ? 0x90 : 0x80;
            high = lead == 0xf4 ? 0x8f : 0xbf;
        }
        else
            return false;

        if (i + (size_t) extra >= size)
            return false;
        for (int k = 1; k <= extra; ++k)
        {
            const auto c = bytes[i + (size_t) k];
            if (c < (k == 1 ? low : 0x80) || c > (k == 1 ? high : 0xbf))
                return false;
        }
        i += 1 + (size_t) extra;
    }
    return true;
}

juce::ValueTree StateCodec::readStateBlock (const void* data, size_t size)
{
    // The unwrapping of JUCE's getXmlFromBinary, on the same bytes: the stored length or the rest
    // of the block, whichever is shorter, and the text ends at a zero byte.
    if (data == nullptr || size <= 8 || juce::ByteOrder::littleEndianInt (data) != stateMagic)
        return {};
    const auto storedLength = (juce::int32) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));
    if (storedLength <= 0)
        return {};
    const auto* text = static_cast<const char*> (data) + 8;
    auto length = std::min (size - 8, (size_t) storedLength);
    if (length > maxTextBytes || ! isCompleteUtf8 (text, length))
        return {};
    if (const auto* zero = std::memchr (text, 0, length))
        length = (size_t) (static_cast<const char*> (zero) - text);

    return readText (juce::String::fromUTF8 (text, (int) length));
}

juce::MemoryBlock StateCodec::writeStateBlock (const juce::ValueTree& state)
{
    juce::MemoryBlock block;
    if (auto xml = state.createXml())
        juce::AudioProcessor::copyXmlToBinary (*xml, block);
    return block;
}

juce::ValueTree StateCodec::readPresetData (const void* data, size_t size, Refusal* why)
{
    if (why != nullptr)
        *why = Refusal::notSettings;
    if (data == nullptr || size > maxTextBytes)
        return {};
    const auto* bytes = static_cast<const juce::uint8*> (data);
    const bool utf16 = size >= 2 && (juce::CharPointer_UTF16::isByteOrderMarkBigEndian (bytes) || juce::CharPointer_UTF16::isByteOrderMarkLittleEndian (bytes));
    if (! utf16 && ! isCompleteUtf8 (bytes, size))
        return {};
    return readText (juce::String::createStringFromData (data, (int) size), why);
}

juce::ValueTree StateCodec::readPresetFile (const juce::File& file, Refusal* why)
{
    if (why != nullptr)
        *why = Refusal::notSettings;

    // Only a regular file: opening a pipe would wait for a writer, a device may never end.
    std::error_code error;
    if (file == juce::File() || ! std::filesystem::is_regular_file (file.getFullPathName().toStdString(), error))
        return {};

    juce::FileInputStream in (file);
    juce::MemoryBlock data;
    if (! in.openedOk() || in.readIntoMemoryBlock (data, (juce::int64) maxTextBytes + 1) > maxTextBytes)
        return {};
    return readPresetData (data.getData(), data.getSize(), why);
}

juce::String StateCodec::writePresetText (const juce::ValueTree& state)
{
    if (auto xml = state.createXml())
        return xml->toString();
    return {};
}
} // namespace quarrick
