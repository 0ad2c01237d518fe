// The worked example of docs/installation.md, built from the page itself:
// the files it shows, the simulator playing its module, the server on them,
// and the module read through libOPCbind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>

#include "TempDir.h"
#include "ChildProcess.h"
#include "OpcClient.h"
#include "Rig.h"
#include "Simulator.h"

using namespace vorntest;
namespace fs = std::filesystem;

namespace {

// The files of the section "Worked example": each "File `<path>`:" line and
// the fenced block after it.
std::map<std::string, std::string> exampleFiles(const std::string& page)
{
    std::map<std::string, std::string> files;
    // Cuts off all that precedes the heading, but reads on to the end of the page, so "File" lines
    // of later sections count too. Without the heading, find() gives npos and substr() throws,
    // which fails the test.
    std::istringstream lines(page.substr(page.find("## Worked example")));
    const std::regex fileLine("^File `([^`]+)`:$");
    std::string line, path;
    bool inBlock = false;
    while (std::getline(lines, line)) {
        std::smatch m;
        // Tested first, so that a line inside a block is content even if it looks like a "File"
        // line.
        if (inBlock) {
            if (line.rfind("```", 0) == 0) {
                inBlock = false;
                // Forgetting the path makes the next fenced block be skipped unless a "File" line
                // of its own comes before it.
                path.clear();
            } else {
                files[path] += line + "\n";
            }
        } else if (std::regex_match(line, m, fileLine)) {
            path = m[1];
            // Creates the entry at once, so a file shown with an empty block is still written, as
            // an empty file.
            files[path];
        } else if (!path.empty() && line.rfind("```", 0) == 0) {
            inBlock = true;
        }
    }
    return files;
}

// The example's absolute paths, moved below a directory of the test.
std::string movedBelow(std::string text, const fs::path& root)
{
    // Applied to the file names and to their contents alike, so the files still find each other at
    // their new place.
    for (const std::string prefix : {"/opt/vorn", "/etc/vorn"}) {
        for (auto at = text.find(prefix); at != std::string::npos; at = text.find(prefix, at + 1)) {
            text.insert(at, root.string());
            // Steps over the inserted root back to the prefix, and the search goes on one
            // character later. With root "/t", "/opt/vorn" at 0 becomes "/t/opt/vorn" and at
            // becomes 2. Without this step the same prefix would be found again without end.
            at += root.string().size();
        }
    }
    return text;
}

// Drops just the lines that begin with "qt."; blank lines are kept. Empty text gives an empty
// vector, which is what the test's last check compares with.
std::vector<std::string> withoutQtMessages(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("qt.", 0) != 0)
            out.push_back(line);
    return out;
}

class InstallationDoc : public ::testing::Test {
protected:
    // An empty root would leave the example's absolute paths unchanged, and the test would write
    // to the real /opt/vorn and /etc/vorn.
    void SetUp() override { ASSERT_FALSE(root.empty()); }
    // Also runs after a failed assertion, when one or both processes may never have been started,
    // hence the null checks. The server is ended and waited for before the simulator it is
    // connected to.
    void TearDown() override
    {
        if (server)
            server->send("q\n");
        if (server)
            server->wait(kWait);
        if (sim)
            sim->send("quit\n");
        if (sim)
            sim->wait(kWait);
    }

    // Has to run before the server's environment is put together, because the port base is known
    // only from the launch.
    bool startSimulator(const fs::path& devices)
    {
        LaunchedSimulator launched = launchSimulator(devices, root / "sim.log", {"--quiet"});
        sim = std::move(launched.process);
        portBase = launched.portBase;
        return sim != nullptr;
    }

    vorntest::TempDir temp{"vorndoc"};
    fs::path root = temp.path();
    int portBase = 0;
    // Declared after temp, so both processes are destroyed before the directory they use.
    std::unique_ptr<ChildProcess> sim, server;
};

}  // namespace

TEST_F(InstallationDoc, WorkedExampleRunsAndItsModuleReadsThroughLibOpcBind)
{
    const auto files = exampleFiles(TempDir::read(fs::path(VORN_SOURCE_DIR) / "docs" / "installation.md"));
    // Checks the files the test depends on before anything is written; further files on the page
    // are written as well.
    for (const char* name : {"/etc/vorn/registry.ini", "/opt/vorn/vornOPCServer.ini",
                             "/opt/vorn/Cfg/OpcConfig.txt", "/opt/vorn/cfg/res.cfg", "/opt/vorn/devices.txt"})
        ASSERT_TRUE(files.count(name)) << "the page shows no file " << name;
    for (const auto& [name, text] : files) {
        const fs::path path = movedBelow(name, root);
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << movedBelow(text, root);
    }
    // An empty directory cannot be shown as a file block, so it is made here.
    fs::create_directories(movedBelow("/opt/vorn/log", root));

    ASSERT_TRUE(startSimulator(movedBelow("/opt/vorn/devices.txt", root))) << TempDir::read(root / "sim.log");
    ChildProcess::Options o;
    o.program = VORN_BIN_DIR "/vornOPCServer";
    o.env = {{"VORN_REGISTRY_FILE", movedBelow("/etc/vorn/registry.ini", root)},
             {"VORN_OPC_SOCKET", (root / "opc.sock").string()},
             {"VORN_CAN_PLUGIN", "virtualcan"},
             {"VORN_CAN_PORT_BASE", std::to_string(portBase)}};
    o.unsetEnv = {"DISPLAY"};
    o.workDir = root.string();
    o.stderrFile = (root / "server.err").string();
    server = std::make_unique<ChildProcess>(o);
    ASSERT_TRUE(server->waitForOutput("The OPC server is running!", kWait)) << server->output();
    EXPECT_NE(server->output().find("has been connected to CAN hardware channel 1"), std::string::npos)
        << server->output();
    // The running message alone is not taken as proof that the socket exists yet.
    ASSERT_TRUE(eventually([&] { return fs::exists(root / "opc.sock"); }));

    // The options above reach only the child process; the client lives in this one and needs the
    // variable before init().
    setenv("VORN_OPC_SOCKET", (root / "opc.sock").c_str(), 1);
    OpcClient opc;
    opc.init();
    EXPECT_TRUE(eventually([&] { return opc.getString("can1.ma05.DeviceID") == "480123"; }))
        << opc.getString("can1.ma05.DeviceID");
    EXPECT_TRUE(eventually([&] {
        bool ok = false;
        return opc.getBool("can1.ma05.Alive", &ok) && ok;
    }));
    const auto modules = opc.moduleList();
    EXPECT_NE(std::find(modules.begin(), modules.end(), "can1.ma05."), modules.end());
    // Only the quality flag counts, not the voltage. Channels count from ch00, so ch07 is the
    // eighth.
    EXPECT_TRUE(eventually([&] {
        bool good = false;
        opc.getFloat("can1.ma05.ch07.VMeas", &good);
        return good;
    })) << "the module has its 8 channels, polled";
    // The error file is read while the server still runs, so lines written during its shutdown are
    // not part of the check.
    opc.quit();

    // The example is a clean installation: nothing on standard error.
    EXPECT_EQ(withoutQtMessages(TempDir::read(root / "server.err")), std::vector<std::string>{});
}
