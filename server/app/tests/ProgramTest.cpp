// Runs the program vornOPCServer as a child process: console status window
// (no DISPLAY), standard input from a pipe, standard output captured.
#include <gtest/gtest.h>

#include "ChildProcess.h"
#include "TempDir.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
// An upper bound for a slow machine, not a delay: the waits end as soon as their condition holds.
constexpr auto kLimit = std::chrono::seconds(60);

// VORN_BIN_DIR wins if it is set. Otherwise the path is derived from the test program's own place,
// two levels up and into bin: build/tests/ProgramTest leads to build/bin/vornOPCServer.
fs::path programPath()
{
    if (const char* bin = std::getenv("VORN_BIN_DIR"))
        return fs::path(bin) / "vornOPCServer";
    return fs::canonical("/proc/self/exe").parent_path().parent_path() / "bin" / "vornOPCServer";
}

// A file that cannot be opened gives an empty text and no error. A search for expected text then
// fails as it should, but a search for absent text would succeed, so such a check needs a second
// one that finds something.
std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

using vorntest::ChildProcess;

// The program in dir, without DISPLAY (console status window), with env added.
std::unique_ptr<ChildProcess> startProgram(const std::vector<std::string>& args,
                                           const std::map<std::string, std::string>& env, const fs::path& dir)
{
    ChildProcess::Options options;
    options.program = programPath().string();
    options.args = args;
    options.env = env;
    options.unsetEnv = {"DISPLAY"};
    // Trace.txt is looked for in this directory, and anything else the program writes by a
    // relative path lands in the temporary directory too.
    options.workDir = dir.string();
    return std::make_unique<ChildProcess>(options);
}

// One request line on the server's socket; the answer line, empty on failure.
std::string ask(const fs::path& socketPath, const std::string& request)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
    std::string answer;
    // A refused connection or a short write leaves the answer empty, which callers use as the sign
    // to try again while the server is still starting.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::write(fd, request.data(), request.size()) == static_cast<ssize_t>(request.size())) {
        char c;
        pollfd p{fd, POLLIN, 0};
        // The five seconds apply to the wait for the next byte, not to the whole answer. The
        // newline ends the answer and is not part of it.
        while (poll(&p, 1, 5000) > 0 && ::read(fd, &c, 1) == 1 && c != '\n')
            answer.push_back(c);
    }
    ::close(fd);
    return answer;
}

}  // namespace

// Gives each test an installation, a registry file and a socket of its own in a temporary
// directory, so the child neither reads nor changes those of the machine.
class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Has to come first: with an empty path the files below would be created relative to the
        // current directory. A fatal failure here also keeps the test body from running.
        ASSERT_FALSE(temp.path().empty());
        dir = temp.path();
        install = dir / "install";
        fs::create_directories(install / "Cfg");
        registry = dir / "registry.ini";
        // The program learns its installation directory from this entry. The stream is a temporary
        // that is closed at the end of the statement, so the file is complete before a child
        // starts; the same holds for the files below.
        std::ofstream(registry) << "[HKEY_LOCAL_MACHINE\\SOFTWARE\\vornOPCServer]\ninitQMA_QMB_QCR_Svr_DA30="
                                << install.string() << "\n";
        // Goes with the text about the user defined namespace that the first test expects at
        // number 1.
        std::ofstream(install / "vornOPCServer.nsp") << "can0=Line zero\r\n";
        std::ofstream(install / "Cfg" / "OpcConfig.txt") << "can0 crate00 1536 0 0\r\n";
        writeIni("BitRate 125", "Calibration false");
    }

    // An installation without a CAN line: no Channel entry.
    void writeIni(const std::string& bitRate, const std::string& calibration)
    {
        // Opening truncates the file, so a test can call this again before run() to replace the
        // settings made by SetUp().
        std::ofstream(install / "vornOPCServer.ini")
            << "[CAN]\r\nHardware PEAK_USB\r\nReInitCAN false\r\n[RATE]\r\n"
            << bitRate << "\r\n[OPC CONFIG]\r\nOpcConfigFile " << (install / "Cfg" / "OpcConfig.txt").string()
            << "\r\n"
            << calibration << "\r\nForce true\r\nCycleTime 1000\r\nLogLevel 0\r\nLogPath " << dir.string()
            << "\r\nToleranceMode false\r\nFastCommMode false\r\n";
    }
    std::map<std::string, std::string> env() const
    {
        // Both paths lie in the temporary directory, which lets tests run side by side, or beside
        // an installed server, without sharing a socket.
        return {{"VORN_REGISTRY_FILE", registry.string()}, {"VORN_OPC_SOCKET", (dir / "opc.sock").string()}};
    }
    std::unique_ptr<ChildProcess> run(const std::vector<std::string>& args = {})
    {
        return startProgram(args, env(), dir);
    }

    vorntest::TempDir temp{"vornprog"};
    fs::path dir, install, registry;
};

TEST_F(ProgramTest, RunsWithoutCanLineAndEndsOnQ)
{
    // The key is accepted in either case. It is followed by a newline because standard input is a
    // pipe here.
    for (const char* key : {"q\n", "Q\n"}) {
        SCOPED_TRACE(key);
        auto child = run();
        // Without a line the status base is 0, so the texts stand at their lowest numbers: built
        // at 6, running at 7, terminated at 8.
        ASSERT_TRUE(child->waitForOutput("7: The OPC server is running!\n", kLimit)) << child->output();
        EXPECT_NE(child->output().find("1: Using user defined namespace\n"), std::string::npos);
        EXPECT_NE(child->output().find("6: Built OPC name space!\n"), std::string::npos);
        // A client sees the folder "Status".
        std::string answer;
        const auto deadline = Clock::now() + kLimit;
        // The running text can appear before the status thread has made its first refresh, and
        // until then the item does not hold NOCAN. The question is therefore repeated until the
        // value is there or the limit has passed.
        while (answer.find("NOCAN") == std::string::npos && Clock::now() < deadline) {
            answer = ask(dir / "opc.sock", "{\"id\":1,\"op\":\"read\",\"items\":[\"Status.CAN\"]}\n");
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        EXPECT_NE(answer.find("NOCAN"), std::string::npos) << answer;
        child->send(key);
        EXPECT_EQ(child->wait(kLimit), 0) << child->output();
        EXPECT_NE(child->output().find("8: Terminate OPC server!\n"), std::string::npos);
    }
}

TEST_F(ProgramTest, EndsOnSigtermWithAndWithoutCalibration)
{
    for (const char* calibration : {"Calibration false", "Calibration true"}) {
        SCOPED_TRACE(calibration);
        writeIni("BitRate 125", calibration);
        auto child = run();
        ASSERT_TRUE(child->waitForOutput("7: The OPC server is running!\n", kLimit)) << child->output();
        // Taken before the signal is sent, so the measured span contains the whole shutdown wait
        // and cannot come out too short.
        const auto asked = Clock::now();
        child->sendSignal(SIGTERM);
        EXPECT_EQ(child->wait(kLimit), 0) << child->output();
        const auto waited = Clock::now() - asked;
        // The shutdown waits two seconds, or one with calibration. Real time passes here, so only
        // the lower bound is checked; a slow machine may take longer.
        EXPECT_GE(waited,
                  std::chrono::milliseconds(std::string(calibration) == "Calibration true" ? 1000 : 2000));
        EXPECT_NE(child->output().find("8: Terminate OPC server!\n"), std::string::npos);
    }
}

TEST_F(ProgramTest, RegistrationWritesAndRemovesTheIdentity)
{
    const std::string clsid = "{5D2C91E7-0A4F-4B38-8C6E-7F13A9D4B260}";
    // The two calls use different spellings on purpose: a dash with mixed case here, a slash with
    // lower case for the removal. Both have to be recognised.
    auto reg = run({"-RegServer"});
    EXPECT_EQ(reg->wait(kLimit), 0) << reg->output();
    EXPECT_NE(readFile(registry).find(clsid), std::string::npos);
    EXPECT_NE(readFile(registry).find("vorn.OPCServer.DA.6"), std::string::npos);
    EXPECT_NE(readFile(dir / "Trace.txt").find("Registration succeeded"), std::string::npos);
    // A registration run does its work and ends by itself, without starting the server.
    EXPECT_EQ(reg->output().find("The OPC server is running!"), std::string::npos);

    auto unreg = run({"/unregserver"});
    EXPECT_EQ(unreg->wait(kLimit), 0) << unreg->output();
    // A missing registry file would pass this check as well. The one after it shows that the file
    // is still there and that only the identity was taken out.
    EXPECT_EQ(readFile(registry).find(clsid), std::string::npos);
    // The installation directory stays.
    EXPECT_NE(readFile(registry).find("initQMA_QMB_QCR_Svr_DA30"), std::string::npos);
}

TEST_F(ProgramTest, FailingRegistrationEndsWithOne)
{
    // The registry file's directory cannot be created: a plain file stands in its way.
    std::ofstream(dir / "blocker") << "x";
    // Starts the program directly because run() would pass the usable registry path from env().
    auto child = startProgram({"-RegServer"},
                              {{"VORN_REGISTRY_FILE", (dir / "blocker" / "registry.ini").string()},
                               {"VORN_OPC_SOCKET", (dir / "opc.sock").string()}},
                              dir);
    EXPECT_EQ(child->wait(kLimit), 1) << child->output();
    EXPECT_NE(readFile(dir / "Trace.txt").find("Registration failed"), std::string::npos);
}

TEST_F(ProgramTest, BitRateZeroEndsWithOneAfterItsMessage)
{
    // Replaces the ini file from SetUp() before the child starts.
    writeIni("BitRate 0", "Calibration false");
    auto child = run();
    EXPECT_EQ(child->wait(kLimit), 1) << child->output();
    // The blank between the exclamation mark and the line end belongs to the message. Finding it
    // in the captured output also shows that the text is written out before the program ends.
    EXPECT_NE(child->output().find("3: Wrong bitrate has been read from init file - " +
                                   (install / "vornOPCServer.ini").string() + "! \n"),
              std::string::npos)
        << child->output();
}

TEST_F(ProgramTest, HelpAndVersionPrintAndEndWithoutSocketOrTrace)
{
    for (const char* option : {"--help", "--version"}) {
        SCOPED_TRACE(option);
        auto child = run({option});
        EXPECT_EQ(child->wait(kLimit), 0) << child->output();
        // The version appears twice: padded as in the status texts, and as four plain numbers. For
        // the help only the beginning of the first line is compared.
        const std::string expected = std::string(option) == "--help" ? "Usage: vornOPCServer [--help"
                                                                     : "vornOPCServer 6.00.0010 (6.0.0.10)\n";
        // Searching backwards from position 0 can match only at the very start, so nothing may be
        // printed before the expected text.
        EXPECT_EQ(child->output().rfind(expected, 0), 0u) << child->output();
        EXPECT_EQ(child->output().find("The OPC server"), std::string::npos) << "no status window";
        // Both options have to be answered before the socket is opened and before the trace file
        // is created.
        EXPECT_FALSE(fs::exists(dir / "opc.sock"));
        EXPECT_FALSE(fs::exists(dir / "Trace.txt"));
    }
}
