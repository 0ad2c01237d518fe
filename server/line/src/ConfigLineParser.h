#pragma once
#include <cstdint>
#include <optional>
#include <string>

// One device line of the OPC configuration file:
// line name, device name, CAN identifier, device class, channel count.
struct ConfigLineEntry {
    std::string lineName;
    std::string deviceName;
    std::uint16_t identifier = 0;
    std::uint8_t deviceClass = 0;
    std::uint8_t channelCount = 0;
};

constexpr std::uint32_t kMaxIdentifier = 0x7FF;
constexpr std::uint32_t kMaxChannels = 32;

// Whether the identifier is a base identifier of the device kind the name
// gives: 0x600 + 8 x number (0 to 63) for a crate ("crate" in the name),
// 0x200 + 8 x address (0 to 63) for a module. Any other identifier would put
// the device's frames on another device's identifiers.
bool isDeviceBaseIdentifier(const std::string& deviceName, std::uint32_t identifier);

// Tokens split at blanks and tabs; tokens after the fifth are ignored. Empty
// when a token is missing, the identifier is not a number up to 0x7FF, the
// class is not a number or the channel count is not a number up to 32.
std::optional<ConfigLineEntry> parseConfigLine(const std::string& text);
