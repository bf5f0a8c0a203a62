#pragma once

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string_view>

namespace quorvane
{
/** How much of a document JUCE's parser, and whatever builds on what it returns, is given: the
    nesting (the parser recurses once per level), the attributes of one element (JUCE looks an
    attribute or property up by name, one by one, so building and writing an element costs the
    square of their number), the attributes in all (JUCE keeps every attribute name in one
    shared sorted pool, under one lock, so many new names cost the square of their number too),
    the elements, and the length of the text in bytes. */
struct XmlTextLimits
{
    int deepestNesting;
    int mostAttributesPerElement;
    int mostAttributes;
    int mostElements;
    std::size_t longestText;
};

/** Whether JUCE's parser can be given this text safely and within the limits: no longer than
    the limit, well-formed UTF-8 up to the first NUL (where the parser stops), plain markup
    (every entity closed, no document type) and tags within the limits, as one pass that follows
    the parser finds them. Text before the first '<' is never parsed and may hold anything. */
bool isSafeXmlText (const char* text, const char* end, const XmlTextLimits& limits);

/** Well-formed UTF-8 up to the first NUL (RFC 3629: no overlong forms, surrogates or code
    points past U+10FFFF). JUCE's decoder steps over a lead byte's whole length without looking,
    so on anything else it reads past the text's end, and its own check lets such text through. */
bool isWellFormedUtf8 (const char* text, const char* end);

/** The code point of the well-formed UTF-8 sequence at p (as isWellFormedUtf8 takes them),
    stepping p past it; nothing, with p where it was, for anything else or a sequence that end
    cuts short. */
std::optional<char32_t> nextUtf8CodePoint (const char*& p, const char* end);

/** Just past the first `terminator` from p on, or end when there is none: how the check steps
    over a comment, a processing instruction or a quoted value. Constant-evaluable, so that a
    compile-time check can show that no pointer past end is ever formed. */
constexpr const char* pastTerminator (const char* p, const char* end, std::string_view terminator)
{
    const auto* found = std::search (p, end, terminator.begin(), terminator.end());
    return found == end ? end : found + terminator.size();
}
} // namespace quorvane
