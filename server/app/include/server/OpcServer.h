#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "opctk/Variant.h"
#include "server/OpcNode.h"
#include "server/StatusSink.h"

namespace platform {
class StatusWindow;
}
class ServerConfig;
class vornCreator;
class vornDaAddressSpaceElement;

// The server root: the one object that owns the configuration and the CAN
// lines, writes the numbered status lines, publishes the folder "Status" and
// drives the toolkit through start-up and shutdown.
class OpcServer : public vornOPCNode, public StatusSink {
public:
    static constexpr std::size_t kVersionBufferSize = 128;

    // Keys of the items of the folder "Status".
    enum StatusKey : std::uint16_t {
        kRefreshCycleCounter = 0x04,
        kRelease = 0x06,
        kHeartBeat = 0x07,
        kReleaseCan = 0x08,
        kCanSum = 0x09,
        kForce = 0x10,
        kRefresh = 0x11,
        kLiveInsertionMode = 0x17,
    };

    // Opens line index i. Returns the line when it is connected, nullptr
    // otherwise; the text for the line's status line is left in versionBuffer
    // (kVersionBufferSize bytes). The default opens a CANLine.
    using LineFactory = std::function<std::unique_ptr<CommLine>(ServerConfig& config, std::uint8_t lineIndex,
                                                                StatusSink* sink, char* versionBuffer)>;

    // Creates the singleton for the window, then the configuration, which reads
    // its files at once (from the installation directory of the registry store,
    // or from installDir). Returns whether the ini file was read; false without
    // doing anything when the singleton exists already.
    static bool createServer(platform::StatusWindow* window);
    static bool createServer(platform::StatusWindow* window, const std::string& installDir);
    // Deletes the configuration, then the singleton.
    static void destroyServer();
    static OpcServer* instance();

    // Start-up, in the order the program calls them.
    void setupApplication();
    // createLines: false also when the window was asked to close before a line was opened.
    long initializeToolkit(vornCreator* creator);
    long processCommandLine(const std::string& commandLine);
    bool createLines(platform::StatusWindow* window);
    long start();
    void readOpcConfigFile();
    void buildNamespace();
    long ready();
    void startThreads();

    // One refresh of the status items (the status thread calls it every second).
    void updateStatusItems();
    std::string versionText() const;
    static std::string versionText(int major, int minor, int build);

    void onItemRead(vornDaAddressSpaceElement* element) override;
    void onItemWrite(vornDaAddressSpaceElement* element) override;

    // Shutdown: stops the status thread, stops the toolkit's transport (so no
    // request can reach an item any more) and deletes the lines.
    bool shutdownLines();
    long stop();
    long terminate();

    // StatusSink: stores the text under its number and shows it at once.
    void setStatusLine(int number, const std::string& text) override;
    void beep() override;
    // Asks the status window to close (any thread); the message loop then ends.
    void closeWindow();

    ServerConfig& config() { return *config_; }
    // The index of the last CAN line createLines handled: status lines n + 6 to n + 8.
    int statusLineBase() const { return statusLineBase_; }
    std::map<int, std::string> statusLines() const;
    std::string canVersionText() const { return canVersion_; }
    const std::vector<std::unique_ptr<CommLine>>& lines() const { return lines_; }
    vornDaAddressSpaceElement* statusItem(std::uint16_t key) const;
    void setLineFactory(LineFactory factory) { lineFactory_ = std::move(factory); }

    ~OpcServer() override;

private:
    explicit OpcServer(platform::StatusWindow* window);
    friend void statusThread(OpcServer* server);
    void stopStatusThread();
    void releaseLines();
    void setStatusItem(std::uint16_t key, opctk::Variant value, const opctk::DateTime& time);

    mutable std::mutex statusLinesLock_;
    std::map<int, std::string> statusLines_;
    int statusLineBase_ = 0;
    std::unique_ptr<ServerConfig> config_;
    bool firstRefreshDone_ = false;
    platform::StatusWindow* window_;
    std::string canVersion_;
    std::vector<std::unique_ptr<CommLine>> lines_;
    std::map<int, vornDaAddressSpaceElement*> statusItems_;
    std::string versionText_;
    LineFactory lineFactory_;

    std::thread statusThread_;
    std::mutex statusStopLock_;
    std::condition_variable statusStopSignal_;
    bool statusStop_ = false;
};

// The status thread: refreshes the status items every second until stopped.
void statusThread(OpcServer* server);
// Waits (one second unless Calibration is on), shows "Terminate OPC server!", waits one more.
void showTerminateMessage(platform::StatusWindow* window);
// The toolkit's shutdown request: closes the status window, which ends the message loop.
long requestShutdown();
// One line to the toolkit trace.
void traceMessage(OpcServer* server, int level, std::uint32_t group, const std::string& source,
                  const std::string& text);
