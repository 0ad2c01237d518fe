#include "TestClocks.h"
#include "AppFixture.h"

#include <future>

#include "server/ServerProgram.h"

namespace {

const std::string kBuilt = "Built OPC name space!";
const std::string kRunning = "The OPC server is running!";
const std::string kNotStarted = "The OPC server could not be started!";
const std::string kTerminate = "Terminate OPC server!";

}  // namespace

// Runs the whole server in-process on a recording window, with fake lines and
// a manual clock (the shutdown waits then take no time).
class ServerProgramTest : public AppFixture {
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        platform::setClock(&clock);
        write("OpcConfig.txt", "");
    }

    void launch(const std::string& commandLine = "")
    {
        ServerRunOptions options;
        options.installDir = dir.string();
        options.lineFactory = factory();
        exitCode = std::async(std::launch::async,
                              [this, commandLine, options] { return runServer(*win, commandLine, options); });
    }
    bool waitForLine(int number, const std::string& text)
    {
        return waitFor([&] {
            const auto lines = win->lines();
            const auto it = lines.find(number);
            return it != lines.end() && it->second == text;
        });
    }
    int finish()
    {
        win->close();
        if (exitCode.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
            ADD_FAILURE() << "the server did not end";
            std::abort();
        }
        return exitCode.get();
    }

    vorntest::ManualClock clock;
    std::future<int> exitCode;
};

TEST_F(ServerProgramTest, StatusLinesFollowTheLastLine)
{
    struct Case {
        std::vector<int> channels;
        int base;
    };
    for (const Case& c : {Case{{}, 0}, Case{{0}, 0}, Case{{1, 0}, 1}}) {
        SCOPED_TRACE(c.channels.size());
        win = std::make_unique<platform::RecordingStatusWindow>();
        writeIni(c.channels);
        launch();
        ASSERT_TRUE(waitForLine(c.base + 7, kRunning));
        const auto lines = win->lines();
        EXPECT_EQ(lines.at(c.base + 6), kBuilt);
        EXPECT_EQ(win->lastShow(), platform::StatusWindow::Show::Minimized);
        for (std::size_t i = 0; i < c.channels.size(); ++i) {
            EXPECT_EQ(lines.at(3 + i),
                      "vorn OPC Server version 6.00.0010 has been connected to CAN hardware channel " +
                          std::to_string(c.channels[i]) + "(vornpcan3.dll ver. 3.1.4)");
        }
        if (c.channels.empty()) {
            EXPECT_EQ(lines.count(3), 0u);
        }
        EXPECT_EQ(finish(), 0);
        EXPECT_EQ(win->lines().at(c.base + 8), kTerminate);
        EXPECT_EQ(win->history().back(), std::make_pair(c.base + 8, kTerminate));
    }
}

TEST_F(ServerProgramTest, FailedLineKeepsTheWindowOpenUntilClosed)
{
    writeIni({0, 9});
    launch();
    ASSERT_TRUE(waitForLine(8, kNotStarted));
    EXPECT_EQ(win->lines().at(4), "Invalid CAN hardware!");
    EXPECT_EQ(win->lines().count(7), 0u);
    EXPECT_EQ(win->lastShow(), platform::StatusWindow::Show::Normal);
    EXPECT_EQ(finish(), 0);
    EXPECT_EQ(win->lines().at(9), kTerminate);
    const auto events = lineLog.all();
    EXPECT_EQ(std::count(events.begin(), events.end(), "can0:deleted"), 1);
    EXPECT_EQ(std::count(events.begin(), events.end(), "can0:start"), 0);
}

TEST_F(ServerProgramTest, MissingIniFileDoesNotStart)
{
    launch();
    ASSERT_TRUE(waitForLine(7, kNotStarted));
    EXPECT_EQ(win->lines().at(3), "File not found: " + (dir / "vornOPCServer.ini").string() + "! ");
    EXPECT_TRUE(factoryCalls.empty());
    EXPECT_EQ(finish(), 0);
}

TEST_F(ServerProgramTest, BitRateZeroEndsWithOne)
{
    write("vornOPCServer.ini", "[CAN]\nHardware PEAK_USB\nChannel 0\nReInitCAN false\n[RATE]\nBitRate 0\n");
    launch();
    ASSERT_EQ(exitCode.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(exitCode.get(), 1);
    EXPECT_EQ(win->lines().at(3),
              "Wrong bitrate has been read from init file - " + (dir / "vornOPCServer.ini").string() + "! ");
    EXPECT_TRUE(factoryCalls.empty());
}

TEST_F(ServerProgramTest, ToolkitShutdownRequestEndsTheServer)
{
    writeIni({0});
    launch();
    ASSERT_TRUE(waitForLine(7, kRunning));
    std::thread([] { opctk::getApp()->requestShutdown(); }).join();
    ASSERT_EQ(exitCode.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(exitCode.get(), 0);
    EXPECT_EQ(win->lines().at(8), kTerminate);
}

TEST_F(ServerProgramTest, CalibrationSkipsTheFirstSecondOfTheShutdownWait)
{
    for (const bool calibration : {false, true}) {
        SCOPED_TRACE(calibration);
        win = std::make_unique<platform::RecordingStatusWindow>();
        writeIni({}, "PEAK_USB", calibration ? "Calibration true\n" : "Calibration false\n");
        launch();
        ASSERT_TRUE(waitForLine(7, kRunning));
        const double before = clock.monotonicMs();
        EXPECT_EQ(finish(), 0);
        const double waited = clock.monotonicMs() - before;
        if (calibration) {
            EXPECT_GE(waited, 1000.0);
            EXPECT_LT(waited, 2000.0);
        } else {
            EXPECT_GE(waited, 2000.0);
        }
    }
}
