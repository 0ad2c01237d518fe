/*
 * Converts between Latin-1 and UTF-8 and repairs texts that mix the two. One strict decoder serves
 * both readers of UTF-8: it reports length 0 for a malformed sequence, and each caller then
 * handles a single byte and tries again at the next.
 */
#include "opctk/Text.h"

#include <cstdint>

namespace opctk {

namespace {

void appendLatin1(std::string& out, unsigned char c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else {
        // Two bytes carry the eight bits: 0xE9 gives 0xC3 (0xC0 | 3) and 0xA9 (0x80 | 0x29).
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Length of the well-formed UTF-8 sequence at s[i] (1 to 4), 0 when malformed;
// the code point goes to *cp.
std::size_t decodeUtf8(std::string_view s, std::size_t i, std::uint32_t* cp)
{
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
        *cp = b0;
        return 1;
    }
    std::size_t len;
    std::uint32_t min;
    if ((b0 & 0xE0) == 0xC0) {
        len = 2;
        *cp = b0 & 0x1F;
        // The smallest code point that needs this length. A lower one is an overlong form: C0 80
        // decodes to 0 and is refused below.
        min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3;
        *cp = b0 & 0x0F;
        min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4;
        *cp = b0 & 0x07;
        min = 0x10000;
    } else
        return 0;
    // A sequence cut off by the end of the text is malformed; this check also keeps the loop below
    // inside s.
    if (i + len > s.size())
        return 0;
    for (std::size_t k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80)
            return 0;
        *cp = (*cp << 6) | (b & 0x3F);
    }
    // Surrogates and values past 0x10FFFF are not characters in UTF-8, even when their bytes are
    // formed correctly.
    if (*cp < min || *cp > 0x10FFFF || (*cp >= 0xD800 && *cp <= 0xDFFF))
        return 0;
    return len;
}

}  // namespace

std::string latin1ToUtf8(std::string_view latin1)
{
    std::string out;
    out.reserve(latin1.size());
    for (char c : latin1)
        appendLatin1(out, static_cast<unsigned char>(c));
    return out;
}

std::string utf8ToLatin1(std::string_view utf8, char replacement)
{
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        std::uint32_t cp = 0;
        const std::size_t len = decodeUtf8(utf8, i, &cp);
        if (len == 0) {
            out += replacement;
            // Steps over one byte, so that a valid character right after a bad byte is not lost.
            ++i;
            continue;
        }
        // A valid character outside Latin-1 gives one replacement however long it is: the three
        // bytes E2 82 AC become one.
        out += cp <= 0xFF ? static_cast<char>(cp) : replacement;
        i += len;
    }
    return out;
}

std::string sanitizeUtf8(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        std::uint32_t cp = 0;
        const std::size_t len = decodeUtf8(text, i, &cp);
        if (len == 0) {
            // A byte that fits no sequence is read as Latin-1, so "caf" followed by 0xE9 gets the
            // two bytes C3 A9 at its end.
            appendLatin1(out, static_cast<unsigned char>(text[i]));
            ++i;
        } else {
            out.append(text.substr(i, len));
            i += len;
        }
    }
    return out;
}

}  // namespace opctk
