#pragma once
#include <QThread>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace vorncan {

struct ChannelShared;
class ChannelWorker;

// The one thread, with its own event loop, in which the CAN devices of every
// line live. Qt's virtual bus keeps one bus host per process, made in the
// thread of the device that opens first; devices in several threads would
// leave that host serving sockets of another thread.
class BusThread : public QThread {
public:
    BusThread();  // starts the thread
    ~BusThread() override;

    // Makes the worker of a channel in this thread; false once it has ended.
    bool addWorker(ChannelShared& shared);
    void removeWorker(ChannelShared& shared);
    // Ends the event loop and waits (bounded); the workers end with it.
    void stop();

protected:
    void run() override;

private:
    static constexpr int kStopTimeoutMs = 3000;

    // Runs the task in this thread and waits for it; false once the thread has
    // ended. Tasks travel through a lock and an eventfd, not Qt's queued
    // events, so that thread checkers see every hand-over.
    bool runHere(std::function<void()> task);
    void runTasks();

    const int wakeFd_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::function<void()>> tasks_;
    std::uint64_t queued_ = 0;
    std::uint64_t finished_ = 0;
    bool ended_ = false;
    std::vector<std::unique_ptr<ChannelWorker>> workers_;  // touched in this thread only
};

}  // namespace vorncan
