// A line whose bus went away reconnects by itself: the watchdog tries again
// with pauses that double up to a bound, and the log tells of the loss and the return.
#include <algorithm>

#include "LineFixture.h"

namespace {

class ReconnectTest : public CanLineTest {
protected:
    void SetUp() override
    {
        openLine();
        addDevice(0x228);
        buildAndPoll();
        startLog();
    }

    int resets()
    {
        const auto calls = fakeBus().callNames();
        return static_cast<int>(std::count(calls.begin(), calls.end(), "ResetCan"));
    }

    // Watchdog steps every 100 ms for ms; the times (ms from the first step) of the resets.
    std::vector<int> watchFor(int ms)
    {
        std::vector<int> at;
        for (int t = 0; t <= ms; t += 100) {
            const int before = resets();
            line->watchStep();
            if (resets() != before)
                at.push_back(t);
            clock.advanceMs(100);
        }
        return at;
    }

    bool logHas(const std::string& text)
    {
        for (const std::string& l : logLines())
            if (l.find(text) != std::string::npos)
                return true;
        return false;
    }
};

TEST_F(ReconnectTest, AConnectedLineIsLeftAlone)
{
    watchFor(2000);
    EXPECT_EQ(resets(), 0);
}

TEST_F(ReconnectTest, ALostBusIsTriedAgainWithGrowingBoundedPauses)
{
    fakeBus().status = "NOT CONNECTED";
    const std::vector<int> at = watchFor(40000);
    ASSERT_GE(at.size(), 6u);
    EXPECT_NEAR(at[0], 500, 100);
    std::vector<int> pauses;
    for (std::size_t i = 1; i < at.size(); ++i)
        pauses.push_back(at[i] - at[i - 1]);
    EXPECT_NEAR(pauses[0], 1000, 100);
    EXPECT_NEAR(pauses[1], 2000, 100);
    EXPECT_NEAR(pauses[2], 4000, 100);
    for (std::size_t i = 3; i < pauses.size(); ++i)
        EXPECT_NEAR(pauses[i], 8000, 100) << "the pause stays bounded";
    EXPECT_TRUE(logHas("CAN line 0 lost (NOT CONNECTED): trying to reconnect"));
}

TEST_F(ReconnectTest, TheLineReconnectsWhenTheBusIsBackAndSaysSo)
{
    fakeBus().status = "NOT CONNECTED";
    int tries = 0;
    fakeBus().onReset = [&] {
        if (++tries == 3)
            fakeBus().status = "OK";  // runs under no lock of the fake: the reset's own call
    };
    watchFor(10000);
    EXPECT_EQ(resets(), 3);
    EXPECT_TRUE(logHas("CAN line 0 reconnected after 3 attempts"));
    fakeBus().status = "NOT CONNECTED";
    fakeBus().onReset = nullptr;
    watchFor(600);
    EXPECT_EQ(resets(), 4) << "a later loss is supervised again";
}

}  // namespace
