/*
 * Implements the lookups on the description records. Properties live in a list kept in first-added
 * order, and a repeated number replaces its value in place. Fields are searched by index,
 * procedure pointers by ID, and components by stem formats. Each search returns the first match,
 * or null or nullopt when nothing matches. Also turns field kinds and four-character codes into
 * text.
 */
#include "host/Description.h"

#include <algorithm>

namespace qirel::host
{
void PropertyList::set (int property, AAX_CPropertyValue value)
{
    // Searching before appending keeps each number to one entry, so get never sees a stale
    // duplicate.
    const auto found = std::find_if (entries.begin(), entries.end(),
                                     [property] (const auto& entry) { return entry.first == property; });
    if (found != entries.end())
        found->second = value;
    else
        entries.emplace_back (property, value);
}

std::optional<AAX_CPropertyValue> PropertyList::get (int property) const
{
    for (const auto& [number, value] : entries)
        if (number == property)
            return value;
    return std::nullopt;
}

const char* fieldKindName (FieldKind kind)
{
    switch (kind)
    {
        case FieldKind::audioIn:      return "audioIn";
        case FieldKind::audioOut:     return "audioOut";
        case FieldKind::bufferLength: return "audioBufferLength";
        case FieldKind::sideChainIn:  return "sideChainIn";
        case FieldKind::dataInPort:   return "dataInPort";
        case FieldKind::privateData:  return "privateData";
        case FieldKind::meters:       return "meters";
        case FieldKind::midiNode:     return "midiNode";
    }
    // Reached only for a value outside the listed kinds, such as an integer cast to FieldKind.
    return "unknown";
}

const FieldRecord* ComponentRecord::field (AAX_CFieldIndex index) const
{
    for (const auto& record : fields)
        if (record.index == index)
            return &record;
    return nullptr;
}

void* EffectRecord::procPtr (std::int32_t id) const
{
    for (const auto& record : procPtrs)
        if (record.id == id)
            return record.procPtr;
    return nullptr;
}

const ComponentRecord* EffectRecord::componentFor (std::uint32_t inputFormat, std::uint32_t outputFormat) const
{
    for (const auto& component : components)
        if (component.properties.get (AAX_eProperty_InputStemFormat) == AAX_CPropertyValue (inputFormat)
            && component.properties.get (AAX_eProperty_OutputStemFormat) == AAX_CPropertyValue (outputFormat))
            return &component;
    return nullptr;
}

std::string fourCharText (std::uint32_t code)
{
    std::string text;
    // Reads the most significant byte first; e.g. 0x41424300 gives "ABC?", since the zero byte is
    // unprintable.
    for (int shift = 24; shift >= 0; shift -= 8)
    {
        const auto c = char ((code >> shift) & 0xff);
        text += (c >= 0x20 && c < 0x7f) ? c : '?';
    }
    return text;
}
} // namespace qirel::host
