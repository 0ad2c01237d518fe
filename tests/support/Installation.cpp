/*
 * Lays out a small server installation on disk, runs the server on it as a child process and
 * collects its exit code, status output and error lines. The constructor writes the unit table and
 * the registry file at once, while the ini, device and namespace lines stay in memory until
 * write(), which runServerOn() calls. A test can therefore change the lines or the files in
 * between.
 */
#include "Installation.h"

#include <fstream>
#include <future>
#include <memory>
#include <sstream>

#include "ChildProcess.h"
#include "TempDir.h"

namespace vorntest {

namespace fs = std::filesystem;

namespace {

// A test may put a FIFO or a link in a file's place: only a regular file or
// nothing is written over.
void writeLines(const fs::path& file, const std::vector<std::string>& lines)
{
    std::error_code ec;
    // symlink_status looks at the link itself, so even a dangling link counts as something in the
    // way. Opening a FIFO for writing would block until a reader came.
    if (fs::exists(fs::symlink_status(file, ec)) && !fs::is_regular_file(fs::symlink_status(file, ec)))
        return;
    std::ofstream out(file, std::ios::binary);
    for (const auto& l : lines)
        out << l << "\r\n";
}

}  // namespace

Installation::Installation(const fs::path& base) : root(base), dir(base / "install")
{
    fs::create_directories(dir / "Cfg");
    fs::create_directories(root / "log");
    ini = {"[CAN]",
           "Hardware PEAK_USB",
           "Channel 0",
           "ReInitCAN false",
           "[RATE]",
           "BitRate 125",
           "[OPC CONFIG]",
           "OpcConfigFile " + opcConfigFile().string(),
           "Calibration true",  // no second of waiting at the end
           "Force false",
           "CycleTime 200",
           "LogLevel 1",
           "LogPath " + (root / "log").string(),
           "ToleranceMode false",
           "FastCommMode false"};
    // Written here and not in write(), so that a test's change to this file or its removal
    // survives until the server runs.
    std::ofstream(unitTable()) << "[voltage]\r\nclass 24 digits 5 kV\r\n[current]\r\n"
                                  "class 24 digits 4 mA\r\n[end]\r\n";
    std::ofstream(registryFile()) << "[HKEY_LOCAL_MACHINE\\SOFTWARE\\vornOPCServer]\n"
                                     "initQMA_QMB_QCR_Svr_DA30="
                                  << dir.string() << "\n";
    env["VORN_REGISTRY_FILE"] = registryFile().string();
}

void Installation::write() const
{
    writeLines(iniFile(), ini);
    writeLines(opcConfigFile(), devices);
    writeLines(namespaceFile(), namespaceLines);
}

ServerOutcome runServerOn(const Installation& install, int portBase)
{
    install.write();
    ChildProcess::Options o;
    o.program = VORN_BIN_DIR "/vornOPCServer";
    o.env = install.env;
    // Assignment replaces any socket path the test has set, whereas emplace below keeps a CAN
    // plugin or port base already in env.
    o.env["VORN_OPC_SOCKET"] = (install.root / "opc.sock").string();
    o.env.emplace("VORN_CAN_PLUGIN", "virtualcan");
    o.env.emplace("VORN_CAN_PORT_BASE", std::to_string(portBase));
    o.unsetEnv = {"DISPLAY"};
    o.workDir = install.root.string();
    o.stderrFile = (install.root / "server.err").string();
    ServerOutcome out;
    {
        // The wait returns early if the server closes its output, so a failed start does not use
        // up the minute. Its result is not needed, because the exit code and output tell the
        // outcome.
        ChildProcess server(o);
        // The server runs, could not start, or has ended.
        server.waitForOutput(": The OPC server ", std::chrono::seconds(60));
        server.send("q\n");
        out.exitCode = server.wait(std::chrono::seconds(60));
        // Read after wait(), when the output is complete.
        out.status = server.output();
    }
    std::istringstream err(TempDir::read(install.root / "server.err"));
    // Only a line that starts with "qt." is dropped; one with that text further on is kept.
    for (std::string line; std::getline(err, line);)
        if (line.rfind("qt.", 0) != 0)
            out.errors.push_back(line);
    return out;
}

void runOnBrokenInstallations(
    const std::filesystem::path& base, std::size_t count, int portBlock,
    const std::function<void(std::size_t, Installation&)>& breakIt,
    const std::function<void(std::size_t, const Installation&, const ServerOutcome&)>& check)
{
    constexpr std::size_t kAtOnce = 4;
    // Batches of four: a count of 10 gives cases 0 to 3, 4 to 7, then 8 and 9. A batch starts once
    // the one before has been checked.
    for (std::size_t first = 0; first < count; first += kAtOnce) {
        // The threads hold references to the installations, so each lives behind a pointer that
        // stays valid as the vector grows. The futures are declared after them and so destroyed
        // first, which waits for threads still running.
        std::vector<std::unique_ptr<Installation>> installs;
        std::vector<std::future<ServerOutcome>> runs;
        for (std::size_t k = first; k < std::min(count, first + kAtOnce); ++k) {
            installs.push_back(std::make_unique<Installation>(base / ("case" + std::to_string(k))));
            breakIt(k, *installs.back());
            const Installation& install = *installs.back();
            // Case k gets port portBlock + k, so case 5 on block 20000 uses 20005. Its breakIt has
            // already returned by now.
            runs.push_back(std::async(std::launch::async, [&install, port = portBlock + static_cast<int>(k)] {
                return runServerOn(install, port);
            }));
        }
        // Checks run on the calling thread in case order, whichever server ends first; get() also
        // rethrows what a run threw.
        for (std::size_t k = first; k < first + runs.size(); ++k)
            check(k, *installs[k - first], runs[k - first].get());
    }
}

}  // namespace vorntest
