/*
 * Bounds text for fixed-size C buffers: one function cuts a single text at any byte, the other
 * drops list entries whole.
 */
#include "TextBuffer.h"

#include <cstring>

namespace opcbind {

void copyToBuffer(const std::string& text, char* buffer, std::size_t size)
{
    if (!buffer || size == 0)
        return;
    const std::size_t n = text.size() < size ? text.size() : size - 1;
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
}

std::string joinWithin(const std::vector<std::string>& entries, std::size_t size)
{
    std::string out;
    for (const auto& e : entries) {
        const std::size_t grown = out.size() + (out.empty() ? 0 : 1) + e.size();
        // The + 1 is the NUL: at size 4, "a;b" fits and "ab;c" does not.
        if (grown + 1 > size)
            break;
        if (!out.empty())
            out += ';';
        out += e;
    }
    return out;
}

}  // namespace opcbind
