// Switching live insertion on and off.
#include "LineFixture.h"

// Switches live insertion on a polling line and watches the frames sent, the flag of the device
// and the log. Switching off is a sequence inside one call: polling pauses, the controller is
// reset, the frame goes out and polling resumes. The tests look into that sequence through the
// reset callback of the fake bus, which runs in the middle of the call.
TEST_F(CanLineTest, LiveInsertionOnSendsItsFrameEachTime)
{
    config->channelTable[0] = 3;
    openLine();
    TestDevice* device = addDevice(0x228);
    buildAndPoll();
    startLog();

    line->setLiveInsertion(true);
    line->setLiveInsertion(true);
    // Hardware channel 3 stands in the top four bits of the id word, which makes 0x3004; on
    // channel 0 the same frame has 0x0004.
    EXPECT_EQ(fakeBus().sentFrames(),
              (std::vector<SentFrame>{frameOf(0x3004, {0xE0, 0x06}), frameOf(0x3004, {0xE0, 0x06})}));
    EXPECT_TRUE(device->liveInsertion.load());
    const auto messages = logLinesOfKind("02");
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_NE(messages[0].find("Switching Live Insertion mode on"), std::string::npos);
    EXPECT_TRUE(logLinesOfKind("80").empty()) << "these frames are not logged as frames";
}

TEST_F(CanLineTest, LiveInsertionOffResetsTheControllerWhilePollingPauses)
{
    openLine();
    TestDevice* device = addDevice(0x228);
    device->fast = {makeFrame(0x0229, {0x80}, 0)};
    buildAndPoll();
    startLog();
    line->setLiveInsertion(true);
    fakeBus().reset();

    // A value that no run produces, so the check for 0 also fails if the callback is not reached.
    std::size_t sentDuringPause = 99;
    const double start = clock.monotonicMs();
    double resetAt = 0;
    fakeBus().onReset = [&] {
        resetAt = clock.monotonicMs() - start;
        line->sendStep();  // a due poll entry
        sentDuringPause = fakeBus().sentFrames().size();
    };
    line->setLiveInsertion(false);

    EXPECT_EQ(sentDuringPause, 0u) << "no poll while the controller is reset";
    EXPECT_EQ(resetAt, 10);
    EXPECT_EQ(clock.monotonicMs() - start, 210);
    // Nothing had been sent when the callback ran, so this frame follows the reset.
    EXPECT_EQ(fakeBus().sentFrames(), (std::vector<SentFrame>{frameOf(0x0004, {0xE0, 0x00})}));
    const auto calls = fakeBus().callNames();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "ResetCan"), 1);
    EXPECT_FALSE(device->liveInsertion.load());
    EXPECT_TRUE(line->isPolling());
    EXPECT_NE(logLinesOfKind("02").back().find("Switching Live Insertion mode off"), std::string::npos);

    line->sendStep();
    EXPECT_EQ(fakeBus().sentFrames().back(), frameOf(0x0229, {0x80})) << "polling goes on afterwards";
}

TEST_F(CanLineTest, PollingSwitchedOffDuringThePauseStaysOff)
{
    openLine();
    TestDevice* device = addDevice(0x228);
    buildAndPoll();
    // Polling is switched off from within the pause. The end of the pause must respect that and
    // not simply switch it on again, for the line or for the device.
    fakeBus().onReset = [&] { line->setPolling(false); };
    line->setLiveInsertion(false);
    EXPECT_FALSE(line->isPolling());
    EXPECT_FALSE(device->isPolling());
}
