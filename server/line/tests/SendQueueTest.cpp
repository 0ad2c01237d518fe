// The queue half of a send step: which queued frame is sent, kept or dropped.
#include "LineFixture.h"

namespace {

enum class Outcome { Sent, Kept, Dropped };

struct QueueCase {
    const char* name;
    bool writeQueue;
    std::uint16_t idWord;  // the queued frame's id word
    bool initialized;
    bool loggedOn;
    std::uint16_t outstanding;
    std::uint16_t writeHold;
    Outcome outcome;
};

const QueueCase kCases[] = {
    // write queue
    {"WriteBroadcastWhileBusy", true, 0x0000, true, true, 3, 2, Outcome::Sent},
    {"WriteUnknownDevice", true, 0x0238, true, true, 0, 0, Outcome::Dropped},
    {"WriteNotInitialized", true, 0x0228, false, true, 0, 0, Outcome::Dropped},
    {"WriteNotLoggedOnButInitialized", true, 0x0228, true, false, 0, 0, Outcome::Sent},
    {"WriteAwaitingAnswer", true, 0x0228, true, true, 1, 0, Outcome::Kept},
    {"WriteDuringWriteHold", true, 0x0228, true, true, 0, 2, Outcome::Sent},
    {"WriteFree", true, 0x022A, true, true, 0, 0, Outcome::Sent},
    // read queue
    {"ReadBroadcastWhileBusy", false, 0x0000, true, true, 3, 2, Outcome::Sent},
    {"ReadUnknownDevice", false, 0x0239, true, true, 0, 0, Outcome::Dropped},
    {"ReadNotLoggedOn", false, 0x0229, true, false, 0, 0, Outcome::Dropped},
    {"ReadNotInitializedButLoggedOn", false, 0x0229, false, true, 0, 0, Outcome::Sent},
    {"ReadAwaitingAnswer", false, 0x0229, true, true, 1, 0, Outcome::Kept},
    {"ReadDuringWriteHold", false, 0x0229, true, true, 0, 1, Outcome::Kept},
    {"ReadFree", false, 0x0229, true, true, 0, 0, Outcome::Sent},
};

void PrintTo(const QueueCase& c, std::ostream* os)
{
    *os << c.name;
}

class SendQueueTable : public CanLineTest, public ::testing::WithParamInterface<QueueCase> {};

TEST_P(SendQueueTable, SendsKeepsOrDrops)
{
    const QueueCase& c = GetParam();
    openLine();
    TestDevice* device = addDevice(0x228);
    buildAndPoll();
    startLog();
    device->initialized = c.initialized;
    device->loggedOn = c.loggedOn;
    device->lineState.awaitAnswers(static_cast<std::uint16_t>(c.outstanding));
    device->setWriteHold(c.writeHold);
    const double activityBefore = device->lineState.lastActivityMs();
    clock.advanceMs(40);

    CanFrame frame = makeFrame(c.idWord, {0x12, 0x34}, c.writeQueue ? 0 : 1);
    if (c.writeQueue)
        line->queueWriteFrame(&frame);
    else
        line->queueReadFrame(&frame);

    EXPECT_TRUE(line->sendQueuedFrame());
    const auto sent = fakeBus().sentFrames();
    const char* kind = c.writeQueue ? "80" : "40";
    const bool toDevice = c.idWord != 0;

    switch (c.outcome) {
    case Outcome::Sent:
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0], frameOf(c.idWord, {0x12, 0x34}));
        EXPECT_EQ(logLinesOfKind(kind).size(), 1u);
        EXPECT_FALSE(line->sendQueuedFrame()) << "a sent frame leaves its queue";
        if (toDevice && !c.writeQueue) {
            EXPECT_EQ(device->lineState.awaitedAnswers(), 1) << "the expected answers of the frame";
            EXPECT_EQ(device->lineState.lastActivityMs(), clock.monotonicMs());
        }
        if (toDevice && c.writeQueue) {
            EXPECT_EQ(device->lineState.awaitedAnswers(), c.outstanding) << "a write awaits no answer";
            EXPECT_EQ(device->lineState.lastActivityMs(), activityBefore);
            EXPECT_EQ(device->writeHold.count(), c.writeHold > 1 ? c.writeHold - 1 : c.writeHold);
        }
        break;
    case Outcome::Kept:
        EXPECT_TRUE(sent.empty());
        EXPECT_TRUE(logLinesOfKind(kind).empty());
        device->lineState.awaitAnswers(0);
        device->setWriteHold(0);
        EXPECT_TRUE(line->sendQueuedFrame()) << "the kept frame goes once the device is free";
        EXPECT_EQ(fakeBus().sentFrames().size(), 1u);
        break;
    case Outcome::Dropped:
        EXPECT_TRUE(sent.empty());
        EXPECT_TRUE(logLinesOfKind(kind).empty());
        EXPECT_FALSE(line->sendQueuedFrame()) << "a dropped frame leaves its queue";
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(CanLine, SendQueueTable, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

TEST_F(CanLineTest, EmptyQueuesSendNothing)
{
    openLine();
    addDevice(0x228);
    buildAndPoll();
    EXPECT_FALSE(line->sendQueuedFrame());
    EXPECT_TRUE(fakeBus().sentFrames().empty());
}

TEST_F(CanLineTest, WriteQueueGoesBeforeReadQueueAndEachKeepsItsOrder)
{
    openLine();
    addDevice(0x228);
    buildAndPoll();
    CanFrame read1 = makeFrame(0x0229, {0x01}, 0);  // no answer expected: the device stays free
    CanFrame read2 = makeFrame(0x0229, {0x02}, 0);
    CanFrame write1 = makeFrame(0x0228, {0x03});
    CanFrame write2 = makeFrame(0x0228, {0x04});
    line->queueReadFrame(&read1);
    line->queueReadFrame(&read2);
    line->queueWriteFrame(&write1);
    line->queueWriteFrame(&write2);
    line->queueReadFrame(nullptr);

    while (line->sendQueuedFrame()) {
    }
    EXPECT_EQ(fakeBus().sentFrames(),
              (std::vector<SentFrame>{frameOf(0x0228, {0x03}), frameOf(0x0228, {0x04}),
                                      frameOf(0x0229, {0x01}), frameOf(0x0229, {0x02})}));
}

TEST_F(CanLineTest, WriteHoldIsLoweredOnlyAboveOne)
{
    openLine();
    TestDevice* device = addDevice(0x228);
    buildAndPoll();
    CanFrame write = makeFrame(0x0228, {0x50, 0x01});
    for (std::uint16_t hold : {2, 1}) {
        line->queueWriteFrame(&write);
        line->queueWriteFrame(&write);
        device->setWriteHold(hold);
        line->sendQueuedFrame();
        EXPECT_EQ(device->writeHold.count(), 1);
        line->sendQueuedFrame();
        EXPECT_EQ(device->writeHold.count(), 1) << "from " << hold;
    }
}

TEST_F(CanLineTest, ToleranceModeStoresTheLastReadRequest)
{
    for (bool tolerance : {false, true}) {
        config->toleranceMode = tolerance;
        openLine();
        TestDevice* device = addDevice(0x228);
        CanFrame read = makeFrame(0x0229, {0x8A}, 8);
        line->queueReadFrame(&read);
        ASSERT_TRUE(line->sendQueuedFrame());
        EXPECT_EQ(device->lineState.awaitedAnswers(), 8);
        EXPECT_EQ(device->lineState.hasKeptRequest(), tolerance);
        if (tolerance) {
            EXPECT_EQ(device->lineState.keptRequest().idWord, 0x0229);
            EXPECT_EQ(device->lineState.keptRequest().data[0], 0x8A);
            EXPECT_EQ(device->lineState.keptRequest().expectedAnswers, 8);
        }
        line.reset();
    }
}

TEST_F(CanLineTest, SendFramePausesByTheHardwareParameterAndResetsTheTimeText)
{
    openLine();
    CanFrame frame = makeFrame(0x0228, {0x01});
    std::snprintf(frame.timeText, sizeof frame.timeText, "11:22:33.444");

    for (int pause : {0, 7, -3}) {
        fakeBus().reset();
        fakeBus().hardwareParameter = pause;
        const double before = clock.monotonicMs();
        line->sendFrame(frame);
        EXPECT_EQ(clock.monotonicMs() - before, pause > 0 ? pause : 0) << pause;
        ASSERT_EQ(fakeBus().sentFrames().size(), 1u);
        EXPECT_EQ(fakeBus().sentFrames()[0].timeText, "00:00:00.000");
    }
}
