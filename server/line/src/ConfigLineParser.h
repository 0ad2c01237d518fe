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

// Tokens split at blanks and tabs; tokens after the fifth are ignored. Empty
// when a token is missing, the identifier is not a number up to 0x7FF, the
// class is not a number or the channel count is not a number up to 32.
std::optional<ConfigLineEntry> parseConfigLine(const std::string& text);
