// The server-wide items of the folder Status, and the line's log file.
#include "RigSuite.h"
#include "TempDir.h"

using namespace vorntest;

namespace {

const Device kModule{0, "f24", 0x228, 24, 4, "480123"};

}  // namespace

class ServerStatus : public RigSuite<ServerStatus> {
public:
    static RigOptions options()
    {
        RigOptions o;
        o.devices = {kModule};
        return o;
    }

protected:
    void SetUp() override
    {
        RigSuite::SetUp();
        // A fatal failure in SetUp makes googletest skip the test body, so each test starts with a
        // module that the server reports as alive.
        ASSERT_TRUE(boolBecomes(kModule.item("Alive"), true));
    }
};

TEST_F(ServerStatus, CanStatusReleasesAndHeartBeat)
{
    EXPECT_TRUE(eventually([] { return opc().getString("Status.CAN") == "OK"; }))
        << opc().getString("Status.CAN");
    EXPECT_FALSE(opc().getString("Status.release_vornHVOPCServer").empty());
    EXPECT_FALSE(opc().getString("Status.release_vornCAN").empty());

    // Every read advances the heart beat by one, 255 followed by 0.
    bool ok = false;
    // This read advances the counter too, so the loop's first read must already give first + 1.
    const unsigned first = opc().getU8("Status.HeartBeat", &ok);
    ASSERT_TRUE(ok);
    // 300 reads are more than one full turn of 256, so the wrap is crossed whatever the first
    // value was: from 250, the fifth read gives 255 and the sixth gives 0.
    for (unsigned i = 1; i <= 300; ++i)
        ASSERT_EQ(opc().getU8("Status.HeartBeat"), (first + i) % 256) << i;
}

TEST_F(ServerStatus, ForceFalseStopsPollingAndTrueRestartsIt)
{
    EXPECT_TRUE(boolBecomes("Status.Force", true));
    // The simulator takes amperes and the item shows milliamperes: 0.001 must read as 1.0. Seeing
    // it proves that polling works before it is stopped.
    ASSERT_TRUE(rig().simSet(kModule, "0", "imeas", "0.001"));
    ASSERT_TRUE(floatBecomes(
        kModule.channelItem(0, "IMeas"), [] { return 1.0; }, 0.001));

    opc().setBool("Status.Force", false);
    EXPECT_TRUE(boolBecomes("Status.Force", false));
    // Changed only after the item shows false. The wait below is expected to run out, so a passing
    // test spends the full two seconds here, about ten cycles.
    ASSERT_TRUE(rig().simSet(kModule, "0", "imeas", "0.002"));
    // Many poll cycles (200 ms each) pass without the new value.
    EXPECT_FALSE(
        eventually([] { return std::fabs(opc().getFloat(kModule.channelItem(0, "IMeas")) - 2.0) < 0.001; },
                   std::chrono::milliseconds(2000)));
    EXPECT_TRUE(opc().getBool(kModule.item("Alive"))) << "a module that is not polled is not lost";

    // The simulator still holds 0.002, so the item reaching 2.0 needs nothing but polling to
    // resume.
    opc().setBool("Status.Force", true);
    EXPECT_TRUE(floatBecomes(
        kModule.channelItem(0, "IMeas"), [] { return 2.0; }, 0.001));
    EXPECT_TRUE(boolBecomes("Status.Force", true));
}

TEST_F(ServerStatus, LiveInsertionModeSwitchesTheBus)
{
    EXPECT_FALSE(opc().getBool("Status.LiveInsertionMode"));
    opc().setBool("Status.LiveInsertionMode", true);
    EXPECT_TRUE(boolBecomes("Status.LiveInsertionMode", true));
    // The line command on identifier 4 reaches the bus.
    EXPECT_TRUE(eventually([] {
        return TempDir::read(rig().simulatorLog()).find("rx can0 004 [2] e0 06") != std::string::npos;
    }));

    opc().setBool("Status.LiveInsertionMode", false);
    EXPECT_TRUE(boolBecomes("Status.LiveInsertionMode", false));
    // Switching off sends the same command byte e0, now followed by 00 instead of 06.
    EXPECT_TRUE(eventually([] {
        return TempDir::read(rig().simulatorLog()).find("rx can0 004 [2] e0 00") != std::string::npos;
    }));
    // Polling goes on after the line was reset.
    ASSERT_TRUE(rig().simSet(kModule, "1", "imeas", "0.0015"));
    EXPECT_TRUE(floatBecomes(
        kModule.channelItem(1, "IMeas"), [] { return 1.5; }, 0.001));
    EXPECT_TRUE(eventually([] { return opc().getString("Status.CAN") == "OK"; }))
        << opc().getString("Status.CAN");
}

TEST_F(ServerStatus, LineLogHoldsTheFrames)
{
    fs::path log;
    // Only the start of the file name is known, so the folder is searched on each try; the path
    // found is kept for the check below.
    ASSERT_TRUE(eventually([&] {
        for (const auto& entry : fs::directory_iterator(rig().logDir()))
            if (entry.path().filename().string().rfind("can0", 0) == 0)
                log = entry.path();
        return !log.empty();
    })) << "no log file of can0 in "
        << rig().logDir();
    EXPECT_TRUE(eventually([&] {
        const std::string text = TempDir::read(log);
        return text.find("CANTX") != std::string::npos && text.find("CANRX") != std::string::npos;
    })) << log;
}

// The bus host goes away under a running server.
class BusLoss : public RigSuite<BusLoss> {
public:
    static RigOptions options()
    {
        RigOptions o;
        o.devices = {kModule};
        return o;
    }
};

TEST_F(BusLoss, CanStatusReportsItAndTheServerStillEndsCleanly)
{
    // Alive must have been true once, or the false expected at the end could be left from
    // start-up.
    ASSERT_TRUE(boolBecomes(kModule.item("Alive"), true));
    ASSERT_EQ(rig().sim("quit"), "ok");
    EXPECT_TRUE(eventually([] { return opc().getString("Status.CAN") != "OK"; }));
    // An empty text would also differ from "OK", so it is ruled out separately.
    EXPECT_FALSE(opc().getString("Status.CAN").empty());
    // Unlike polling stopped through Status.Force, which leaves Alive true, losing the bus must
    // turn it false.
    EXPECT_TRUE(boolBecomes(kModule.item("Alive"), false));
    // The suite's tear-down checks that the server ends with 0.
}
