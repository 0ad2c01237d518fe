#pragma once
#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "canlib/IdWord.h"

// CAN id word: bits 0-10 the CAN identifier, bit 11 zero, bits 12-15 the line
// (hardware channel). Bit 0 set marks a read request.
namespace canid {
constexpr std::uint16_t identifier(std::uint16_t idWord)
{
    return idword::identifierOf(idWord);
}
constexpr std::uint8_t line(std::uint32_t idWord)
{
    return idword::lineOf(idWord);
}
constexpr std::uint16_t make(std::uint8_t line, std::uint16_t identifier)
{
    return idword::make(line, identifier);
}
// The own id word of the device a frame is addressed to (queues, poll lists).
constexpr std::uint16_t deviceOf(std::uint16_t idWord)
{
    return idWord & 0xFFF8;
}
// The own id word of the device an answer belongs to.
constexpr std::uint16_t routingKey(std::uint32_t idWord)
{
    return static_cast<std::uint16_t>((idWord & 0xFFF8) | 0x200);
}
constexpr bool isBroadcast(std::uint16_t idWord)
{
    return identifier(idWord) == 0;
}
}  // namespace canid

// How the line queues a write frame (CANLineState.h states the policy).
enum class WriteKind : std::uint8_t {
    Ordinary,   // in order with the other writes
    SetValue,   // the last one written for a channel wins; may replace or drop the waiting ones it supersedes
    EnergyOff,  // takes energy away: ahead of every waiting write, never refused for a full queue
    LogOnAnswer,  // answers a device's log-on request: ahead of every waiting write
};

// The quantity a set-value frame sets on the channels it reaches.
enum class SetQuantity : std::uint8_t {
    None,  // sets no channel's set value
    Voltage,
    Current,  // set current and current trip: one value in the device
};

// One request or write frame. length and data form the buffer handed to the
// CAN library: [length, data0, data1, ...].
struct CanFrame {
    std::uint16_t idWord = 0;
    union {
        struct {
            std::uint8_t length;
            std::uint8_t data[8];
        };
        std::uint8_t bytes[9] = {};  // [length, data...]
    };
    char timeText[13] = "00:00:00.000";
    std::uint8_t valueSize = 0;    // write frames: number of value bytes
    std::uint8_t valueOffset = 0;  // write frames: index in the buffer from `length` on
    std::int32_t expectedAnswers = 0;
    WriteKind kind = WriteKind::Ordinary;
    // Set-value frames: what they set, filled by the device that makes them.
    // setChannel is the channel's number, or kAllChannels for a frame that
    // sets every channel of its device.
    static constexpr std::uint8_t kAllChannels = 0xFF;
    SetQuantity setQuantity = SetQuantity::None;
    std::uint8_t setChannel = kAllChannels;

    // The buffer [length, data...] as the CAN library takes it.
    std::uint8_t* buffer() { return bytes; }
    const std::uint8_t* buffer() const { return bytes; }
    void resetTimeText();
    // Writes value big-endian into count bytes (at most 4) at valueOffset.
    void putValue(std::uint32_t value, unsigned count);
    // The command key: data[0] when length is 1, else data[0] << 8 | data[1].
    std::uint16_t commandKey() const;
    // Whether both frames write the same register of the same device: the
    // identifier and the bytes before the value (at least the command byte).
    bool writesSameRegister(const CanFrame& other) const;
    // Marks a set-value frame with what it sets.
    void markSetValue(SetQuantity quantity, std::uint8_t channel = kAllChannels)
    {
        setQuantity = quantity;
        setChannel = channel;
    }
    // Whether both frames set the same quantity of one channel at least, on
    // the same device: whichever is sent last decides that channel's value.
    bool setsSameChannel(const CanFrame& other) const;
    // Whether this frame sets everything `other` sets, so that sending this
    // one after it leaves nothing of `other` on the device: the same
    // register, or all channels of the quantity `other` sets.
    bool supersedes(const CanFrame& other) const;
};

// A frame on idWord with the given data bytes (at most 8), no answer expected.
CanFrame makeFrame(std::uint16_t idWord, std::initializer_list<std::uint8_t> data);

// Orders poll-list frames by command key, ascending (used with a stable sort).
bool frameLessByCommand(const CanFrame& a, const CanFrame& b);
