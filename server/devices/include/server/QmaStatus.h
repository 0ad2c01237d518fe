#pragma once
#include <cstdint>
#include <optional>

#include "server/StatusRegisters.h"

// The older series' own status words turned into the word layout that the
// server publishes for every module (see DeviceWords.h for the bit names).
// Pure functions, safe on any thread.
namespace qmastatus {

// ModuleStatus from the general-status byte g and the kill-enable state k
// (read with its own command by type codes 0 to 3).
std::uint16_t statusFromGeneralStat(std::uint8_t g, bool killEnable, std::uint8_t typeCode);

// ChannelStatus (isON, isRAMP, isEMCY) from the channel's status word.
std::uint16_t channelStatusFromStat(std::uint16_t stat);

// ChannelEventStatus from the channel's current status word (not latched).
std::uint16_t eventStatusFromStat(std::uint16_t stat, std::uint8_t typeCode);

// The alarm byte from the word of an event message: the general-status byte
// in the high byte, alarm bits in the low byte.
std::uint8_t alarmBitsFromStatus(std::uint16_t word, std::uint8_t typeCode);

// The module's status registers and general-status byte as far as they hold
// good values (absent otherwise).
struct Registers : ModuleStatusRegisters {
    std::optional<std::uint8_t> generalStat;
};

// The alarm byte recomputed from the status registers; previous is the alarm
// byte published so far (its supply and temperature bits are kept).
std::uint8_t alarmBitsFromRegisters(const Registers& registers, std::uint8_t previous, std::uint8_t typeCode);

}  // namespace qmastatus
