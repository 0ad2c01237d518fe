// The line's threads, run for real on the fake library.
#include <chrono>
#include <thread>

#include "LineFixture.h"

namespace {

class CanLineThreadTest : public CanLineTest {
protected:
    CanLineThreadTest() { platform::setClock(nullptr); }  // real time: the threads sleep

    template <class Pred>
    static bool waitFor(Pred pred)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            if (pred())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return pred();
    }
};

}  // namespace

TEST_F(CanLineThreadTest, LineWithoutDevicesStartsNothing)
{
    config->logLevel = 0xFF;
    openLine();
    buildAndPoll();
    line->start();
    EXPECT_FALSE(line->log().isLogging()) << "no log file is started";
    EXPECT_EQ(line->lineItem(0x14)->cachedValue().value(), opctk::Variant::ui2(0));
    line->stopThreads();
    line.reset();
    EXPECT_TRUE(fakeBus().sentFrames().empty());
}

TEST_F(CanLineThreadTest, ThreadsPollReceiveAndStopCleanly)
{
    config->cycleTime = 20;
    config->logLevel = 0xFF;
    openLine();
    TestDevice* device = addDevice(0x228);
    device->fast = {makeFrame(0x0229, {0x80}, 1), makeFrame(0x0229, {0x90}, 1)};
    buildAndPoll();
    line->start();
    EXPECT_TRUE(line->log().isLogging());
    EXPECT_EQ(line->lineItem(0x14)->cachedValue().value(), opctk::Variant::ui2(0xFF));
    EXPECT_EQ(line->lineItem(0x15)->cachedValue().value(), opctk::Variant::bstr(dir.string()));

    // Answer every poll: the device gets its next poll only after the answer.
    int answered = 0;
    ASSERT_TRUE(waitFor([&] {
        if (fakeBus().sentFrames().size() > static_cast<std::size_t>(answered)) {
            fakeBus().receive(0x0228, {0x80, 0x00});
            ++answered;
        }
        return device->receivedCount.load() >= 5;
    }));
    ASSERT_TRUE(waitFor([&] { return line->lineItem(0x04)->cachedValue().value().asUI4() >= 2; }));

    line->stopThreads();
    const std::size_t sentAtStop = fakeBus().sentFrames().size();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(fakeBus().sentFrames().size(), sentAtStop) << "nothing is sent after the stop";
    line->stopThreads();  // a second stop waits for nothing
}

TEST_F(CanLineThreadTest, DestructorStopsRunningThreads)
{
    openLine();
    TestDevice* device = addDevice(0x228);
    device->loggedOn = false;
    buildAndPoll();
    line->start();
    ASSERT_TRUE(waitFor([] {
        std::lock_guard<std::mutex> g(fakeBus().lock);
        return fakeBus().readAttempts > 0;
    })) << "the receive thread runs";
    line.reset();
    EXPECT_EQ(fakeBus().callNames().back(), "ReInitCanSystem");
}

TEST_F(CanLineThreadTest, AQuietLineWaitsAndWakesForWork)
{
    openLine();
    TestDevice* device = addDevice(0x228);
    device->fast = {makeFrame(0x0229, {0x80}, 0)};
    buildAndPoll();
    line->setPolling(false);
    line->start();

    // Nothing to send and nothing awaited: the receive thread reads a round of
    // eight now and then instead of every millisecond.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    {
        std::lock_guard<std::mutex> g(fakeBus().lock);
        EXPECT_LT(fakeBus().readAttempts, 1000);
    }
    EXPECT_TRUE(fakeBus().sentFrames().empty());

    // A queued frame and polling switched on each wake the waiting send thread.
    CanFrame write = makeFrame(0x0228, {0x41, 0x01});
    line->queueWriteFrame(&write);
    ASSERT_TRUE(waitFor([] { return fakeBus().sentFrames().size() == 1; }));
    line->setPolling(true);
    ASSERT_TRUE(waitFor([] { return fakeBus().sentFrames().size() >= 3; }));
    EXPECT_EQ(fakeBus().sentFrames()[1], frameOf(0x0229, {0x80}));

    line->setPolling(false);
    const auto start = std::chrono::steady_clock::now();
    line->stopThreads();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5))
        << "waiting threads end at once";
}

TEST_F(CanLineThreadTest, AQuietLineSleepsUntilTheLibraryHasAFrame)
{
    for (const bool withReceiveEvent : {true, false}) {
        SCOPED_TRACE(withReceiveEvent ? "with the library's receive event" : "without it");
        fakeBus().reset();
        openLine(0, withReceiveEvent);
        TestDevice* device = addDevice(0x228);
        buildAndPoll();
        line->setPolling(false);
        line->start();

        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        if (withReceiveEvent) {
            // One round of eight reads, then it sleeps on the armed receive event.
            std::lock_guard<std::mutex> g(fakeBus().lock);
            EXPECT_LE(fakeBus().readAttempts, 8);
            EXPECT_EQ(fakeBus().receiveArms, 1);
        }

        // A frame nobody asked for (an event) still reaches its device.
        fakeBus().receive(0x0228, {0x80, 0x00});
        ASSERT_TRUE(waitFor([&] { return device->receivedCount.load() == 1; }));
        fakeBus().receive(0x0228, {0x80, 0x01});
        ASSERT_TRUE(waitFor([&] { return device->receivedCount.load() == 2; }));

        line->stopThreads();  // the wait ends at the stop, without a frame
        line.reset();
    }
}
