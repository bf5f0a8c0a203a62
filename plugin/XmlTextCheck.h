#pragma once

#include <cstddef>
#include <optional>

namespace quorvane
{
/** How much of a document JUCE's parser, and whatever builds on what it returns, is given: the
    nesting (the parser recurses once per level), the attributes of one element (JUCE looks an
    attribute or property up by name, one by one, so building and writing an element costs the
    square of their number), the attributes in all (JUCE keeps every attribute name in one
    shared sorted pool, under one lock, so many new names cost the square of their number too),
    the elements, the length of the text in bytes, and the copying that references in attribute
    values cause: the parser copies the value read so far for each reference in it, so each
    value's references times its length in bytes, added up over the document. */
struct XmlTextLimits
{
    int deepestNesting;
    int mostAttributesPerElement;
    int mostAttributes;
    int mostElements;
    std::size_t longestText;
    std::size_t mostReferenceCopying;
};

/** Whether JUCE's parser can be given this text safely and within the limits, and reads it as
    XML does: no longer than the limit; up to the first NUL (where the parser stops) well-formed
    UTF-8 of XML characters that make one XML document, of the kind a writer of XML elements
    writes (no CDATA section, no document type, references only to XML's five entities and to
    characters by number), with its tags within the limits. One pass that finds the tags as the
    parser does. */
bool isSafeXmlText (const char* text, const char* end, const XmlTextLimits& limits);

/** The code point of the well-formed UTF-8 sequence at p (RFC 3629: no overlong forms,
    surrogates or code points past U+10FFFF), stepping p past it; nothing, with p where it was,
    for anything else or a sequence that end cuts short. JUCE's decoder steps over a lead byte's
    whole length without looking, so on anything else it reads past the text's end. */
std::optional<char32_t> nextUtf8CodePoint (const char*& p, const char* end);
} // namespace quorvane
