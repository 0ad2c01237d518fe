#pragma once
// The whole chain for one test suite: an installation in a temporary
// directory, the device simulator hosting a virtual CAN bus, the server on
// that bus, and libOPCbind connected to the server's socket.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "OpcClient.h"

namespace vorntest {

namespace fs = std::filesystem;

// Generous bound for anything that takes a few poll cycles, also under the
// sanitizers on a machine loaded by other builds and tests: only a fault
// reaches it.
constexpr std::chrono::milliseconds kWait{60000};

struct Device {
    int line;
    std::string kind;  // "crate", "f24" or "qma"
    int id;            // CAN identifier without line bits
    int deviceClass;
    int channels;
    std::string serial;

    std::string name() const;    // "crate00", "ma05"
    std::string prefix() const;  // "can0.ma05."
    std::string item(const std::string& name) const { return prefix() + name; }
    std::string channelItem(int channel, const std::string& name) const;  // "can0.ma05.ch03.VSet"
};

struct RigOptions {
    std::vector<Device> devices;
    std::vector<int> lines = {0};
    int cycleTime = 200;
    bool force = true;
    std::string logLevel = "255";  // every kind of log line; decimal
    // Unit table lines between [voltage] and [current], and after [current].
    std::vector<std::string> voltageUnits = {"class 24 digits 5 kV"};
    std::vector<std::string> currentUnits = {"class 24 digits 4 mA"};
    // The X display of the server's status window; empty: the console window.
    std::string display;
    // false: the installation gets no OPC configuration file (a program under
    // test writes it) and the server waits for startServer().
    bool serverAtStart = true;
    // The registry store of an installation the test makes itself, which the
    // server then reads; empty: the rig writes an installation of its own
    // (installDir()) and a registry store naming it.
    std::string registryFile;
};

class Rig {
public:
    explicit Rig(RigOptions options);
    ~Rig();  // stop() when not done yet

    // Empty when every part started; else what went wrong.
    const std::string& failure() const { return failure_; }
    bool ok() const { return failure_.empty(); }

    OpcClient& opc() { return *opc_; }
    const fs::path& dir() const { return dir_; }
    fs::path installDir() const { return dir_ / "install"; }  // unused with a registryFile of the test's
    // VORN_CAN_PORT_BASE of the simulator's virtual bus.
    int portBase() const { return portBase_; }
    // Starts the server and connects libOPCbind to it, when serverAtStart was false; false (see failure()) when it failed.
    bool startServer();
    fs::path logDir() const { return dir_ / "log"; }
    // What the server's line logs hold now, every file of logDir() one after the other.
    std::string lineLogText() const;

    // One simulator command; its whole answer line ("ok ..." or "error ...").
    std::string sim(const std::string& command);
    // The value of `get`, without "ok "; the whole answer when it failed.
    std::string simGet(const Device& d, const std::string& channel, const std::string& name);
    std::string simGet(const Device& d, int channel, const std::string& name)
    {
        return simGet(d, std::to_string(channel), name);
    }
    double simNumber(const Device& d, const std::string& channel, const std::string& name);
    double simNumber(const Device& d, int channel, const std::string& name)
    {
        return simNumber(d, std::to_string(channel), name);
    }
    bool simSet(const Device& d, const std::string& channel, const std::string& name,
                const std::string& value);
    bool simCommand(const std::string& verb, const Device& d, const std::string& rest = "");

    // Ends the chain in reverse order; returns the server's exit code problem, empty when clean.
    std::string stop();

    std::string serverOutput() { return server_ ? server_->output() : std::string(); }
    // The server's process id (0 when it is not running), a signal to it, and
    // its exit code once it ended within the limit (-1 otherwise).
    int serverPid() const { return server_ ? server_->pid() : 0; }
    bool signalServer(int number) { return server_ && server_->sendSignal(number); }
    int waitForServer(std::chrono::milliseconds limit) { return server_ ? server_->wait(limit) : -1; }
    fs::path socketPath() const { return dir_ / "opc.sock"; }
    fs::path simulatorLog() const { return dir_ / "sim.log"; }

private:
    void writeInstallation();
    fs::path registryFile() const;
    bool startSimulator();
    bool launchServer();

    RigOptions options_;
    fs::path dir_;
    int portBase_ = 0;
    std::unique_ptr<ChildProcess> sim_;
    std::unique_ptr<ChildProcess> server_;
    std::unique_ptr<OpcClient> opc_;
    bool clientUp_ = false;
    bool stopped_ = false;
    std::string failure_;
};

// Polls the condition every 20 ms until it holds or the limit passes.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit = kWait);

std::string hexText(int value);  // "0x228"

}  // namespace vorntest
