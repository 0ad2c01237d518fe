// The older series' status words converted into the published word layout.
#include <gtest/gtest.h>

#include "server/QmaStatus.h"

using namespace qmastatus;

namespace {

struct ModuleStatusCase {
    std::uint8_t g;
    bool killEnable;
    std::uint8_t typeCode;
    std::uint16_t expected;
};

TEST(QmaStatus, ModuleStatusFromGeneralStat)
{
    const ModuleStatusCase cases[] = {
        {0x27, false, 4, 0x7700},  // no sum error, no ramp, safety loop, supply good
        {0x50, false, 0, 0x0021},  // adjust; bit 6 is the input error for type code 0
        {0x40, true, 2, 0x8000},   // kill enable from its own command for 0 to 3
        {0x40, false, 2, 0x0000}, {0x40, false, 5, 0x8000},  // from bit 6 for 4 to 8
        {0x00, true, 5, 0x0000},  {0x25, false, 7, 0x7500},  // module good needs bits 0, 2 and 5
        {0x21, false, 7, 0x6100}, {0x02, false, 1, 0x0200},
    };
    for (const auto& c : cases)
        EXPECT_EQ(statusFromGeneralStat(c.g, c.killEnable, c.typeCode), c.expected)
            << "g " << int(c.g) << " type " << int(c.typeCode);
}

TEST(QmaStatus, ChannelStatusTakesOnRampAndEmergency)
{
    EXPECT_EQ(channelStatusFromStat(0x0400), 0x0008);
    EXPECT_EQ(channelStatusFromStat(0x1800), 0x0030);
    EXPECT_EQ(channelStatusFromStat(0xE3FF), 0x0000);
}

TEST(QmaStatus, ChannelEventStatusFromStat)
{
    const std::uint16_t s = 0x8201;  // voltage limit, input error, current trip
    EXPECT_EQ(eventStatusFromStat(s, 3), 0xA004);
    EXPECT_EQ(eventStatusFromStat(s | 0x0080, 3), 0xA004);  // inhibit only for type code 7
    EXPECT_EQ(eventStatusFromStat(s | 0x0080, 7), 0xB004);
    EXPECT_EQ(eventStatusFromStat(0x4002, 0), 0x4002);  // current limit, bit 1 passed on
    EXPECT_EQ(eventStatusFromStat(0x1C00, 0), 0x0000);  // on, ramp, emergency are no events
}

TEST(QmaStatus, AlarmBitsFromEventMessage)
{
    struct Case {
        std::uint16_t w;
        std::uint8_t typeCode;
        std::uint8_t expected;
    };
    const Case cases[] = {
        {0x2401, 4, 0x01},                     // safety loop closed, supply good, current trip
        {0x0000, 0, 0xB0},                     // loop open, supply bad, hardware limit too low
        {0x0000, 4, 0x30}, {0x2440, 4, 0x40},  // temperature
        {0x0440, 4, 0x40},                     // temperature bit set: the supply bit stays clear
        {0x640F, 0, 0x0F}, {0x2480, 7, 0x80},  // inhibit
        {0x2480, 4, 0x00},
    };
    for (const auto& c : cases)
        EXPECT_EQ(alarmBitsFromStatus(c.w, c.typeCode), c.expected)
            << "w " << std::hex << c.w << " type " << std::dec << int(c.typeCode);
}

TEST(QmaStatus, AlarmBitsFromRegisters)
{
    Registers r;
    r.currentTrip = 0x0001;
    r.regulationError = 0;
    r.hardwareILimit = 0;
    r.hardwareVLimit = 0;
    r.inhibit = 0;
    r.generalStat = 0x25;
    EXPECT_EQ(alarmBitsFromRegisters(r, 0x01, 4), 0x01);
    EXPECT_EQ(alarmBitsFromRegisters(r, 0x01, 0), 0x81);  // bit 6 of the status byte clear

    r.currentTrip = 0;
    EXPECT_EQ(alarmBitsFromRegisters(r, 0x01, 4), 0x00);

    r.regulationError = 0x0100;
    r.inhibit = 0x0002;
    EXPECT_EQ(alarmBitsFromRegisters(r, 0, 2), 0x02);
    EXPECT_EQ(alarmBitsFromRegisters(r, 0, 4), 0x00);  // regulation error only for 0 to 2
    EXPECT_EQ(alarmBitsFromRegisters(r, 0, 7), 0x80);  // inhibit only for 7

    r = Registers{};
    r.hardwareILimit = 0x10000;  // only the 16 channel bits count
    r.hardwareVLimit = 0x8000;
    EXPECT_EQ(alarmBitsFromRegisters(r, 0, 4), 0x08);
}

TEST(QmaStatus, SupplyAndTemperatureBitsFollowThePreviousByte)
{
    Registers r;
    r.generalStat = 0x05;                                 // supply not good, safety loop closed
    EXPECT_EQ(alarmBitsFromRegisters(r, 0x00, 4), 0x60);  // both when neither was set
    EXPECT_EQ(alarmBitsFromRegisters(r, 0x40, 4), 0x40);  // the one that was set
    EXPECT_EQ(alarmBitsFromRegisters(r, 0x21, 4), 0x20);
    r.generalStat = 0x21;  // safety loop open
    EXPECT_EQ(alarmBitsFromRegisters(r, 0x60, 4), 0x10);
    r.generalStat.reset();  // no good status byte: no bits from it
    EXPECT_EQ(alarmBitsFromRegisters(r, 0x60, 0), 0x00);
}

}  // namespace
