#include "plugin/XmlTextCheck.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cctype>
#include <cstdint>

namespace
{
    bool startsWith (const char* p, const char* end, const char* prefix, bool ignoringCase = false) noexcept
    {
        for (; *prefix != 0; ++p, ++prefix)
            if (p == end || (ignoringCase ? std::tolower (static_cast<unsigned char> (*p)) != *prefix : *p != *prefix))
                return false;
        return true;
    }

    /** A single pass over XML text (well-formed UTF-8, every entity closed) that follows JUCE's
        XML parser through the tags and refuses what the parser cannot take safely or quickly:
        nesting, attributes or elements beyond the limits, a name that is no XML name (it
        asserts), and text after a processing instruction inside an element (it never returns).
        Wherever the parser leaves a tag early it reads on as text, and so does this; depth,
        elements and attributes are never counted lower than the parser's. */
    class XmlTextScanner
    {
    public:
        XmlTextScanner (const char* begin, const char* endIn, const quorvane::XmlTextLimits& limitsIn)
            : p (begin), end (endIn), limits (limitsIn) {}

        bool isSafeToParse()
        {
            int depth = 0;

            while (p < end)
            {
                if (*p++ != '<' || p == end)
                    continue;

                // The parser looks for the end of a comment, a CDATA section or an instruction
                // only after the whole of its opening, so "<!-->" and "<?>" open without closing.
                if (startsWith (p, end, "!--"))
                {
                    p += 3;
                    skipPast ("-->");
                }
                else if (startsWith (p, end, "![CDATA["))
                {
                    p += 8;
                    skipPast ("]]>");
                }
                else if (*p == '?')
                {
                    ++p;
                    skipPast ("?>");

                    // Inside an element the parser reads text that follows an instruction from
                    // where it stood before the instruction: it meets it again, and loops forever.
                    if (depth > 0 && isTextNext())
                        return false;
                }
                else if (*p == '/')
                {
                    // The parser closes the element even when the text ends before the '>', and
                    // reads nothing after the outermost one.
                    skipPast (">");
                    if (--depth <= 0)
                        return true;
                }
                else
                {
                    bool opensChildren = false;
                    if (! readStartTag (opensChildren))
                        return false;
                    if (! opensChildren && depth == 0)
                        return true;
                    if (opensChildren && ++depth > limits.deepestNesting)
                        return false;
                }
            }

            return true;
        }

    private:
        const char* p;
        const char* end;
        const quorvane::XmlTextLimits limits;
        int elements = 0;
        int attributesInAll = 0;

        /** The code point at q (the text is well-formed), and where the next one starts. */
        juce::juce_wchar codePointAt (const char* q, const char** next = nullptr) const
        {
            juce::CharPointer_UTF8 pointer (q);
            const auto c = pointer.getAndAdvance();
            if (next != nullptr)
                *next = pointer.getAddress();
            return c;
        }

        /** JUCE's rule for the characters of a tag or attribute name. */
        static bool isNameCharacter (juce::juce_wchar c) noexcept
        {
            if (c < 128)
                return juce::CharacterFunctions::isLetterOrDigit (c) || c == '_' || c == '-' || c == ':' || c == '.';
            return c >= 160 && juce::CharacterFunctions::isLetterOrDigit (c);
        }

        const char* nameEnd (const char* q) const
        {
            const char* next = q;
            while (q < end && isNameCharacter (codePointAt (q, &next)))
                q = next;
            return q;
        }

        /** To just after the terminator, or to the end of the text when there is none. */
        void skipPast (std::string_view terminator)
        {
            p = quorvane::pastTerminator (p, end, terminator);
        }

        /** Whitespace, comments and processing instructions, as the parser skips them between
            the parts of a tag (each is closed: the text was checked for that first). */
        void skipSpaces()
        {
            for (;;)
            {
                const char* next = p;
                while (p < end && juce::CharacterFunctions::isWhitespace (codePointAt (p, &next)))
                    p = next;

                if (startsWith (p, end, "<!--") || startsWith (p, end, "<?"))
                {
                    const auto comment = p[1] == '!';
                    p += comment ? 4 : 2;
                    skipPast (comment ? "-->" : "?>");
                    continue;
                }

                return;
            }
        }

        /** Whether text comes next, after whitespace, comments and processing instructions. */
        bool isTextNext()
        {
            skipSpaces();
            return p < end && *p != '<';
        }

        static bool isValidName (const char* begin, const char* finish)
        {
            return juce::XmlElement::isValidXmlName (juce::String::fromUTF8 (begin, static_cast<int> (finish - begin)));
        }

        /** A quoted attribute value, from its opening quote; entities hold no quotes once each
            is closed right after its name or number. */
        void skipQuotedValue()
        {
            const auto quote = *p++;
            skipPast ({ &quote, 1 });
        }

        /** From just after the '<' to where the parser leaves the tag; says whether the element's
            children follow (a '>'). Anywhere else the parser ends the element there (an empty tag,
            a value that is not quoted, a stray character, the end of the text) and reads on as
            text, so this does too; it fails on a name that is no XML name and on an element or
            attribute past the limits. */
        bool readStartTag (bool& opensChildren)
        {
            auto* tagName = p;
            auto* tagNameEnd = nameEnd (p);

            if (tagNameEnd == p)
            {
                skipSpaces();
                tagName = p;
                tagNameEnd = nameEnd (p);

                if (tagNameEnd == tagName)
                    return true;
            }

            if (! isValidName (tagName, tagNameEnd) || ++elements > limits.mostElements)
                return false;

            p = tagNameEnd;

            for (int attributes = 0;;)
            {
                skipSpaces();

                if (p < end && *p == '>')
                {
                    ++p;
                    opensChildren = true;
                    return true;
                }

                const auto* name = p;
                const auto* attributeNameEnd = nameEnd (p);

                if (attributeNameEnd == name)
                    return true;

                p = attributeNameEnd;
                skipSpaces();

                if (p == end || *p++ != '=')
                    return true;

                skipSpaces();

                if (p == end || (*p != '"' && *p != '\''))
                    return true;

                if (! isValidName (name, attributeNameEnd) || ++attributes > limits.mostAttributesPerElement
                    || ++attributesInAll > limits.mostAttributes)
                    return false;

                skipQuotedValue();
            }
        }
    };

    /** Whether the last opener has a terminator after the whole of it, and so every earlier one. */
    bool everyOpenerIsClosed (const char* p, const char* end, std::string_view opener, std::string_view terminator)
    {
        const auto* last = std::find_end (p, end, opener.begin(), opener.end());
        return last == end || std::search (last + opener.size(), end, terminator.begin(), terminator.end()) != end;
    }

    /** Whether every comment, instruction and CDATA section is closed (inside a tag the parser
        reads on from just after an unclosed one, taking what follows as attributes without end),
        every '&' starts an entity closed by ';' right after its name or number (the parser
        otherwise reads on to any later ';', across quotes and past the text's end) and no
        document type is declared (its entities can expand into elements). */
    bool hasOnlyPlainMarkup (const char* p, const char* end)
    {
        if (std::search (p, end, "<!DOCTYPE", "<!DOCTYPE" + 9) != end)
            return false;
        if (! everyOpenerIsClosed (p, end, "<!--", "-->") || ! everyOpenerIsClosed (p, end, "<?", "?>")
            || ! everyOpenerIsClosed (p, end, "<![CDATA[", "]]>"))
            return false;

        while ((p = std::find (p, end, '&')) < end)
        {
            ++p;
            const auto hex = startsWith (p, end, "#x", true);
            const auto decimal = ! hex && startsWith (p, end, "#");
            const auto* first = p + (hex ? 2 : decimal ? 1 : 0);
            const auto* last = std::find_if_not (first, end, [hex, decimal] (char c)
            {
                const auto u = static_cast<unsigned char> (c);
                return hex ? std::isxdigit (u) != 0
                           : decimal ? std::isdigit (u) != 0
                                     : u >= 0x80 || std::isalnum (u) != 0 || c == '_' || c == '-' || c == ':' || c == '.';
            });
            const auto length = last - first;

            if (length == 0 || length > (hex ? 8 : decimal ? 12 : length) || last == end || *last != ';')
                return false;

            p = last + 1;
        }

        return true;
    }
}

namespace quorvane
{
bool isSafeXmlText (const char* text, const char* end, const XmlTextLimits& limits)
{
    if (static_cast<std::size_t> (end - text) > limits.longestText || ! isWellFormedUtf8 (text, end))
        return false;

    // The parser sees the text up to its first NUL only, and reads nothing before the first '<'
    // but whitespace: it gives up at once on anything else.
    const auto* parsedEnd = std::find (text, end, '\0');
    const auto* markup = std::find (text, parsedEnd, '<');

    return hasOnlyPlainMarkup (markup, parsedEnd) && XmlTextScanner (markup, parsedEnd, limits).isSafeToParse();
}

bool isWellFormedUtf8 (const char* text, const char* end)
{
    for (const auto* p = text; p < end && *p != 0;)
        if (! nextUtf8CodePoint (p, end).has_value())
            return false;

    return true;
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
