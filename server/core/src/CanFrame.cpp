/*
 * Builds CAN frames and decides when one makes another redundant. supersedes combines two tests:
 * the same register is written, or a setting for all channels covers a narrower one. Value
 * positions count from the length byte throughout.
 */
#include "server/CanFrame.h"

#include <algorithm>
#include <cstring>

#include "server/CanCodec.h"

void CanFrame::resetTimeText()
{
    std::memcpy(timeText, "00:00:00.000", sizeof timeText);
}

void CanFrame::putValue(std::uint32_t value, unsigned count)
{
    // A value that does not fit leaves the frame unchanged instead of partly written.
    if (count > 4 || valueOffset + count > sizeof bytes)
        return;
    writeBigEndian(bytes + valueOffset, value, count);
}

CanFrame makeFrame(std::uint16_t idWord, std::initializer_list<std::uint8_t> data)
{
    CanFrame frame;
    frame.idWord = idWord;
    frame.length = static_cast<std::uint8_t>(std::min<std::size_t>(data.size(), sizeof frame.data));
    std::copy_n(data.begin(), frame.length, frame.data);
    return frame;
}

std::uint16_t CanFrame::commandKey() const
{
    // A one-byte command ignores data[1], which is not part of the frame.
    if (length == 1)
        return data[0];
    return static_cast<std::uint16_t>(data[0] << 8 | data[1]);
}

bool frameLessByCommand(const CanFrame& a, const CanFrame& b)
{
    return a.commandKey() < b.commandKey();
}

// Compares the bytes before the value, not the value: offset 3 compares data[0] and data[1].
bool CanFrame::writesSameRegister(const CanFrame& other) const
{
    if (idWord != other.idWord || valueOffset != other.valueOffset || length == 0 || other.length == 0)
        return false;
    // valueOffset counts from `length`: the value starts at data[valueOffset - 1].
    const unsigned prefix = valueOffset >= 2 ? std::min<unsigned>(valueOffset - 1u, sizeof data) : 1u;
    return std::memcmp(data, other.data, prefix) == 0;
}

bool CanFrame::setsSameChannel(const CanFrame& other) const
{
    if (setQuantity == SetQuantity::None || setQuantity != other.setQuantity ||
        canid::deviceOf(idWord) != canid::deviceOf(other.idWord))
        return false;
    return setChannel == kAllChannels || other.setChannel == kAllChannels || setChannel == other.setChannel;
}

bool CanFrame::supersedes(const CanFrame& other) const
{
    if (writesSameRegister(other))
        return true;
    // One-directional on purpose: a single-channel setting must not replace one for all channels,
    // or the others would lose theirs.
    return setChannel == kAllChannels && setsSameChannel(other);
}
