/*
 * Checks complete runs of runServer(), from the command line to the exit code. The server runs on
 * a second thread while the test thread follows the numbered texts in the recording window and
 * ends the run by closing that window or through the toolkit. The number of a late text is the
 * status base, which is the index of the last line tried or 0 without lines, plus a fixed offset.
 * A requested end gives exit code 0 and a failed start gives 1; the runs followed to their end
 * close with the terminate text either way.
 */
#include "TestClocks.h"
#include "AppFixture.h"

#include <cstdio>
#include <future>
#include <unistd.h>

#include "opctk/Transport.h"

#include "server/ServerProgram.h"

namespace {

// With base b, built stands at b + 6, running or not started share b + 7, and terminate follows at
// b + 8.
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
        // Set before launch(), so the server thread meets the manual clock from its first step on.
        // The address of a member is passed, so the clock must outlive the run.
        platform::setClock(&clock);
        write("OpcConfig.txt", "");
    }

    void launch(const std::string& commandLine = "")
    {
        ServerRunOptions options;
        options.installDir = dir.string();
        options.lineFactory = factory();
        // The command line and options are captured by value because launch() returns while the
        // server is still running. The window is used by reference, so win must not be replaced
        // before finish() has returned.
        exitCode = std::async(std::launch::async,
                              [this, commandLine, options] { return runServer(*win, commandLine, options); });
    }
    bool waitForLine(int number, const std::string& text)
    {
        return waitFor([&] {
            // A copy per attempt: the server thread may add texts meanwhile, and find() and end()
            // must belong to the same map.
            const auto lines = win->lines();
            const auto it = lines.find(number);
            return it != lines.end() && it->second == text;
        });
    }
    // Closing the window is the request to stop. The exit code can be fetched only once, so a
    // launch() is matched by one finish() at most.
    int finish()
    {
        win->close();
        if (exitCode.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
            ADD_FAILURE() << "the server did not end";
            // Returning would not help: the destructor of a future from std::async waits for its
            // thread, and a server that does not end would hang the test program for good.
            std::abort();
        }
        return exitCode.get();
    }

    // Declared before exitCode and so destroyed after it. The future's destructor waits for the
    // server thread, which may still be using the clock.
    vorntest::ManualClock clock;
    std::future<int> exitCode;
};

TEST_F(ServerProgramTest, StatusLinesFollowTheLastLine)
{
    struct Case {
        std::vector<int> channels;
        int base;
    };
    // No line and one line both give base 0, two lines give base 1. For channels 1 and 0 the
    // connected texts stand at 3 and 4, built at 7, running at 8 and terminate at 9.
    for (const Case& c : {Case{{}, 0}, Case{{0}, 0}, Case{{1, 0}, 1}}) {
        SCOPED_TRACE(c.channels.size());
        // A new window for the pass, because the running text left by the last run would satisfy
        // the wait at once. The old server has already ended in finish().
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
        // The history keeps the order of writing, so this shows that nothing is written after the
        // terminate text.
        EXPECT_EQ(win->history().back(), std::make_pair(c.base + 8, kTerminate));
    }
}

TEST_F(ServerProgramTest, FailedLineKeepsAWindowOnScreenOpenUntilClosedAndEndsWithOne)
{
    // Only a window that somebody can see is kept open after a failed start; the missing ini test
    // uses one that is not on screen and ends by itself.
    win->setOnScreen(true);
    writeIni({0, 9});
    launch();
    ASSERT_TRUE(waitForLine(8, kNotStarted));
    EXPECT_EQ(win->lines().at(4), "Invalid CAN hardware!");
    EXPECT_EQ(win->lines().count(7), 0u);
    EXPECT_EQ(win->lastShow(), platform::StatusWindow::Show::Normal);
    EXPECT_EQ(exitCode.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout)
        << "the window stays until it is closed";
    EXPECT_EQ(finish(), 1);
    EXPECT_EQ(win->lines().at(9), kTerminate);
    const auto events = lineLog.all();
    // The line that did open before the failure is still cleaned up, exactly once, although its
    // thread was never started.
    EXPECT_EQ(std::count(events.begin(), events.end(), "can0:deleted"), 1);
    EXPECT_EQ(std::count(events.begin(), events.end(), "can0:start"), 0);
}

TEST_F(ServerProgramTest, MissingIniFileEndsWithOneWithoutWaitingForAClose)
{
    launch();
    // finish() is not used here, since closing the window would hide a server that waits for it.
    ASSERT_EQ(exitCode.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(exitCode.get(), 1);
    EXPECT_EQ(win->lines().at(7), kNotStarted);
    EXPECT_EQ(win->lines().at(3), "File not found: " + (dir / "vornOPCServer.ini").string() + "! ");
    EXPECT_EQ(win->lines().at(8), kTerminate);
    EXPECT_TRUE(factoryCalls.empty());
}

TEST_F(ServerProgramTest, SocketInUseEndsWithOneAndTheReason)
{
    // Another server answers on the socket.
    opctk::Transport other((dir / "opc.sock").string(),
                           [](std::string_view, std::uint32_t, const opctk::Peer&) { return ""; });
    // Has to be listening before the launch, so that the server finds the path taken.
    ASSERT_EQ(other.start(), 0);
    writeIni({0});
    std::FILE* err = std::tmpfile();
    ASSERT_NE(err, nullptr);
    // The reason goes to standard error and not to the window, so the descriptor of the whole
    // process is turned to a temporary file for the run.
    const int savedErr = ::dup(STDERR_FILENO);
    ::dup2(::fileno(err), STDERR_FILENO);
    launch();
    // The result is kept and asserted only after standard error is restored; a fatal assertion
    // here would leave the descriptor redirected for later tests.
    const bool ended = exitCode.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    std::fflush(stderr);
    ::dup2(savedErr, STDERR_FILENO);
    ::close(savedErr);
    ASSERT_TRUE(ended);
    EXPECT_EQ(exitCode.get(), 1);
    EXPECT_EQ(win->lines().at(7), kNotStarted);
    std::rewind(err);
    std::string text;
    for (int c; (c = std::fgetc(err)) != EOF;)
        text += static_cast<char>(c);
    std::fclose(err);
    const std::string socket = (dir / "opc.sock").string();
    EXPECT_NE(text.find(socket + ": socket cannot be opened (another server answers on " + socket +
                        "): the server does not start"),
              std::string::npos)
        << text;
    // The socket is claimed before the hardware, so a second server does not disturb the lines of
    // the first.
    EXPECT_TRUE(factoryCalls.empty()) << "no CAN line is opened";
}

TEST_F(ServerProgramTest, StopAskedDuringStartUpEndsBeforeTheNextStep)
{
    writeIni({0, 1});
    write("OpcConfig.txt", "can0 ma05 0552 24 08\n");
    // The window is closed while the first line is opened: no later line, no later step.
    connectable.clear();
    ServerRunOptions options;
    options.installDir = dir.string();
    // Closes the window from inside the first opening and then lets that opening succeed. The stop
    // therefore arrives in the middle of the start-up, without a failure that could explain the
    // early end.
    options.lineFactory = [this](ServerConfig& config, std::uint8_t index, StatusSink* sink, char* buffer) {
        win->close();
        connectable.insert(config.canChannel(index));
        return factory()(config, index, sink, buffer);
    };
    exitCode = std::async(std::launch::async, [this, options] { return runServer(*win, "", options); });
    ASSERT_EQ(exitCode.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    // A stop on request is not a failed start, hence 0, even though the running text never
    // appeared.
    EXPECT_EQ(exitCode.get(), 0);
    EXPECT_EQ(factoryCalls, std::vector<int>{0});
    const std::vector<std::string> events = lineLog.all();
    EXPECT_EQ(events, std::vector<std::string>{"can0:deleted"}) << "no device offered, no thread started";
    EXPECT_EQ(win->lines().count(6), 0u);
    EXPECT_EQ(win->lines().count(7), 0u);
    EXPECT_EQ(win->lines().at(8), kTerminate);
}

TEST_F(ServerProgramTest, HelpAndVersionAnswerWithoutAServer)
{
    struct Case {
        const char* commandLine;
        const char* expected;
    };
    // The leading blank of the second case shows that blanks before the option are skipped.
    for (const Case& c :
         {Case{"--help", "Usage: vornOPCServer [--help | --version | /RegServer | /UnregServer]\n"},
          Case{" --version", "vornOPCServer 6.00.0010 (6.0.0.10)\n"}}) {
        SCOPED_TRACE(c.commandLine);
        std::FILE* out = std::tmpfile();
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(answerInformationRequest(c.commandLine, out), 0);
        std::rewind(out);
        char first[256] = "";
        ASSERT_NE(std::fgets(first, sizeof first, out), nullptr);
        std::fclose(out);
        EXPECT_EQ(std::string(first), c.expected);
    }
    // No value means that this is no information request and the normal start goes on. The option
    // has to come first and needs both dashes, so "x --help" and "-help" do not count.
    for (const char* other : {"", "/RegServer", "-help", "x --help"})
        EXPECT_EQ(answerInformationRequest(other, stdout), std::nullopt) << other;
    EXPECT_EQ(OpcServer::instance(), nullptr);
}

TEST_F(ServerProgramTest, BitRateZeroEndsWithOne)
{
    // Channel 0 is configured and could be opened, so the empty factoryCalls below shows that the
    // bit rate is checked before the first line is opened.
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
    // The request comes from a foreign thread, and the window stays open. join() waits only for
    // the request to be made; the end of the server is awaited separately.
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
        // Time on the manual clock, so the bounds do not depend on the speed of the machine. That
        // allows an upper bound with calibration: at least 1000 ms but less than the 2000 ms of a
        // normal shutdown.
        const double waited = clock.monotonicMs() - before;
        if (calibration) {
            EXPECT_GE(waited, 1000.0);
            EXPECT_LT(waited, 2000.0);
        } else {
            EXPECT_GE(waited, 2000.0);
        }
    }
}
