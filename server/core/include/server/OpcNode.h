#pragma once
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "server/CanFrame.h"

namespace opctk { class DaAddressSpaceElement; }
class vornDaAddressSpaceElement;
class vornCreator;
class LogFile;
struct CanAnswer;

using PollList = std::vector<CanFrame>;

// Every server object that owns items. The virtual operations are the contract
// between the items, the line engine and the device classes.
class vornOPCNode {
public:
    vornOPCNode() = default;
    virtual ~vornOPCNode() = default;
    vornOPCNode(const vornOPCNode&) = delete;
    vornOPCNode& operator=(const vornOPCNode&) = delete;

    virtual void queueReadFrame(const CanFrame* frame);
    virtual void onItemRead(vornDaAddressSpaceElement* element);
    virtual void queueWriteFrame(const CanFrame* frame);
    virtual void onItemWrite(vornDaAddressSpaceElement* element);
    // New frames owned by the caller (the item); nullptr: no frame.
    virtual CanFrame* createReadFrame(std::uint16_t command, int expectedAnswers);
    virtual CanFrame* createWriteFrame(std::uint16_t command, std::uint8_t valueSize);
    virtual void setPolling(bool flag);

    bool isPolling() const { return polling.load(std::memory_order_relaxed); }

    std::string displayName;
    std::string path;
    vornDaAddressSpaceElement* folder = nullptr;  // owned by the address space
    std::atomic<bool> polling{false};
};

// A communication line (the CAN line is its one implementation).
class CommLine : public vornOPCNode {
public:
    ~CommLine() override = default;
    // parent: the namespace root, which is a toolkit element, not a vornDaAddressSpaceElement.
    virtual int buildAddressSpace(vornCreator* creator, opctk::DaAddressSpaceElement* parent) = 0;
    virtual void sendStep() = 0;
    virtual void receiveStep() = 0;
    virtual void watchStep() {}
    virtual bool acceptConfigLine(std::string line) = 0;
    virtual void start() {}
    virtual void stopThreads() {}
    virtual void requestStop() { stopRequested.store(true); }
    virtual std::string statusText() = 0;
    virtual void setLiveInsertion(bool flag) = 0;

    std::atomic<bool> stopRequested{false};
};

// A crate or module on a line. Counters shared by the line threads and the
// toolkit threads are atomics.
class OPCDevice : public vornOPCNode {
public:
    explicit OPCDevice(CommLine* line);
    ~OPCDevice() override = default;

    void queueReadFrame(const CanFrame* frame) override;
    void onItemRead(vornDaAddressSpaceElement* element) override;
    void queueWriteFrame(const CanFrame* frame) override;
    void onItemWrite(vornDaAddressSpaceElement* element) override;

    virtual void buildAddressSpace(vornCreator* creator, vornDaAddressSpaceElement* parent) = 0;
    virtual void fillPollList(PollList& fastList) { (void)fastList; }
    virtual void fillSlowPollList(PollList& slowList) { (void)slowList; }
    virtual void requestAll() {}
    virtual bool isInitialized() = 0;
    virtual bool isLoggedOn() = 0;
    virtual void communicationLost() = 0;
    // buffer: [length, data...]; receiveTime: UTC.
    virtual void onFrameReceived(std::uint32_t idWord, const std::uint8_t* buffer,
                                 platform::FileTime receiveTime) = 0;
    virtual void invalidateItems() = 0;
    virtual std::uint16_t canId() = 0;
    // Frames the line sends; nullptr: none.
    virtual const CanFrame* logOnFrame() { return nullptr; }
    virtual const CanFrame* retryFrame() { return nullptr; }
    virtual bool logOnAtClose() { return false; }
    virtual void updateTimeAlive(platform::FileTime now) = 0;

    CommLine* line;
    std::atomic<std::uint16_t> outstandingAnswers{0};
    std::atomic<std::uint16_t> writeHold{0};
    LogFile* logFile = nullptr;
    std::atomic<bool> liveInsertion{false};
    // Monotonic milliseconds of the last frame sent to or received from the device.
    std::atomic<double> lastActivity{0.0};
    platform::FileTime onlineSince = 0;
    std::atomic<bool> storedRequestValid{false};
    std::atomic<std::int32_t> retryCount{0};
    CanFrame storedRequest;  // written by the send thread, read by the watchdog once valid
};

// A channel of a module. Channels never send frames themselves: their writes
// reach the line through their module.
class BaseChannel : public vornOPCNode {
public:
    ~BaseChannel() override = default;
    virtual void buildAddressSpace(vornCreator* creator, vornDaAddressSpaceElement* parent) = 0;
    virtual void fillPollList(PollList& fastList) { (void)fastList; }
    virtual void requestNominal() {}
    virtual void invalidateItems() = 0;
    virtual void onStatusFrame(const CanAnswer& answer) = 0;
};
