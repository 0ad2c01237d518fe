// The order in which queued writes leave the line: energy-off writes ahead of
// set values, set values coalesced per register, log-on answers first and
// nothing else written to a device that logs on anew.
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
