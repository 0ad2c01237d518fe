/*
 * Converts between CanMessage and a flat buffer with the length first, and formats receive times
 * as text.
 */
#include "CanMessage.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace vorncan {

bool messageFromBuffer(std::uint16_t identifier, const std::uint8_t* buffer, CanMessage& out)
{
    if (!buffer || buffer[0] > kMaxLength)
        return false;
    out = CanMessage{};
    // Identifier bits outside the mask are dropped, not refused.
    out.identifier = identifier & kIdentifierMask;
    out.length = buffer[0];
    std::memcpy(out.data.data(), buffer + 1, out.length);
    return true;
}

void writeBuffer(const CanMessage& message, std::uint8_t* buffer)
{
    buffer[0] = message.length;
    std::memset(buffer + 1, 0, kMaxLength);
    // A remote request keeps its requested length in the first byte, but its data bytes stay zero.
    if (!message.remote)
        std::memcpy(buffer + 1, message.data.data(), std::min<int>(message.length, kMaxLength));
}

std::string timeText(platform::FileTime time)
{
    const std::int64_t unixMs = platform::unixMsFromFileTime(time);
    // The remainder of a negative time is negative, so a day is added: -1 ms becomes 86399999,
    // shown as 23:59:59.999.
    const std::int64_t msOfDay = ((unixMs % 86400000) + 86400000) % 86400000;
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", static_cast<int>(msOfDay / 3600000),
                  static_cast<int>(msOfDay / 60000 % 60), static_cast<int>(msOfDay / 1000 % 60),
                  static_cast<int>(msOfDay % 1000));
    return text;
}

void writeTimeText(platform::FileTime time, char* buffer)
{
    if (!buffer)
        return;
    const std::string text = timeText(time);
    std::memcpy(buffer, text.c_str(), text.size() + 1);
}

}  // namespace vorncan
