#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "TempDir.h"
#include "server/ServerConfig.h"
#include "server/StatusSink.h"

// Records the status lines and beeps the configuration reports.
class RecordingSink : public StatusSink {
public:
    void setStatusLine(int number, const std::string& text) override
    {
        lines[number] = text;
        history.emplace_back(number, text);
    }
    void beep() override { ++beeps; }

    std::map<int, std::string> lines;
    std::vector<std::pair<int, std::string>> history;
    int beeps = 0;
};

// A fresh installation directory per test.
class ConfigFixture : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(dir.empty()); }

    void write(const std::string& relative, const std::string& bytes)
    {
        const auto path = dir / relative;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream out(path, std::ios::binary);
        out << bytes;
    }
    // The ini file from lines joined with CR LF, as the configuration tool writes it.
    void writeIni(const std::vector<std::string>& lines)
    {
        std::string text;
        for (const auto& l : lines)
            text += l + "\r\n";
        write("vornOPCServer.ini", text);
    }
    // Reads the installation; its diagnostics are kept, not written.
    std::unique_ptr<ServerConfig> load()
    {
        iniRead = false;
        return std::make_unique<ServerConfig>(&sink, &iniRead, dir.string(), nullptr);
    }
    std::string iniPath() const { return (dir / "vornOPCServer.ini").string(); }

    vorntest::TempDir temp{"vorncfg"};
    std::filesystem::path dir = temp.path();
    RecordingSink sink;
    bool iniRead = false;
};

// A complete ini file in the order the reader expects.
inline std::vector<std::string> toolOrderIni()
{
    return {"[CAN]",
            "Hardware PEAK_USB",
            "Channel 0 ;channel 0 to 15 of the PEAK_USB card which are build in your system ",
            "Channel 1 ;channel 0 to 15 of the PEAK_USB card which are build in your system ",
            "ReInitCAN false",
            "[RATE]",
            "BitRate 250",
            "[OPC CONFIG]",
            "OpcConfigFile /opt/vorn/Cfg/Opc Config.txt",
            "Calibration true",
            "Force true",
            "CycleTime 1500",
            "LogLevel 255",
            "LogPath /var/log/vorn",
            "ToleranceMode true",
            "FastCommMode true"};
}
