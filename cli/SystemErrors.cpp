#include "cli/SystemErrors.h"

#include <cctype>
#include <cstring>

namespace qirel::cli
{
std::string systemError (int error)
{
    // The system's message, as the rest of a sentence.
    std::string text = std::strerror (error);
    if (! text.empty())
        text.front() = char (std::tolower (static_cast<unsigned char> (text.front())));
    return text;
}
} // namespace qirel::cli
