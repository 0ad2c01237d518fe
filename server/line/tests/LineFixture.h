#pragma once
// A line on the fake CAN library, with a manual clock, test devices and a
// throw-away installation and log directory.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "TempDir.h"
#include "TestClocks.h"
#include "FakeCanLibrary.h"
#include "TestDevice.h"
#include "platform/Clock.h"
#include "server/AddressSpaceElement.h"
#include "server/CANLine.h"
#include "server/ServerConfig.h"
#include "server/StatusSink.h"
#include "server/VornCreator.h"

using vorntest::TestDevice;

class RecordingSink : public StatusSink {
public:
    void setStatusLine(int number, const std::string& text) override { lines[number] = text; }
    void beep() override { ++beeps; }
    std::map<int, std::string> lines;
    int beeps = 0;
};

struct MakerCall {
    std::string name;
    std::uint16_t idWord;
    std::uint8_t deviceClass;
    std::uint8_t channelCount;
};

// The device maker the tests install: a TestDevice for every name except
// "refused", for which it makes none.
inline std::vector<MakerCall>& makerCalls()
{
    static std::vector<MakerCall> calls;
    return calls;
}

inline OPCDevice* makeTestDevice(const std::string& name, std::uint16_t idWord, std::uint8_t deviceClass,
                                 std::uint8_t channelCount, ServerConfig*, CommLine* line)
{
    makerCalls().push_back({name, idWord, deviceClass, channelCount});
    if (name == "refused")
        return nullptr;
    auto* device = new TestDevice(line, idWord);
    device->displayName = name;
    return device;
}

class CanLineTest : public ::testing::Test {
protected:
    CanLineTest()
    {
        fakeBus().reset();
        makerCalls().clear();
        platform::setClock(&clock);
        bool iniRead = false;
        config = std::make_unique<ServerConfig>(&sink, &iniRead, dir.string());
        config->channelTable.fill(65);
        config->channelTable[0] = 0;
        config->hardwareType = 3;
        config->bitRate = 125;
        config->reInitCan = true;
        config->cycleTime = 1000;
        config->logLevel = 0;
        config->logPath = dir.string();
        config->toleranceMode = false;
        config->setApplicationName("vorn OPC Server");
    }

    ~CanLineTest() override
    {
        line.reset();
        platform::setClock(nullptr);
    }

    void openLine(std::uint8_t lineIndex = 0, bool withReceiveEvent = true)
    {
        line = std::make_unique<CANLine>(config.get(), lineIndex, &sink, version,
                                         makeFakeLibrary(withReceiveEvent));
        line->setDeviceMaker(&makeTestDevice);
    }

    // Accepts a device through a configuration line; identifier without line bits
    // (from 0x600 on a crate's, below a module's).
    TestDevice* addDevice(std::uint16_t identifier, std::string name = "")
    {
        if (name.empty())
            name = identifier >= 0x600 ? "crate" : "ma";
        std::string text = line->name() + " " + name + " " + std::to_string(identifier) + " 24 8";
        EXPECT_TRUE(line->acceptConfigLine(text)) << text;
        return static_cast<TestDevice*>(line->deviceList().back());
    }

    // Address space, poll lists and timing, polling on: the state after start,
    // without threads.
    void buildAndPoll()
    {
        ASSERT_EQ(line->buildAddressSpace(&creator, &root), 0);
        line->setPollTiming();
        line->setPolling(true);
        fakeBus().reset();
    }

    void startLog()
    {
        line->log().setPath(dir.string());
        line->log().setLevel(0x00FF);
    }

    // Log lines (without their time stamps) of the line's current log file.
    std::vector<std::string> logLines()
    {
        std::vector<std::string> out;
        std::ifstream in(line->log().currentFileName());
        std::string text;
        while (std::getline(in, text)) {
            if (!text.empty() && text.back() == '\r')
                text.pop_back();
            out.push_back(text);
        }
        return out;
    }

    // Log lines of one kind ("01", "20", "40", "80", ...).
    std::vector<std::string> logLinesOfKind(const std::string& kind)
    {
        std::vector<std::string> out;
        for (const std::string& l : logLines())
            if (l.rfind(kind + " ", 0) == 0)
                out.push_back(l);
        return out;
    }

    void writeItem(int key, opctk::Variant value)
    {
        vornDaAddressSpaceElement* item = line->lineItem(key);
        ASSERT_NE(item, nullptr);
        item->writtenValue = std::move(value);
        line->onItemWrite(item);
    }

    vorntest::TempDir temp{"vorn-line"};
    std::filesystem::path dir = temp.path();
    vorntest::ManualClock clock;
    RecordingSink sink;
    std::unique_ptr<ServerConfig> config;
    char version[128] = "Invalid CAN hardware!";
    vornCreator creator;
    vornDaAddressSpaceRoot root;
    std::unique_ptr<CANLine> line;
};
