#include "plugin/EditorSizeKeys.h"

#include <cstdlib>
#include <limits>

namespace quorvane
{
int editorSizeSideFromText (const juce::String& text)
{
    // strtoll saturates where juce::String::getIntValue (atoi) leaves an overflow undefined.
    const auto value = std::strtoll (text.toRawUTF8(), nullptr, 10);
    return static_cast<int> (juce::jlimit<long long> (std::numeric_limits<int>::min(),
                                                       std::numeric_limits<int>::max(), value));
}
} // namespace quorvane
