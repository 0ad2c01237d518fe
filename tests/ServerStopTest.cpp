// The server's stop: every module gets its log-off frame, and SIGTERM stops
// the server as its close does, also with the X11 status window.
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>

#include "Rig.h"

using namespace vorntest;

namespace {

// Ten modules at addresses 1 to 10, even ones f24 and odd ones qma, so that both kinds share the
// line. Identifiers run from 0x208 to 0x250 in steps of 8, serial numbers from 480111 to 480120.
std::vector<Device> tenModules()
{
    std::vector<Device> devices;
    for (int address = 1; address <= 10; ++address) {
        const bool newer = address % 2 == 0;
        devices.push_back({0, newer ? "f24" : "qma", 0x200 + 8 * address, newer ? 24 : 4, newer ? 8 : 4,
                           "4801" + std::to_string(10 + address)});
    }
    return devices;
}

// Waits for the modules one after the other and gives up at the first that stays away. The result
// is returned so that the caller can assert on it.
bool allAlive(Rig& rig, const std::vector<Device>& devices)
{
    for (const Device& d : devices)
        if (!eventually([&] { return rig.opc().getBool(d.item("Alive")); }))
            return false;
    return true;
}

// The last line of the newest log file of the directory.
std::string lastLogLine(const fs::path& dir)
{
    // The newest file is the one with the greatest name, whatever order the directory is listed
    // in; this needs names that sort by age. An empty directory leaves the path empty and the
    // result an empty string.
    fs::path newest;
    for (const auto& entry : fs::directory_iterator(dir))
        if (newest.empty() || entry.path().filename() > newest.filename())
            newest = entry.path();
    std::ifstream in(newest);
    std::string line, last;
    while (std::getline(in, line))
        if (!line.empty())
            last = line;
    return last;
}

// Checks a stop by signal: exit code 0, the socket file gone, the log closed.
void expectCleanStop(Rig& rig, int number)
{
    ASSERT_TRUE(rig.signalServer(number));
    // The socket file and the log are looked at only after the process has ended.
    EXPECT_EQ(rig.waitForServer(kWait), 0) << rig.serverOutput();
    EXPECT_FALSE(fs::exists(rig.socketPath())) << "the socket file is removed";
    EXPECT_NE(lastLogLine(rig.logDir()).find("stop logging"), std::string::npos) << lastLogLine(rig.logDir());
}

}  // namespace

TEST(ServerStop, EveryModuleGetsItsLogOffFrameOnTheBus)
{
    RigOptions options;
    options.devices = tenModules();
    Rig rig(options);
    ASSERT_TRUE(rig.ok()) << rig.failure();
    ASSERT_TRUE(allAlive(rig, options.devices));
    // Establishes the "1" from which the log-off must lead to "0"; otherwise a module that never
    // logged on would pass.
    for (const Device& d : options.devices)
        ASSERT_EQ(rig.simGet(d, "-", "loggedon"), "1") << d.name();

    expectCleanStop(rig, SIGTERM);
    for (const Device& d : options.devices)
        EXPECT_TRUE(eventually([&] { return rig.simGet(d, "-", "loggedon") == "0"; }))
            << d.name() << " got no log-off frame";
}

TEST(ServerStop, SigtermAndSigintStopTheServerWithTheX11Window)
{
    if (!fs::exists("/usr/bin/Xvfb"))
        GTEST_SKIP() << "no Xvfb";
    ChildProcess::Options x;
    x.program = "/usr/bin/Xvfb";
    x.args = {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "1024x768x24"};
    x.stderrFile = "/dev/null";
    ChildProcess xvfb(x);
    const auto number = xvfb.nextLine(std::chrono::seconds(20));
    ASSERT_TRUE(number && !number->empty()) << "Xvfb did not start";

    // Both signals share one Xvfb, but each gets a new rig, which is gone before the next round
    // starts.
    for (int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        RigOptions options;
        options.devices = {{0, "f24", 0x228, 24, 2, "480123"}};
        options.display = ":" + *number;
        Rig rig(options);
        ASSERT_TRUE(rig.ok()) << rig.failure();
        ASSERT_TRUE(allAlive(rig, options.devices));
        expectCleanStop(rig, signal);
    }
}
