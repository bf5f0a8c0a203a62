#include "plugin/SettingsFileCheck.h"

#include "plugin/EditorSizeKeys.h"
#include "plugin/XmlTextCheck.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace
{
    /** A real settings file holds two short keys in about 150 bytes. JUCE finds a key by going
        through the keys one by one, as it reads the file and at each look-up after, so many keys
        cost the square of their number. */
    constexpr std::size_t largestSettingsFile = 64 << 10;
    constexpr int mostKeys = 256;
    /** In bytes of UTF-8, once entities and references are replaced: what JUCE keeps. */
    constexpr std::size_t longestName = 128;
    constexpr std::size_t longestValue = 1024;

    /** What JUCE's writer puts, at most, around all the keys (the declaration, line breaks and
        the root's tags) and around each key (a line break, indent, tag, both attribute names,
        quotes, and a line break with indent between the attributes when the first is long). */
    constexpr std::size_t documentFrame = 128;
    constexpr std::size_t keyFrame = 64;

    /** JUCE looks for the root's name in the first 8 KB alone; only the declaration and a few
        line breaks may come before it. */
    constexpr std::ptrdiff_t latestRootStart = 128;

    constexpr std::string_view declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

    constexpr std::size_t decimalDigits (char32_t c)
    {
        std::size_t digits = 1;
        for (; c >= 10; c /= 10)
            ++digits;
        return digits;
    }

    /** At most how many bytes JUCE's writer gives a character of an attribute: letters, digits
        and spaces stay as they are, anything else may become an entity such as "&quot;" or a
        decimal reference. */
    constexpr std::size_t writtenLength (char32_t c)
    {
        const auto plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ';
        return plain ? 1 : std::max<std::size_t> (6, 3 + decimalDigits (c));
    }

    /** The plug-in writes its two keys with int values: a sign and at most ten digits. */
    constexpr std::size_t longestWrittenInt = writtenLength (U'-') + 10 * writtenLength (U'9');

    constexpr std::size_t utf8Length (char32_t c)
    {
        return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
    }

    /** A code point that is neither a surrogate nor past Unicode's end. */
    constexpr bool isScalarValue (char32_t c)
    {
        return c <= 0x10ffff && (c < 0xd800 || c > 0xdfff);
    }

    /** The text of an attribute with its entities and references replaced, as JUCE keeps it. */
    struct AttributeText
    {
        void add (char32_t c)
        {
            characters.push_back (c);
            utf8Bytes += utf8Length (c);
            writtenBytes += writtenLength (c);
        }

        std::u32string characters;
        std::size_t utf8Bytes = 0;
        std::size_t writtenBytes = 0;
    };

    /** The keys of the file, and the size of the file JUCE writes from them once the plug-in has
        set its own two keys: those count as present and holding the longest int whether the
        file holds them yet or not. So whatever JUCE writes from a file within the limits is
        within them too. */
    class KeyTally
    {
    public:
        void add (const AttributeText& name, const AttributeText& value)
        {
            auto valueBytes = value.writtenBytes;

            for (auto& key : ownKeys)
            {
                if (name.characters == key.name)
                {
                    key.inFile = true;
                    valueBytes = std::max (valueBytes, longestWrittenInt);
                }
            }

            ++keys;
            writtenBytes += keyFrame + name.writtenBytes + valueBytes;
        }

        bool isWithinLimits() const
        {
            auto allKeys = keys;
            auto allBytes = documentFrame + writtenBytes;

            for (const auto& key : ownKeys)
            {
                if (! key.inFile)
                {
                    ++allKeys;
                    allBytes += keyFrame + key.name.size() + longestWrittenInt;
                }
            }

            return allKeys <= mostKeys && allBytes <= largestSettingsFile;
        }

    private:
        struct OwnKey
        {
            explicit OwnKey (std::string_view ascii) : name (ascii.begin(), ascii.end()) {}

            std::u32string name;
            bool inFile = false;
        };

        std::array<OwnKey, 2> ownKeys { OwnKey (quorvane::editorWidthKey),
                                        OwnKey (quorvane::editorHeightKey) };
        int keys = 0;
        std::size_t writtenBytes = 0;
    };

    /** One pass over a settings file by the grammar of what JUCE writes for this plug-in: the
        declaration as JUCE writes it (or none), the "PROPERTIES" root and its empty "VALUE"
        elements, whitespace between them, and nothing else. Every step checks that the bytes
        it looks at are there. */
    class SettingsText
    {
    public:
        SettingsText (const char* text, const char* textEnd) : start (text), p (text), end (textEnd) {}

        bool isAcceptable()
        {
            skip (declaration);
            skipWhitespace();

            if (p - start > latestRootStart || ! skip ("<PROPERTIES"))
                return false;

            skipWhitespace();

            if (! skip ("/>") && ! (skip (">") && values() && closingTag ("PROPERTIES")))
                return false;

            skipWhitespace();
            return p == end && tally.isWithinLimits();
        }

    private:
        bool values()
        {
            for (skipWhitespace(); skip ("<VALUE"); skipWhitespace())
                if (! valueElement())
                    return false;

            return true;
        }

        /** After "<VALUE": "name" and "val", once each in either order, then the element's end
            with nothing but whitespace inside. */
        bool valueElement()
        {
            std::optional<AttributeText> name, value;

            while (skipWhitespace())
            {
                auto* attribute = skip ("name=") ? &name : skip ("val=") ? &value : nullptr;

                if (attribute == nullptr)
                    break;

                if (attribute->has_value())
                    return false;

                *attribute = quotedText (attribute == &name ? longestName : longestValue);

                if (! attribute->has_value())
                    return false;
            }

            if (! emptyElementEnd ("VALUE") || ! name.has_value() || ! value.has_value() || name->characters.empty())
                return false;

            tally.add (*name, *value);
            return true;
        }

        /** "/>", or ">" and the closing tag with only whitespace between. */
        bool emptyElementEnd (std::string_view tag)
        {
            if (skip ("/>"))
                return true;

            if (! skip (">"))
                return false;

            skipWhitespace();
            return closingTag (tag);
        }

        bool closingTag (std::string_view tag)
        {
            if (! skip ("</") || ! skip (tag))
                return false;

            skipWhitespace();
            return skip (">");
        }

        /** A quoted attribute value of printable characters, entities and references, within
            the given length once they are replaced. JUCE's writer reads every value back as XML
            and would keep one that holds markup as an element, which is not allowed here, so no
            value may hold '<' at all. */
        std::optional<AttributeText> quotedText (std::size_t longest)
        {
            if (p == end || (*p != '"' && *p != '\''))
                return std::nullopt;

            const auto quote = *p++;
            AttributeText text;

            while (p != end && *p != quote)
            {
                const auto c = *p == '&' ? reference() : printableCharacter();

                if (! c.has_value() || *c == U'<')
                    return std::nullopt;

                text.add (*c);

                if (text.utf8Bytes > longest)
                    return std::nullopt;
            }

            if (p == end)
                return std::nullopt;

            ++p;
            return text;
        }

        /** After '&': one of XML's five named entities, in lower case, or a decimal reference to
            any character but NUL, as JUCE's writer gives characters it does not leave as they
            are. */
        std::optional<char32_t> reference()
        {
            constexpr std::pair<std::string_view, char32_t> namedEntities[] { { "&amp;", U'&' }, { "&lt;", U'<' }, { "&gt;", U'>' },
                                                                              { "&quot;", U'"' }, { "&apos;", U'\'' } };
            for (const auto& [entity, c] : namedEntities)
                if (skip (entity))
                    return c;

            if (! skip ("&#"))
                return std::nullopt;

            // Seven digits reach past the last code point, and no further.
            char32_t c = 0;
            int digits = 0;

            for (; p != end && *p >= '0' && *p <= '9' && digits < 7; ++p, ++digits)
                c = c * 10 + static_cast<char32_t> (*p - '0');

            if (digits == 0 || ! skip (";") || c == 0 || ! isScalarValue (c))
                return std::nullopt;

            return c;
        }

        /** One printable character, as well-formed UTF-8: no control characters, not even line
            breaks or tabs; U+007F to U+009F are DEL and the C1 control characters. */
        std::optional<char32_t> printableCharacter()
        {
            const auto c = quorvane::nextUtf8CodePoint (p, end);

            if (! c.has_value() || *c < 0x20 || (*c >= 0x7f && *c < 0xa0))
                return std::nullopt;

            return c;
        }

        bool skip (std::string_view literal)
        {
            if (static_cast<std::size_t> (end - p) < literal.size() || std::string_view (p, literal.size()) != literal)
                return false;

            p += literal.size();
            return true;
        }

        /** Whether there was any. */
        bool skipWhitespace()
        {
            const auto* from = p;

            while (p != end && (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n'))
                ++p;

            return p != from;
        }

        const char* const start;
        const char* p;
        const char* const end;
        KeyTally tally;
    };

    std::filesystem::path nativePath (const juce::File& file)
    {
       #if JUCE_WINDOWS
        return file.getFullPathName().toWideCharPointer();
       #else
        return file.getFullPathName().toStdString();
       #endif
    }

    /** The bytes of a regular file within the size limit; nothing for anything else. The kind
        and size of file come from its status, before it is opened, and no more than the limit
        is read, should it have grown since. */
    std::optional<juce::MemoryBlock> regularFileContents (const juce::File& file)
    {
        std::error_code error;
        const auto path = nativePath (file);

        if (! std::filesystem::is_regular_file (path, error) || std::filesystem::file_size (path, error) > largestSettingsFile || error)
            return std::nullopt;

        juce::FileInputStream in (file);
        juce::MemoryBlock bytes;

        if (! in.openedOk() || in.readIntoMemoryBlock (bytes, static_cast<juce::int64> (largestSettingsFile) + 1) > largestSettingsFile)
            return std::nullopt;

        return bytes;
    }
}

namespace quorvane
{
bool isSafeSettingsFile (const juce::File& file)
{
    // JUCE, too, takes the file's status through any link: a link to nothing is no file.
    std::error_code error;
    if (std::filesystem::status (nativePath (file), error).type() == std::filesystem::file_type::not_found)
        return true;

    const auto bytes = regularFileContents (file);
    if (! bytes.has_value())
        return false;

    const auto* data = static_cast<const char*> (bytes->getData());
    return SettingsText (data, data + bytes->getSize()).isAcceptable();
}
} // namespace quorvane
