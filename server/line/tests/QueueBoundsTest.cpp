// The bounds of the write and read queues, what happens beyond them, and the
// share of the send steps that polls keep while frames are queued.
#include "LineFixture.h"

namespace {

constexpr std::uint16_t kPolled = 0x0228;
constexpr std::uint16_t kWritten = 0x0230;

class CanLineBoundsTest : public CanLineTest {
protected:
    // Two devices: one polled at every step (cycle time 0), one written to.
    void twoDevices()
    {
        config->cycleTime = 0;
        openLine();
        polled = addDevice(kPolled);
        written = addDevice(kWritten);
        polled->fast = {makeFrame(kPolled | 1, {0x80}, 1)};
        buildAndPoll();
        startLog();
    }

    void queueWrites(int count, std::uint16_t idWord = kWritten)
    {
        for (int i = 0; i < count; ++i) {
            CanFrame frame = makeFrame(idWord, {0x41, static_cast<std::uint8_t>(i)});
            line->queueWriteFrame(&frame);
        }
    }

    // Runs send steps; the polled device answers at once.
    void steps(int count)
    {
        for (int i = 0; i < count; ++i) {
            line->sendStep();
            polled->lineState.awaitAnswers(0);
            clock.advanceMs(1);
        }
    }

    // "W<n>" for the n-th write, "P" for a poll, in the order sent.
    std::string sentText()
    {
        std::string text;
        for (const SentFrame& f : fakeBus().sentFrames())
            text += f.idWord == kWritten ? "W" + std::to_string(f.bytes[1]) + " " : std::string("P ");
        return text;
    }

    TestDevice* polled = nullptr;
    TestDevice* written = nullptr;
};

}  // namespace

TEST_F(CanLineBoundsTest, PollsKeepAShareOfTheStepsAndWritesKeepTheirOrder)
{
    twoDevices();
    queueWrites(10);
    steps(13);
    EXPECT_EQ(sentText(), "W0 W1 W2 W3 P W4 W5 W6 W7 P W8 W9 P ");
}

TEST_F(CanLineBoundsTest, AWriteThatWaitsForItsDeviceNoLongerStopsThePolls)
{
    twoDevices();
    written->lineState.awaitAnswers(1);  // never answered: its write stays at the front
    queueWrites(1);
    steps(10);
    EXPECT_EQ(sentText(), "P P ");
    written->lineState.awaitAnswers(0);
    steps(1);
    EXPECT_EQ(sentText(), "P P W0 ");
}

TEST_F(CanLineBoundsTest, AFullWriteQueueRefusesClientWritesUntilAFrameLeaves)
{
    twoDevices();
    line->setPolling(false);
    queueWrites(static_cast<int>(CANLine::kWriteQueueBound) - 1);
    EXPECT_TRUE(line->admitWrite());
    queueWrites(1);
    EXPECT_FALSE(line->admitWrite());
    EXPECT_FALSE(line->admitWrite());
    steps(1);
    EXPECT_TRUE(line->admitWrite()) << "one frame left the queue";

    line->watchStep();
    const auto messages = logLinesOfKind("01");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("write queue full: 2 client writes refused"), std::string::npos)
        << messages[0];
}

TEST_F(CanLineBoundsTest, ReadRequestsBeyondTheBoundAreDroppedAndCountedOnceASecond)
{
    twoDevices();
    line->setPolling(false);
    CanFrame read = makeFrame(kWritten | 1, {0x41}, 1);
    for (std::size_t i = 0; i < CANLine::kReadQueueBound; ++i)
        ASSERT_TRUE(line->queueReadFrame(&read));
    EXPECT_FALSE(line->queueReadFrame(&read));
    EXPECT_FALSE(line->queueReadFrame(&read));

    line->watchStep();
    EXPECT_FALSE(line->queueReadFrame(&read));
    line->watchStep();  // within the second: not yet reported
    auto messages = logLinesOfKind("01");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("read queue full: 2 read requests dropped"), std::string::npos) << messages[0];

    clock.advanceMs(1000);
    line->watchStep();
    messages = logLinesOfKind("01");
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_NE(messages[1].find("read queue full: 1 read requests dropped"), std::string::npos) << messages[1];
    line->watchStep();
    EXPECT_EQ(logLinesOfKind("01").size(), 2u) << "nothing new to report";
}
