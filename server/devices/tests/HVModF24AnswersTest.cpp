// How the newer-series module takes its answers: log-on and initialization,
// values decoded into module and channel items, the alarm path, short
// answers and the loss of communication.
#include <gtest/gtest.h>

#include "DeviceTestSupport.h"

namespace {

constexpr std::uint16_t kId = ModuleFixture::kIdWord;
// Bit 0 of the identifier word marks a read request, so 0x0228 becomes 0x0229. The comparisons
// below rely on that bit being clear in kId itself.
constexpr std::uint16_t kRd = kId | 1;

// Keeps the order of the frames but drops their identifiers and answer counts. Two frames that
// differ just in the identifier, such as the identity read and a page-bit read that both carry
// 0xE0, look alike here, so tests that care check idWord separately.
std::vector<Bytes> dataOfAll(const std::vector<CanFrame>& frames)
{
    std::vector<Bytes> all;
    for (const auto& frame : frames)
        all.push_back(dataOf(frame));
    return all;
}

TEST(HVModF24Answers, LogOnFramesAndState)
{
    ModuleFixture f;
    // The second byte tells the two apart: 0x00 in the log-on frame, 0x01 in the retry frame. The
    // same D8 01 also opens the reads after a log-on.
    EXPECT_EQ(dataOf(*f.module->logOnFrame()), (Bytes{0xD8, 0x00}));
    EXPECT_EQ(f.module->logOnFrame()->idWord, kId);
    EXPECT_EQ(dataOf(*f.module->retryFrame()), (Bytes{0xD8, 0x01}));
    // No answer is counted for this frame, while the value reads checked below count one for each
    // reply they cause.
    EXPECT_EQ(f.module->logOnFrame()->expectedAnswers, 0);
    EXPECT_TRUE(f.module->logOnAtClose());
    EXPECT_FALSE(f.module->isLoggedOn());
    EXPECT_FALSE(f.module->isInitialized());
    // Polling is on from construction, before any log-on, so this flag can't be used to tell
    // whether the device is there.
    EXPECT_TRUE(f.module->isPolling());
    EXPECT_TRUE(f.module->channel(0)->isPolling());
}

TEST(HVModF24Answers, LogOnAnswerQueuesTheOneTimeReads)
{
    ModuleFixture f;
    // The log has to be started before the log-on, otherwise the messages checked at the end of
    // the test would be missed.
    f.startLog();
    f.logOn();
    EXPECT_TRUE(f.module->isLoggedOn());
    EXPECT_FALSE(f.module->isInitialized());
    // DeviceClass carries no read frame, so its value has to arrive with the log-on itself.
    EXPECT_EQ(f.value("DeviceClass"), opctk::Variant::ui1(24));
    // The read frames of these items ask for the set values of the single channels. The module
    // items therefore start at 0 with good quality at log-on instead of waiting for an answer of
    // their own.
    for (const char* id : {"VSetAllChannels", "ISetAllChannels", "ITripAllChannels"}) {
        EXPECT_EQ(f.value(id), opctk::Variant::r4(0.0f)) << id;
        EXPECT_EQ(f.quality(id), opctk::QUALITY_GOOD) << id;
    }
    // The order is part of the check. The nominal values (0x6106, 0x6107) are requested before the
    // module control word (0x1001), because the first answer to that word completes the
    // initialization. In the multi-channel reads the bytes 0x00 0xFF are the channel mask, one bit
    // for each of the eight channels.
    const std::vector<Bytes> expected = {
        {0xD8, 0x01},
        {0x12, 0xA0, 0x00, 0x01},
        {0x61, 0x06, 0x00, 0xFF, 0x00},
        {0x61, 0x07, 0x00, 0xFF, 0x00},
        {0x60, 0x01, 0x00, 0xFF, 0x00},
        {0x61, 0x00, 0x00, 0xFF, 0x00},
        {0x61, 0x01, 0x00, 0xFF, 0x00},
        {0x60, 0x03, 0x00, 0xFF, 0x00},
        {0x10, 0x00},
        {0x10, 0x01},
        {0x11, 0x00},
        {0x11, 0x01},
        {0xE0},
        {0x10, 0x03},
        {0x10, 0x05},
        {0xD4},
        {0x20, 0x00, 0x00, 0x00},
        {0x12, 0x04},
        {0x12, 0x05},
        {0x12, 0x02},
        {0x11, 0x07},
        {0x12, 0x80},
        {0x12, 0x90, 0x00, 0x00, 0x00, 0x00},
        {0x11, 0x04},
        {0x11, 0x05},
        {0x11, 0x06},
        {0xC4},
        {0xC8},
        {0xD0},
        {0xF8},
    };
    const auto reads = f.line.reads();
    EXPECT_EQ(dataOfAll(reads), expected);
    // The log-on answer stands first in the read list, yet it goes out on the plain identifier
    // without the read bit.
    EXPECT_EQ(reads[0].idWord, kId);
    // Index 2 is the read of NominalV. A single frame with mask 0x00FF brings eight answers, one
    // from each channel.
    EXPECT_EQ(reads[2].expectedAnswers, 8);
    // Index 9 is the module control word, an ordinary read with one answer.
    EXPECT_EQ(reads[9].idWord, kRd);
    EXPECT_EQ(reads[9].expectedAnswers, 1);
    EXPECT_EQ(reads[28].idWord, kId | 3) << "StatINHIBIT reads with the page bit";
    // Logging on must not change settings in the device, so nothing may land in the write list,
    // not even the log-on answer.
    EXPECT_TRUE(f.line.writes().empty());
    EXPECT_NE(f.logText().find("02 "), std::string::npos);
    EXPECT_NE(f.logText().find("HV-Module ma05 (0228) logged on"), std::string::npos);
}

TEST(HVModF24Answers, OneTimeReadsForTypeCode21AndCalibration)
{
    // Both options act on the same list: calibration brings the read of TemperatureSensor
    // (0x1303), and type code 21 puts 0xE0 where the first test has 0xD0.
    ModuleFixture f({.typeCode = 21, .calibration = true});
    f.logOn();
    const auto reads = dataOfAll(f.line.reads());
    // Stops the test before reads.end() - 5 could point in front of the first element.
    ASSERT_GE(reads.size(), 5u);
    const std::vector<Bytes> tail(reads.end() - 5, reads.end());
    EXPECT_EQ(tail, (std::vector<Bytes>{{0x13, 0x03}, {0xC4}, {0xC8}, {0xE0}, {0xF8}}))
        << "TemperatureSensor, then the registers with the regulation error";
}

TEST(HVModF24Answers, LogOnIsIgnoredDuringLiveInsertion)
{
    ModuleFixture f;
    // The flag has to be set before the log-on arrives. The module then neither changes state nor
    // queues the log-on answer, so the device gets no reply at all.
    f.module->liveInsertion.store(true);
    f.logOn();
    EXPECT_FALSE(f.module->isLoggedOn());
    EXPECT_TRUE(f.line.reads().empty());
}

TEST(HVModF24Answers, FirstModuleControlAnswerInitializes)
{
    ModuleFixture f;
    f.startLog();
    f.logOn();
    // The value bytes are a big-endian float: 0x453B8000 is 1.46484375 * 2048 = 3000. It comes
    // before the control word so that the nominal value is known when the module becomes
    // initialized.
    f.receive({0x61, 0x06, 0x02, 0x45, 0x3B, 0x80, 0x00});  // NominalV of channel 2: 3000
    // 0x5000 is kill enable (0x4000) together with fine adjustment (0x1000). Both switches are
    // taken from this one word.
    f.receive({0x10, 0x01, 0x50, 0x00});                    // kill enable and adjust
    EXPECT_TRUE(f.module->isInitialized());
    EXPECT_EQ(f.value("Alive"), opctk::Variant::boolean(true));
    // The time of the answer, not the time of processing, marks the start of the alive period.
    // TimeAlive below is counted from it.
    EXPECT_EQ(f.item("Alive")->cachedValue().timestamp().fileTime(), ModuleFixture::kReceiveTime);
    EXPECT_EQ(f.value("setKillEnable"), opctk::Variant::boolean(true));
    EXPECT_EQ(f.value("setAdjust"), opctk::Variant::boolean(true));
    EXPECT_EQ(f.module->moduleControl.load(), 0x5000);
    // Each channel keeps its own copy of the control word, since its Stat depends on kill enable.
    // A channel becomes ready together with the module.
    for (std::uint8_t n = 0; n < 8; ++n) {
        EXPECT_TRUE(f.module->channel(n)->ready.load());
        EXPECT_EQ(f.module->channel(n)->moduleControl.load(), 0x5000);
    }
    EXPECT_FLOAT_EQ(f.module->channel(2)->nominalVoltage, 3000.0f);
    EXPECT_NE(f.logText().find("Device ma05 (0228) is initialized"), std::string::npos);

    // File times count in steps of 100 ns, so 10000000 steps are one second. 309 seconds are 5
    // minutes and 9 seconds, shown as 0:05:09.
    f.module->updateTimeAlive(ModuleFixture::kReceiveTime + 309ULL * 10000000ULL);
    EXPECT_EQ(f.value("TimeAlive"), opctk::Variant::bstr("0:05:09"));

    // Later answers only follow the control word.
    f.receive({0x10, 0x01, 0x00, 0x00});
    EXPECT_EQ(f.value("setKillEnable"), opctk::Variant::boolean(false));
    EXPECT_EQ(f.module->channel(7)->moduleControl.load(), 0x0000);
}

TEST(HVModF24Answers, ModuleControlAnswerDoesNotInitializeAModuleThatIsNotLoggedOn)
{
    ModuleFixture f;
    // The same answer initializes a module that has logged on. Here the log-on is missing, so
    // channels stay not ready and Alive stays false.
    f.receive({0x10, 0x01, 0x00, 0x00});
    EXPECT_FALSE(f.module->isInitialized());
    EXPECT_FALSE(f.module->channel(0)->ready.load());
    EXPECT_EQ(f.value("Alive"), opctk::Variant::boolean(false));
}

TEST(HVModF24Answers, SecondLogOnWhileInitializedStartsTheDeviceAnew)
{
    ModuleFixture f;
    f.initialize();
    // Values that differ from the start state, so that the reset by the second log-on can be seen.
    f.item("VSetAllChannels")->updateValue(opctk::Variant::r4(5.0f), opctk::QUALITY_GOOD, nullptr);
    f.item("ch00.VSet")->updateValue(opctk::Variant::r4(1.0f), opctk::QUALITY_GOOD, nullptr);
    // Removes the frames of the first initialization. Without this, reads[0] would not be the
    // answer to the second log-on.
    f.line.clear();
    f.logOn();
    EXPECT_FALSE(f.module->isInitialized());
    // The channel value becomes bad because the restarted device may hold another one, while
    // VSetAllChannels returns to the 0 it gets at each log-on.
    EXPECT_EQ(f.item("ch00.VSet")->cachedValue().quality(), opctk::QUALITY_BAD);
    EXPECT_EQ(f.value("VSetAllChannels"), opctk::Variant::r4(0.0f));
    // Answered first, then every value read again as at the first log-on.
    const auto reads = dataOfAll(f.line.reads());
    ASSERT_GT(reads.size(), 2u);
    EXPECT_EQ(reads[0], (Bytes{0xD8, 0x01}));
    EXPECT_EQ(reads[1], (Bytes{0x12, 0xA0, 0x00, 0x01}));
    // The first two frames share the kind LogOnAnswer, which sets them apart from the value reads
    // that follow them.
    EXPECT_EQ(f.line.reads()[0].kind, WriteKind::LogOnAnswer);
    EXPECT_EQ(f.line.reads()[1].kind, WriteKind::LogOnAnswer);
}

TEST(HVModF24Answers, ChannelAnswersReachTheirChannel)
{
    // Voltages are published in kV and currents in µA, so the tests below also cover the division
    // by the scale.
    ModuleFixture f({.voltageExponent = 3, .currentExponent = -6, .digits = 4});
    f.initialize();
    // Key 0x6102 is the multi-channel form of 0x4102, and both lead to VMeas of the channel in the
    // third byte. 2500 V / 1000 gives 2.5 kV.
    f.receive(Bytes{0x61, 0x02, 0x05} + floatBytes(2500.0f));  // multi-channel VMeas
    EXPECT_FLOAT_EQ(f.value("ch05.VMeas").asR4(), 2.5f);
    EXPECT_EQ(f.item("ch05.VMeas")->cachedValue().timestamp().fileTime(), ModuleFixture::kReceiveTime);

    // 0.00025 A / 1e-6 gives 250 µA. Key 0x4101 is shared by the two items, so updating just one
    // of them would leave the other stale.
    f.receive(Bytes{0x41, 0x01, 0x01} + floatBytes(0.00025f));  // ISet answers both ISet and ITrip
    EXPECT_NEAR(f.value("ch01.ISet").asR4(), 250.0f, 1e-3);
    EXPECT_NEAR(f.value("ch01.ITrip").asR4(), 250.0f, 1e-3);

    // In Stat, on (0x08) becomes 0x0400 and controlled by current (0x40) becomes 0x0001, together
    // 0x0401. Bit 0 has this meaning while kill enable is off.
    f.receive({0x60, 0x00, 0x05, 0x00, 0x48});  // Status: on, controlled by current
    EXPECT_EQ(f.value("ch05.Status"), opctk::Variant::ui2(0x0048));
    EXPECT_EQ(f.value("ch05.Stat"), opctk::Variant::ui2(0x0401));
    // Stat is built from two answers. The event adds 0x0080 and must keep the bits that came from
    // Status: 0x0401 | 0x0080 = 0x0481.
    f.receive({0x60, 0x02, 0x05, 0x10, 0x00});  // EventStatus: external inhibit
    EXPECT_EQ(f.value("ch05.EventStatus"), opctk::Variant::ui2(0x1000));
    EXPECT_EQ(f.value("ch05.Stat"), opctk::Variant::ui2(0x0481));

    // 0x0028 holds both the on bit (0x08) and the emergency bit (0x20). The items On and Emergency
    // take their values from the module-wide words instead, so On is still waiting here.
    f.receive({0x60, 0x01, 0x04, 0x00, 0x28});  // control word: shadow only
    EXPECT_EQ(f.module->channel(4)->channelControl.load(), 0x0028);
    EXPECT_EQ(f.quality("ch04.On"), opctk::QUALITY_WAITING);
}

TEST(HVModF24Answers, ChannelStatFollowsTheModulesKillEnable)
{
    using opctk::Variant;
    ModuleFixture f;
    // Bit 0 of Stat changes its source with kill enable. Status 0x0048 would give 0x0401 without
    // it, but gives 0x0400 with it.
    f.initialize(0x4000);                       // kill enable
    f.receive({0x60, 0x00, 0x02, 0x00, 0x48});  // on, controlled by current
    EXPECT_EQ(f.value("ch02.Stat"), Variant::ui2(0x0400)) << "with kill enable bit 0 is the trip";
    // The trip event 0x2000 now sets bit 0, giving 0x0401.
    f.receive({0x60, 0x02, 0x02, 0x20, 0x00});  // current trip event
    EXPECT_EQ(f.value("ch02.Stat"), Variant::ui2(0x0401));

    // After the switch is off, the next status decides bit 0 again. Status 0x0008 lacks 0x40, so
    // the bit left by the trip has to disappear.
    f.write("setKillEnable", Variant::boolean(false));
    f.receive({0x60, 0x00, 0x02, 0x00, 0x08});  // on, not controlled by current
    EXPECT_EQ(f.value("ch02.Stat"), Variant::ui2(0x0400)) << "without it bit 0 is controlled by current";

    // Type code 21 adds 0x2000 to Stat while kill enable is on, so 0x0400 becomes 0x2400. The
    // second argument of both functions is the Stat value so far: the event part starts from
    // 0x2400 and adds bit 0 to reach 0x2401.
    ModuleFixture g({.typeCode = 21});
    g.initialize(0x4000);
    const std::uint8_t onAndCc[] = {0x00, 0x48};
    EXPECT_EQ(g.module->channel(0)->statFromStatus(onAndCc, 0x0000), 0x2400) << "type 21 mirrors kill enable";
    const std::uint8_t trip[] = {0x20, 0x00};
    EXPECT_EQ(g.module->channel(0)->statFromEventStatus(trip, 0x2400), 0x2401);
}

TEST(HVModF24Answers, ChannelAnswersForMissingChannelsAreIgnored)
{
    ModuleFixture f({.channels = 2});
    f.initialize();
    // Channel 3 is beyond the two channels of this module. The valid answer for channel 1 that
    // follows shows that decoding goes on normally, and ch00 shows that the stray value was not
    // put on another channel.
    f.receive(Bytes{0x61, 0x02, 0x03} + floatBytes(1.0f));
    f.receive(Bytes{0x61, 0x02, 0x01} + floatBytes(1.0f));
    EXPECT_FLOAT_EQ(f.value("ch01.VMeas").asR4(), 1.0f);
    EXPECT_EQ(f.quality("ch00.VMeas"), opctk::QUALITY_WAITING);
}

TEST(HVModF24Answers, ResolutionFollowsTheNominalValues)
{
    ModuleFixture f({.digits = 5});
    f.logOn();
    // The nominal values have to arrive before the control word that initializes the module, as in
    // the order of the log-on reads.
    f.receive(Bytes{0x61, 0x06, 0x00} + floatBytes(3000.0f));  // NominalV
    f.receive(Bytes{0x61, 0x07, 0x00} + floatBytes(0.003f));   // NominalI, 3 mA
    f.receive({0x10, 0x01, 0x00, 0x00});
    f.receive(Bytes{0x61, 0x02, 0x00} + floatBytes(1234.56f));
    // Five digits counted from a nominal value of 3000 leave one decimal, so 1234.56 becomes
    // 1234.6. For the nominal current of 3 mA four decimals remain, and 1.23456 becomes 1.2346.
    EXPECT_FLOAT_EQ(f.value("ch00.VMeas").asR4(), 1234.6f);
    f.receive(Bytes{0x61, 0x03, 0x00} + floatBytes(0.00123456f));  // 1.23456 mA
    EXPECT_NEAR(f.value("ch00.IMeas").asR4(), 1.2346f, 1e-6);
    // Starting at -1 makes it visible if the call returned true without setting the limits. The
    // range runs from 0 to the nominal value in the published unit.
    double low = -1.0, high = -1.0;
    ASSERT_TRUE(f.item("ch00.VMeas")->euInfoAnalog(low, high));
    EXPECT_EQ(low, 0.0);
    EXPECT_FLOAT_EQ(high, 3000.0);
    ASSERT_TRUE(f.item("ch00.IMeas")->euInfoAnalog(low, high));
    EXPECT_NEAR(high, 3.0, 1e-6);  // mA

    // A channel whose nominal values never came stays unrounded.
    f.receive(Bytes{0x61, 0x02, 0x01} + floatBytes(1234.56f));
    EXPECT_FLOAT_EQ(f.value("ch01.VMeas").asR4(), 1234.56f);
}

TEST(HVModF24Answers, ModuleValuesAndTheirFollowUps)
{
    ModuleFixture f;
    f.initialize();

    // One answer feeds several items: the raw word goes to Status, its condensed form to
    // GeneralStat and single bits to the two flags.
    f.receive({0x10, 0x00, 0x77, 0x00});  // module status
    EXPECT_EQ(f.value("Status"), opctk::Variant::ui2(0x7700));
    EXPECT_EQ(f.value("GeneralStat"), opctk::Variant::ui1(0x27));
    EXPECT_EQ(f.value("GeneralSafetyLoop"), opctk::Variant::boolean(true));
    EXPECT_EQ(f.value("GeneralHWVLimitLow"), opctk::Variant::boolean(true));
    EXPECT_EQ(f.module->moduleStatus.load(), 0x7700);
    EXPECT_TRUE(f.line.reads().empty()) << "no sum error: nothing more to read";

    // The status change queues the voltage limit, current limit, inhibit and trip registers. Bit
    // 0x0400 is set in this word and in the one before, so it is not what starts the reads.
    f.receive({0x10, 0x00, 0x04, 0x20});  // sum error, input error
    EXPECT_EQ(f.value("GeneralHWVLimitLow"), opctk::Variant::boolean(false));
    EXPECT_EQ(dataOfAll(f.line.reads()), (std::vector<Bytes>{{0xC4}, {0xC8}, {0xD0}, {0xF8}}));

    // The first three bytes are the serial number, the last three the release. From the release
    // digits 123456 the second digit, a point and the next two are taken, which gives 2.34.
    f.receive({0xE0, 0x12, 0x34, 0x56, 0x12, 0x34, 0x56});  // identity
    EXPECT_EQ(f.value("DeviceID"), opctk::Variant::bstr("123456"));
    EXPECT_EQ(f.value("SoftwareID"), opctk::Variant::bstr("2.34"));
    // Leading zeros are dropped before the digits are picked: 0x012345 is read as 12345, whose
    // second to fourth digits are again 2, 3 and 4. The serial number 0x000001 is shortened to 1
    // in the same way.
    f.receive({0xE0, 0x00, 0x00, 0x01, 0x01, 0x23, 0x45});
    EXPECT_EQ(f.value("DeviceID"), opctk::Variant::bstr("1"));
    EXPECT_EQ(f.value("SoftwareID"), opctk::Variant::bstr("2.34"));
    f.receive({0xE0, 0x00, 0x00, 0x01, 0x00, 0x00, 0x12});
    EXPECT_EQ(f.value("SoftwareID"), opctk::Variant::bstr("2.")) << "the text ends where t ends";

    // Bytes two and three are the group number, the last four the variable with its high byte
    // first. Both items come from one answer.
    f.receive({0x20, 0x00, 0x05, 0x00, 0x00, 0x01, 0x02, 0x03});  // group variable
    EXPECT_EQ(f.value("GroupNumber"), opctk::Variant::ui1(5));
    EXPECT_EQ(f.value("GroupVariable"), opctk::Variant::ui4(0x00010203));

    // Three bits are set in 0x81200000, and the text joins the three names with a comma and a
    // space.
    f.receive({0x12, 0x80, 0x81, 0x20, 0x00, 0x00});  // options
    EXPECT_EQ(f.value("Option"), opctk::Variant::bstr("FRMP, VLIM, HVX"));
    // The 32-bit option word and the byte behind it belong together: the word names the option,
    // and the last byte becomes its specification.
    f.receive({0x12, 0x90, 0x00, 0x40, 0x00, 0x00, 0x07});
    EXPECT_EQ(f.value("OptionSingleSpec"), opctk::Variant::bstr("RELY"));
    EXPECT_EQ(f.value("OptionSpec"), opctk::Variant::ui1(7));

    // setHVOK has no frames for this type code, yet an answer with its key is still decoded, with
    // cg and no as the two texts on the wire.
    f.receive({0x12, 0x40, 'c', 'g'});
    EXPECT_EQ(f.value("setHVOK"), opctk::Variant::bstr("HV_OK"));
    f.receive({0x12, 0x40, 'n', 'o'});
    EXPECT_EQ(f.value("setHVOK"), opctk::Variant::bstr("HV_NOT_OK"));

    // The page bit is part of what identifies this register. It has 16 bits on the wire but is
    // published with 32, the type that wide modules need.
    f.receive({0xD0, 0x00, 0x05}, kId | 2);  // page-bit answer
    EXPECT_EQ(f.value("StatINHIBIT"), opctk::Variant::ui4(5)) << "published in its own type";
    f.receive(Bytes{0x11, 0x04} + floatBytes(24.1f));
    EXPECT_FLOAT_EQ(f.value("Supply24V").asR4(), 24.1f);
}

TEST(HVModF24Answers, LoweredHardwareLimitRereadsTheSetValues)
{
    ModuleFixture f;
    f.initialize();
    // The first limit has no earlier one to be compared with, so the single read below belongs to
    // the drop from 500 to 400. A lower limit may have changed the set values in the device, which
    // makes the server's copies doubtful.
    f.receive(Bytes{0x11, 0x02} + floatBytes(500.0f));
    f.receive(Bytes{0x11, 0x02} + floatBytes(400.0f));
    ASSERT_EQ(f.line.reads().size(), 1u);
    EXPECT_EQ(dataOf(f.line.reads()[0]), (Bytes{0x61, 0x00, 0x00, 0xFF, 0x00}));
    EXPECT_EQ(f.line.reads()[0].expectedAnswers, 8);
    // Needed so that the next check sees just the effect of raising the limit, which must cause no
    // read.
    f.line.clear();

    f.receive(Bytes{0x11, 0x02} + floatBytes(500.0f));
    EXPECT_TRUE(f.line.reads().empty());

    // The current limit follows the same rule but rereads ISet (0x6101) instead of VSet (0x6100).
    f.receive(Bytes{0x11, 0x03} + floatBytes(2.0f));
    f.receive(Bytes{0x11, 0x03} + floatBytes(1.0f));
    ASSERT_EQ(f.line.reads().size(), 1u);
    EXPECT_EQ(dataOf(f.line.reads()[0]), (Bytes{0x61, 0x01, 0x00, 0xFF, 0x00}));
}

TEST(HVModF24Answers, OnAndEmergencyWordsReachEveryChannel)
{
    ModuleFixture f({.channels = 24});
    f.initialize();
    // One bit stands for each channel: 0x00800005 is 0x00800000 + 0x04 + 0x01, which are bits 23,
    // 2 and 0.
    f.receive({0x22, 0x00, 0x00, 0x80, 0x00, 0x05});  // channels 0, 2 and 23 on
    for (std::uint8_t n = 0; n < 24; ++n) {
        const bool on = n == 0 || n == 2 || n == 23;
        EXPECT_EQ(f.value(HVChn_f24::channelName(n) + ".On"), opctk::Variant::boolean(on)) << int(n);
        // The word also updates bit 0x08 of the channel's control shadow. A stale shadow could
        // switch a channel back when another bit of the control word is written.
        EXPECT_EQ((f.module->channel(n)->channelControl.load() & 0x08) != 0, on) << int(n);
    }
    EXPECT_EQ(f.value("On"), opctk::Variant::ui4(0x00800005));

    // The emergency word works alike: 0x02 is channel 1, and its control shadow gets bit 0x20.
    f.receive({0x22, 0x01, 0x00, 0x00, 0x00, 0x02});
    EXPECT_EQ(f.value("ch01.Emergency"), opctk::Variant::boolean(true));
    EXPECT_EQ(f.value("ch00.Emergency"), opctk::Variant::boolean(false));
    EXPECT_EQ(f.module->channel(1)->channelControl.load() & 0x20, 0x20);
}

TEST(HVModF24Answers, EventMessageRaisesTheAlarm)
{
    ModuleFixture f;
    f.initialize();
    // 0x0028 is the module's 0x0228 without bit 9 (0x0200). The first data byte goes to
    // GeneralStat and the second to AlarmInformation.
    f.receive({0xC0, 0x24, 0x01}, 0x0028);  // identifier bit 9 clear
    EXPECT_EQ(f.value("AlarmInformation"), opctk::Variant::ui1(0x01));
    EXPECT_EQ(f.value("Alarm"), opctk::Variant::boolean(true));
    EXPECT_EQ(f.value("GeneralStat"), opctk::Variant::ui1(0x24));
    EXPECT_TRUE(f.module->alarmActive.load());
    EXPECT_EQ(f.item("Alarm")->reportedCount(), 2u) << "the report item tells its subscribers";

    // The same key as an ordinary answer is not an event message.
    ModuleFixture g;
    g.initialize();
    g.receive({0xC0, 0x24, 0x01});
    EXPECT_EQ(g.value("AlarmInformation"), opctk::Variant::ui1(0));
    EXPECT_EQ(g.value("GeneralStat"), opctk::Variant::ui1(0x24));
}

TEST(HVModF24Answers, StatusRegistersClearTheAlarm)
{
    // Runs the same sequence on both sides of the 16-channel limit, where the registers change
    // their keys and their width.
    for (std::uint8_t channels : {8, 24}) {
        SCOPED_TRACE(int(channels));
        ModuleFixture f({.channels = channels});
        const bool wide = channels > 16;
        f.initialize();
        f.receive({0xC0, 0x24, 0x01}, 0x0028);
        ASSERT_TRUE(f.module->alarmActive.load());

        // This answer queues the four status registers. The list is not cleared afterwards, so the
        // unchanged count of 4 after the module status means that nothing was added.
        f.receive({0x10, 0x02, 0x04, 0x00});  // EventStatus while the alarm is active
        EXPECT_EQ(f.line.reads().size(), 4u) << "the status registers are read";
        f.receive({0x10, 0x00, 0x00, 0x00});
        EXPECT_EQ(f.line.reads().size(), 4u) << "not again from the module status during an alarm";

        // Sends a register in the form that fits the module: four value bytes under key 0x22 for
        // wide ones, two bytes under the one-byte key for the others.
        auto reg = [&](std::uint8_t narrowKey, std::uint8_t wideKey, std::uint8_t value) {
            if (wide)
                f.receive({0x22, wideKey, 0, 0, 0, value});
            else
                f.receive({narrowKey, 0, value});
        };
        reg(0xC4, 0x02, 0);
        reg(0xC8, 0x03, 0);
        // The inhibit register can't go through reg, because its narrow form needs the page bit in
        // the identifier.
        if (wide)
            f.receive({0x22, 0x05, 0, 0, 0, 0});
        else
            f.receive({0xD0, 0, 0}, kId | 2);
        // Value 4 reports a trip of channel 2. AlarmInformation keeps the 0x01 of the event
        // message and gains 0x10, so the alarm holds on while a register is set.
        reg(0xF8, 0x04, 4);
        EXPECT_EQ(f.value("AlarmInformation"), opctk::Variant::ui1(0x11));

        // The alarm ends when the event status and the trip register are both back at zero, the
        // other three registers having been zero before.
        f.receive({0x10, 0x02, 0x00, 0x00});
        reg(0xF8, 0x04, 0);
        EXPECT_EQ(f.value("AlarmInformation"), opctk::Variant::ui1(0x00));
        EXPECT_EQ(f.value("Alarm"), opctk::Variant::boolean(false));
        EXPECT_FALSE(f.module->alarmActive.load());
    }
}

TEST(HVModF24Answers, AnswersThatAreNotForTheModuleAreIgnored)
{
    ModuleFixture f;
    f.initialize();
    f.receive({0x01, 0x00, 0x12, 0x34});          // neither channel nor module key
    f.receive({0x1F, 0xFF, 0x12, 0x34});          // a module key no item is held under
    // The valid answer after the two unknown keys shows that they left the decoding intact. Unlike
    // key 0xC0, the module status is taken with bit 9 clear as well.
    f.receive({0x10, 0x00, 0x77, 0x00}, 0x0028);  // fine: module status on any identifier
    EXPECT_EQ(f.value("Status"), opctk::Variant::ui2(0x7700));
    EXPECT_TRUE(f.line.reads().empty());
}

TEST(HVModF24Answers, ShortAnswersAreLoggedAndIgnored)
{
    // 24 channels are needed so that the 32-bit on word is among the answers tested.
    ModuleFixture f({.channels = 24});
    f.startLog();
    f.initialize();
    // Each entry has a complete, known key but too few bytes behind it. A decoder without a length
    // check would read past the data or publish half a value.
    const Bytes shortAnswers[] = {
        {0x10, 0x01, 0x40},                    // module control
        {0x10, 0x00, 0x77},                    // module status
        {0xE0, 0x12, 0x34, 0x56, 0x12},        // identity without the release
        {0x20, 0x00, 0x05, 0x00, 0x00},        // group without the variable
        {0x12, 0x90, 0x00, 0x40, 0x00, 0x00},  // options without the OptionSpec byte
        {0x12, 0x80, 0x00},                    // options
        {0x12, 0x40, 'c'},                     // HV OK
        {0x22, 0x00, 0x00, 0x01},              // on word of 32 bits
        {0x11, 0x02, 0x43},                    // hardware limit
        Bytes{0x61, 0x02, 0x05, 0x45},         // channel value
        {0x60, 0x01, 0x05, 0x00},              // channel control word
        {0x41, 0x01, 0x03},                    // channel value without data
    };
    for (const auto& answer : shortAnswers)
        f.receive(answer);
    // Sent apart from the others because the event message needs the identifier with bit 9 clear.
    f.receive({0xC0, 0x24}, 0x0028);  // event message

    EXPECT_EQ(f.module->moduleControl.load(), 0);
    // The option word itself was complete here and just the last byte was missing. Such an answer
    // is dropped as a whole, not taken in part.
    EXPECT_EQ(f.value("OptionSingleSpec"), opctk::Variant::bstr(""));
    for (const char* id : {"Status", "DeviceID", "SoftwareID", "GroupVariable", "OptionSpec", "Option",
                           "setHVOK", "On", "HardwareVLimit", "ch05.VMeas", "ch03.ISet", "GeneralStat"})
        EXPECT_EQ(f.quality(id), opctk::QUALITY_WAITING) << id;
    // The short group answer did contain number 5, which must not be published without its
    // variable.
    EXPECT_EQ(f.value("GroupNumber"), opctk::Variant::ui1(0));
    EXPECT_EQ(f.value("AlarmInformation"), opctk::Variant::ui1(0));
    EXPECT_EQ(f.module->channel(5)->channelControl.load(), 0);
    EXPECT_TRUE(f.line.reads().empty());

    const std::string text = f.logText();
    std::size_t lines = 0;
    // Each search starts one character behind the last match, so the loop counts every message and
    // ends at npos.
    for (std::size_t at = text.find("short answer"); at != std::string::npos;
         at = text.find("short answer", at + 1))
        ++lines;
    // One message for each entry of the array, plus one for the event message sent separately.
    EXPECT_EQ(lines, std::size(shortAnswers) + 1);
    // The key 0x1001 takes two of the three bytes, which leaves one data byte where the control
    // word needs two.
    EXPECT_NE(text.find("Device ma05 (0228) sent a short answer to 1001: 1 data bytes, 2 needed"),
              std::string::npos)
        << text;
}

TEST(HVModF24Answers, CommunicationLostInvalidatesEverything)
{
    ModuleFixture f;
    f.initialize();
    // Gives the items real values first, so that the change to bad quality and the kept value can
    // be told from the start state.
    f.receive({0x10, 0x00, 0x77, 0x00});
    f.receive(Bytes{0x61, 0x02, 0x01} + floatBytes(10.0f));
    f.receive(Bytes{0x11, 0x02} + floatBytes(500.0f));

    f.module->communicationLost();
    EXPECT_FALSE(f.module->isLoggedOn());
    EXPECT_FALSE(f.module->isInitialized());
    EXPECT_FALSE(f.module->channel(1)->ready.load());
    EXPECT_EQ(f.value("Alive"), opctk::Variant::boolean(false));
    // Alive is the server's own statement about the device, so false is a good value here, while
    // the values that came from the device become bad.
    EXPECT_EQ(f.quality("Alive"), opctk::QUALITY_GOOD);
    for (const char* id :
         {"Status", "GeneralStat", "setKillEnable", "ch01.VMeas", "AlarmInformation", "DeviceClass"})
        EXPECT_EQ(f.quality(id), opctk::QUALITY_BAD) << id;
    EXPECT_FLOAT_EQ(f.value("ch01.VMeas").asR4(), 10.0f) << "the last value stays";
    // The remembered limit is forgotten too. Otherwise the first limit after a return would be
    // compared with one from before the loss.
    EXPECT_EQ(f.module->lastHardwareVLimit.load(), 0.0);

    // A late answer neither initializes the module nor revives it.
    f.receive({0x10, 0x01, 0x00, 0x00});
    EXPECT_FALSE(f.module->isInitialized());
    EXPECT_EQ(f.value("Alive"), opctk::Variant::boolean(false));

    // Logged on again: reads are queued, and the first control answer initializes.
    f.logOn();
    EXPECT_FALSE(f.line.reads().empty());
    f.receive({0x10, 0x01, 0x00, 0x00});
    EXPECT_TRUE(f.module->isInitialized());
    EXPECT_TRUE(f.module->channel(1)->ready.load());
}

TEST(HVModF24Answers, PollingFlagReachesTheChannels)
{
    ModuleFixture f;
    f.module->setPolling(false);
    EXPECT_FALSE(f.module->isPolling());
    // Channels hold their own flag, so the module has to pass each change on. Channel 7 is the
    // last of the eight.
    EXPECT_FALSE(f.module->channel(7)->isPolling());
    f.module->setPolling(true);
    EXPECT_TRUE(f.module->channel(7)->isPolling());
}

}  // namespace
