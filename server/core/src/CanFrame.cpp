#include "server/CanFrame.h"

#include <cstring>

void CanFrame::resetTimeText()
{
    std::memcpy(timeText, "00:00:00.000", sizeof timeText);
}

std::uint16_t CanFrame::commandKey() const
{
    if (length == 1)
        return data[0];
    return static_cast<std::uint16_t>(data[0] << 8 | data[1]);
}

bool frameLessByCommand(const CanFrame& a, const CanFrame& b)
{
    return a.commandKey() < b.commandKey();
}
