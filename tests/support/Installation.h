#pragma once
// A working server installation below a directory of its own, which a test
// breaks before it runs the server on it: one newer-series module on line
// can0, a namespace file, a unit table and a log directory.
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace vorntest {

struct Installation {
    std::filesystem::path root;
    std::filesystem::path dir;  // the installation directory the registry store names
    std::map<std::string, std::string> env;
    std::vector<std::string> ini;  // lines
    std::vector<std::string> devices = {"can0 ma05 0552 24 08"};
    std::vector<std::string> namespaceLines = {"can0=can0", "ma05=ma05", "/ma05", "/can0"};

    explicit Installation(const std::filesystem::path& base);

    std::filesystem::path iniFile() const { return dir / "vornOPCServer.ini"; }
    std::filesystem::path namespaceFile() const { return dir / "vornOPCServer.nsp"; }
    std::filesystem::path unitTable() const { return dir / "Cfg" / "res.cfg"; }
    std::filesystem::path opcConfigFile() const { return dir / "Cfg" / "OpcConfig.txt"; }
    std::filesystem::path registryFile() const { return root / "registry.ini"; }

    // Writes the ini file, the OPC configuration file and the namespace file
    // (each only where a regular file or nothing stands in its place).
    void write() const;
};

struct ServerOutcome {
    std::string status;               // standard output: the console status window
    std::vector<std::string> errors;  // standard error without Qt's own messages
    int exitCode = -1;                // -1: it did not end within the limit
};

// Runs the server on the installation (console status window, the virtual
// CAN bus on the port base) until it runs, could not start or has ended, then
// sends it q and waits for its end.
ServerOutcome runServerOn(const Installation& install, int portBase);

// Runs the server on `count` installations below base, a few at a time, each
// on a virtual bus of its own (one port of portBlock each): breakIt(k, install)
// breaks installation k before its run, check(k, install, outcome) looks at
// what the run did.
void runOnBrokenInstallations(
    const std::filesystem::path& base, std::size_t count, int portBlock,
    const std::function<void(std::size_t, Installation&)>& breakIt,
    const std::function<void(std::size_t, const Installation&, const ServerOutcome&)>& check);

}  // namespace vorntest
