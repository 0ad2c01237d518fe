#pragma once
#include <functional>
#include <memory>
#include <mutex>

#include "ChannelShared.h"

namespace vorncan {

class ChannelThread;

// One hardware channel. Its CAN device lives in a thread of its own with its
// own event loop. The thread is made with the channel and kept until the
// process ends: what the device makes in it (the host of a virtual bus among
// them) must outlive a release of the line. Every member is safe to call from
// any thread at the same time.
class BusChannel {
public:
    explicit BusChannel(int channel);
    ~BusChannel();
    BusChannel(const BusChannel&) = delete;
    BusChannel& operator=(const BusChannel&) = delete;

    int channel() const { return shared_->channel; }

    // Opens the line and waits (bounded) until it is connected.
    bool open(const LineSettings& settings);
    void release();
    // Disconnects and reconnects the device; the queues are kept.
    bool reset();
    // At process end: releases the line and ends the thread.
    void shutdown();

    bool isOpen();
    bool isConnected();
    int sendPauseMs();
    const char* statusText();

    // Queues one whole frame for sending; false when the line cannot take it.
    bool send(const CanMessage& message);
    // Takes the oldest received frame; never blocks.
    bool receive(ReceivedFrame& out);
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
    std::mutex commandMutex_;
    std::unique_ptr<ChannelThread> thread_;
    bool stopped_ = false;  // guarded by commandMutex_
};

} // namespace vorncan
