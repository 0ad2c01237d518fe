#pragma once
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "server/CANLibrary.h"
#include "server/LogFile.h"
#include "server/OpcNode.h"

class ServerConfig;
class StatusSink;

// One CAN line: one hardware channel of the adapter, its devices, its five
// items, its queues and poll lists, and its send, receive and watchdog threads.
// The steps (sendStep, receiveStep, watchStep) can be driven without threads.
class CANLine : public CommLine {
public:
    // The bounds of the write and read queues and the share of the send steps
    // that polls keep while frames are queued; CANLineState.h states the policy.
    static constexpr std::size_t kWriteQueueBound = 1024;
    static constexpr std::size_t kReadQueueBound = 4096;
    static constexpr int kQueueStepsPerPoll = 4;

    // Opens the line through the library for the configured hardware type.
    // versionBuffer (128 bytes) receives the library's version text when connected.
    CANLine(ServerConfig* config, std::uint8_t lineIndex, StatusSink* window, char* versionBuffer);
    // For tests: opens the line through a library table given by the caller.
    CANLine(ServerConfig* config, std::uint8_t lineIndex, StatusSink* window, char* versionBuffer,
            std::unique_ptr<CANLibrary> library);
    ~CANLine() override;

    bool isConnected() const { return connected; }
    std::uint8_t lineNumber() const { return lineNumber_; }

    // vornOPCNode. A read request beyond the read queue's bound is dropped
    // and counted; client writes are bounded by admitWrite (CANLineState.h
    // states the policy).
    bool queueReadFrame(const CanFrame* frame) override;
    void queueWriteFrame(const CanFrame* frame) override;
    void onItemWrite(vornDaAddressSpaceElement* element) override;
    void setPolling(bool flag) override;

    // CommLine
    int buildAddressSpace(vornCreator* creator, opctk::DaAddressSpaceElement* parent) override;
    void sendStep() override;
    void receiveStep() override;
    void watchStep() override;
    bool acceptConfigLine(std::string line) override;
    void start() override;
    void stopThreads() override;
    void requestStop() override;
    std::string statusText() override;
    void setLiveInsertion(bool flag) override;
    bool admitWrite() override;
    bool busGone() const override;
    // Composed writes go in the write queue by the kind of their frame; the
    // send thread reads the word and sends the write with nothing of the
    // device in between.
    bool queueComposedWrite(std::shared_ptr<ComposedWrite> write) override;
    // Fast: the configured cycle time, or the last pass when it took longer;
    // slow: 30 s.
    double pollCycleMs(bool slow) const override;

    // Sends one frame now (pause from GetCanHwParam, then Write2Can). Logs
    // nothing. False when the library took no frame (the bus is gone, its
    // send queue is full) or the line is not open.
    bool sendFrame(CanFrame& frame);
    // The queue half of a send step: true when it sent, kept or dropped a frame.
    bool sendQueuedFrame();
    // The poll half of a send step: true when it sent a poll.
    bool sendPoll();
    // Logs how many client writes were refused and read requests dropped
    // since the last report, at most once a second (the watchdog step calls it).
    void reportOverflow();

    // The poll timing of a started line: due times from now, periods from the
    // ini CycleTime over the fast list and 30 s over the slow list. start()
    // calls it; tests call it to drive the steps without threads.
    void setPollTiming();

    // Makes the node of an accepted configuration line: createDevice unless a
    // test installs its own maker.
    using DeviceMaker = OPCDevice* (*)(const std::string& name, std::uint16_t idWord,
                                       std::uint8_t deviceClass, std::uint8_t channelCount,
                                       ServerConfig* config, CommLine* line);
    void setDeviceMaker(DeviceMaker maker);

    // "can" and the hardware channel in decimal.
    const std::string& name() const;

    LogFile& log() { return logFile_; }
    const std::vector<OPCDevice*>& deviceList() const { return devices_; }
    OPCDevice* deviceById(std::uint16_t idWord) const;
    vornDaAddressSpaceElement* lineItem(int key) const;

private:
    void open(ServerConfig* config, StatusSink* window, char* versionBuffer,
              std::unique_ptr<CANLibrary> library);
    void sendLogged(const CanFrame& frame, bool isWrite);
    bool sendQueuedWrite(CanFrame frame, std::uint64_t number);
    bool frontWriteIsUrgent();
    // Sends (or drops, or keeps) the read request at the index of the read queue.
    bool sendQueuedRead(CanFrame frame, std::size_t index);
    // Starts a composed write at the front of the queue: sends its word read.
    bool startComposedWrite(const std::shared_ptr<ComposedWrite>& write, std::uint64_t number);
    // The composed write under way: sends it once the word is in, or gives
    // it up; true when it did either.
    bool finishComposedWrite();
    void finishFastCycle();
    void restartSlowCycle();
    void watchDevice(OPCDevice* device, double nowMs, platform::FileTime nowTime);
    // Reconnects a line whose bus went away (its host ended, the adapter
    // went), with growing pauses between the tries, and logs it.
    void superviseConnection(double nowMs);
    // What the watchdog does once it finds the bus gone: every device that
    // was logged on is lost, and the queued writes are dropped and counted.
    void onBusLost();
    // Takes the queued writes of the device (nullptr: of every device) out
    // of the write queue, answers to log-on requests apart; returns how many.
    std::size_t dropQueuedWrites(const OPCDevice* device);
    void setItem(int key, opctk::Variant value);
    bool receiveOne();
    void signalWork();
    bool awaitsAnswers() const;
    // Milliseconds until the send thread may have something to send: 1 or
    // less to step again soon, linetiming::kNever to wait for a signal.
    double msUntilSendWork();
    void sendThreadLoop();
    void receiveThreadLoop();
    // The receive thread's wait, without the library's receive event, while
    // nothing arrives and nothing is awaited.
    void waitWhileQuiet(std::uint64_t sentBefore);
    void watchThreadLoop();

    // Under the write lock: puts a write frame in the write queue as its kind
    // asks, and takes out the entry of a number (false: it was replaced).
    void placeWrite(const CanFrame& frame, std::shared_ptr<ComposedWrite> composed = nullptr);
    bool removeWrite(std::uint64_t number);

public:
    struct State;

private:
    std::unique_ptr<State> state_;
    LogFile logFile_;
    std::vector<OPCDevice*> devices_;
    std::uint8_t lineNumber_ = 0;
    bool connected = false;
};
