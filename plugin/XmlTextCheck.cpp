#include "plugin/XmlTextCheck.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <vector>

namespace
{
    bool startsWith (const char* p, const char* end, std::string_view prefix) noexcept
    {
        return static_cast<std::size_t> (end - p) >= prefix.size() && std::equal (prefix.begin(), prefix.end(), p);
    }

    /** XML's Char production: tab, newline, return and everything from U+0020 on but the
        surrogates, U+FFFE and U+FFFF. */
    bool isXmlCharacter (std::uint64_t c) noexcept
    {
        return c == 0x9 || c == 0xa || c == 0xd || (c >= 0x20 && c <= 0xd7ff) || (c >= 0xe000 && c <= 0xfffd)
            || (c >= 0x10000 && c <= 0x10ffff);
    }

    bool isXmlSpace (char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

    /** Whether the text is well-formed UTF-8 of XML characters only. */
    bool holdsOnlyXmlCharacters (const char* p, const char* end)
    {
        while (p < end)
            if (const auto c = quorvane::nextUtf8CodePoint (p, end); ! c.has_value() || ! isXmlCharacter (*c))
                return false;

        return true;
    }

    /** The value of a digit in the base (10 or 16), or -1 for anything else. */
    int digitValue (char c, int base) noexcept
    {
        const auto value = juce::CharacterFunctions::getHexDigitValue (static_cast<juce::juce_wchar> (static_cast<unsigned char> (c)));
        return value < base ? value : -1;
    }

    /** Whether a reference follows p (just past its '&') as XML defines them, and steps past it:
        one of XML's five entities, or an XML character by number within the digits JUCE's parser
        reads. The parser reads any other name as the name itself, the case of the five ignored,
        and turns a number of any size into a character, U+10FFFF or not. */
    bool readReference (const char*& p, const char* end)
    {
        for (const std::string_view entity : { "amp;", "lt;", "gt;", "quot;", "apos;" })
            if (startsWith (p, end, entity))
            {
                p += entity.size();
                return true;
            }

        if (! startsWith (p, end, "#"))
            return false;

        const auto hex = startsWith (++p, end, "x");
        p += hex ? 1 : 0;
        const auto base = hex ? 16 : 10;
        const auto* digits = p;
        std::uint64_t code = 0;

        for (int digit; p < end && (digit = digitValue (*p, base)) >= 0; ++p)
        {
            if (p - digits == (hex ? 8 : 12))
                return false;

            code = code * static_cast<std::uint64_t> (base) + static_cast<std::uint64_t> (digit);
        }

        if (p == digits || ! startsWith (p, end, ";"))
            return false;

        ++p;
        return isXmlCharacter (code);
    }

    /** Whether every '&' starts a reference that readReference takes: in comments and
        instructions too, where it is plain text, so that the rule is one for the whole text. */
    bool holdsOnlyXmlReferences (const char* p, const char* end)
    {
        while ((p = std::find (p, end, '&')) < end)
            if (! readReference (++p, end))
                return false;

        return true;
    }

    /** One pass over a text of XML characters and references that takes it only as a document
        by XML's grammar, as JUCE's XML writer writes them or a person editing one may:
        whitespace, comments and processing instructions around one element; tags complete, with
        quoted attribute values free of '<', each end tag naming the element it closes; no CDATA
        section or document type, which the plug-in never writes. JUCE's parser reads such a
        document as XML does, and much else without a word: at a value that is not quoted or at
        an end tag of any name it ends the element, and it reads nothing after the root, so the
        settings that follow are lost.
        On top of that it refuses what the parser cannot take safely or quickly: nesting,
        attributes, elements or copying of values by references beyond the limits, a name that is
        no XML name (the parser asserts), and text after a processing instruction inside an
        element (the parser never returns). */
    class XmlTextScanner
    {
    public:
        XmlTextScanner (const char* begin, const char* endIn, const quorvane::XmlTextLimits& limitsIn)
            : p (begin), end (endIn), limits (limitsIn) {}

        bool isWellFormedWithinLimits()
        {
            if (! skipMisc())
                return false;

            std::vector<std::string_view> open;

            do
            {
                if (! readStartTag (open))
                    return false;

                while (! open.empty())
                {
                    if (! readContent())
                        return false;

                    if (! startsWith (p, end, "</"))
                        break;

                    if (! readEndTag (open.back()))
                        return false;

                    open.pop_back();
                }
            }
            while (! open.empty());

            return skipMisc() && p == end;
        }

    private:
        const char* p;
        const char* end;
        const quorvane::XmlTextLimits limits;
        int elements = 0;
        int attributesInAll = 0;
        std::size_t referenceCopying = 0;

        /** JUCE's rule for the characters of a tag or attribute name. */
        static bool isNameCharacter (juce::juce_wchar c) noexcept
        {
            if (c < 128)
                return juce::CharacterFunctions::isLetterOrDigit (c) || c == '_' || c == '-' || c == ':' || c == '.';
            return c >= 160 && juce::CharacterFunctions::isLetterOrDigit (c);
        }

        /** The name at p as the parser reads it, when it is an XML name too; p steps past it. */
        std::optional<std::string_view> readName()
        {
            const auto* begin = p;

            for (auto* next = p; p < end; p = next)
            {
                juce::CharPointer_UTF8 character (p);

                if (! isNameCharacter (character.getAndAdvance()))
                    break;

                next = character.getAddress();
            }

            const std::string_view name (begin, static_cast<std::size_t> (p - begin));

            if (! juce::XmlElement::isValidXmlName (juce::String::fromUTF8 (name.data(), static_cast<int> (name.size()))))
                return std::nullopt;

            return name;
        }

        /** Steps over whitespace; says whether there was any. */
        bool skipSpaces()
        {
            const auto* begin = p;
            while (p < end && isXmlSpace (*p))
                ++p;
            return p != begin;
        }

        enum class Section { none, comment, instruction, unclosed };

        /** At a comment or processing instruction, steps past it; says which, if any, and whether
            it is closed. */
        Section skipSection()
        {
            const auto comment = startsWith (p, end, "<!--");

            if (! comment && ! startsWith (p, end, "<?"))
                return Section::none;

            const std::string_view terminator = comment ? "-->" : "?>";
            const auto* found = std::search (p + (comment ? 4 : 2), end, terminator.begin(), terminator.end());

            if (found == end)
                return Section::unclosed;

            p = found + terminator.size();
            return comment ? Section::comment : Section::instruction;
        }

        /** Whitespace, comments and processing instructions, as may stand around the root (the
            declaration is one); false on one that is not closed. */
        bool skipMisc()
        {
            for (;;)
            {
                skipSpaces();

                if (const auto section = skipSection(); section == Section::none || section == Section::unclosed)
                    return section == Section::none;
            }
        }

        /** A start tag, from its '<'; an element that is not empty joins the open ones. */
        bool readStartTag (std::vector<std::string_view>& open)
        {
            if (! startsWith (p, end, "<"))
                return false;

            ++p;
            const auto name = readName();

            if (! name.has_value() || ++elements > limits.mostElements)
                return false;

            for (int attributes = 0;;)
            {
                const auto spaced = skipSpaces();

                if (startsWith (p, end, "/>"))
                {
                    p += 2;
                    return true;
                }

                if (startsWith (p, end, ">"))
                {
                    ++p;
                    open.push_back (*name);
                    return static_cast<int> (open.size()) <= limits.deepestNesting;
                }

                if (! spaced || ! readName().has_value())
                    return false;

                skipSpaces();

                if (! startsWith (p, end, "="))
                    return false;

                ++p;
                skipSpaces();

                if (! readAttributeValue() || ++attributes > limits.mostAttributesPerElement
                    || ++attributesInAll > limits.mostAttributes)
                    return false;
            }
        }

        /** A quoted value, from its opening quote. The parser appends each reference to the value
            read so far, copying it, so the value's references times its length count against
            the limit. */
        bool readAttributeValue()
        {
            if (p == end || (*p != '"' && *p != '\''))
                return false;

            const auto quote = *p++;
            const auto* begin = p;
            std::size_t references = 0;

            for (; p < end && *p != quote; ++p)
            {
                if (*p == '<')
                    return false;

                references += *p == '&' ? 1 : 0;
            }

            if (p == end)
                return false;

            referenceCopying += references * static_cast<std::size_t> (p++ - begin);
            return referenceCopying <= limits.mostReferenceCopying;
        }

        /** An element's content up to its next tag, start or end (at its '<'): text, references,
            comments and processing instructions. */
        bool readContent()
        {
            // The parser reads text that follows an instruction from where it stood before the
            // instruction: it meets the instruction again, and loops forever.
            bool afterInstruction = false;

            while (p < end)
            {
                const auto section = skipSection();

                if (section == Section::unclosed)
                    return false;

                if (section != Section::none)
                {
                    afterInstruction = afterInstruction || section == Section::instruction;
                    continue;
                }

                if (*p == '<')
                    return ! startsWith (p, end, "<!");

                if (afterInstruction && ! isXmlSpace (*p))
                    return false;

                ++p;
            }

            return false;
        }

        /** The end tag of the element named, from its '<'. */
        bool readEndTag (std::string_view name)
        {
            p += 2;

            if (! startsWith (p, end, name))
                return false;

            p += name.size();
            skipSpaces();

            if (! startsWith (p, end, ">"))
                return false;

            ++p;
            return true;
        }
    };
}

namespace quorvane
{
bool isSafeXmlText (const char* text, const char* end, const XmlTextLimits& limits)
{
    if (static_cast<std::size_t> (end - text) > limits.longestText)
        return false;

    // The parser sees the text up to its first NUL only.
    const auto* parsedEnd = std::find (text, end, '\0');

    return holdsOnlyXmlCharacters (text, parsedEnd) && holdsOnlyXmlReferences (text, parsedEnd)
        && XmlTextScanner (text, parsedEnd, limits).isWellFormedWithinLimits();
}

std::optional<char32_t> nextUtf8CodePoint (const char*& p, const char* end)
{
    const auto* bytes = reinterpret_cast<const unsigned char*> (p);
    const auto available = end - p;

    if (available <= 0)
        return std::nullopt;

    const auto lead = bytes[0];

    if (lead < 0x80)
    {
        ++p;
        return lead;
    }

    const int extra = lead >= 0xc2 && lead <= 0xdf ? 1 : lead >= 0xe0 && lead <= 0xef ? 2 : lead >= 0xf0 && lead <= 0xf4 ? 3 : 0;

    if (extra == 0 || available <= extra)
        return std::nullopt;

    auto codePoint = static_cast<char32_t> (lead & (0x3f >> extra));

    for (int i = 1; i <= extra; ++i)
    {
        if ((bytes[i] & 0xc0) != 0x80)
            return std::nullopt;

        codePoint = (codePoint << 6) | (bytes[i] & 0x3fu);
    }

    const auto overlong = codePoint < (extra == 1 ? 0x80u : extra == 2 ? 0x800u : 0x10000u);

    if (overlong || (codePoint >= 0xd800 && codePoint <= 0xdfff) || codePoint > 0x10ffff)
        return std::nullopt;

    p += extra + 1;
    return codePoint;
}
} // namespace quorvane
