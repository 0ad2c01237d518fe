// The watchdog step: retries of a silent device, the retry frame, the resend
// in tolerance mode, the loss, and the probes of devices not logged on.
#include "LineFixture.h"

namespace {

class CanLineWatchdogTest : public CanLineTest {
protected:
    // A logged-on module that has been sent one poll and stays silent.
    TestDevice* silentModule()
    {
        openLine();
        TestDevice* device = addDevice(0x228, "ma05");
        device->retry = makeFrame(0x0228, {0xD8, 0x02});
        device->logOn = makeFrame(0x0228, {0xD8, 0x01});
        buildAndPoll();
        startLog();
        CanFrame request = makeFrame(0x0229, {0x8A}, 1);
        line->queueReadFrame(&request);
        EXPECT_TRUE(line->sendQueuedFrame());
        fakeBus().reset();
        return device;
    }

    // Watchdog steps every 100 ms after the first at 350 ms of silence; returns
    // the frames each step sent.
    std::vector<std::vector<SentFrame>> watch(TestDevice* device, int steps)
    {
        std::vector<std::vector<SentFrame>> perStep;
        clock.advanceMs(350);
        for (int i = 0; i < steps; ++i) {
            fakeBus().reset();
            line->watchStep();
            perStep.push_back(fakeBus().sentFrames());
            retries.push_back(device->lineState.retries());
            clock.advanceMs(100);
        }
        return perStep;
    }

    std::vector<int> retries;
};

}  // namespace

TEST_F(CanLineWatchdogTest, SilentDeviceIsRetriedAndLostAtTheEleventhTimeout)
{
    TestDevice* device = silentModule();
    const auto frames = watch(device, 11);

    EXPECT_EQ(retries, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0}));
    for (int step = 0; step < 10; ++step) {
        if (step == 2)
            EXPECT_EQ(frames[step], (std::vector<SentFrame>{frameOf(0x0228, {0xD8, 0x02})}))
                << "retry frame at 3";
        else
            EXPECT_TRUE(frames[step].empty()) << "step " << step + 1 << ": no resend without tolerance mode";
    }
    EXPECT_EQ(frames[10], (std::vector<SentFrame>{frameOf(0x0228, {0xD8, 0x01})}))
        << "log-on frame at the loss";
    EXPECT_EQ(device->lostCount, 1);
    EXPECT_EQ(device->lineState.awaitedAnswers(), 0);

    const auto messages = logLinesOfKind("01");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("device communication stopped for ma05 1350 1"), std::string::npos)
        << messages[0];
    EXPECT_EQ(logLinesOfKind("80").size(), 2u) << "retry and log-on frames are logged as writes";
}

TEST_F(CanLineWatchdogTest, ToleranceModeResendsTheStoredRequestAtTheSixthTimeout)
{
    config->toleranceMode = true;
    TestDevice* device = silentModule();
    ASSERT_TRUE(device->lineState.hasKeptRequest());
    const auto frames = watch(device, 11);

    EXPECT_EQ(frames[5], (std::vector<SentFrame>{frameOf(0x0229, {0x8A})}));
    EXPECT_FALSE(device->lineState.hasKeptRequest()) << "resent only once";
    for (int step : {6, 7, 8, 9})
        EXPECT_TRUE(frames[step].empty()) << step + 1;
    EXPECT_EQ(device->lostCount, 1);

    const auto messages = logLinesOfKind("01");
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_NE(
        messages[0].find("device communication seems interrupted for ma05. Try to resend last request."),
        std::string::npos)
        << messages[0];
    EXPECT_NE(messages[1].find("device communication stopped for ma05 1350 1"), std::string::npos)
        << messages[1];
}

TEST_F(CanLineWatchdogTest, AnAnswerResetsTheCount)
{
    TestDevice* device = silentModule();
    watch(device, 4);
    EXPECT_EQ(device->lineState.retries(), 4);
    fakeBus().receive(0x0228, {0x8A, 0x01});
    line->receiveStep();
    EXPECT_EQ(device->lineState.retries(), 0);
    EXPECT_EQ(device->lineState.awaitedAnswers(), 0);
    line->watchStep();
    EXPECT_EQ(device->lineState.retries(), 0) << "an answered device is not counted";
}

TEST_F(CanLineWatchdogTest, ThreeHundredMillisecondsOfSilenceAreNotYetATimeout)
{
    TestDevice* device = silentModule();
    clock.advanceMs(300);
    line->watchStep();
    EXPECT_EQ(device->lineState.retries(), 0);
    clock.advanceMs(1);
    line->watchStep();
    EXPECT_EQ(device->lineState.retries(), 1);
}

TEST_F(CanLineWatchdogTest, WriteHoldAloneAlsoTimesOut)
{
    openLine();
    TestDevice* device = addDevice(0x228);
    buildAndPoll();
    device->setWriteHold(1);
    clock.advanceMs(301);
    line->watchStep();
    EXPECT_EQ(device->lineState.retries(), 1);
}

TEST_F(CanLineWatchdogTest, DeviceNotLoggedOnIsProbedEveryFiveSeconds)
{
    openLine();
    TestDevice* device = addDevice(0x228);
    device->loggedOn = false;
    device->logOn = makeFrame(0x0228, {0xD8, 0x01});
    buildAndPoll();

    std::vector<double> probes;
    const double start = clock.monotonicMs();
    for (int step = 0; step < 120; ++step) {  // 12 s
        const std::size_t before = fakeBus().sentFrames().size();
        line->watchStep();
        if (fakeBus().sentFrames().size() != before)
            probes.push_back(clock.monotonicMs() - start);
        clock.advanceMs(100);
    }
    EXPECT_EQ(probes, (std::vector<double>{5100, 10200}));
    EXPECT_EQ(fakeBus().sentFrames()[0], frameOf(0x0228, {0xD8, 0x01}));
    EXPECT_EQ(device->lineState.retries(), 0);
}

TEST_F(CanLineWatchdogTest, TimeAliveIsUpdatedForInitializedLoggedOnDevices)
{
    openLine();
    TestDevice* ready = addDevice(0x228);
    TestDevice* starting = addDevice(0x230);
    TestDevice* absent = addDevice(0x238);
    starting->initialized = false;
    absent->loggedOn = false;
    buildAndPoll();
    line->watchStep();
    line->watchStep();
    EXPECT_EQ(ready->timeAliveCount, 2);
    EXPECT_EQ(starting->timeAliveCount, 0);
    EXPECT_EQ(absent->timeAliveCount, 0);
}
