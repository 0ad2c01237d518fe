// How the older-series module takes its answers: log-on and initialization,
// nominal values and scaling, values, registers and alarms, short answers and
// the loss of communication.
#include <cmath>

#include <gtest/gtest.h>

#include "QmaFixture.h"

using namespace qmatest;
using opctk::Variant;

namespace {

constexpr std::uint16_t kId = QmaFixture::kIdWord;
// The first data byte alone does not identify an answer. With kId, 0xC0 is the general status and
// 0x83 the measured voltage of channel 3; with kPage they are the supply voltages and that
// channel's trip current.
constexpr std::uint16_t kPage = QmaFixture::kPageId;
constexpr std::uint32_t kEventId = kId & ~0x200u;  // event messages: bit 9 clear

// Shorthand for tests that depend on the module type. Options other than the type code and the
// channel count keep the fixture's defaults.
QmaFixture::Options type(std::uint8_t typeCode, std::uint8_t channels = 8)
{
    QmaFixture::Options o;
    o.typeCode = typeCode;
    o.channels = channels;
    return o;
}

// Initialization takes two steps: the log-on, which the server answers with 0xD8 0x01, and then
// the first general status. Only the second makes the module and its channels ready and sets
// Alive.
TEST(QmaAnswers, LogOnThenFirstGeneralStatusInitializes)
{
    QmaFixture f;
    f.startLog(*f.module);
    f.logOn();
    EXPECT_TRUE(f.module->isLoggedOn());
    EXPECT_FALSE(f.module->isInitialized());
    EXPECT_EQ(f.value("DeviceClass"), Variant::ui1(4));
    // The log-on answer must be the first frame in the queue, ahead of the reads that the log-on
    // also starts.
    EXPECT_EQ(dataOf(f.line.reads().front()), (Bytes{0xD8, 0x01}));
    EXPECT_NE(f.logText().find("HV-Module ma05 (0228) logged on"), std::string::npos);

    f.nominal();
    f.receive({0xC0, 0x27});
    EXPECT_TRUE(f.module->isInitialized());
    EXPECT_TRUE(f.module->channel(0)->isReady());
    EXPECT_EQ(f.value("Alive"), Variant::boolean(true));
    // Alive carries the time at which the frame was received, not the time at which it was
    // processed, and onlineSince takes the same value.
    EXPECT_EQ(f.item("Alive")->cachedValue().timestamp().fileTime(), kReceiveTime);
    EXPECT_EQ(f.module->onlineSince, kReceiveTime);
    EXPECT_NE(f.logText().find("Device ma05 (0228) is initialized"), std::string::npos);
    EXPECT_EQ(f.value("GeneralStat"), Variant::ui1(0x27));
    // The one status byte feeds several items: it is kept as it came in GeneralStat and translated
    // into the 16-bit layout for Status, here from 0x27 to 0x7700.
    EXPECT_EQ(f.value("Status"), Variant::ui2(0x7700));
    EXPECT_EQ(f.value("GeneralSafetyLoop"), Variant::boolean(true));
    EXPECT_EQ(f.value("setAdjust"), Variant::boolean(false));
    EXPECT_EQ(f.value("setKillEnable"), Variant::boolean(false));

    // Logged on again while initialized (power-cycled before the watchdog
    // missed it): a new device, its values bad and read again as at the first log-on.
    f.line.clear();
    f.logOn();
    EXPECT_TRUE(f.module->isLoggedOn());
    EXPECT_FALSE(f.module->isInitialized());
    EXPECT_FALSE(f.module->channel(0)->isReady());
    EXPECT_EQ(f.quality("GeneralStat"), opctk::QUALITY_BAD);
    EXPECT_EQ(f.value("Alive"), Variant::boolean(false));
    ASSERT_GT(f.line.reads().size(), 1u);
    EXPECT_EQ(dataOf(f.line.reads()[0]), (Bytes{0xD8, 0x01}));
    EXPECT_EQ(f.line.reads()[0].idWord, kId);
    // The log-on answer has a write kind of its own, by which the line can tell it from the
    // ordinary reads queued with it.
    EXPECT_EQ(f.line.reads()[0].kind, WriteKind::LogOnAnswer);
    f.receive({0xC0, 0x27});
    EXPECT_TRUE(f.module->isInitialized());
}

// A general status by itself does not initialize the module. Its value is stored, but Alive stays
// false until a log-on has come first.
TEST(QmaAnswers, NoInitializationWithoutLogOn)
{
    QmaFixture f;
    f.receive({0xC0, 0x27});
    EXPECT_FALSE(f.module->isInitialized());
    EXPECT_EQ(f.value("Alive"), Variant::boolean(false));
    EXPECT_EQ(f.value("GeneralStat"), Variant::ui1(0x27));  // the value is still taken

    // During a live insertion the log-on is not accepted and not even answered, so no read is
    // queued.
    f.module->liveInsertion.store(true);
    f.logOn();
    EXPECT_FALSE(f.module->isLoggedOn());
    EXPECT_TRUE(f.line.reads().empty());
}

// Each general status asks for the on word (0xCC) and the emergency word (0xD4), but not for one
// whose answer is still due. Frequent status answers therefore cannot pile up requests on the
// line.
TEST(QmaAnswers, GeneralStatusAnswersAskForOneOnAndOneEmergencyWordAtATime)
{
    QmaFixture f;
    f.initialize();
    f.receive({0xC0, 0x27});
    f.receive({0xC0, 0x27});
    EXPECT_EQ(dataOfAll(f.line.reads()), (std::vector<Bytes>{{0xCC}, {0xD4}}));
    f.receive({0xCC, 0x00, 0x01});
    f.receive({0xC0, 0x27});
    // Only 0xCC has been answered, so only 0xCC is asked for again; the request for 0xD4 is still
    // open.
    EXPECT_EQ(dataOfAll(f.line.reads()), (std::vector<Bytes>{{0xCC}, {0xD4}, {0xCC}}));
    // The word holds one bit per channel: 0x0008 is bit 3 and so channel 3.
    f.receive({0xD4, 0x00, 0x08});  // an emergency the device raised itself
    EXPECT_EQ(f.value("ch03.Emergency"), Variant::boolean(true));
}

// Raw values run from 0 to 50000 for zero to the nominal value, so the scale is 50000 divided by
// the nominal value. With 3000 V, raw 0x61A8 is 25000 and reads as 1500 V.
TEST(QmaAnswers, NominalValuesSetTheScales)
{
    QmaFixture f;
    f.logOn();
    f.receive({0x83, 0x61, 0xA8});  // VMeas before the module is initialized
    EXPECT_EQ(f.quality("ch03.VMeas"), opctk::QUALITY_BAD);
    f.line.clear();
    f.nominal();
    EXPECT_FLOAT_EQ(f.r4("ch03.NominalV"), 3000.0f);
    EXPECT_FLOAT_EQ(f.r4("ch03.NominalI"), 3000.0f);
    EXPECT_NEAR(f.module->channel(3)->nominalCurrent.load(), 3000.0f, 0.01f);
    EXPECT_FLOAT_EQ(f.item("ch03.VSet")->scale, 50000.0f / 3000.0f);
    // The module keeps nominal values of its own, and the scales of the all-channel items are
    // derived from them.
    EXPECT_FLOAT_EQ(f.module->moduleNominalV.load(), 3000.0f);
    EXPECT_NEAR(f.module->moduleNominalI.load(), 3000.0f, 0.01f);
    EXPECT_FLOAT_EQ(f.item("VSetAllChannels")->scale, 50000.0f / 3000.0f);
    EXPECT_EQ(f.value("VSetAllChannels"), Variant::r4(0.0f));
    // Each channel's nominal answer asks for its set values.
    const auto reads = dataOfAll(f.line.reads());
    EXPECT_NE(std::find(reads.begin(), reads.end(), Bytes{0xA3}), reads.end());
    EXPECT_NE(std::find(reads.begin(), reads.end(), Bytes{0x83}), reads.end());

    // The same measured value was refused before this status arrived. Having a scale is not
    // enough; the module must be initialized as well.
    f.receive({0xC0, 0x27});
    f.receive({0x83, 0x61, 0xA8});
    EXPECT_FLOAT_EQ(f.r4("ch03.VMeas"), 1500.0f);
    EXPECT_EQ(f.quality("ch03.VMeas"), opctk::QUALITY_GOOD);
    f.receive({0x93, 0xC3, 0x50});
    EXPECT_NEAR(f.r4("ch03.IMeas"), 3000.0f, 0.01f);
    f.receive({0xA3, 0xC3, 0x50});  // full scale reads as the nominal value
    EXPECT_FLOAT_EQ(f.r4("ch03.VSet"), 3000.0f);
    // Starting from -1 shows that the call really filled in both limits, since 0 is one of the
    // expected results.
    double low = -1.0, high = -1.0;
    ASSERT_TRUE(f.item("ch03.VMeas")->euInfoAnalog(low, high));
    EXPECT_EQ(low, 0.0);
    EXPECT_FLOAT_EQ(high, 3000.0);
}

// One answer under 0xF4 serves all channels here. It holds two pairs of digit and power of ten: 5
// and 3 give 5000 V, 2 and 0xFE (-2) give 0.02 A.
TEST(QmaAnswers, TypeCodesZeroToTwoTakeOneNominalPairForAllChannels)
{
    QmaFixture f(type(1, 4));
    f.logOn();
    f.receive({0xF4, 5, 3, 2, 0xFE});  // 5000 V, 20 mA
    for (int n = 0; n < 4; ++n) {
        const std::string ch = "ch0" + std::to_string(n) + ".";
        EXPECT_FLOAT_EQ(f.r4(ch + "NominalV"), 5000.0f);
        // Full scale is 10000000 for these types, or 2000 steps per volt at 5000 V. That does not
        // fit into 16 bits, which is why the measured values have three bytes.
        EXPECT_FLOAT_EQ(f.item(ch + "VSet")->scale, 10000000.0f / 5000.0f);
    }
    f.receive({0xC0, 0x27});
    f.receive({0x82, 0x98, 0x96, 0x80});  // three bytes of 10000000
    EXPECT_FLOAT_EQ(f.r4("ch02.VMeas"), 5000.0f);
}

// A nominal voltage of zero leaves no scale to divide by. The channel then stays not ready while
// the module itself is initialized, so readiness has to be checked for each channel.
TEST(QmaAnswers, ChannelWithoutUsableNominalValuesIsNotReady)
{
    QmaFixture f;
    f.initialize(0x27, {0, 0, 3, 0xFD});
    EXPECT_TRUE(f.module->isInitialized());
    EXPECT_FALSE(f.module->channel(2)->isReady());
    f.receive({0x82, 0x61, 0xA8});
    EXPECT_EQ(f.quality("ch02.VMeas"), opctk::QUALITY_BAD);
    f.write("ch02.VSet", Variant::r4(100.0f));
    // The all-channel write is held back too, as nothing may be sent from a scale that is not
    // usable.
    f.write("VSetAllChannels", Variant::r4(100.0f));
    EXPECT_TRUE(f.line.writes().empty());

    // Usable nominal values arriving later make it ready.
    f.nominal();
    EXPECT_TRUE(f.module->channel(2)->isReady());
    f.write("ch02.VSet", Variant::r4(1500.0f));
    ASSERT_EQ(f.line.writes().size(), 1u);
    // 1500 V times 50000 / 3000 is 25000, or 0x61A8, sent high byte first.
    EXPECT_EQ(dataOf(f.line.writes()[0]), (Bytes{0xA2, 0x61, 0xA8}));
}

// Feeds one answer for each module register and checks its conversion: tenths for the supplies,
// percent of 50000 for speeds and limits, plain numbers for the others, and one bit per channel
// for the words.
TEST(QmaAnswers, ModuleValues)
{
    QmaFixture f;
    f.initialize();
    // The numbers are tenths: 0xF0 is 240 for 24.0 V, 0x32 is 50 for 5.0 V and 0x012C is 300 for
    // 30.0 degrees.
    f.receive({0xC0, 0xF0, 0x00, 0x32, 0x00, 0x00, 0x01, 0x2C}, kPage);  // supplies
    EXPECT_FLOAT_EQ(f.r4("Supply24V"), 24.0f);
    EXPECT_FLOAT_EQ(f.r4("Supply5V"), 5.0f);
    EXPECT_FLOAT_EQ(f.r4("BoardTemp"), 30.0f);
    f.receive({0xE0, 0x12, 0x34, 0x56, 0x12, 0x34, 0x56});
    EXPECT_EQ(f.value("DeviceID"), Variant::bstr("123456"));
    EXPECT_EQ(f.value("SoftwareID"), Variant::bstr("2.34"));
    // Leading zeros are dropped from both numbers. The version is then made of the second to
    // fourth digits that remain, so 123456 and 012345 both give 2.34.
    f.receive({0xE0, 0x00, 0x00, 0x2A, 0x01, 0x23, 0x45});
    EXPECT_EQ(f.value("DeviceID"), Variant::bstr("2a"));
    EXPECT_EQ(f.value("SoftwareID"), Variant::bstr("2.34"));
    f.receive({0xD0, 0x01, 0xF4});  // 500 raw = 1 % of full scale
    EXPECT_FLOAT_EQ(f.r4("RampSpeed"), 1.0f);
    f.receive({0xE8, 0xC3, 0x50}, kPage);
    EXPECT_FLOAT_EQ(f.r4("HardwareVLimit"), 100.0f);
    // The key is the one used for the voltage limit just before; only the id word makes this the
    // current limit.
    f.receive({0xE8, 0x61, 0xA8});
    EXPECT_FLOAT_EQ(f.r4("HardwareILimit"), 50.0f);
    f.receive({0xDC, 0x00, 0x7D});
    EXPECT_EQ(f.value("BitRate"), Variant::ui2(125));
    f.receive({0xC4, 0x00, 0x05});
    EXPECT_EQ(f.value("StatHardwareVLimit"), Variant::ui4(5));
    // Besides the module's own word, the answer sets the On item of each channel: 0x0020 is bit 5,
    // so channel 5 is on and the other seven are off.
    f.receive({0xCC, 0x00, 0x20});
    EXPECT_EQ(f.value("On"), Variant::ui4(0x20));
    for (int n = 0; n < 8; ++n)
        EXPECT_EQ(f.value("ch0" + std::to_string(n) + ".On"), Variant::boolean(n == 5)) << n;
    f.receive({0xD4, 0x00, 0x81});
    EXPECT_EQ(f.value("ch00.Emergency"), Variant::boolean(true));
    EXPECT_EQ(f.value("ch07.Emergency"), Variant::boolean(true));
    EXPECT_EQ(f.value("ch05.Emergency"), Variant::boolean(false));
}

// The channel's word is kept unchanged in Stat and spread over Status and EventStatus with other
// bit positions. Bit 10 (0x0400) turns up as bit 3 (0x0008) of Status, and bits 15, 9, 7 and 0 of
// 0x8281 lead to bits 15, 13, 12 and 2 of EventStatus.
TEST(QmaAnswers, ChannelStatusWord)
{
    QmaFixture f(type(7));
    f.initialize();
    f.receive({0xB3, 0x04, 0x00});
    EXPECT_EQ(f.value("ch03.Stat"), Variant::ui2(0x0400));
    EXPECT_EQ(f.value("ch03.Status"), Variant::ui2(0x0008));
    EXPECT_EQ(f.value("ch03.EventStatus"), Variant::ui2(0x0000));
    f.receive({0xB3, 0x82, 0x81});
    EXPECT_EQ(f.value("ch03.EventStatus"), Variant::ui2(0xB004));
    EXPECT_EQ(f.quality("ch03.EventStatus"), opctk::QUALITY_GOOD);
}

// Which answer carries the set current, and whether it also sets the trip current, depends on the
// type code. In every block the raw value is 25000, half of the full scale of 3000.
TEST(QmaAnswers, CurrentAnswersByTypeCode)
{
    {
        QmaFixture f(type(6));
        f.initialize();
        f.receive({0xA3, 0x61, 0xA8}, kPage);
        EXPECT_NEAR(f.r4("ch03.ISet"), 1500.0f, 0.01f);
        EXPECT_NEAR(f.r4("ch03.ITrip"), 1500.0f, 0.01f);
    }
    for (std::uint8_t typeCode : {4, 8}) {
        // ISet reads and writes with the trip command: one answer sets both.
        QmaFixture f(type(typeCode));
        f.initialize();
        f.receive({0x83, 0x61, 0xA8}, kPage);
        EXPECT_NEAR(f.r4("ch03.ITrip"), 1500.0f, 0.01f);
        EXPECT_NEAR(f.r4("ch03.ISet"), 1500.0f, 0.01f);
    }
    {
        // With the wide current command ISet is a register of its own.
        QmaFixture f(type(5, 8));
        f.initialize();
        f.receive({0x83, 0x61, 0xA8}, kPage);
        EXPECT_NEAR(f.r4("ch03.ITrip"), 1500.0f, 0.01f);
        // Waiting means that no value has come yet: the trip answer must not be copied into ISet
        // for this type.
        EXPECT_EQ(f.quality("ch03.ISet"), opctk::QUALITY_WAITING);
    }
    {
        QmaFixture f(type(0));
        f.initialize();
        f.receive({0x83, 0x61, 0xA8}, kPage);
        EXPECT_NEAR(f.r4("ch03.ISet"), 1500.0f, 0.01f);
    }
}

// For type code 5 with up to eight channels, the upper half of the channel numbers under 0xA0
// carries set currents. 0xAB holds number 11, which is the current of channel 11 - 8 = 3.
TEST(QmaAnswers, WideCurrentCommandOfTypeCodeFive)
{
    {
        QmaFixture f(type(5, 8));
        f.initialize();
        f.receive({0xAB, 0x61, 0xA8});
        EXPECT_NEAR(f.r4("ch03.ISet"), 1500.0f, 0.01f);
        EXPECT_EQ(f.quality("ch03.VSet"), opctk::QUALITY_WAITING);
        f.receive({0xAF, 0x61, 0xA8});  // channel 15 - 8 = 7 exists
        EXPECT_NEAR(f.r4("ch07.ISet"), 1500.0f, 0.01f);
    }
    {
        QmaFixture f(type(5, 4));
        f.initialize();
        f.receive({0xAD, 0x61, 0xA8});  // channel 5 of a four-channel module: none
        for (int n = 0; n < 4; ++n)
            EXPECT_EQ(f.quality("ch0" + std::to_string(n) + ".ISet"), opctk::QUALITY_WAITING);
    }
    {
        // With twelve channels, number 11 is a channel that exists, so the same frame is its set
        // voltage and channel 3 receives nothing.
        QmaFixture f(type(5, 12));
        f.initialize();
        f.receive({0xAB, 0x61, 0xA8});
        EXPECT_FLOAT_EQ(f.r4("ch11.VSet"), 1500.0f);
        EXPECT_EQ(f.quality("ch03.ISet"), opctk::QUALITY_WAITING);
    }
    {
        QmaFixture f(type(4, 8));  // no wide command: channel 11 does not exist
        f.initialize();
        f.receive({0xAB, 0x61, 0xA8});
        EXPECT_EQ(f.quality("ch03.ISet"), opctk::QUALITY_WAITING);
    }
}

// These types report kill enable as one bit per channel under 0xEC, and the single item has to sum
// them up. A mixed word still reads as true, but with bad quality, because no one value is right
// for all channels.
TEST(QmaAnswers, KillEnableOfTypeCodesZeroToThree)
{
    QmaFixture f(type(2));
    f.initialize(0x27);
    f.receive({0xEC, 0x00, 0xFF});
    EXPECT_EQ(f.value("setKillEnable"), Variant::boolean(true));
    EXPECT_EQ(f.quality("setKillEnable"), opctk::QUALITY_GOOD);
    // Kill enable also appears as bit 15 of Status: 0x7700 becomes 0xF700, and goes back once the
    // bits are clear.
    EXPECT_EQ(f.value("Status"), Variant::ui2(0xF700));
    f.receive({0xEC, 0x00, 0x0F});  // the channels disagree
    EXPECT_EQ(f.value("setKillEnable"), Variant::boolean(true));
    EXPECT_EQ(f.quality("setKillEnable"), opctk::QUALITY_BAD);
    f.receive({0xEC, 0x00, 0x00});
    EXPECT_EQ(f.value("setKillEnable"), Variant::boolean(false));
    EXPECT_EQ(f.quality("setKillEnable"), opctk::QUALITY_GOOD);
    EXPECT_EQ(f.value("Status"), Variant::ui2(0x7700));
    // Bit 6 of the status byte is not the kill enable for these.
    f.receive({0xC0, 0x67});
    EXPECT_EQ(f.value("setKillEnable"), Variant::boolean(false));
}

// 0x77 differs from 0x27 in bits 4 and 6. For this type the change turns adjust on and the
// low-limit flag off, and Status must follow both.
TEST(QmaAnswers, HardwareVoltageLimitLowOfTypeCodeZero)
{
    QmaFixture f(type(0));
    f.initialize(0x27);
    EXPECT_EQ(f.value("GeneralHWVLimitLow"), Variant::boolean(true));
    f.receive({0xC0, 0x77});
    EXPECT_EQ(f.value("GeneralHWVLimitLow"), Variant::boolean(false));
    EXPECT_EQ(f.value("setAdjust"), Variant::boolean(true));
    EXPECT_EQ(f.value("Status"), Variant::ui2(0x7721));
}

// An event message raises the alarm and starts reads of the registers that tell its cause. The
// alarm lasts until the register answers show that no cause is left, and this has to hold for both
// type codes.
TEST(QmaAnswers, EventMessageRaisesTheAlarmAndRegistersClearIt)
{
    for (std::uint8_t typeCode : {4, 0}) {
        SCOPED_TRACE("type code " + std::to_string(typeCode));
        QmaFixture f(type(typeCode));
        f.initialize(0x65);
        f.receive({0xC0, 0x65, 0x01}, kEventId);
        EXPECT_EQ(f.value("AlarmInformation"), Variant::ui1(0x01));
        EXPECT_EQ(f.value("Alarm"), Variant::boolean(true));
        EXPECT_EQ(f.value("GeneralStat"), Variant::ui1(0x65));  // also a general-status answer
        EXPECT_EQ(f.value("GeneralSafetyLoop"), Variant::boolean(true));
        const auto reads = dataOfAll(f.line.reads());
        for (Bytes reg : {Bytes{0xC4}, Bytes{0xC8}, Bytes{0xF8}})
            EXPECT_NE(std::find(reads.begin(), reads.end(), reg), reads.end());

        // Register answers: the trip stays, then clears.
        f.receive({0xC4, 0x00, 0x00});
        f.receive({0xC8, 0x00, 0x00});
        f.receive({0xE0, 0x00, 0x00}, kPage);
        // Bit 2 is still set in this register, so the zeros in the other three are not enough to
        // clear the alarm.
        f.receive({0xF8, 0x00, 0x04});
        EXPECT_EQ(f.value("AlarmInformation"), Variant::ui1(0x01));
        // 0x25 is 0x65 without bit 6. For type code 0 that adds 0x80 to the alarm information; for
        // type code 4 it changes nothing there.
        f.receive({0xC0, 0x25});
        f.receive({0xF8, 0x00, 0x04});
        EXPECT_EQ(f.value("AlarmInformation"), Variant::ui1(typeCode == 0 ? 0x81 : 0x01));
        // Bit 6 has to be back before the last register answer. Otherwise type code 0 would still
        // have a cause left and the alarm would stay.
        f.receive({0xC0, 0x65});
        f.receive({0xF8, 0x00, 0x00});
        EXPECT_EQ(f.value("AlarmInformation"), Variant::ui1(0x00));
        EXPECT_EQ(f.value("Alarm"), Variant::boolean(false));
        EXPECT_FALSE(f.module->alarmActive.load());

        // Without an alarm, general-status answers read no registers.
        f.line.clear();
        // Answering the open request for 0xCC lets the next status ask for it again. 0xD4 is still
        // open, so 0xCC is the only read expected.
        f.receive({0xCC, 0x00, 0x00});
        f.receive({0xC0, 0x65});
        EXPECT_EQ(dataOfAll(f.line.reads()), (std::vector<Bytes>{{0xCC}}));
    }
}

// The required length depends on the key and the id word, so each frame here is too short for its
// own kind. Each must be logged once and leave the items as they were.
TEST(QmaAnswers, ShortAnswersAreLoggedAndIgnored)
{
    QmaFixture f;
    f.initialize(0x27);
    f.startLog(*f.module);
    f.receive({0xC0});
    // Two bytes would be enough for a general status but not for an event message. GeneralStat
    // must stay 0x27, so the frame is not used for its status byte either.
    f.receive({0xC0, 0x01}, kEventId);
    f.receive({0x83, 0x12});
    f.receive({0xB3, 0x04});
    f.receive({0xF4, 0x01, 0x02});
    f.receive({0xC0, 0x01, 0x02}, kPage);
    f.receive({0xE0, 0x01, 0x02, 0x03});
    f.receive({0x93, 1, 2, 3}, kPage);
    // An empty frame has no key to look at, so its length has to be checked before the first byte
    // is read.
    f.receive({});
    EXPECT_EQ(f.value("GeneralStat"), Variant::ui1(0x27));
    EXPECT_EQ(f.value("Alarm"), Variant::boolean(false));
    EXPECT_EQ(f.quality("ch03.VMeas"), opctk::QUALITY_WAITING);
    EXPECT_EQ(f.quality("ch03.Stat"), opctk::QUALITY_WAITING);
    EXPECT_FLOAT_EQ(f.module->moduleNominalV.load(), 3000.0f);
    EXPECT_EQ(f.quality("Supply24V"), opctk::QUALITY_WAITING);
    EXPECT_EQ(f.quality("DeviceID"), opctk::QUALITY_WAITING);
    EXPECT_FLOAT_EQ(f.r4("ch03.NominalV"), 3000.0f);
    EXPECT_EQ(NodeFixture::count(f.logText(), "sent a short answer"), 9u);
}

// Complete frames whose key leads to no item of this module. They must neither change a value nor
// cause a request.
TEST(QmaAnswers, AnswersWithoutItemAreIgnored)
{
    QmaFixture f;
    f.initialize(0x27);
    f.receive({0x8F, 0x00, 0x10});  // channel 15 of an eight-channel module
    f.receive({0xFE, 0x00, 0x10});  // no such module key
    f.receive({0x12, 0x00, 0x10});  // a key of the newer series
    EXPECT_TRUE(f.line.reads().empty());
    EXPECT_EQ(f.value("GeneralStat"), Variant::ui1(0x27));
}

// After a loss, everything read from the device turns bad, and only a new log-on followed by a
// general status brings it back.
TEST(QmaAnswers, LossAndReturn)
{
    QmaFixture f;
    f.initialize();
    f.receive({0x83, 0x61, 0xA8});
    // Places the last sign of life three seconds in the past, so that the time of the loss can be
    // told from the time of the call.
    f.module->lineState.markActivity(platform::monotonicMs() - 3000.0);
    const platform::FileTime before = platform::nowFileTime();
    f.module->communicationLost();
    EXPECT_FALSE(f.module->isLoggedOn());
    EXPECT_FALSE(f.module->isInitialized());
    EXPECT_FALSE(f.module->channel(3)->isReady());
    EXPECT_EQ(f.quality("ch03.VMeas"), opctk::QUALITY_BAD);
    EXPECT_EQ(f.quality("GeneralStat"), opctk::QUALITY_BAD);
    EXPECT_EQ(f.value("Alive"), Variant::boolean(false));
    // Alive stays good because false is a fact the server knows, not a stale reading.
    EXPECT_EQ(f.quality("Alive"), opctk::QUALITY_GOOD);
    const platform::FileTime lostAt = f.item("Alive")->cachedValue().timestamp().fileTime();
    // File times count units of 100 ns, so the loss must be dated at least 2.5 and at most 6
    // seconds back. That fits the last activity, not the moment communicationLost ran.
    EXPECT_LT(lostAt, before - 25000000ULL);
    EXPECT_GT(lostAt, before - 60000000ULL);

    f.write("ch03.VSet", Variant::r4(100.0f));
    f.write("On", Variant::ui4(1));
    EXPECT_TRUE(f.line.writes().empty());
    f.receive({0xC0, 0x27});  // a late answer does not initialize it
    EXPECT_FALSE(f.module->isInitialized());

    f.logOn();
    EXPECT_EQ(dataOf(f.line.reads().front()), (Bytes{0xD8, 0x01}));
    EXPECT_GT(f.line.reads().size(), 10u);  // the one-time reads again
    f.receive({0xC0, 0x27});
    EXPECT_TRUE(f.module->isInitialized());
    // No nominal values are fed in after the return, so the channel becomes ready with those it
    // received before the loss.
    EXPECT_TRUE(f.module->channel(3)->isReady());
    f.receive({0x83, 0x61, 0xA8});
    EXPECT_EQ(f.quality("ch03.VMeas"), opctk::QUALITY_GOOD);
}

// 309 seconds after going online are 5 minutes and 9 seconds. The hours have no leading zero,
// while minutes and seconds have two digits.
TEST(QmaAnswers, TimeAlive)
{
    QmaFixture f;
    f.initialize();
    f.module->updateTimeAlive(kReceiveTime + 309ULL * 10000000ULL);
    EXPECT_EQ(f.value("TimeAlive"), Variant::bstr("0:05:09"));
}

}  // namespace
