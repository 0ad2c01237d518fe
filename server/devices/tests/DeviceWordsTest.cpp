#include <gtest/gtest.h>

#include "server/DeviceWords.h"

using namespace devicewords;

namespace {

constexpr std::uint16_t kKillEnable = 0x4000;

struct GeneralStatCase {
    std::uint16_t status;
    std::uint8_t typeCode;
    std::uint8_t expected;
};

TEST(DeviceWords, GeneralStatFromModuleStatus)
{
    const GeneralStatCase cases[] = {
        {0x7700, 24, 0x27},  // no sum error, no ramp, safety loop, supply and temperature good
        {0x0000, 24, 0x08},  // ramping only
        {0x0000, 21, 0x08}, {0x0000, 90, 0x08}, {0x0020, 21, 0x48},  // input error is bit 6 for type code 21
        {0x0020, 24, 0x08}, {0x8000, 24, 0x48},                      // kill enable is bit 6 for the others
        {0x8000, 21, 0x08}, {0x2001, 24, 0x18},  // supply good alone does not make bit 5; adjusting is bit 4
    };
    for (const auto& c : cases)
        EXPECT_EQ(generalStatFromStatus(c.status, c.typeCode), c.expected)
            << std::hex << "status 0x" << c.status << " type " << std::dec << int(c.typeCode);
}

struct StatCase {
    std::uint16_t word;
    std::uint16_t stat;
    std::uint8_t typeCode;
    std::uint16_t moduleControl;
    std::uint16_t expected;
};

TEST(DeviceWords, StatFromChannelStatus)
{
    const StatCase cases[] = {
        {0x0048, 0x0000, 24, 0, 0x0401},            // on; controlled by current gives bit 0
        {0x0048, 0x0000, 24, kKillEnable, 0x0400},  // with kill enable bit 0 comes from events
        {0x0048, 0x0000, 21, kKillEnable, 0x2400},  // type 21 mirrors kill enable in bit 13
        {0x0048, 0x2000, 21, 0, 0x0400},
        {0x0048, 0x0000, 28, 0, 0x0400},            // type 28 never takes bit 0 from the status
        {0x0030, 0x0000, 24, 0, 0x1800},            // ramping and emergency
        {0x0000, 0xC281, 24, kKillEnable, 0xC281},  // bits not derived here stay
        {0x0000, 0xDC81, 24, 0, 0xC080},            // on, ramp, emergency and bit 0 follow the word
    };
    for (const auto& c : cases)
        EXPECT_EQ(statFromStatus(c.word, c.stat, c.typeCode, c.moduleControl), c.expected)
            << std::hex << "status 0x" << c.word << " stat 0x" << c.stat;
}

TEST(DeviceWords, StatFromChannelEventStatus)
{
    const StatCase cases[] = {
        {0x1000, 0x0401, 24, 0, 0x0481},            // external inhibit; bit 0 left alone
        {0xE004, 0x0400, 24, 0, 0xC600},            // limits and input error; trip ignored
        {0xE004, 0x0400, 24, kKillEnable, 0xC601},  // with kill enable the trip is bit 0
        {0x2000, 0x0000, 21, 0, 0x0001},            // type 21 always takes the trip
        {0x2000, 0x0000, 28, 0, 0x0001},
        {0x0002, 0x0000, 21, 0, 0x0002},  // type 21 copies event bit 1
        {0x0002, 0x0000, 24, 0, 0x0000},
        {0x0000, 0xC281, 24, kKillEnable, 0x0000},  // cleared events clear their bits
    };
    for (const auto& c : cases)
        EXPECT_EQ(statFromEventStatus(c.word, c.stat, c.typeCode, c.moduleControl), c.expected)
            << std::hex << "event 0x" << c.word << " stat 0x" << c.stat;
}

TEST(DeviceWords, AlarmBitsFromEventMessage)
{
    const GeneralStatCase cases[] = {
        {0x2401, 24, 0x01}, {0x0000, 24, 0x30},  // safety loop open, supply not good
        {0x0000, 21, 0xB0},                      // and inhibit for type code 21
        {0x6480, 24, 0x80},                      // bit 7 taken over for the other type codes
        {0x6400, 21, 0x00}, {0x6480, 21, 0x00},  // bit 7 not taken over for type code 21
        {0x0440, 24, 0x40},                      // bit 6 taken over and keeps bit 5 clear
        {0x240F, 24, 0x0F},
    };
    for (const auto& c : cases)
        EXPECT_EQ(alarmBitsFromStatus(c.status, c.typeCode), c.expected)
            << std::hex << "word 0x" << c.status << " type " << std::dec << int(c.typeCode);
}

TEST(DeviceWords, AlarmBitsFromStatusRegisters)
{
    StatusRegisters r;
    EXPECT_EQ(alarmBitsFromRegisters(r, 24), 0x00) << "registers never read do not count";

    r.currentTrip = 0x0004;
    r.regulationError = 0;
    r.hardwareILimit = 0;
    r.hardwareVLimit = 0;
    r.inhibit = 0;
    r.eventStatus = 0x0400;
    EXPECT_EQ(alarmBitsFromRegisters(r, 24), 0x11);

    r = StatusRegisters{};
    r.currentTrip = 0;
    r.hardwareILimit = 0;
    r.hardwareVLimit = 0;
    r.inhibit = 0;
    r.eventStatus = 0;
    EXPECT_EQ(alarmBitsFromRegisters(r, 24), 0x00);

    r = StatusRegisters{};
    r.regulationError = 1;
    r.hardwareILimit = 1;
    r.hardwareVLimit = 1;
    EXPECT_EQ(alarmBitsFromRegisters(r, 21), 0x0E);

    r = StatusRegisters{};
    r.inhibit = 0x8000;
    EXPECT_EQ(alarmBitsFromRegisters(r, 24), 0x80);
    EXPECT_EQ(alarmBitsFromRegisters(r, 21), 0x00) << "type 21 has no inhibit register";

    r = StatusRegisters{};
    r.eventStatus = 0x6020;
    EXPECT_EQ(alarmBitsFromRegisters(r, 24), 0x60);
    EXPECT_EQ(alarmBitsFromRegisters(r, 21), 0xE0) << "type 21: input error event is bit 7";

    r = StatusRegisters{};
    r.currentTrip = 0x00100000;  // channel 20 of a module with more than 16 channels
    EXPECT_EQ(alarmBitsFromRegisters(r, 24), 0x01);
}

TEST(DeviceWords, OptionTextsAndBits)
{
    EXPECT_EQ(optionText(bit(21) | bit(31)), "FRMP, HVX");
    EXPECT_EQ(optionText(0), "");
    EXPECT_EQ(optionText(bit(0) | bit(20) | bit(30)), "") << "bits without a word are left out";
    EXPECT_EQ(optionText(bit(24)), "VLIM");

    const std::uint32_t all = bit(21) | bit(22) | bit(23) | bit(24) | bit(25) | bit(26) | bit(31);
    EXPECT_EQ(optionText(all), "FRMP, RELY, INHIB, VLIM, CLIM, HVBM, HVX");
    EXPECT_EQ(parseOptions(optionText(all)), all);
    EXPECT_EQ(parseOptions(optionText(bit(21) | bit(31))), bit(21) | bit(31));

    EXPECT_EQ(parseOptions("VLIM FRMP"), 0x01200000u);
    EXPECT_EQ(parseOptions("xxCLIMxx"), bit(25)) << "words are found anywhere";
    EXPECT_EQ(parseOptions("frmp, vlim"), 0u) << "the search is case-sensitive";
    EXPECT_EQ(parseOptions(""), 0u);
}

}  // namespace
