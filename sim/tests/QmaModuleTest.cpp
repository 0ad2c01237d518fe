/*
 * Drives a simulated QmaModule frame by frame and checks its answers byte by byte. The Qma helper
 * powers a module up and wraps reads, while exchange() delivers one frame and returns what the
 * module put in its Outbox. Several tests write a value by frame, then check it in the model
 * through channel() and on the wire by reading the same command back. No state passes between
 * tests, since each builds its own modules. Two-byte raw values run to 50000 at full scale, which
 * stands for 3000 V or 3 mA here.
 */
#include "QmaModule.h"
#include "SimTestSupport.h"

#include <gtest/gtest.h>

using namespace vornsim;
using namespace vornsim::test;

namespace {

constexpr uint16_t kId = 0x230;  // module address 6
// Bit 0 makes a request a read and bit 1 selects the page commands, so one command byte can mean
// two things depending on the identifier it arrives on.
constexpr uint16_t kRead = kId | 1;
constexpr uint16_t kPageWrite = kId | 2;
constexpr uint16_t kPageRead = kId | 3;

// Holds a module that is already powered up. What it sends on appearing goes into an Outbox that
// is dropped, so a test sees the effects of its own frames alone.
struct Qma {
    QmaModule module;
    explicit Qma(int cls, int channels = 8) : module(spec(DeviceKind::Qma, kId, cls, channels))
    {
        Outbox powerUp;
        module.appear(powerUp);
    }
    std::vector<uint8_t> read(uint16_t id, std::vector<uint8_t> request)
    {
        Outbox out = exchange(module, id, std::move(request));
        // ASSERT macros cannot be used in a function that returns a value, so a wrong count is
        // recorded here and the empty case returns early to keep out[0] valid.
        EXPECT_EQ(out.size(), 1u);
        if (out.empty())
            return {};
        // The answer uses the request's identifier with bit 0 cleared: a page read on 0x233 is
        // answered on 0x232.
        EXPECT_EQ(out[0].id, id & ~1u);
        return out[0].data;
    }
};

TEST(QmaModule, LogOnExchange)
{
    Qma q(4);
    EXPECT_EQ(exchange(q.module, kId, {0xD8, 0x00}), Outbox{makeFrame(kId, {0xD8, 0x00, 4})});
    EXPECT_TRUE(exchange(q.module, kId, {0xD8, 0x01}).empty());
    EXPECT_TRUE(q.module.loggedOn());
    // Page command 0xD8 is the error threshold, not a log-on.
    EXPECT_EQ(q.read(kPageRead, {0xD8}).size(), 3u);
    EXPECT_TRUE(q.module.loggedOn());
}

TEST(QmaModule, EveryReadGetsOneAnswerWithItsCommand)
{
    Qma q(2, 8);  // class 2: three-byte values and the kill-enable word
    const std::vector<std::pair<uint16_t, uint8_t>> reads{
        {kRead, 0xC0},     {kRead, 0xC4},     {kRead, 0xC8},     {kRead, 0xCC},     {kRead, 0xD0},
        {kRead, 0xD4},     {kRead, 0xDC},     {kRead, 0xE0},     {kRead, 0xE8},     {kRead, 0xEC},
        {kRead, 0xF4},     {kRead, 0xF8},     {kPageRead, 0xC0}, {kPageRead, 0xCC}, {kPageRead, 0xD0},
        {kPageRead, 0xD4}, {kPageRead, 0xD8}, {kPageRead, 0xE0}, {kPageRead, 0xE8}, {kRead, 0x83},
        {kRead, 0x93},     {kRead, 0xA3},     {kRead, 0xB3},     {kPageRead, 0x83}, {kPageRead, 0x93},
        {kPageRead, 0xA3},
    };
    for (auto [id, command] : reads) {
        // Names the request frame in a failure message, since one loop covers both plain and page
        // reads.
        SCOPED_TRACE(frameText(makeFrame(id, {command})));
        std::vector<uint8_t> a = q.read(id, {command});
        ASSERT_FALSE(a.empty());
        EXPECT_EQ(a[0], command);
    }
    // Channel 8 does not exist on an eight-channel module.
    EXPECT_TRUE(exchange(q.module, kRead, {0xA8}).empty());
}

TEST(QmaModule, ValueWidthAndFullScaleFollowTheClass)
{
    struct Case {
        int cls;
        std::vector<uint8_t> half;  // raw value of half the nominal value
    };
    // Class 4 sends two bytes with full scale 50000, so half is 25000 = 0x61A8. Class 1 sends
    // three bytes with full scale 10000000, so half is 5000000 = 0x4C4B40.
    for (const Case& c : {Case{4, {0x61, 0xA8}}, Case{1, {0x4C, 0x4B, 0x40}}}) {
        SCOPED_TRACE(c.cls);
        Qma q(c.cls);
        // The low four bits of the command name the channel: 0xA3 is the voltage set value of
        // channel 3.
        EXPECT_TRUE(exchange(q.module, kId, join({0xA3}, c.half)).empty());
        EXPECT_DOUBLE_EQ(q.module.channel(3).vset, 1500.0);
        EXPECT_EQ(q.read(kRead, {0xA3}), join({0xA3}, c.half));
        // Module-wide set value reaches every channel.
        exchange(q.module, kId, join({0xE4}, c.half));
        EXPECT_DOUBLE_EQ(q.module.channel(7).vset, 1500.0);
    }
    // A raw value above full scale is held at the nominal value.
    Qma q(4);
    exchange(q.module, kId, {0xA0, 0xEA, 0x60});  // 60000
    // 60000 counts would be 3600 V; the value read back is 0xC350 = 50000, which is 3000 V.
    EXPECT_EQ(q.read(kRead, {0xA0}), (std::vector<uint8_t>{0xA0, 0xC3, 0x50}));
}

TEST(QmaModule, CurrentSetCommandDependsOnClassAndChannels)
{
    struct Case {
        int cls;
        int channels;
        uint16_t id;
        uint8_t command;
        int channel;  // whose current set value the command names
    };
    // Classes 4 and 6 take the current on the page identifier. Class 5 with eight channels takes
    // it on the plain one, where the low bits of 0xAB are 11, that is 8 plus channel 3.
    const std::vector<Case> cases{
        {4, 8, kPageWrite, 0x83, 3},
        {6, 8, kPageWrite, 0xA3, 3},
        {5, 8, kId, 0xAB, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cls);
        Qma q(c.cls, c.channels);
        EXPECT_TRUE(exchange(q.module, c.id, {c.command, 0x61, 0xA8}).empty());
        // 25000 of 50000 is half of 3 mA, and the model keeps amperes.
        EXPECT_DOUBLE_EQ(q.module.channel(c.channel).iset, 0.0015);
        EXPECT_EQ(q.read(uint16_t(c.id | 1), {c.command}), (std::vector<uint8_t>{c.command, 0x61, 0xA8}));
    }
    // With twelve channels 0xAB is the voltage set value of channel 11.
    Qma big(5, 12);
    exchange(big.module, kId, {0xAB, 0x61, 0xA8});
    EXPECT_DOUBLE_EQ(big.module.channel(11).vset, 1500.0);
    // Shows that the write was not also taken as 8 plus channel 3.
    EXPECT_DOUBLE_EQ(big.module.channel(3).iset, 0.0);
}

TEST(QmaModule, NominalSuppliesAndIdentity)
{
    Qma q(5, 12);
    // 3000 V as 30 x 10^2, 3 mA as 30 x 10^-4.
    EXPECT_EQ(q.read(kPageRead, {0x93}), (std::vector<uint8_t>{0x93, 30, 2, 30, 0xFC}));
    // 0xFC is -4 as a signed byte, the exponent of the current.
    EXPECT_EQ(q.read(kRead, {0xF4}), (std::vector<uint8_t>{0xF4, 30, 2, 30, 0xFC}));
    // 24 V and 5 V in tenths in bytes 1 and 3, 30.0 degrees in tenths in bytes 6 and 7.
    EXPECT_EQ(q.read(kPageRead, {0xC0}), (std::vector<uint8_t>{0xC0, 240, 0, 50, 0, 0, 0x01, 0x2C}));
    // Classes 5 and 8 give the channel count as two decimal digits.
    EXPECT_EQ(q.read(kRead, {0xE0}), (std::vector<uint8_t>{0xE0, 0x48, 0x01, 0x23, 0x11, 0x25, 0x12}));
    Qma other(2, 12);
    // Class 2 gives the count as a plain byte, 0x0C, where class 5 gave 0x12.
    EXPECT_EQ(other.read(kRead, {0xE0}).back(), 12);
}

TEST(QmaModule, GeneralStatusAndControlByte)
{
    Qma q(4);
    EXPECT_EQ(q.read(kRead, {0xC0}), (std::vector<uint8_t>{0xC0, 0x27}));
    exchange(q.module, kId, {0xC0, 0x77});  // adjust and kill enable
    EXPECT_EQ(q.read(kRead, {0xC0}), (std::vector<uint8_t>{0xC0, 0x77}));
    // Class 0 starts with bit 0x40 already set, which class 4 gains only after the write of 0x77.
    Qma zero(0);
    EXPECT_EQ(zero.read(kRead, {0xC0}), (std::vector<uint8_t>{0xC0, 0x67}));

    Qma small(2);
    exchange(small.module, kId, {0xEC, 0xFF, 0xFF});
    EXPECT_EQ(small.read(kRead, {0xEC}), (std::vector<uint8_t>{0xEC, 0xFF, 0xFF}));
}

TEST(QmaModule, OnWordAndChannelStatus)
{
    Qma q(4);
    // Bit n stands for channel n, so 0x0005 switches on channels 0 and 2.
    EXPECT_TRUE(exchange(q.module, kId, {0xCC, 0x00, 0x05}).empty());
    EXPECT_TRUE(q.module.channel(0).on);
    EXPECT_TRUE(q.module.channel(2).on);
    EXPECT_EQ(q.read(kRead, {0xCC}), (std::vector<uint8_t>{0xCC, 0x00, 0x05}));
    EXPECT_EQ(q.read(kRead, {0xB0}), (std::vector<uint8_t>{0xB0, 0x04, 0x00}));
    exchange(q.module, kId, {0xD4, 0x00, 0x01});
    // Bit 0x1000 joins the on bit 0x0400 once channel 0 is set in word 0xD4.
    EXPECT_EQ(q.read(kRead, {0xB0}), (std::vector<uint8_t>{0xB0, 0x14, 0x00}));
}

TEST(QmaModule, RampSpeedIsAPercentageOfFullScale)
{
    Qma q(4);
    // 0x1388 is 5000 of 50000.
    EXPECT_EQ(q.read(kRead, {0xD0}), (std::vector<uint8_t>{0xD0, 0x13, 0x88}));  // 10 %
    exchange(q.module, kId, {0xD0, 0x61, 0xA8});                                 // 50 %
    exchange(q.module, kId, {0xA1, 0x61, 0xA8});                                 // 1500 V
    exchange(q.module, kId, {0xCC, 0x00, 0x02});
    Outbox out;
    // Half of 3000 V per second for 0.5 s gives 750 V, still short of the 1500 V set; 750 / 3000 *
    // 50000 is the 12500 read below.
    q.module.tick(0.5, out);
    EXPECT_DOUBLE_EQ(q.module.channel(1).vmeas, 750.0);
    EXPECT_EQ(q.module.channelStat(1) & 0x0C00, 0x0C00);                         // on and ramping
    EXPECT_EQ(q.read(kRead, {0x81}), (std::vector<uint8_t>{0x81, 0x30, 0xD4}));  // 12500
    // Another second would add 1500 V, so the channel reaches its set value and drops the ramping
    // bit 0x0800 while staying on.
    q.module.tick(1.0, out);
    EXPECT_EQ(q.module.channelStat(1) & 0x0C00, 0x0400);
}

TEST(QmaModule, TripLatchesTheRegisterAndTheEventMessageReportsIt)
{
    Qma q(4);
    exchange(q.module, kId, {0xD8, 0x01});
    Outbox out;
    ASSERT_EQ(q.module.trip(2, out), "");
    ASSERT_EQ(out.size(), 1u);
    // The event message goes out on the module's identifier less 0x200. Status bit 0 falls, 0x27
    // to 0x26, and the third byte carries the alarm.
    EXPECT_EQ(out[0], makeFrame(0x030, {0xC0, 0x26, 0x01}));
    EXPECT_EQ(q.read(kRead, {0xF8}), (std::vector<uint8_t>{0xF8, 0x00, 0x04}));
    EXPECT_EQ(q.read(kRead, {0xB2}), (std::vector<uint8_t>{0xB2, 0x00, 0x01}));

    // Clearing the event registers with the channel mask ends the alarm.
    EXPECT_TRUE(exchange(q.module, kId, {0xC4, 0xFF, 0xFF}).empty());
    EXPECT_TRUE(exchange(q.module, kId, {0xC8, 0xFF, 0xFF}).empty());
    // A one bit clears its register bit, here bit 2 for channel 2. The two writes before stay
    // silent; this one ends the alarm and so sends the message with 0x27 and no alarm.
    Outbox cleared = exchange(q.module, kId, {0xF8, 0x00, 0x04});
    ASSERT_EQ(cleared.size(), 1u);
    EXPECT_EQ(cleared[0], makeFrame(0x030, {0xC0, 0x27, 0x00}));
    EXPECT_FALSE(q.module.channel(2).tripped);
}

TEST(QmaModule, InhibitAlarmOnlyForClassSeven)
{
    for (int cls : {7, 4}) {
        SCOPED_TRACE(cls);
        Qma q(cls);
        exchange(q.module, kId, {0xD8, 0x01});
        Outbox out;
        ASSERT_EQ(q.module.set(0, "inhibit", "1", out), "");
        ASSERT_EQ(out.size(), 1u);
        // Class 4 still sends the message, but with an empty alarm byte. The register read below
        // holds channel 0 for both classes.
        EXPECT_EQ(out[0].data[2], cls == 7 ? 0x80 : 0x00);
        EXPECT_EQ(q.read(kPageRead, {0xD0}), (std::vector<uint8_t>{0xD0, 0x00, 0x01}));
    }
}

}  // namespace
