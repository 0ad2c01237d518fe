#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "canlib/IdWord.h"
#include "platform/Clock.h"

namespace vorncan {

constexpr int kLineCount = idword::kLineCount;
constexpr std::uint16_t kIdentifierMask = idword::kIdentifierMask;
constexpr int kMaxLength = 8;

// One classic CAN frame with an 11-bit identifier.
struct CanMessage {
    std::uint16_t identifier = 0;
    bool remote = false;
    std::uint8_t length = 0;  // 0..8; for a remote request the requested length
    std::array<std::uint8_t, kMaxLength> data{};
};

// A frame as taken from the bus, with its receive time.
struct ReceivedFrame {
    CanMessage message;
    platform::FileTime time = 0;
    std::uint64_t sequence = 0;  // receive order on its line
};

// The line bits (12-15) of an id word.
constexpr int lineOf(std::uint32_t idWord)
{
    return idword::lineOf(idWord);
}
constexpr std::uint32_t idWordOf(int line, std::uint16_t identifier)
{
    return idword::make(static_cast<unsigned>(line), identifier);
}
constexpr bool isValidLine(int line)
{
    return line >= 0 && line < kLineCount;
}

// Builds a frame from a buffer [length, data...]; false when the length is above 8.
bool messageFromBuffer(std::uint16_t identifier, const std::uint8_t* buffer, CanMessage& out);
// Writes [length, data0..data7] (9 bytes, unused data bytes zero).
void writeBuffer(const CanMessage& message, std::uint8_t* buffer);

// "HH:MM:SS.mmm" of a FILETIME in UTC (12 characters).
std::string timeText(platform::FileTime time);
// Copies the time text with its NUL into a buffer of at least 13 characters.
void writeTimeText(platform::FileTime time, char* buffer);

}  // namespace vorncan
