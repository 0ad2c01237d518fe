// The server's start-up on installations whose files are no regular files, too
// large or named twice, its end when it cannot start, and its stop on SIGHUP.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <sstream>
#include <string>
#include <vector>

#include "FreePorts.h"
#include "Installation.h"
#include "Rig.h"
#include "TempDir.h"

using namespace vorntest;

namespace {

// Puts a FIFO in the place of a file. Nothing ever opens its other end, so a server that simply
// opened it for reading would block for good.
void makeFifo(const fs::path& path)
{
    // mkfifo fails on a path that exists, so the old file goes first; removing a path that is not
    // there is no error.
    fs::remove(path);
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << path;
}

// Lets a file of the installation lead to a device that never reports an end, so reading it to the
// end would never finish. The link keeps the expected file name while its target is the character
// device.
void linkToDevZero(const fs::path& path)
{
    fs::remove(path);
    fs::create_symlink("/dev/zero", path);
}

// One way to break an installation and what the server must make of it: breakIt changes the
// installation before the server runs, told is compared as a whole line after expand has filled in
// the paths, and runs decides the expected exit code.
struct FileCase {
    const char* name;
    std::function<void(Installation&)> breakIt;
    // One line of standard error, "@" standing for the installation directory
    // and "%" for the directory of the run.
    std::string told;
    // True when the server carries on without the file and ends with 0, false when it gives up and
    // ends with 1.
    bool runs;
};

// Fills in the directories of one installation, which are known only once it exists. The text is
// taken by value because it is changed in place.
std::string expand(std::string text, const Installation& install)
{
    for (auto [mark, path] : {std::pair{'@', install.dir}, std::pair{'%', install.root}}) {
        for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark, at + 1)) {
            text.replace(at, 1, path.string());
            // Leaves the position on the last character of the inserted path, so the search goes
            // on behind it and a mark inside the path is not replaced again. With "@/a" and the
            // directory "/t/i", the text becomes "/t/i/a", the position 3, and the next search
            // starts at 4.
            at += path.string().size() - 1;
        }
    }
    return text;
}

// The reasons stand inside a parenthesis that the case opens; kNoStart and kUnits begin with the
// one that closes it. A case joins the parts in that order.
const std::string kFifo = "is a FIFO, not a regular file";
const std::string kDevice = "is a character device, not a regular file";
const std::string kNoStart = "): the server does not start";
const std::string kUnits = "): every class keeps 53 digits, the voltage unit V and the current unit mA";

std::vector<FileCase> fileCases()
{
    // The registry and ini cases end the server; all others let it run with a fallback. Two cases
    // cross a size limit: 5000 characters against 4096 for a line, and 17 x 1024 x 1024 = 17825792
    // bytes against 16777216 for the unit table. The trace file is opened for writing, and a FIFO
    // without a reader refuses a non-blocking open for that with "No such device or address".
    return {
        {"registry FIFO",
         [](Installation& i) {
             makeFifo(i.root / "registry.fifo");
             i.env["VORN_REGISTRY_FILE"] = (i.root / "registry.fifo").string();
         },
         "%/registry.fifo: registry file named by VORN_REGISTRY_FILE cannot be read (" + kFifo +
             "): the installation directory is the working directory, %",
         false},
        {"registry /dev/zero", [](Installation& i) { i.env["VORN_REGISTRY_FILE"] = "/dev/zero"; },
         "/dev/zero: registry file named by VORN_REGISTRY_FILE cannot be read (" + kDevice +
             "): the installation directory is the working directory, %",
         false},
        {"ini FIFO", [](Installation& i) { makeFifo(i.iniFile()); },
         "@/vornOPCServer.ini: ini file cannot be read (" + kFifo + kNoStart, false},
        {"ini /dev/zero", [](Installation& i) { linkToDevZero(i.iniFile()); },
         "@/vornOPCServer.ini: ini file cannot be read (" + kDevice + kNoStart, false},
        {"OPC configuration FIFO", [](Installation& i) { makeFifo(i.opcConfigFile()); },
         "@/Cfg/OpcConfig.txt: OPC configuration file cannot be read (" + kFifo +
             "): the server runs without devices",
         true},
        {"OPC configuration /dev/zero", [](Installation& i) { i.ini[7] = "OpcConfigFile /dev/zero"; },
         "/dev/zero: OPC configuration file cannot be read (" + kDevice +
             "): the server runs without devices",
         true},
        {"OPC configuration with a line too long",
         [](Installation& i) { i.devices.push_back(std::string(5000, 'x')); },
         "@/Cfg/OpcConfig.txt: OPC configuration file cannot be read (line 2 is longer than 4096 "
         "characters): the server runs without devices",
         true},
        {"namespace FIFO", [](Installation& i) { makeFifo(i.namespaceFile()); },
         "@/vornOPCServer.nsp: namespace file cannot be read (" + kFifo +
             "): the names are the internal ones",
         true},
        {"namespace /dev/zero", [](Installation& i) { linkToDevZero(i.namespaceFile()); },
         "@/vornOPCServer.nsp: namespace file cannot be read (" + kDevice +
             "): the names are the internal ones",
         true},
        {"unit table FIFO", [](Installation& i) { makeFifo(i.unitTable()); },
         "@/Cfg/res.cfg: unit table cannot be read (" + kFifo + kUnits, true},
        {"unit table /dev/zero", [](Installation& i) { linkToDevZero(i.unitTable()); },
         "@/Cfg/res.cfg: unit table cannot be read (" + kDevice + kUnits, true},
        {"unit table too large", [](Installation& i) { fs::resize_file(i.unitTable(), 17 * 1024 * 1024); },
         "@/Cfg/res.cfg: unit table cannot be read (larger than 16777216 bytes" + kUnits, true},
        {"Trace.txt FIFO", [](Installation& i) { makeFifo(i.root / "Trace.txt"); },
         "Trace.txt: trace file cannot be written (No such device or address): no trace is written", true},
    };
}

// Gives each test its own temporary directory. temp must stay declared before base, because
// members are initialised in that order and base is taken from temp.
class ServerStartUp : public ::testing::Test {
protected:
    // Stops the test before an empty base turns the paths built from it into relative ones.
    void SetUp() override { ASSERT_FALSE(base.empty()); }
    TempDir temp{"vornstart"};
    fs::path base = temp.path();
};

}  // namespace

TEST_F(ServerStartUp, FilesThatAreNoRegularFilesAreNamedAndNeverWaitedOn)
{
    const std::vector<FileCase> all = fileCases();
    // The table may grow to 15 entries; beyond that the block of ports would no longer give each
    // case its own.
    ASSERT_LE(all.size(), 15u) << "one port of the block for each case";
    // The first callback breaks installation k, the second judges the outcome of the server that
    // ran on it. Both reach into the same table by index, so its order ties a message to its case.
    runOnBrokenInstallations(
        base, all.size(), freePortBase(),
        [&](std::size_t k, Installation& install) { all[k].breakIt(install); },
        [&](std::size_t k, const Installation& install, const ServerOutcome& out) {
            const FileCase& c = all[k];
            SCOPED_TRACE(c.name);
            const std::string told = expand(c.told, install);
            // The whole line must be equal, so a message with anything added or left out does not
            // count.
            EXPECT_NE(std::find(out.errors.begin(), out.errors.end(), told), out.errors.end())
                << told << "\nnot among:\n"
                << ::testing::PrintToString(out.errors);
            // Both sides are truth values: the running message must be there when the case runs
            // and must be missing when it does not.
            EXPECT_EQ(out.status.find("The OPC server is running!") != std::string::npos, c.runs)
                << out.status;
            EXPECT_EQ(out.exitCode, c.runs ? 0 : 1) << out.status;
        });
}

TEST_F(ServerStartUp, ExistingTraceFileOpenToOthersIsNarrowed)
{
    Installation install(base / "trace");
    const fs::path trace = install.root / "Trace.txt";
    std::ofstream(trace) << "an earlier run\n";
    // Set after the file is created, because the umask would take bits away from the creation mode
    // but does not touch chmod.
    ASSERT_EQ(::chmod(trace.c_str(), 0666), 0);
    const ServerOutcome out = runServerOn(install, freePortBase());
    EXPECT_EQ(out.exitCode, 0) << out.status;
    struct stat st {};
    ASSERT_EQ(::lstat(trace.c_str(), &st), 0);
    // The mask drops the file type and keeps the permission bits: 0666 must have become 0644, with
    // writing taken from group and others.
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    // Searching backwards from position 0 can match only at the very start, so this asks whether
    // the file still begins with the old line.
    EXPECT_EQ(TempDir::read(trace).rfind("an earlier run\n", 0), 0u)
        << "the trace goes on after the old lines";
}

// Two modules on the bus; the namespace file names both modules alike and two
// channels of the first alike; the OPC configuration file adds a module on an
// identifier between two modules.
TEST(ServerStartUpOnTheBus, NamesGivenTwiceAndIdentifiersOffABaseAreToldAndEveryWriteReachesItsDevice)
{
    // The address follows from the identifier: 0x228 is 552, and (552 - 512) / 8 = 5 gives ma05.
    // The second module's 0x230 is 560 and gives ma06.
    const Device first{0, "f24", 0x228, 24, 4, "480105"};
    const Device second{0, "f24", 0x230, 24, 4, "480106"};
    RigOptions options;
    options.devices = {first, second};
    // The server is held back because both files below must be in place before it reads them.
    options.serverAtStart = false;
    Rig rig(options);
    ASSERT_TRUE(rig.ok()) << rig.failure();
    const fs::path config = rig.installDir() / "Cfg" / "OpcConfig.txt";
    // The third line is the odd one: 618 - 512 = 106 is no multiple of 8, and the nearest bases
    // are 616 and 624. The stream is a temporary, so the file is closed and complete at the end of
    // the statement.
    std::ofstream(config, std::ios::binary)
        << "can0 ma05 0552 24 04\r\ncan0 ma06 0560 24 04\r\ncan0 ma07 0618 24 04\r\n";
    std::ofstream(rig.installDir() / "vornOPCServer.nsp", std::ios::binary)
        << "can0\r\nma05=HV\r\nch00=Anode\r\nch01=Anode\r\n/ma05\r\nma06=HV\r\n/can0\r\n";
    ASSERT_TRUE(rig.startServer()) << rig.failure();

    const std::string nsp = (rig.installDir() / "vornOPCServer.nsp").string();
    const std::vector<std::string> expected = {
        nsp + ":4: \"Anode\" is already the name of can0.ma05.ch00 (line 3): can0.ma05.ch01 keeps its own "
              "name, \"ch01\", so that the items of both stay apart",
        nsp + ":6: \"HV\" is already the name of can0.ma05 (line 2): can0.ma06 keeps its own name, \"ma06\", "
              "so that the items of both stay apart",
        config.string() +
            ":3: dropped: the identifier 618 is no module's base identifier (512 + 8 x address: "
            "512, 520, ... 1016), and its frames would reach another device",
    };
    const std::string errors = TempDir::read(rig.dir() / "server.err");
    for (const std::string& line : expected)
        EXPECT_NE(errors.find(line + "\n"), std::string::npos) << line << "\nnot in:\n" << errors;

    struct Write {
        std::string item;
        const Device* device;
        int channel;
        float kilovolts;
    };
    // The first holder of a name is written through that name, the later ones through their own.
    // Each value is different, so a write that reaches the wrong channel can be told from the
    // right one.
    const std::vector<Write> writes = {{"can0.HV.Anode.VSet", &first, 0, 0.25f},
                                       {"can0.HV.ch01.VSet", &first, 1, 0.5f},
                                       {"can0.ma06.ch01.VSet", &second, 1, 0.75f}};
    // Both modules must be alive before the writes, or a failure could come from a module not yet
    // logged on.
    for (const char* alive : {"can0.HV.Alive", "can0.ma06.Alive"})
        ASSERT_TRUE(eventually([&] { return rig.opc().getBool(alive); })) << alive;
    // All writes go out before the first check, so one that lands on another's channel still has
    // the chance to spoil it.
    for (const Write& w : writes)
        rig.opc().setFloat(w.item, w.kilovolts);
    for (const Write& w : writes) {
        SCOPED_TRACE(w.item);
        EXPECT_TRUE(eventually([&] {
            // The item is in kilovolts and the simulator in volts: 0.25 must arrive as 250, give
            // or take half a volt.
            return std::fabs(rig.simNumber(*w.device, w.channel, "vset") - w.kilovolts * 1000.0) < 0.5;
        })) << rig.simGet(*w.device, w.channel, "vset");
    }
    // Nothing is written to this channel, and 250 V here would mean that the Anode write went to
    // the module with the same requested name.
    EXPECT_NE(rig.simNumber(second, 0, "vset"), 250.0) << "the first module's write stays on the first";
    EXPECT_EQ(rig.stop(), "");
}

TEST(ServerStartUpOnTheBus, SighupLogsEveryModuleOffAndRemovesTheSocket)
{
    RigOptions options;
    options.devices = {{0, "f24", 0x228, 24, 2, "480105"}, {0, "qma", 0x230, 4, 4, "480106"}};
    Rig rig(options);
    ASSERT_TRUE(rig.ok()) << rig.failure();
    // Without first seeing every module logged on, the check for "0" at the end would prove
    // nothing.
    for (const Device& d : options.devices)
        ASSERT_TRUE(eventually([&] { return rig.simGet(d, "-", "loggedon") == "1"; })) << d.name();

    ASSERT_TRUE(rig.signalServer(SIGHUP));
    EXPECT_EQ(rig.waitForServer(std::chrono::seconds(40)), 0) << rig.serverOutput();
    EXPECT_FALSE(fs::exists(rig.socketPath())) << "the socket file is removed";
    // The simulator outlives the server and can still be asked for its state.
    for (const Device& d : options.devices)
        EXPECT_TRUE(eventually([&] { return rig.simGet(d, "-", "loggedon") == "0"; })) << d.name();
}

TEST(ServerStartUpOnTheBus, SecondServerOnTheSameSocketSaysWhyAndEndsWithOne)
{
    RigOptions options;
    options.devices = {{0, "f24", 0x228, 24, 2, "480105"}};
    Rig rig(options);
    ASSERT_TRUE(rig.ok()) << rig.failure();

    ChildProcess::Options o;
    o.program = VORN_BIN_DIR "/vornOPCServer";
    // Registry, socket and port base are those of the running server, so the two meet on the
    // socket. Only the working directory and the error file are separate.
    o.env = {{"VORN_REGISTRY_FILE", (rig.dir() / "registry.ini").string()},
             {"VORN_OPC_SOCKET", rig.socketPath().string()},
             {"VORN_CAN_PLUGIN", "virtualcan"},
             {"VORN_CAN_PORT_BASE", std::to_string(rig.portBase())}};
    // Without a display there is no status window, which would otherwise keep a server that cannot
    // start open until it is closed.
    o.unsetEnv = {"DISPLAY"};
    const fs::path otherDir = rig.dir() / "second";
    fs::create_directories(otherDir);
    o.workDir = otherDir.string();
    o.stderrFile = (otherDir / "server.err").string();
    ChildProcess second(o);
    EXPECT_EQ(second.wait(std::chrono::seconds(60)), 1) << second.output();
    const std::string socket = rig.socketPath().string();
    EXPECT_NE(TempDir::read(otherDir / "server.err")
                  .find(socket + ": socket cannot be opened (another server answers on " + socket + kNoStart),
              std::string::npos)
        << TempDir::read(otherDir / "server.err");
    EXPECT_NE(second.output().find("The OPC server could not be started!"), std::string::npos);

    // The first server goes on serving.
    const Device& d = options.devices[0];
    // The refused server must neither disturb the first one nor take its socket file away on the
    // way out.
    EXPECT_TRUE(eventually([&] { return rig.opc().getBool(d.item("Alive")); }));
    EXPECT_TRUE(fs::exists(rig.socketPath()));
}

TEST_F(ServerStartUp, WithTheX11WindowAServerThatCannotStartStaysUntilClosedAndEndsWithOne)
{
    if (!fs::exists("/usr/bin/Xvfb"))
        GTEST_SKIP() << "no Xvfb";
    ChildProcess::Options x;
    x.program = "/usr/bin/Xvfb";
    // With -displayfd 1 Xvfb picks a free display itself and writes its number to standard output,
    // where nextLine reads it.
    x.args = {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "1024x768x24"};
    x.stderrFile = "/dev/null";
    ChildProcess xvfb(x);
    const auto number = xvfb.nextLine(std::chrono::seconds(20));
    ASSERT_TRUE(number && !number->empty()) << "Xvfb did not start";

    Installation install(base / "x11");
    // Index 2 is the third line of the ini file, hence the ":3:" in the message; 16 is the first
    // channel past the range.
    install.ini[2] = "Channel 16";
    install.write();
    ChildProcess::Options o;
    o.program = VORN_BIN_DIR "/vornOPCServer";
    o.env = install.env;
    o.env["VORN_OPC_SOCKET"] = (install.root / "opc.sock").string();
    o.env["DISPLAY"] = ":" + *number;
    o.workDir = install.root.string();
    o.stderrFile = (install.root / "server.err").string();
    ChildProcess server(o);
    const std::string told =
        install.iniFile().string() +
        ":3: Channel 16 is outside 0 to 15: the line cannot be opened, so the server does not start";
    // The message is awaited first, so the half second below begins when the start has already
    // failed.
    ASSERT_TRUE(eventually([&] {
        return TempDir::read(install.root / "server.err").find(told) != std::string::npos;
    })) << TempDir::read(install.root / "server.err");
    // Here -1 means that the process has not ended within the time given.
    EXPECT_EQ(server.wait(std::chrono::milliseconds(500)), -1) << "the window stays until it is closed";
    ASSERT_TRUE(server.sendSignal(SIGTERM));
    // The signal closes the window, but the exit code still tells of the failed start.
    EXPECT_EQ(server.wait(std::chrono::seconds(40)), 1);
}
