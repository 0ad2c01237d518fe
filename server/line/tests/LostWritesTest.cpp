// Writes that cannot reach their device: while the bus is gone they are
// refused, and what was queued or sent in vain is dropped and counted in the
// line's log. A read waits only for its own device.
#include <algorithm>

#include "LineFixture.h"

namespace {

constexpr std::uint16_t kSilent = 0x0228;   // ma05
constexpr std::uint16_t kHealthy = 0x0230;  // ma06

// Two devices on one polling line, with the log running. Nothing answers by itself: a test plays
// the answers through awaitAnswers, where 1 makes a device busy and 0 frees it. sendQueuedFrame
// works on the queues, and watchStep finds losses and writes the counts of dropped frames to the
// log.
class LostWritesTest : public CanLineTest {
protected:
    void SetUp() override
    {
        openLine();
        silent = addDevice(kSilent, "ma05");
        healthy = addDevice(kHealthy, "ma06");
        buildAndPoll();
        startLog();
    }

    void queueWrite(std::uint16_t idWord, std::uint8_t value)
    {
        // The second data byte tells the writes apart in the sent frames: value 3 goes out as 0x40
        // 0x03.
        CanFrame frame = makeFrame(idWord, {0x40, value});
        line->queueWriteFrame(&frame);
    }
    void queueRead(std::uint16_t idWord, std::uint8_t command)
    {
        // Reads use the id with its lowest bit set, 0x0228 becoming 0x0229, and expect one answer,
        // so sending one makes the device busy until the test frees it.
        CanFrame frame = makeFrame(static_cast<std::uint16_t>(idWord | 1), {command}, 1);
        line->queueReadFrame(&frame);
    }

    int logLinesWith(const std::string& text)
    {
        const auto lines = logLines();
        return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
            return l.find(text) != std::string::npos;
        }));
    }

    TestDevice* silent = nullptr;
    TestDevice* healthy = nullptr;
};

}  // namespace

TEST_F(LostWritesTest, AReadWaitsOnlyForItsOwnDevice)
{
    silent->lineState.awaitAnswers(1);  // asked, and silent since
    queueRead(kSilent, 0x01);
    queueRead(kSilent, 0x02);
    queueRead(kHealthy, 0x03);
    queueRead(kHealthy, 0x04);

    // The queue holds 0x01, 0x02, 0x03, 0x04. The first two belong to the busy device and are
    // passed over; 0x03 goes and makes its own device busy.
    EXPECT_TRUE(line->sendQueuedFrame());
    EXPECT_EQ(fakeBus().sentFrames(), (std::vector<SentFrame>{frameOf(kHealthy | 1, {0x03})}))
        << "the healthy module's read goes past the silent one's";
    healthy->lineState.awaitAnswers(0);  // its answer came
    EXPECT_TRUE(line->sendQueuedFrame());
    healthy->lineState.awaitAnswers(0);
    // True here means that frames are still queued, not that one was sent: the count stays at 2.
    EXPECT_TRUE(line->sendQueuedFrame()) << "kept while the silent module awaits its answer";
    EXPECT_EQ(fakeBus().sentFrames().size(), 2u);

    silent->lineState.awaitAnswers(0);
    EXPECT_TRUE(line->sendQueuedFrame());
    silent->lineState.awaitAnswers(0);
    EXPECT_TRUE(line->sendQueuedFrame());
    EXPECT_FALSE(line->sendQueuedFrame());
    EXPECT_EQ(fakeBus().sentFrames(),
              (std::vector<SentFrame>{frameOf(kHealthy | 1, {0x03}), frameOf(kHealthy | 1, {0x04}),
                                      frameOf(kSilent | 1, {0x01}), frameOf(kSilent | 1, {0x02})}))
        << "each module's reads keep their order";
}

TEST_F(LostWritesTest, ALostBusLosesTheDevicesDropsTheQueuedWritesAndRefusesWritesUntilItIsBack)
{
    queueWrite(kSilent, 1);
    queueWrite(kHealthy, 2);
    queueWrite(kHealthy, 3);
    EXPECT_FALSE(line->busGone());

    fakeBus().status = "NOT CONNECTED";
    // One step is enough: it marks the line as gone, tells both devices once and drops the three
    // writes of both under a single count.
    line->watchStep();
    EXPECT_TRUE(line->busGone());
    EXPECT_EQ(silent->lostCount, 1);
    EXPECT_EQ(healthy->lostCount, 1);
    EXPECT_EQ(logLinesWith("device communication stopped for ma05: CAN line 0 lost"), 1);
    EXPECT_EQ(logLinesWith("3 queued writes dropped: CAN line 0 lost"), 1);
    EXPECT_FALSE(line->sendQueuedFrame()) << "nothing is left to send";

    // Set by hand so that the missing logon is not what refuses the write; with the same flag the
    // device admits one once the bus is back.
    healthy->loggedOn = true;  // a write admitted as the bus went
    vornDaAddressSpaceElement element;
    EXPECT_FALSE(healthy->admitClientWrite(&element, true)) << "refused, an energy-off write too";

    fakeBus().status = "OK";
    line->watchStep();
    EXPECT_FALSE(line->busGone());
    EXPECT_TRUE(healthy->admitClientWrite(&element));
}

TEST_F(LostWritesTest, AnAdmittedWriteThatNeverReachesTheBusIsCountedInTheLog)
{
    struct Case {
        const char* name;
        bool initialized;  // the device when the send step comes to the write
        bool takesFrames;  // the library
        const char* logged;
    };
    const Case cases[] = {
        {"device lost meanwhile", false, true, "1 queued writes dropped: device not connected"},
        {"library took no frame", true, false, "1 writes not sent: the CAN line took no frame"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clock.advanceMs(2000);  // past the last report
        healthy->initialized = c.initialized;
        fakeBus().takesFrames = c.takesFrames;
        queueWrite(kHealthy, 7);
        // True although nothing reached the bus: the write is taken off the queue and not tried
        // again, so the next call finds the queue empty.
        EXPECT_TRUE(line->sendQueuedFrame());
        EXPECT_FALSE(line->sendQueuedFrame());
        line->watchStep();
        EXPECT_EQ(logLinesWith(c.logged), 1);
        healthy->initialized = true;
        fakeBus().takesFrames = true;
    }
}

TEST_F(LostWritesTest, ASilentDeviceFoundLostTakesItsQueuedWritesWithItAndSaysHowMany)
{
    silent->lineState.awaitAnswers(1);
    queueWrite(kSilent, 1);  // kept at the front while the device awaits its answer
    queueWrite(kSilent, 2);
    queueWrite(kHealthy, 3);
    // Unlike reads, writes are not passed over: the one at the front holds back those behind it,
    // even the one for the healthy device.
    EXPECT_TRUE(line->sendQueuedFrame());
    EXPECT_TRUE(fakeBus().sentFrames().empty());

    clock.advanceMs(350);
    // Ends as soon as the loss is found. The last of the eleven steps runs 1350 ms after the
    // writes were queued, so the loss must be found by then.
    for (int step = 0; step < 11 && silent->lostCount == 0; ++step) {
        line->watchStep();
        clock.advanceMs(100);
    }
    ASSERT_EQ(silent->lostCount, 1);
    EXPECT_EQ(logLinesWith("2 queued writes to ma05 dropped: device communication stopped"), 1);
    fakeBus().reset();
    // Ends only on an empty queue; a write still waiting for a busy device would keep it turning.
    while (line->sendQueuedFrame()) {
    }
    EXPECT_EQ(fakeBus().sentFrames(), (std::vector<SentFrame>{frameOf(kHealthy, {0x40, 0x03})}))
        << "the other module's write goes on";
}
