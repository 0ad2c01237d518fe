#pragma once
// The id word of the CAN libraries' calls: the CAN identifier in bits 0-10,
// bit 11 zero, the line (hardware channel 0..15) in bits 12-15.
#include <cstdint>

namespace idword {

inline constexpr int kLineCount = 16;
inline constexpr std::uint16_t kIdentifierMask = 0x07FF;

// The line bits of an id word for that line.
constexpr std::uint16_t lineBits(unsigned line)
{
    return static_cast<std::uint16_t>((line & 0x0F) << 12);
}
constexpr std::uint8_t lineOf(std::uint32_t idWord)
{
    return static_cast<std::uint8_t>((idWord >> 12) & 0x0F);
}
constexpr std::uint16_t identifierOf(std::uint32_t idWord)
{
    return static_cast<std::uint16_t>(idWord & kIdentifierMask);
}
constexpr std::uint16_t make(unsigned line, std::uint16_t identifier)
{
    return static_cast<std::uint16_t>(lineBits(line) | (identifier & kIdentifierMask));
}

}  // namespace idword
