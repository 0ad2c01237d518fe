#pragma once
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "server/StatusRegisters.h"

// The status, event and control words of the modules, in the bit layout of the
// newer series that the server publishes for every module, and the
// derivations the newer series needs: the older-format status words, the alarm
// byte and the option words. Pure functions, safe on any thread.
namespace devicewords {

constexpr std::uint32_t bit(unsigned n)
{
    return 1u << n;
}
constexpr bool isSet(std::uint32_t word, unsigned n)
{
    return (word & bit(n)) != 0;
}

// Sets or clears bit n of an atomic word; returns the new word.
inline std::uint16_t assignBit(std::atomic<std::uint16_t>& target, unsigned n, bool value)
{
    std::uint16_t old = target.load();
    std::uint16_t next;
    do {
        next = value ? static_cast<std::uint16_t>(old | bit(n)) : static_cast<std::uint16_t>(old & ~bit(n));
    } while (!target.compare_exchange_weak(old, next));
    return next;
}

// The device class with its own reading of some bits.
constexpr std::uint8_t kTypeCode21 = 21;
constexpr std::uint8_t kTypeCode28 = 28;

// ChannelStatus (channel item Status).
namespace channelstatus {
constexpr unsigned isPOS = 0, isIERR = 2, isON = 3, isRAMP = 4, isEMCY = 5, isCC = 6, isCV = 7, isCBNDs = 10,
                   isVBNDs = 11, isEINH = 12, isTRIP = 13, isCLIM = 14, isVLIM = 15;
}
// ChannelEventStatus and ChannelEventMask.
namespace channelevent {
constexpr unsigned res1 = 1, EIERR = 2, EON2OFF = 3, EEOR = 4, EEMCY = 5, ECC = 6, ECV = 7, ECBNDs = 10,
                   EVBNDs = 11, EEINH = 12, ETRIP = 13, ECLIM = 14, EVLIM = 15;
constexpr std::uint16_t kClearAll = 0xFFFF;
}  // namespace channelevent
// ChannelControl.
namespace channelcontrol {
constexpr unsigned setON = 3, setEMCY = 5, setACBND = 10, setAVBND = 11;
}
// ModuleStatus (module item Status).
namespace modulestatus {
constexpr unsigned isADJ = 0, isILKO = 1, isSTOP = 2, isSrvc = 4, inputError = 5, isSPMD = 6, isCCMPL = 7,
                   isnoSERR = 8, isnoRAMP = 9, isSFLPgd = 10, isEVNTact = 11, isMODgd = 12, isSPLYgd = 13,
                   isTMPgd = 14, isKILena = 15;
}
// ModuleEventStatus and ModuleEventMask.
namespace moduleevent {
constexpr unsigned restart = 1, ESrvc = 4, inputError = 5, ESFLPngd = 10, ESPLYngd = 13, ETMPngd = 14;
}
// ModuleControl.
namespace modulecontrol {
constexpr unsigned setSPMD = 0, doRCSV = 1, setSTOP = 2, setAON = 3, doCLEAR = 6, setADJ = 12, setKILena = 14,
                   doSVSV = 15;
}
// ModuleAlarmBits (module item AlarmInformation).
namespace alarm {
constexpr unsigned currentTrip = 0, regulationError = 1, currentLimit = 2, voltageLimit = 3,
                   safetyLoopOpen = 4, supplyNotGood = 5, temperatureNotGood = 6, inhibit = 7;
}
// ModuleOptions.
namespace options {
constexpr unsigned FRMP = 21, RELY = 22, INHIB = 23, VLIM = 24, CLIM = 25, HVBM = 26, HVX = 31;
}

// The older-format module status byte (item GeneralStat) from ModuleStatus.
std::uint8_t generalStatFromStatus(std::uint16_t moduleStatus, std::uint8_t typeCode);

// The older-format channel word (item Stat) after a ChannelStatus value, from
// the current Stat value; moduleControl is the channel's copy of ModuleControl.
std::uint16_t statFromStatus(std::uint16_t channelStatus, std::uint16_t stat, std::uint8_t typeCode,
                             std::uint16_t moduleControl);
// The same after a ChannelEventStatus value.
std::uint16_t statFromEventStatus(std::uint16_t eventStatus, std::uint16_t stat, std::uint8_t typeCode,
                                  std::uint16_t moduleControl);

// The alarm byte from the word of an event message.
std::uint8_t alarmBitsFromStatus(std::uint16_t word, std::uint8_t typeCode);

// The alarm byte from the module's status registers and its EventStatus; a
// register without a good value is absent. A register counts when any of its
// bits is set (all channels of a module with more than 16 channels).
struct StatusRegisters : ModuleStatusRegisters {
    std::optional<std::uint16_t> eventStatus;
};
std::uint8_t alarmBitsFromRegisters(const StatusRegisters& registers, std::uint8_t typeCode);

// ModuleOptions from and to their text ("FRMP, VLIM").
std::uint32_t parseOptions(const std::string& text);
std::string optionText(std::uint32_t bits);

}  // namespace devicewords
