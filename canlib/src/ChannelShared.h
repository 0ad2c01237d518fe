#pragma once
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

#include "BusSelection.h"
#include "CanMessage.h"
#include "LineHealth.h"

namespace vorncan {

struct LineSettings {
    BusSelection bus;
    int sendPauseMs = 0;
};

enum class ChannelCommand { None, Open, Reset, Release, Stop };

// The state of one channel that its callers and its device thread share.
// Everything below `mutex` is guarded by it.
struct ChannelShared {
    static constexpr std::size_t kReceiveCapacity = 8192;  // overflow drops the oldest frame
    static constexpr std::size_t kSendCapacity = 1024;     // overflow refuses the new frame

    ChannelShared(int channelNumber, int wakeDescriptor, int receiveDescriptor)
        : channel(channelNumber), wakeFd(wakeDescriptor), receiveFd(receiveDescriptor)
    {}

    // Wakes the device thread (an eventfd it watches).
    void wake() const;
    // Tells a reader that waits on receiveFd that frames are queued.
    void signalReceived() const;

    const int channel;
    const int wakeFd;
    // An eventfd that a reader arms before it waits (receiveArmed): it turns
    // readable when a frame is queued, and is not written while nobody waits.
    const int receiveFd;

    std::mutex mutex;
    std::condition_variable changed;

    bool open = false;       // opened by InitCan and not released
    bool connected = false;  // the device is connected to its bus
    LineHealth health;
    bool sendQueueFull = false;
    bool receiveOverrun = false;
    LineSettings settings;
    std::string openFailure;  // why the last open failed; empty once opened or released
    std::deque<CanMessage> sendQueue;
    std::deque<ReceivedFrame> receiveQueue;
    bool receiveArmed = false;
    std::deque<ReceivedFrame> setAside;
    std::uint64_t nextSequence = 0;

    // One command at a time travels to the device thread.
    ChannelCommand command = ChannelCommand::None;
    std::uint64_t commandId = 0;
    std::uint64_t doneId = 0;
    bool doneOk = false;
};

}  // namespace vorncan
