#pragma once
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "ChannelShared.h"

namespace vorncan {

class BusThread;

// One hardware channel. Its CAN device lives in the bus thread, which every
// channel shares and which is kept until the process ends: what a device makes
// there (the host of a virtual bus among them) must outlive a release of the
// line. Every member is safe to call from any thread at the same time.
class BusChannel {
public:
    BusChannel(int channel, BusThread& thread);
    ~BusChannel();
    BusChannel(const BusChannel&) = delete;
    BusChannel& operator=(const BusChannel&) = delete;

    int channel() const { return shared_->channel; }

    // Opens the line and waits (bounded) until it is connected.
    bool open(const LineSettings& settings);
    void release();
    // Disconnects and reconnects the device; the queues are kept.
    bool reset();
    // At process end: releases the line for good.
    void shutdown();

    bool isOpen();
    bool isConnected();
    int sendPauseMs();
    // The status text; while the line is not open after a failed open, its
    // reason goes to *reason (empty otherwise).
    const char* statusText(std::string* reason = nullptr);
    // Why an open of the line failed before it reached the device.
    void setOpenFailure(const std::string& reason);

    // Queues one whole frame for sending; false when the line cannot take it.
    bool send(const CanMessage& message);
    // Takes the oldest received frame; never blocks.
    bool receive(ReceivedFrame& out);
    // Arms the receive event and returns it: a descriptor (an eventfd; reading
    // its 8 bytes clears it) that turns readable once a frame is queued, at
    // once when one is queued already; -1 when there is none. It lives as long
    // as the channel, until the process ends.
    int armReceiveEvent();
    // Takes the oldest frame that request() passed over.
    bool receiveSetAside(ReceivedFrame& out);

    // Sends the message, then waits up to timeoutMs for the first frame received
    // after it that passes isAnswer. Frames passed over go, in order, to the
    // set-aside buffer.
    using AnswerTest = std::function<bool(const CanMessage&)>;
    bool request(const CanMessage& message, const AnswerTest& isAnswer, int timeoutMs, ReceivedFrame& answer);

private:
    static constexpr int kCommandTimeoutMs = 6000;  // well above the worker's connect bound

    bool runCommand(ChannelCommand command, const LineSettings* settings);
    void setAside(const ReceivedFrame& frame);

    std::unique_ptr<ChannelShared> shared_;
    BusThread& thread_;
    bool hasWorker_ = false;
    std::mutex commandMutex_;
    bool stopped_ = false;  // guarded by commandMutex_
};

}  // namespace vorncan
