#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "opctk/AddressSpace.h"
#include "server/CanFrame.h"

class CommLine;
class LogFile;
class vornOPCNode;

// Why a client write was refused; None: the owner took it.
enum class WriteRefusal {
    None,
    DeviceNotConnected,
    QueueFull,
    OutOfRange,
    NoDeviceWrite,
    NotPermitted,
    NoDeviceAnswer
};

// An item (or folder) of the server's namespace: a cached value with quality and
// time stamp under its own lock, the owner node that reacts to client reads and
// writes, optional prebuilt CAN read and write frames, scale and resolution.
class vornDaAddressSpaceElement : public opctk::DaAddressSpaceElement {
public:
    vornDaAddressSpaceElement();
    vornDaAddressSpaceElement(std::string name, std::string itemId, int accessRights, int ioMode,
                              opctk::VarType datatype);
    ~vornDaAddressSpaceElement() override;

    // Client access (toolkit worker threads).
    void read(opctk::DaRequest* request);
    void write(opctk::DaRequest* request);
    void readProperty(opctk::DaRequest* request);
    long queryProperties(std::vector<opctk::DaProperty*>& list) override;

    // Device and server side.
    void updateValue(opctk::Variant value, int quality, const opctk::DateTime* timestamp);
    void invalidate();
    void setResolution(int digits, double nominal);

    // The cached value, quality and time stamp (a copy taken under the lock).
    opctk::ValueQT cachedValue() const;
    // Counts every change of the cached value (updates and invalidations): a
    // read from the device waits for it to move.
    std::uint64_t changeCount() const { return changes_.load(); }
    // The cached value as an unsigned number while its quality is good.
    std::optional<std::uint32_t> goodUnsigned() const;
    // Runs f(cached) under the value lock; for read-modify-write of the cache.
    template <class F>
    void withCachedValue(F&& f)
    {
        std::lock_guard<std::mutex> g(valueLock_);
        f(cached_);
    }

    // Fields set by the factories and the nodes.
    opctk::Variant writtenValue;
    std::uint16_t bitMask = 0xFFFF;
    LogFile* logFile = nullptr;
    std::atomic<float> scale{1.0f};  // set at run time by the receive thread (older series)
    std::atomic<float> resolution{0.0f};
    std::unique_ptr<CanFrame> readFrame;
    std::unique_ptr<CanFrame> writeFrame;
    bool encodeOnWrite = false;
    opctk::VarType wireType = opctk::VT_EMPTY;
    std::vector<std::unique_ptr<opctk::DaProperty>> properties;
    int itemNumber = 0;
    std::uint16_t key = 0;
    vornOPCNode* owner = nullptr;
    // Items whose values the line's polls keep fresh: the line and whether
    // the slow poll list reads them (set while the namespace is built). While
    // their owner does not poll, a value older than a pass over the list is
    // read as uncertain (the last usable value).
    const CommLine* pollingLine = nullptr;
    bool slowPolled = false;
    void markPolled(const CommLine* line, bool slow)
    {
        pollingLine = line;
        slowPolled = slow;
    }

    // Serialises client writes of this item: storing the written value, encoding
    // it into the write frame and the owner's onItemWrite.
    std::mutex writeLock;
    // Who made the write being handled (guarded by writeLock): an owner may
    // refuse a write that the client's user is not permitted to make.
    opctk::Peer writer = opctk::Peer::self();

    // Called by the owner inside its onItemWrite when it cannot carry the write
    // out: the client then gets the failure result.
    void refuseWrite(WriteRefusal why) { writeRefusal_ = why; }

private:
    WriteRefusal writeRefusal_ = WriteRefusal::None;  // guarded by writeLock
    mutable std::mutex valueLock_;
    opctk::ValueQT cached_;
    std::atomic<std::uint64_t> changes_{0};
};
