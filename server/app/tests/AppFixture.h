/*
 * Gives the application tests a real OpcServer whose CAN lines, window and installation directory
 * are replaced by test ones. A test writes an ini file, calls create(), and the server then gets
 * FakeLine objects from the fixture's factory. The lines record what the server asks of them in
 * one shared LineLog, so a test can check the order of calls across lines and threads. TearDown
 * removes the server before the log and the other members go away.
 */
#pragma once
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "TempDir.h"
#include "opctk/Application.h"
#include "platform/Clock.h"
#include "platform/StatusWindow.h"
#include "server/AddressSpaceElement.h"
#include "server/OpcServer.h"
#include "server/ServerConfig.h"
#include "server/VornCreator.h"

// What the fake lines saw, shared by every line of one test.
struct LineLog {
    std::mutex lock;
    std::vector<std::string> events;  // "<line>:<event>"
    void add(const std::string& e)
    {
        std::lock_guard<std::mutex> g(lock);
        events.push_back(e);
    }
    // Returns a copy, so a test can go through the events while the status thread adds more.
    std::vector<std::string> all()
    {
        std::lock_guard<std::mutex> g(lock);
        return events;
    }
};

// A stand-in for a CAN line: takes the configuration lines that start with
// its name and records what the server asks of it.
class FakeLine : public CommLine {
public:
    // Path and display name start out equal; buildNamespace may later give displayName another
    // value, while the events keep using path.
    FakeLine(std::string name, LineLog& log) : log_(log) { path = displayName = std::move(name); }
    ~FakeLine() override
    {
        // Runs before the event is logged and while the line's members are still intact, so a test
        // can look at the state at the moment of deletion.
        if (onDelete)
            onDelete();
        log_.add(path + ":deleted");
    }

    int buildAddressSpace(vornCreator* creator, opctk::DaAddressSpaceElement* parent) override
    {
        folder = creator->addFolder(parent, displayName);
        log_.add(path + ":build");
        return 0;
    }
    void sendStep() override {}
    void receiveStep() override {}
    bool acceptConfigLine(std::string line) override
    {
        // Each offer is logged, also a refused one, which shows in what order the lines were
        // asked.
        log_.add(path + ":offer:" + line);
        // The blank belongs to the comparison: "can1" takes "can1 hv" but not "can10 hv".
        return line.rfind(path + " ", 0) == 0;
    }
    void start() override { log_.add(path + ":start"); }
    std::string statusText() override
    {
        log_.add(path + ":status");
        std::lock_guard<std::mutex> g(statusLock);
        return status;
    }
    void setLiveInsertion(bool flag) override { log_.add(path + ":live:" + (flag ? "1" : "0")); }
    void setPolling(bool flag) override
    {
        // The base class keeps its own polling state up to date; the log entry comes on top.
        vornOPCNode::setPolling(flag);
        log_.add(path + ":poll:" + (flag ? "1" : "0"));
    }

    // Guards status, which a test may change while the server's status thread reads it in
    // statusText().
    std::mutex statusLock;
    std::string status = "OK";
    std::function<void()> onDelete;

private:
    LineLog& log_;
};

// An installation directory, a private socket path, a recording window, and a
// line factory that connects the lines whose channel is listed in `connectable`.
class AppFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(dir.empty());
        // Set before a server is created, so that each test listens on a socket in its own
        // directory.
        setenv("VORN_OPC_SOCKET", (dir / "opc.sock").c_str(), 1);
        previousCwd = std::filesystem::current_path();
        std::filesystem::current_path(dir);  // Trace.txt and relative paths land here
    }
    void TearDown() override
    {
        // Deleting the server may stop the toolkit and logs the deletion of the lines, so it comes
        // before the toolkit is released and while lineLog still exists. A test that has already
        // destroyed its server is fine, as the call then does nothing.
        OpcServer::destroyServer();
        opctk::getApp()->terminate();
        opctk::releaseApp();
        platform::setClock(nullptr);
        // Leaves the temporary directory before the member temp is destroyed.
        std::filesystem::current_path(previousCwd);
        unsetenv("VORN_OPC_SOCKET");
    }

    void write(const std::string& relative, const std::string& text)
    {
        const auto path = dir / relative;
        std::filesystem::create_directories(path.parent_path());
        // The temporary stream is closed at the end of the statement, so the file is complete when
        // the method returns. An existing file is replaced.
        std::ofstream(path, std::ios::binary) << text;
    }
    // An ini file with the given Channel lines.
    void writeIni(const std::vector<int>& channels, const std::string& hardware = "PEAK_USB",
                  const std::string& options = "Calibration false\nForce false\n")
    {
        std::string text = "[CAN]\nHardware " + hardware + "\n";
        for (int c : channels)
            text += "Channel " + std::to_string(c) + "\n";
        text += "ReInitCAN false\n[RATE]\nBitRate 125\n[OPC CONFIG]\nOpcConfigFile " +
                (dir / "OpcConfig.txt").string() + "\n" + options;
        write("vornOPCServer.ini", text);
    }

    OpcServer::LineFactory factory()
    {
        return [this](ServerConfig& config, std::uint8_t index, StatusSink*,
                      char* buffer) -> std::unique_ptr<CommLine> {
            const int channel = config.canChannel(index);
            // Noted before the check, so refused channels are listed too.
            factoryCalls.push_back(channel);
            // The buffer is left untouched here, so createLines shows its own "Invalid CAN
            // hardware!".
            if (!connectable.count(channel))
                return nullptr;
            std::snprintf(buffer, OpcServer::kVersionBufferSize, "%s", libraryVersion.c_str());
            auto line = std::make_unique<FakeLine>("can" + std::to_string(channel), lineLog);
            // The server owns the line; this pointer dangles once the server has deleted its
            // lines.
            fakeLines.push_back(line.get());
            return line;
        };
    }

    // Creates the server on the recording window with the fake line factory.
    bool create()
    {
        const bool iniRead = OpcServer::createServer(win.get(), dir.string());
        // The server exists even when the ini file was not read, so the factory can be set in both
        // cases.
        OpcServer::instance()->setLineFactory(factory());
        return iniRead;
    }
    // Initialises the toolkit, so that the namespace can be built without a transport.
    void initializeToolkit() { ASSERT_GE(OpcServer::instance()->initializeToolkit(&creator), 0); }

    // Polls every 5 ms, for conditions that another thread brings about. The condition is tried
    // once more after the limit, so a change during the last sleep still counts.
    static bool waitFor(const std::function<bool()>& condition,
                        std::chrono::seconds limit = std::chrono::seconds(60))
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            if (condition())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return condition();
    }

    vorntest::TempDir temp{"vornapp"};
    std::filesystem::path dir = temp.path();
    std::filesystem::path previousCwd;
    std::unique_ptr<platform::RecordingStatusWindow> win =
        std::make_unique<platform::RecordingStatusWindow>();
    vornCreator creator;
    LineLog lineLog;
    // Channels the factory can connect; a test removes one to make createLines fail at that line.
    std::set<int> connectable{0, 1, 2, 3};
    std::string libraryVersion = "3.1.4";
    std::vector<int> factoryCalls;
    std::vector<FakeLine*> fakeLines;
};
