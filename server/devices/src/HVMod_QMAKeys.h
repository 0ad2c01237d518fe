#pragma once
#include <cstdint>

// CAN commands of the older-series module, as item keys (0xFFxx: with the page bit).
namespace qmakeys {

constexpr std::uint16_t kPage = 0xFF00;  // keys above this travel with the page bit

// CAN keys of the module.
constexpr std::uint16_t kGeneralStat = 0x00C0;
constexpr std::uint16_t kStatVLimit = 0x00C4;
constexpr std::uint16_t kStatILimit = 0x00C8;
constexpr std::uint16_t kOn = 0x00CC;
constexpr std::uint16_t kRampSpeed = 0x00D0;
constexpr std::uint16_t kEmcy = 0x00D4;
constexpr std::uint16_t kBitRate = 0x00DC;
constexpr std::uint16_t kIdentity = 0x00E0;
constexpr std::uint16_t kVSetAllChannels = 0x00E4;
constexpr std::uint16_t kHardwareILimit = 0x00E8;
constexpr std::uint16_t kKillEnable = 0x00EC;
constexpr std::uint16_t kStatITrip = 0x00F8;
constexpr std::uint16_t kSupply24V = 0xFFC0;
constexpr std::uint16_t kPolarity = 0xFFCC;
constexpr std::uint16_t kStatInhibit = 0xFFD0;
constexpr std::uint16_t kConfigRelFErr = 0xFFD4;
constexpr std::uint16_t kErrThreshold = 0xFFD8;
constexpr std::uint16_t kStatRegulationError = 0xFFE0;
constexpr std::uint16_t kISetAllChannels = 0xFFE4;
constexpr std::uint16_t kHardwareVLimit = 0xFFE8;

}  // namespace qmakeys
