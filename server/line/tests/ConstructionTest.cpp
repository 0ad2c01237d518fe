// Opening a line through the library and closing it.
#include "LineFixture.h"

// The library is called while the line is being constructed, so the configuration has to be
// complete before openLine.
TEST_F(CanLineTest, OpeningCallsTheLibraryInOrder)
{
    config->bitRate = 250;
    config->setApplicationName("vorn OPC Server");
    openLine();
    EXPECT_TRUE(line->isConnected());
    EXPECT_EQ(fakeBus().callNames(),
              (std::vector<std::string>{"ConnectCANHw2Driver", "ReInitCanSystem", "InitCan", "GetDLLVer"}));
    EXPECT_EQ(fakeBus().initLine, 0);
    EXPECT_EQ(fakeBus().initBitRate, 250);
    EXPECT_EQ(fakeBus().initAppName, "vorn OPC Server");
    EXPECT_EQ(fakeBus().initWindow, static_cast<void*>(&sink));
    EXPECT_STREQ(version, "fake 1.0");
    EXPECT_EQ(line->name(), "can0");
    EXPECT_EQ(line->displayName, "can0");
}

// A refused driver ends the opening at once, while a failed InitCan ends it before the version is
// asked for. Switching off reInitCan only leaves out that one call.
TEST_F(CanLineTest, OpeningFailuresLeaveTheLineUnconnected)
{
    struct Case {
        const char* name;
        bool reInit, connect, init;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {"NoReInit", false, true, true, {"ConnectCANHw2Driver", "InitCan", "GetDLLVer"}},
        {"DriverRefused", true, false, true, {"ConnectCANHw2Driver"}},
        {"InitFailed", true, true, false, {"ConnectCANHw2Driver", "ReInitCanSystem", "InitCan"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fakeBus().reset();
        fakeBus().connectResult = c.connect;
        fakeBus().initResult = c.init;
        config->reInitCan = c.reInit;
        // Puts the text back that an earlier successful case replaced with the library's version.
        std::snprintf(version, sizeof version, "Invalid CAN hardware!");
        openLine();
        EXPECT_EQ(line->isConnected(), c.connect && c.init);
        EXPECT_EQ(fakeBus().callNames(), c.calls);
        EXPECT_STREQ(version, c.connect && c.init ? "fake 1.0" : "Invalid CAN hardware!");
        if (!line->isConnected()) {
            EXPECT_EQ(line->statusText(), "NOCOM");
            EXPECT_EQ(fakeBus().callNames(), c.calls) << "an unconnected line calls nothing more";
        }
        // Closed here so that its closing calls are wiped by the next reset. Left to openLine, the
        // old line would be destroyed only after the new one was built, and its calls would land
        // among the new ones.
        line.reset();
    }
}

TEST_F(CanLineTest, UnloadedLibraryIsNeverCalled)
{
    // This table is never marked as loaded. Sending, receiving, live insertion and closing must
    // all do without it, and the version buffer stays as it was.
    line = std::make_unique<CANLine>(config.get(), 0, &sink, version, std::make_unique<CANLibrary>());
    EXPECT_FALSE(line->isConnected());
    CanFrame frame = makeFrame(0x0228, {0x01});
    line->sendFrame(frame);
    line->receiveStep();
    line->setLiveInsertion(true);
    line.reset();
    EXPECT_TRUE(fakeBus().callNames().empty());
    EXPECT_STREQ(version, "Invalid CAN hardware!");
}

TEST_F(CanLineTest, LongVersionTextIsCutToTheBuffer)
{
    // Static because the fake bus keeps only the pointer, and the bus outlives this test.
    static const std::string longVersion(300, 'v');
    fakeBus().version = longVersion.c_str();
    openLine();
    // The buffer has 128 bytes: 127 characters and the closing zero.
    EXPECT_EQ(std::string(version), std::string(127, 'v'));
}

// Only the device with both closeLogOn and a log-on frame sends at closing; one of the others
// lacks the flag, the other the frame.
TEST_F(CanLineTest, ClosingSendsTheLastLogOnFramesAndReleasesTheChannel)
{
    openLine();
    TestDevice* keeps = addDevice(0x228);
    TestDevice* quiet = addDevice(0x230);
    TestDevice* noFrame = addDevice(0x238);
    keeps->closeLogOn = true;
    keeps->logOn = makeFrame(0x0228, {0xD8, 0x01});
    quiet->logOn = makeFrame(0x0230, {0xD8, 0x01});
    noFrame->closeLogOn = true;
    buildAndPoll();

    line.reset();
    EXPECT_EQ(fakeBus().sentFrames(), (std::vector<SentFrame>{frameOf(0x0228, {0xD8, 0x01})}));
    EXPECT_EQ(fakeBus().callNames().back(), "ReInitCanSystem");
}
