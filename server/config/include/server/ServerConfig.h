#pragma once
#include <array>
#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "server/Diagnostics.h"

class StatusSink;

// Everything the server takes from its installation: the installation
// directory, the namespace file, the unit table and the ini file. Read once in
// the constructor (namespace file, unit table, ini file), read-only afterwards
// except for the application name.
class ServerConfig {
public:
    static constexpr int kHardwareInvalid = 99;
    static constexpr std::size_t kMaxPath = 127;  // longer composed paths count as missing
    static constexpr int kMaxLines = 16;          // Channel lines taken from the ini file
    static constexpr int kChannelLimit = 16;      // the id word carries four line bits

    // Reads the files of installDir (empty: the working directory). Sets
    // *iniRead when the ini file could be opened. Status lines and beeps go to
    // sink; what cannot be used or is changed is told to the diagnostics,
    // which write to diagnosticsOut (nullptr: they only keep the lines).
    ServerConfig(StatusSink* sink, bool* iniRead, std::string installDir, std::FILE* diagnosticsOut = stderr);
    // Reads the installation directory from the registry store.
    ServerConfig(StatusSink* sink, bool* iniRead, std::FILE* diagnosticsOut = stderr);
    ~ServerConfig();
    ServerConfig(const ServerConfig&) = delete;
    ServerConfig& operator=(const ServerConfig&) = delete;

    // The ini bit rate was 0: the program must end with exit code 1.
    bool fatalBitRate() const { return fatalBitRate_; }

    std::string itemName(const std::string& nodePath) const;
    // The names shown for the nodes of one folder (their paths, in namespace
    // order), so that no two siblings, nor a sibling and a reserved name,
    // share one: an entry of the namespace file whose display name another
    // sibling shows (its own name, or a display name given on an earlier
    // line) is told with its file and line, and that node keeps its own name,
    // again until no clash is left. itemName then gives the settled names.
    std::vector<std::string> settleSiblingNames(const std::vector<std::string>& paths,
                                                const std::vector<std::string>& reserved = {});
    std::uint8_t canChannel(std::uint8_t lineIndex) const { return channelTable[lineIndex % 64]; }
    // Whether line i names a hardware channel that a line can be opened on (0 to 15).
    bool channelUsable(std::uint8_t lineIndex) const { return canChannel(lineIndex) < kChannelLimit; }
    int voltageDigits(std::uint8_t deviceClass) const;
    int currentDigits(std::uint8_t deviceClass) const;
    float voltageFactor(std::uint8_t deviceClass) const;
    float currentFactor(std::uint8_t deviceClass) const;
    std::string voltageUnit(std::uint8_t deviceClass) const;
    std::string currentUnit(std::uint8_t deviceClass) const;
    std::string applicationName() const;
    void setApplicationName(const std::string& name);

    // The paths the configuration was read from.
    std::string iniPath() const { return iniPath_; }
    std::string installDirectory() const { return installDir_; }

    // The installation's diagnostics; the server adds those of its CAN lines
    // and of the OPC configuration file.
    Diagnostics& diagnostics() { return diagnostics_; }
    // The ini file's line number of the Channel line of line i (0: none).
    int channelIniLine(std::uint8_t lineIndex) const
    {
        return lineIndex < kMaxLines ? channelIniLines_[lineIndex] : 0;
    }

    // Fields read directly by the other layers.
    int hardwareType = kHardwareInvalid;
    std::uint8_t bitRate = 125;
    std::array<std::uint8_t, 64> channelTable;  // 65 in every entry at first
    bool reInitCan = true;
    std::string opcConfigFilePath;
    bool calibration = false;
    bool force = false;
    int cycleTime = 0;
    std::string logPath;
    std::uint8_t logLevel = 0;
    bool toleranceMode = false;
    std::uint16_t fastCommMode = 0;
    std::uint8_t lineCount = 0;
    bool namespaceError = false;
    std::map<std::string, std::string> nameMap;
    std::map<std::string, int> nameLines;  // the namespace file's line (from 0) of each entry of nameMap

    struct Unit {
        int digits;
        int exponent;
        std::string text;
    };
    std::array<Unit, 256> voltageTable;
    std::array<Unit, 256> currentTable;

private:
    ServerConfig(StatusSink* sink, bool* iniRead, std::optional<std::string> installDir,
                 std::FILE* diagnosticsOut);
    // The installation directory of the registry store; empty (the working
    // directory) when the store or the value is missing, which is told.
    std::string registryInstallDirectory();
    void readNamespaceFile();
    void readResolutionFile();
    void readIniFile(bool* iniRead);
    // A file of the installation directory; empty when the composed path is too long.
    std::string installFile(const std::string& relativeName) const;
    void report(int line, const std::string& text, bool withBeep);

    friend class IniReader;

    StatusSink* sink_;
    Diagnostics diagnostics_;
    std::string installDir_;
    std::string applicationName_;
    std::string iniPath_;
    std::string namespacePath_;
    std::string unitTablePath_;
    bool fatalBitRate_ = false;
    std::array<int, kMaxLines> channelIniLines_{};
};
