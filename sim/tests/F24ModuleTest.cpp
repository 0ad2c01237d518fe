/*
 * Drives a module model with bus frames and checks both the frames it puts in the outbox and the
 * state it ends in. A test typically writes to the identifier without bit 0, then looks at the
 * effect through a read with bit 0 set, get() or channel(), so that wire format and model are held
 * against each other. Ramps advance only when a test calls tick(). Event messages need the log-on
 * confirmation first; plain reads and writes do not.
 */
#include "F24Module.h"
#include "SimTestSupport.h"

#include <gtest/gtest.h>

#include <limits>

using namespace vornsim;
using namespace vornsim::test;

namespace {

constexpr uint16_t kId = 0x228;  // module address 5
constexpr uint16_t kRead = kId | 1;
// Bit 1 selects a second page of reads, so together with bit 0 the request goes to 0x22B.
constexpr uint16_t kPageRead = kId | 3;

struct F24Fixture : ::testing::Test {
    F24Module module{spec(DeviceKind::F24, kId, 24, 8)};

    // Powers the module up into an outbox that is thrown away, so the log-on request sent then
    // stays out of the tests' results. The module is not logged on afterwards.
    F24Fixture()
    {
        Outbox powerUp;
        module.appear(powerUp);
    }
    void logOn() { exchange(module, kId, {0xD8, 0x01}); }
    // The value starts at byte 3, after two key bytes and the channel. EXPECT does not stop the
    // test, so a missing answer returns -1 instead of indexing an empty outbox.
    float readChannelFloat(uint8_t sel, uint8_t channel)
    {
        Outbox out = exchange(module, kRead, {0x41, sel, channel});
        EXPECT_EQ(out.size(), 1u);
        return out.empty() ? -1.0f : f32At(out[0], 3);
    }
};

TEST_F(F24Fixture, LogOnExchange)
{
    // The probe [0xD8 0x00] is answered with the log-on request, which names the class.
    Outbox out = exchange(module, kId, {0xD8, 0x00});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], makeFrame(kId, {0xD8, 0x00, 24}));
    EXPECT_FALSE(module.loggedOn());

    // The confirmation is never answered, or the peer would confirm the answer for ever.
    EXPECT_TRUE(exchange(module, kId, {0xD8, 0x01}).empty());
    EXPECT_TRUE(module.loggedOn());

    // A second probe logs the module off again and it asks anew.
    EXPECT_EQ(exchange(module, kId, {0xD8, 0x00}).size(), 1u);
    EXPECT_FALSE(module.loggedOn());
}

TEST_F(F24Fixture, PowerUpSendsTheLogOnRequest)
{
    Outbox out;
    module.appear(out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], makeFrame(kId, {0xD8, 0x00, 24}));
}

TEST_F(F24Fixture, IdentityCarriesSerialReleaseAndChannels)
{
    // Three different numbers, so that a swapped digit shows: 2 sits in the low half of 0x12,
    // while 3 and 4 fill 0x34.
    module.firmware = Firmware{2, 3, 4};
    Outbox out = exchange(module, kRead, {0xE0});
    ASSERT_EQ(out.size(), 1u);
    // The release 2.34 reads from the low half of byte 4 and from byte 5; byte 6 is the
    // channel count.
    EXPECT_EQ(out[0], makeFrame(kId, {0xE0, 0x48, 0x01, 0x23, 0x12, 0x34, 8}));
}

// Every read the server and the configuration tool send gets exactly one answer, on the
// request's identifier with bit 0 cleared, carrying the request's key.
TEST_F(F24Fixture, EveryReadGetsOneAnswerWithItsKey)
{
    // answerLength counts the whole answer with its key: a 16-bit word after a two-byte key makes
    // 4, a 32-bit value 6.
    struct Case {
        uint16_t id;
        std::vector<uint8_t> request;
        size_t answerLength;
    };
    const std::vector<Case> cases{
        {kRead, {0x10, 0x00}, 4},
        {kRead, {0x10, 0x01}, 4},
        {kRead, {0x10, 0x02}, 4},
        {kRead, {0x10, 0x03}, 4},
        {kRead, {0x10, 0x04}, 4},
        {kRead, {0x10, 0x05}, 4},
        {kRead, {0x10, 0x84}, 6},
        {kRead, {0x10, 0x85}, 6},
        {kRead, {0x11, 0x00}, 6},
        {kRead, {0x11, 0x01}, 6},
        {kRead, {0x11, 0x02}, 6},
        {kRead, {0x11, 0x03}, 6},
        {kRead, {0x11, 0x04}, 6},
        {kRead, {0x11, 0x05}, 6},
        {kRead, {0x11, 0x06}, 6},
        {kRead, {0x11, 0x07}, 6},
        {kRead, {0x12, 0x02}, 4},
        {kRead, {0x12, 0x03}, 6},
        {kRead, {0x12, 0x04}, 4},
        {kRead, {0x12, 0x05}, 4},
        {kRead, {0x12, 0x40}, 8},
        {kRead, {0x12, 0x80}, 6},
        {kRead, {0x12, 0x90, 0, 0, 0, 0}, 7},
        {kRead, {0x13, 0x03}, 3},
        {kRead, {0x13, 0x04}, 6},
        {kRead, {0x20, 0x00, 5, 0x00}, 8},
        {kRead, {0x22, 0x00}, 6},
        {kRead, {0x22, 0x01}, 6},
        {kRead, {0x22, 0x02}, 6},
        {kRead, {0x22, 0x03}, 6},
        {kRead, {0x22, 0x04}, 6},
        {kRead, {0x22, 0x05}, 6},
        {kRead, {0xC4}, 3},
        {kRead, {0xC8}, 3},
        {kRead, {0xF8}, 3},
        {kRead, {0xCC}, 3},
        {kRead, {0xD4}, 3},
        {kRead, {0xE0}, 7},
        {kPageRead, {0xD0}, 3},
        {kPageRead, {0xE0}, 3},
        {kPageRead, {0xD4}, 2},
        {kPageRead, {0xCC}, 2},
        {kRead, {0x41, 0x00, 7}, 7},
        {kRead, {0x40, 0x01, 0}, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(frameText(makeFrame(c.id, c.request)));
        Outbox out = exchange(module, c.id, c.request);
        ASSERT_EQ(out.size(), 1u);
        // Only bit 0 is cleared: 0x229 is answered on 0x228, but the page read 0x22B on 0x22A.
        EXPECT_EQ(out[0].id, c.id & ~1u);
        EXPECT_EQ(out[0].data.size(), c.answerLength);
        // A first byte with bit 7 set is the whole key, as in 0xE0; otherwise the second byte
        // belongs to it, as in 0x10 0x02.
        const size_t keyBytes = (c.request[0] & 0x80) ? 1 : 2;
        EXPECT_TRUE(std::equal(c.request.begin(), c.request.begin() + keyBytes, out[0].data.begin()));
    }
}

TEST(F24MultiChannel, OneAnswerPerChannelInChannelOrder)
{
    struct Case {
        int channels;
        uint16_t mask;
        std::vector<int> answered;
    };
    // Mask bit n picks channel n, so 0x0005 gives channels 0 and 2. A zero mask picks every
    // channel, which also reaches those above 15 that 16 bits cannot name. Bits for channels the
    // module lacks are ignored: 0x00FF on four channels gives four answers.
    const std::vector<Case> cases{
        {8, 0x00FF, {0, 1, 2, 3, 4, 5, 6, 7}},
        {16, 0xFFFF, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
        {24, 0x0000, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23}},
        {8, 0x0005, {0, 2}},
        {4, 0x00FF, {0, 1, 2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.channels << " channels, mask " << c.mask);
        F24Module module{spec(DeviceKind::F24, kId, 24, c.channels)};
        for (std::vector<uint8_t> prefix : {std::vector<uint8_t>{0x61, 0x02},
                                            {0x61, 0x03},
                                            {0x60, 0x00},
                                            {0x60, 0x02},
                                            {0x61, 0x06},
                                            {0x61, 0x07},
                                            {0x60, 0x01},
                                            {0x61, 0x00},
                                            {0x61, 0x01},
                                            {0x60, 0x03}}) {
            Outbox out =
                exchange(module, kRead, {prefix[0], prefix[1], uint8_t(c.mask >> 8), uint8_t(c.mask), 0x00});
            // Has to stop the test on a mismatch, because the loop indexes answered by the
            // position in out.
            ASSERT_EQ(out.size(), c.answered.size());
            for (size_t i = 0; i < out.size(); ++i) {
                EXPECT_EQ(out[i].id, kId);
                EXPECT_EQ(out[i].data[0], prefix[0]);
                EXPECT_EQ(out[i].data[1], prefix[1]);
                EXPECT_EQ(out[i].data[2], c.answered[i]);
                // Two key bytes and the channel come first, then a four-byte float for 0x61 or a
                // two-byte word for 0x60.
                EXPECT_EQ(out[i].data.size(), prefix[0] == 0x61 ? 7u : 5u);
            }
        }
    }
}

TEST_F(F24Fixture, NominalValuesAnswerThroughTheMultiChannelRead)
{
    Outbox out = exchange(module, kRead, {0x61, 0x06, 0x00, 0xFF, 0x00});
    ASSERT_EQ(out.size(), 8u);
    EXPECT_FLOAT_EQ(f32At(out[3], 3), 3000.0f);
}

TEST_F(F24Fixture, WritesAreStoredAndReadBack)
{
    // Writes carry no read bit and get no answer.
    EXPECT_TRUE(exchange(module, kId, join({0x41, 0x00, 3}, f32(1234.5f))).empty());
    EXPECT_FLOAT_EQ(readChannelFloat(0x00, 3), 1234.5f);

    EXPECT_TRUE(exchange(module, kId, join({0x41, 0x01, 2}, f32(0.001f))).empty());
    EXPECT_FLOAT_EQ(readChannelFloat(0x01, 2), 0.001f);

    // All-channel set values reach every channel.
    EXPECT_TRUE(exchange(module, kId, join({0x21, 0x00}, f32(500.0f))).empty());
    EXPECT_TRUE(exchange(module, kId, join({0x21, 0x01}, f32(0.002f))).empty());
    for (uint8_t ch = 0; ch < 8; ++ch) {
        EXPECT_FLOAT_EQ(readChannelFloat(0x00, ch), 500.0f);
        EXPECT_FLOAT_EQ(readChannelFloat(0x01, ch), 0.002f);
    }

    // A set value above the nominal value is held at the nominal value.
    exchange(module, kId, join({0x41, 0x00, 0}, f32(5000.0f)));
    EXPECT_FLOAT_EQ(readChannelFloat(0x00, 0), 3000.0f);

    // Group variable, ramp speed, event mask.
    exchange(module, kId, {0x20, 0x00, 5, 0x00, 0x01, 0x02, 0x03, 0x04});
    // The answer repeats all four request bytes, group number included, before the four stored
    // ones.
    Outbox group = exchange(module, kRead, {0x20, 0x00, 5, 0x00});
    ASSERT_EQ(group.size(), 1u);
    EXPECT_EQ(group[0].data, (std::vector<uint8_t>{0x20, 0x00, 5, 0x00, 0x01, 0x02, 0x03, 0x04}));
    exchange(module, kId, join({0x11, 0x00}, f32(2.5f)));
    EXPECT_EQ(module.get(-1, "rampspeed"), "2.5");
    exchange(module, kId, {0x40, 0x03, 4, 0x12, 0x34});
    // get() gives the mask in decimal: 0x1234 comes back as "4660".
    EXPECT_EQ(module.get(4, "eventmask"), std::to_string(0x1234));
    exchange(module, kId, {0x12, 0x40, 'c', 'g', 'H', 'V', 'O', 'K'});
    EXPECT_EQ(module.get(-1, "hvok"), "cgHVOK");
}

TEST(F24Bipolar, ClassTwentyEightHoldsTheVoltageWithinMinusAndPlusNominal)
{
    // Both classes get the same two writes. Class 24 holds them at its lower bound of 0; class 28
    // keeps -1500 and holds -5000 at -3000.
    for (const int deviceClass : {24, 28}) {
        SCOPED_TRACE(deviceClass);
        F24Module module{spec(DeviceKind::F24, kId, deviceClass, 2)};
        Outbox powerUp;
        module.appear(powerUp);
        exchange(module, kId, {0xD8, 0x01});
        exchange(module, kId, join({0x41, 0x00, 1}, f32(-1500.0f)));
        EXPECT_EQ(module.get(1, "vset"), deviceClass == 28 ? "-1500" : "0");
        exchange(module, kId, join({0x41, 0x00, 1}, f32(-5000.0f)));
        EXPECT_EQ(module.get(1, "vset"), deviceClass == 28 ? "-3000" : "0");
    }
}

TEST_F(F24Fixture, ValuesThatAreNoNumberAreRefused)
{
    // A known value goes in first, so that a refused write can be told from one that changed
    // something. The infinity is sent to all channels and must leave channel 2 alone as well.
    exchange(module, kId, join({0x41, 0x00, 2}, f32(800.0f)));
    exchange(module, kId, join({0x41, 0x00, 2}, f32(std::numeric_limits<float>::quiet_NaN())));
    exchange(module, kId, join({0x21, 0x00}, f32(std::numeric_limits<float>::infinity())));
    exchange(module, kId, join({0x11, 0x00}, f32(std::numeric_limits<float>::quiet_NaN())));
    EXPECT_FLOAT_EQ(readChannelFloat(0x00, 2), 800.0f);
    EXPECT_EQ(module.get(-1, "rampspeed"), "10");
    Outbox out;
    EXPECT_NE(module.set(2, "vnom", "0", out), "");
    EXPECT_NE(module.set(2, "inom", "-1", out), "");
}

TEST_F(F24Fixture, ControlWordSwitchesAndTheOnWordShowsIt)
{
    exchange(module, kId, {0x40, 0x01, 3, 0x00, 0x08});  // setON
    EXPECT_TRUE(module.channel(3).on);
    // The on word has one bit per channel, so channel 3 gives 0x0008. setON in the control word is
    // 0x0008 too, but there it is a flag and not a channel.
    Outbox on = exchange(module, kRead, {0xCC});
    ASSERT_EQ(on.size(), 1u);
    EXPECT_EQ(on[0].data, (std::vector<uint8_t>{0xCC, 0x00, 0x08}));

    exchange(module, kId, {0x40, 0x01, 3, 0x00, 0x28});  // setON and setEMCY
    EXPECT_TRUE(module.channel(3).emergency);
    Outbox control = exchange(module, kRead, {0x40, 0x01, 3});
    ASSERT_EQ(control.size(), 1u);
    EXPECT_EQ(control[0].data, (std::vector<uint8_t>{0x40, 0x01, 3, 0x00, 0x28}));

    // The module-wide words switch channels too.
    exchange(module, kId, {0xCC, 0x00, 0x81});
    EXPECT_TRUE(module.channel(0).on);
    EXPECT_TRUE(module.channel(7).on);
    EXPECT_FALSE(module.channel(3).on);
}

TEST(F24Wide, ThirtyTwoBitWordsAboveSixteenChannels)
{
    F24Module module{spec(DeviceKind::F24, kId, 24, 24)};
    // The four value bytes make 0x00800001, with bits 23 and 0 set.
    exchange(module, kId, {0x22, 0x00, 0x00, 0x80, 0x00, 0x01});  // channels 0 and 23
    EXPECT_TRUE(module.channel(0).on);
    EXPECT_TRUE(module.channel(23).on);
    Outbox out = exchange(module, kRead, {0x22, 0x00});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].data, (std::vector<uint8_t>{0x22, 0x00, 0x00, 0x80, 0x00, 0x01}));
    // A 16-bit on word leaves channels 16 and above alone.
    exchange(module, kId, {0xCC, 0x00, 0x02});
    EXPECT_FALSE(module.channel(0).on);
    EXPECT_TRUE(module.channel(1).on);
    EXPECT_TRUE(module.channel(23).on);
}

TEST_F(F24Fixture, VoltageRampsWithTheTick)
{
    Outbox out;
    exchange(module, kId, join({0x41, 0x00, 1}, f32(1000.0f)));
    exchange(module, kId, join({0x11, 0x00}, f32(10.0f)));  // 10 % of 3000 V per second
    exchange(module, kId, {0x40, 0x01, 1, 0x00, 0x08});

    module.tick(1.0, out);
    EXPECT_DOUBLE_EQ(module.channel(1).vmeas, 300.0);
    EXPECT_TRUE(module.channelStatus(1) & 0x0010);  // isRAMP
    EXPECT_FALSE(module.moduleStatus() & 0x0200);   // not isnoRAMP
    EXPECT_FLOAT_EQ(readChannelFloat(0x02, 1), 300.0f);

    // Five more seconds at 300 V per second could add 1500 V, but the ramp stops at the set value
    // of 1000 V.
    module.tick(5.0, out);
    EXPECT_DOUBLE_EQ(module.channel(1).vmeas, 1000.0);
    EXPECT_EQ(module.channelStatus(1) & 0x0098, 0x0088);  // isON, isCV, not ramping
    EXPECT_GT(module.channel(1).imeas, 0.0);

    // Off: the voltage ramps down and the end-of-ramp and switched-off events latch.
    exchange(module, kId, {0x40, 0x01, 1, 0x00, 0x00});
    // The same speed holds on the way down: 1000 - 300 = 700 V. The ten seconds after that end at
    // 0 and not below.
    module.tick(1.0, out);
    EXPECT_DOUBLE_EQ(module.channel(1).vmeas, 700.0);
    module.tick(10.0, out);
    EXPECT_DOUBLE_EQ(module.channel(1).vmeas, 0.0);
    // get() returns decimal text, which has to become a number before the bits 0x0010 and 0x0008
    // can be tested.
    EXPECT_EQ(std::stoi(*module.get(1, "events")) & 0x0018, 0x0018);

    // An emergency cuts the output at once.
    exchange(module, kId, {0x40, 0x01, 1, 0x00, 0x08});
    // The output must be above 0 first, or the cut below would prove nothing.
    module.tick(1.0, out);
    ASSERT_GT(module.channel(1).vmeas, 0.0);
    // No tick lies between this write and the check, so the cut cannot be a ramp. setON is still
    // in the word, and the tick after it must not raise the voltage again.
    exchange(module, kId, {0x40, 0x01, 1, 0x00, 0x28});
    EXPECT_DOUBLE_EQ(module.channel(1).vmeas, 0.0);
    module.tick(1.0, out);
    EXPECT_DOUBLE_EQ(module.channel(1).vmeas, 0.0);
}

TEST_F(F24Fixture, TripSendsTheEventMessageAndClearEndsIt)
{
    // Without the confirmation the trip would send no event message and the outbox would stay
    // empty.
    logOn();
    Outbox out;
    ASSERT_EQ(module.trip(2, out), "");
    // Status byte: safety loop good, no ramp, supply good, no sum error clear; alarm: trip.
    ASSERT_EQ(out.size(), 1u);
    // 0x028 is 0x228 without bit 9 (0x200). The status byte 0x26 differs from the 0x27 seen after
    // the clear in bit 0, the one for no sum error.
    EXPECT_EQ(out[0], makeFrame(0x028, {0xC0, 0x26, 0x01}));
    EXPECT_TRUE(module.channelStatus(2) & 0x2000);
    EXPECT_FALSE(module.channel(2).on);

    Outbox trip = exchange(module, kRead, {0xF8});
    ASSERT_EQ(trip.size(), 1u);
    EXPECT_EQ(trip[0].data, (std::vector<uint8_t>{0xF8, 0x00, 0x04}));
    Outbox status = exchange(module, kRead, {0x10, 0x00});
    ASSERT_EQ(status.size(), 1u);
    // Byte 2 is the high half of the status word, so this tests bit 8, 0x0100.
    EXPECT_FALSE(status[0].data[2] & 0x01);  // isnoSERR clear

    // doCLEAR in the module control word clears the events; the alarm goes with them.
    Outbox cleared = exchange(module, kId, {0x10, 0x01, 0x00, 0x40});
    ASSERT_EQ(cleared.size(), 1u);
    EXPECT_EQ(cleared[0], makeFrame(0x028, {0xC0, 0x27, 0x00}));
    // doCLEAR is a command and not a state, so its bit reads 0 again once it is carried out.
    EXPECT_EQ(module.moduleControl() & 0x40, 0);
    EXPECT_TRUE(exchange(module, kRead, {0xF8})[0].data == (std::vector<uint8_t>{0xF8, 0x00, 0x00}));
}

TEST_F(F24Fixture, NoEventMessageWhileLoggedOff)
{
    Outbox out;
    module.trip(0, out);
    EXPECT_TRUE(out.empty());
    // The register still tells, for whoever reads it.
    EXPECT_EQ(exchange(module, kRead, {0xF8})[0].data, (std::vector<uint8_t>{0xF8, 0x00, 0x01}));
}

TEST_F(F24Fixture, ClearingTheTripRegisterRearmsTheChannel)
{
    Outbox out;
    module.trip(4, out);
    // Writing a 1 clears that channel's bit: 0x0010 is bit 4, for channel 4. The latched trip
    // event, 0x2000, must go with it.
    exchange(module, kId, {0xF8, 0x00, 0x10});
    EXPECT_FALSE(module.channel(4).tripped);
    EXPECT_EQ(std::stoi(*module.get(4, "events")) & 0x2000, 0);
}

TEST_F(F24Fixture, OptionQueryAnswersWhetherTheModuleHasThem)
{
    Outbox out;
    ASSERT_EQ(module.set(-1, "options", "0x01200000", out), "");  // FRMP and VLIM
    Outbox have = exchange(module, kRead, {0x12, 0x90, 0x01, 0x20, 0x00, 0x00});
    ASSERT_EQ(have.size(), 1u);
    // The answer repeats the six bytes of the query and adds 1 when the module has the options
    // asked for. The next query names 0x02000000, which was not set, and ends in 0.
    EXPECT_EQ(have[0].data, (std::vector<uint8_t>{0x12, 0x90, 0x01, 0x20, 0x00, 0x00, 0x01}));
    Outbox lack = exchange(module, kRead, {0x12, 0x90, 0x02, 0x00, 0x00, 0x00});
    EXPECT_EQ(lack[0].data.back(), 0x00);
}

}  // namespace
