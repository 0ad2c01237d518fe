#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "server/CanFrame.h"

namespace opctk {
class DaAddressSpaceElement;
}
class vornDaAddressSpaceElement;
class vornCreator;
class LogFile;
struct CanAnswer;

using PollList = std::vector<CanFrame>;

// What became of a client's read of an item from its device.
enum class DeviceRead { Queued, NoRead, NotConnected, Failed };

// Every server object that owns items. The virtual operations are the contract
// between the items, the line engine and the device classes.
class vornOPCNode {
public:
    vornOPCNode() = default;
    virtual ~vornOPCNode() = default;
    vornOPCNode(const vornOPCNode&) = delete;
    vornOPCNode& operator=(const vornOPCNode&) = delete;

    // True when the frame was queued (a line drops read requests beyond its bound).
    virtual bool queueReadFrame(const CanFrame* frame);
    virtual void onItemRead(vornDaAddressSpaceElement* element);
    // A client reads the item from the device: the node asks the device for
    // it and gives the ticket that deviceReadAnswered then takes: true once
    // the item holds the device's answer to this read (or to a later one).
    // Default: no read.
    virtual DeviceRead queueDeviceRead(vornDaAddressSpaceElement* element, std::uint64_t& ticket);
    virtual bool deviceReadAnswered(const vornDaAddressSpaceElement* element, std::uint64_t ticket) const;
    virtual void queueWriteFrame(const CanFrame* frame);
    // A client wrote the item; the node refuses what it cannot carry out
    // through vornDaAddressSpaceElement::refuseWrite.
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

// A write that changes some bits of a word the device also changes by itself
// (a channel that trips switches itself off, a device raises an emergency).
// The line reads the word from the device right before the write, with nothing
// else of the device in between, and sends (fresh word & ~mask) | bits in the
// write frame's value bytes. The writer waits for the outcome; exactly one of
// "sent" and "withdrawn" happens.
class ComposedWrite {
public:
    enum class Outcome { Waiting, Sent, NoAnswer, Dropped, Withdrawn };

    // tag names the word: the device hands an answer of it to offerWord with the same tag.
    ComposedWrite(const CanFrame& write, const CanFrame& read, std::uint32_t mask, std::uint32_t bits,
                  std::uint32_t tag);

    const CanFrame& writeFrame() const { return write_; }
    const CanFrame& readFrame() const { return read_; }
    std::uint32_t tag() const { return tag_; }
    // The write frame carrying the word composed from the device's word.
    CanFrame composedFrame(std::uint32_t deviceWord) const;

    // The device's answer of the word (receive thread).
    void takeWord(std::uint32_t word);
    std::optional<std::uint32_t> word() const;

    // Send thread: claims the write for sending; false when it was withdrawn.
    bool claimSend();
    // Send thread: the write will not be sent (no answer, the device went).
    void fail(Outcome why);
    bool withdrawn() const;

    // Writer: waits until the write was sent or failed, at most ms; a write
    // still waiting then is withdrawn. Returns the outcome.
    Outcome waitFor(unsigned ms);

private:
    const CanFrame write_;
    const CanFrame read_;
    const std::uint32_t mask_;
    const std::uint32_t bits_;
    const std::uint32_t tag_;
    mutable std::mutex lock_;
    std::condition_variable settled_;
    Outcome outcome_ = Outcome::Waiting;
    std::optional<std::uint32_t> word_;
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
    // Whether the write queue takes a client write now. The frames of an
    // admitted write are always queued, so a write never goes out in part.
    virtual bool admitWrite() { return true; }
    // Whether the line knows its bus is gone (its host ended, the adapter
    // went): then no write can reach a device.
    virtual bool busGone() const { return false; }
    // Queues a write composed from the device's current word (see
    // ComposedWrite); false when the line cannot carry it.
    virtual bool queueComposedWrite(std::shared_ptr<ComposedWrite> write)
    {
        (void)write;
        return false;
    }
    // How long a pass over the fast (slow: the slow) poll list takes, in ms;
    // 0 when the line does not poll.
    virtual double pollCycleMs(bool slow) const
    {
        (void)slow;
        return 0.0;
    }

    std::atomic<bool> stopRequested{false};
};

// The hold of a write that must leave the line before anything else of its
// device (the newer modules' all-channel set values): 0 none, 2 queued, 1 sent.
// The writer waits for the send thread's signal instead of polling the count.
class WriteHold {
public:
    // The held write is queued: the device gets nothing else until release().
    void hold();
    // The send thread sent a write of the device: a hold above 1 is lowered by one.
    void lowerAfterSend();
    // Waits until the held write has been sent (the hold is 1) or ms have
    // passed on the platform clock; true when it was sent.
    bool waitUntilSent(unsigned ms);
    void release();
    std::uint16_t count() const { return count_.load(); }
    bool isHeld() const { return count() != 0; }

private:
    std::atomic<std::uint16_t> count_{0};
    std::mutex mutex_;
    std::condition_variable lowered_;
};

// The line's bookkeeping of one device, shared by the line's send, receive and
// watchdog threads: the answers awaited, the time of the last frame to or from
// the device, the watchdog's retries and, in tolerance mode, the last request
// kept for a resend.
class DeviceLineState {
public:
    std::uint16_t awaitedAnswers() const { return awaited_.load(); }
    void awaitAnswers(std::uint16_t count) { awaited_.store(count); }
    // An answer came: one fewer awaited, never below none.
    void answerArrived();

    // Monotonic milliseconds of the last frame sent to or received from the device.
    double lastActivityMs() const { return lastActivity_.load(); }
    void markActivity(double monotonicMs) { lastActivity_.store(monotonicMs); }

    std::int32_t retries() const { return retries_.load(); }
    // One more retry; returns the count with it.
    std::int32_t addRetry() { return retries_.fetch_add(1) + 1; }
    void setRetries(std::int32_t count) { retries_.store(count); }

    // The composed write whose word read is under way: the device gets
    // nothing else until it is sent or given up (send thread).
    void setComposing(std::shared_ptr<ComposedWrite> write);
    bool isComposing() const;
    // An answer of a word the device changes by itself: handed to the
    // composed write that awaits it; true when one took it.
    bool offerWord(std::uint32_t tag, std::uint32_t word);

    void keepRequest(const CanFrame& frame);
    bool hasKeptRequest() const;
    CanFrame keptRequest() const;
    void dropKeptRequest();

private:
    std::atomic<std::uint16_t> awaited_{0};
    std::atomic<double> lastActivity_{0.0};
    std::atomic<std::int32_t> retries_{0};
    mutable std::mutex composingLock_;  // guards composing_
    std::shared_ptr<ComposedWrite> composing_;
    std::atomic<bool> isComposing_{false};
    mutable std::mutex requestLock_;  // guards request_ and requestKept_
    CanFrame request_;
    bool requestKept_ = false;
};

// A crate or module on a line. Counters shared by the line threads and the
// toolkit threads are atomics.
class OPCDevice : public vornOPCNode {
public:
    explicit OPCDevice(CommLine* line);
    ~OPCDevice() override = default;

    bool queueReadFrame(const CanFrame* frame) override;
    void onItemRead(vornDaAddressSpaceElement* element) override;
    // Queues the item's read frame while the device is initialised; answered
    // once the item's value changes after that.
    DeviceRead queueDeviceRead(vornDaAddressSpaceElement* element, std::uint64_t& ticket) override;
    bool deviceReadAnswered(const vornDaAddressSpaceElement* element, std::uint64_t ticket) const override;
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

    // The start of every client write that would send a frame: true when the
    // write may go on; otherwise the write is refused, before anything is
    // queued, because the device is not logged on or not initialised, or
    // because the line's bus is gone, or because the line's write queue is
    // full. A write that takes energy away (energyOff) is never refused for a
    // full queue.
    bool admitClientWrite(vornDaAddressSpaceElement* element, bool energyOff = false);
    // Writes the bits of mask to bits in the word that read reads, composed
    // from the device's word read right before the write; waits (bounded)
    // until it was sent. False, with the write refused, when the device did
    // not answer the read or went away.
    bool writeComposed(vornDaAddressSpaceElement* element, const CanFrame& write, const CanFrame& read,
                       std::uint32_t mask, std::uint32_t bits, std::uint32_t tag);
    // The writer's bound: above a read's answer and a busy queue, below a
    // client call's time-out.
    static constexpr unsigned kComposedWriteWaitMs = 1800;

    CommLine* line;
    // What the line keeps of the device; the device itself only reads it.
    DeviceLineState lineState;
    WriteHold writeHold;
    LogFile* logFile = nullptr;
    std::atomic<bool> liveInsertion{false};
    platform::FileTime onlineSince = 0;
};

// A channel of a module. Channels never send frames themselves: their writes
// reach the line through their module.
class BaseChannel : public vornOPCNode {
public:
    ~BaseChannel() override = default;

    // vornOPCNode: nothing is queued by the channel itself.
    bool queueReadFrame(const CanFrame* frame) override
    {
        (void)frame;
        return false;
    }
    void onItemRead(vornDaAddressSpaceElement* element) override { (void)element; }
    void queueWriteFrame(const CanFrame* frame) override { (void)frame; }

    virtual void buildAddressSpace(vornCreator* creator, vornDaAddressSpaceElement* parent) = 0;
    virtual void fillPollList(PollList& fastList) { (void)fastList; }
    virtual void requestNominal() {}
    virtual void invalidateItems();
    virtual void onStatusFrame(const CanAnswer& answer) = 0;

    // The item held under a key; nullptr when none.
    vornDaAddressSpaceElement* item(std::uint16_t key) const;
    // The items under keys are kept fresh by the line's fast polls.
    void markPolled(std::initializer_list<std::uint16_t> keys, const CommLine* line);
    // The channel's folder name: ch00 to ch09, then ch10 on.
    static std::string channelName(std::uint8_t channelNumber);

    std::map<std::uint16_t, vornDaAddressSpaceElement*> items;  // elements owned by the address space
};
