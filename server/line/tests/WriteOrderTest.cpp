// The order in which queued writes leave the line: energy-off writes ahead of
// set values, set values coalesced per register without a channel ever ending
// at a value written before its last one, log-on answers first and nothing
// else written to a device that logs on anew.
#include "LineFixture.h"

namespace {

constexpr std::uint16_t kModule = 0x0228;
constexpr std::uint16_t kOther = 0x0230;

// A write frame of the register [command, channel] with a 16-bit value.
CanFrame writeOf(std::uint16_t idWord, std::uint8_t command, std::uint8_t channel, std::uint16_t value,
                 WriteKind kind)
{
    CanFrame frame = makeFrame(idWord, {command, channel, static_cast<std::uint8_t>(value >> 8),
                                        static_cast<std::uint8_t>(value & 0xFF)});
    frame.valueOffset = 3;  // the value after command and channel
    frame.valueSize = 2;
    frame.kind = kind;
    return frame;
}

class WriteOrderTest : public CanLineTest {
protected:
    void SetUp() override
    {
        openLine();
        module = addDevice(kModule);
        other = addDevice(kOther, "other");
        buildAndPoll();
        line->setPolling(false);  // only the queues send
        fakeBus().reset();
    }

    void queue(const CanFrame& frame) { line->queueWriteFrame(&frame); }

    // Sends until the queues are empty; the frames on the bus.
    std::vector<SentFrame> drain()
    {
        for (int i = 0; i < 10000 && line->sendQueuedFrame(); ++i) {
        }
        return fakeBus().sentFrames();
    }

    TestDevice* module = nullptr;
    TestDevice* other = nullptr;
};

TEST_F(WriteOrderTest, EnergyOffGoesAheadOfSetValuesAndOtherDevicesButBehindItsDevicesOtherWrites)
{
    queue(writeOf(kModule, 0x41, 0, 100, WriteKind::SetValue));
    queue(writeOf(kModule, 0x40, 1, 0x0008, WriteKind::Ordinary));  // switch-on of channel 1
    queue(writeOf(kModule, 0x41, 2, 200, WriteKind::SetValue));
    queue(writeOf(kOther, 0x40, 0, 0x0008, WriteKind::Ordinary));
    queue(writeOf(kModule, 0x40, 1, 0x0000, WriteKind::EnergyOff));  // switch-off of channel 1
    queue(writeOf(kOther, 0x40, 0, 0x0020, WriteKind::EnergyOff));   // emergency of the other one
    EXPECT_EQ(drain(), (std::vector<SentFrame>{
                           frameOf(kModule, {0x41, 0, 0, 100}), frameOf(kModule, {0x40, 1, 0x00, 0x08}),
                           frameOf(kModule, {0x40, 1, 0x00, 0x00}),  // never undone by the switch-on
                           frameOf(kModule, {0x41, 2, 0, 200}), frameOf(kOther, {0x40, 0, 0x00, 0x08}),
                           frameOf(kOther, {0x40, 0, 0x00, 0x20}),  // behind its own device's switch-on
                       }));
    fakeBus().reset();
    queue(writeOf(kModule, 0x41, 0, 100, WriteKind::SetValue));
    queue(writeOf(kOther, 0x41, 0, 100, WriteKind::SetValue));
    queue(writeOf(kModule, 0x40, 1, 0x0008, WriteKind::Ordinary));
    queue(writeOf(kOther, 0x40, 0, 0x0020, WriteKind::EnergyOff));
    queue(writeOf(kModule, 0x40, 2, 0x0000, WriteKind::EnergyOff));
    EXPECT_EQ(drain(), (std::vector<SentFrame>{
                           frameOf(kOther, {0x40, 0, 0x00, 0x20}),
                           frameOf(kModule, {0x41, 0, 0, 100}),
                           frameOf(kOther, {0x41, 0, 0, 100}),
                           frameOf(kModule, {0x40, 1, 0x00, 0x08}),
                           frameOf(kModule, {0x40, 2, 0x00, 0x00}),
                       }));
}

TEST_F(WriteOrderTest, ASetValueReplacesTheWaitingOneOfItsRegister)
{
    for (std::uint16_t v = 1; v <= 50; ++v) {
        queue(writeOf(kModule, 0x41, 0, v, WriteKind::SetValue));
        queue(writeOf(kModule, 0x41, 1, static_cast<std::uint16_t>(1000 + v), WriteKind::SetValue));
    }
    queue(writeOf(kModule, 0x40, 3, 0x0003, WriteKind::Ordinary));
    queue(writeOf(kModule, 0x40, 3, 0x0003, WriteKind::Ordinary));  // other writes are all kept
    EXPECT_EQ(drain(), (std::vector<SentFrame>{
                           frameOf(kModule, {0x41, 0, 0, 50}),
                           frameOf(kModule, {0x41, 1, 0x04, 0x1A}),
                           frameOf(kModule, {0x40, 3, 0x00, 0x03}),
                           frameOf(kModule, {0x40, 3, 0x00, 0x03}),
                       }));
}

// A set value of one channel ([0x41, channel] voltage, [0x42, channel]
// current), or of all channels of the device ([0x21, 0] voltage, [0x22, 0]
// current on the device's second page), marked as the devices mark theirs.
struct SetWrite {
    std::uint16_t idWord;
    SetQuantity quantity;
    std::uint8_t channel;  // CanFrame::kAllChannels: every channel
    std::uint16_t value;

    CanFrame frame() const
    {
        const bool all = channel == CanFrame::kAllChannels;
        const bool voltage = quantity == SetQuantity::Voltage;
        const auto command = static_cast<std::uint8_t>((all ? 0x21 : 0x41) + (voltage ? 0 : 1));
        const auto id = static_cast<std::uint16_t>(idWord | (all && !voltage ? 2 : 0));
        CanFrame f = writeOf(id, command, all ? 0 : channel, value, WriteKind::SetValue);
        f.markSetValue(quantity, channel);
        return f;
    }
    SentFrame sent() const
    {
        const CanFrame f = frame();
        return frameOf(f.idWord, std::vector<std::uint8_t>(f.data, f.data + f.length));
    }
};

SetWrite volts(std::uint8_t channel, std::uint16_t value, std::uint16_t idWord = kModule)
{
    return {idWord, SetQuantity::Voltage, channel, value};
}
SetWrite amps(std::uint8_t channel, std::uint16_t value)
{
    return {kModule, SetQuantity::Current, channel, value};
}
constexpr std::uint8_t kAll = CanFrame::kAllChannels;

TEST_F(WriteOrderTest, EachChannelEndsAtItsLastSetValueWhicheverRegisterWroteIt)
{
    struct Case {
        const char* name;
        std::vector<SetWrite> written;
        std::vector<SetWrite> sent;
    };
    const std::vector<Case> cases = {
        {"all, channel, all", {volts(kAll, 100), volts(0, 2000), volts(kAll, 50)}, {volts(kAll, 50)}},
        {"channel, all, channel",
         {volts(0, 2000), volts(kAll, 100), volts(0, 50)},
         {volts(kAll, 100), volts(0, 50)}},
        {"channel, all, channel, all",
         {volts(0, 2000), volts(kAll, 100), volts(0, 50), volts(kAll, 60)},
         {volts(kAll, 60)}},
        {"all drops the waiting channels",
         {volts(0, 2000), volts(1, 3000), volts(kAll, 100)},
         {volts(kAll, 100)}},
        {"a channel behind all is replaced in its place",
         {volts(kAll, 100), volts(0, 2000), volts(0, 30)},
         {volts(kAll, 100), volts(0, 30)}},
        {"another channel behind it keeps the place",
         {volts(0, 2000), volts(1, 5), volts(0, 50)},
         {volts(0, 50), volts(1, 5)}},
        {"the other quantity keeps the place",
         {volts(0, 2000), amps(kAll, 10), volts(0, 50)},
         {volts(0, 50), amps(kAll, 10)}},
        {"currents as voltages",
         {amps(kAll, 10), amps(3, 700), amps(kAll, 20), amps(3, 5), amps(kAll, 30), amps(3, 8)},
         {amps(kAll, 30), amps(3, 8)}},
        {"all channels of another device",
         {volts(0, 7, kOther), volts(kAll, 100), volts(0, 9, kOther)},
         {volts(0, 9, kOther), volts(kAll, 100)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fakeBus().reset();
        for (const SetWrite& w : c.written)
            queue(w.frame());
        std::vector<SentFrame> expected;
        for (const SetWrite& w : c.sent)
            expected.push_back(w.sent());
        EXPECT_EQ(drain(), expected);
    }

    // Interleaved floods still queue one frame per register.
    fakeBus().reset();
    for (std::uint16_t v = 1; v <= 50; ++v) {
        queue(volts(kAll, v).frame());
        queue(volts(2, static_cast<std::uint16_t>(1000 + v)).frame());
    }
    EXPECT_EQ(drain(), (std::vector<SentFrame>{volts(kAll, 50).sent(), volts(2, 1050).sent()}));
}

TEST_F(WriteOrderTest, EnergyOffIsTakenWhenTheQueueIsFullAndRepeatedOnesDoNotPileUp)
{
    for (std::size_t i = 0; i < CANLine::kWriteQueueBound; ++i)
        queue(writeOf(kModule, 0x30, 0, static_cast<std::uint16_t>(i), WriteKind::Ordinary));
    EXPECT_FALSE(line->admitWrite());
    for (int i = 0; i < 100; ++i)
        queue(writeOf(kOther, 0x40, 0, 0x0020, WriteKind::EnergyOff));
    EXPECT_TRUE(line->sendQueuedFrame());
    const auto sent = fakeBus().sentFrames();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], frameOf(kOther, {0x40, 0, 0x00, 0x20})) << "the first frame out";
    EXPECT_EQ(drain().size(), CANLine::kWriteQueueBound + 1) << "one energy-off frame for a hundred writes";
}

TEST_F(WriteOrderTest, ALogOnAnswerGoesFirstAndWritesQueuedBeforeTheLogOnAreDropped)
{
    queue(writeOf(kModule, 0x41, 0, 100, WriteKind::SetValue));
    queue(writeOf(kModule, 0x40, 1, 0x0008, WriteKind::Ordinary));
    queue(writeOf(kOther, 0x41, 0, 7, WriteKind::SetValue));
    // The module asked to log on: logged on, not initialised until it has answered again.
    module->initialized = false;
    CanFrame answer = makeFrame(kModule, {0xD8, 0x01});
    answer.kind = WriteKind::LogOnAnswer;
    module->lineState.awaitAnswers(3);  // from before its restart: they will not come
    EXPECT_TRUE(line->queueReadFrame(&answer));
    EXPECT_EQ(drain(),
              (std::vector<SentFrame>{frameOf(kModule, {0xD8, 0x01}), frameOf(kOther, {0x41, 0, 0, 7})}));
    EXPECT_EQ(module->lineState.awaitedAnswers(), 0);
}

TEST_F(WriteOrderTest, EnergyOffAndLogOnAnswersDoNotWaitForThePollsTurn)
{
    line->setPolling(true);
    fakeBus().reset();
    for (int i = 0; i < 8; ++i)
        queue(writeOf(kModule, 0x41, static_cast<std::uint8_t>(i), 1, WriteKind::SetValue));
    clock.advanceMs(5000);  // every poll due
    for (int i = 0; i < CANLine::kQueueStepsPerPoll; ++i)
        line->sendStep();
    queue(writeOf(kModule, 0x40, 0, 0x0020, WriteKind::EnergyOff));
    line->sendStep();
    const auto sent = fakeBus().sentFrames();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back(), frameOf(kModule, {0x40, 0, 0x00, 0x20}));
}

}  // namespace
