/*
 * Lets other threads have work done inside one event loop thread. A caller queues a task under the
 * mutex, writes the eventfd and blocks; the notifier wakes the thread, which runs the queue in
 * order and announces each finished task. Workers are made and removed through such tasks, and
 * ended_ releases callers still waiting when the loop is over.
 */
#include "BusThread.h"

#include "ChannelWorker.h"

#include <QSocketNotifier>

#include <algorithm>
#include <chrono>
#include <sys/eventfd.h>
#include <unistd.h>

namespace vorncan {

BusThread::BusThread() : wakeFd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC))
{
    if (wakeFd_ < 0) {
        // No thread will run, so later calls must be refused at once instead of waiting for a task
        // nobody takes.
        ended_ = true;
        return;
    }
    start();
}

BusThread::~BusThread()
{
    stop();
    if (wakeFd_ >= 0 && !isRunning())
        ::close(wakeFd_);
}

void BusThread::run()
{
    {
        QSocketNotifier notifier(wakeFd_, QSocketNotifier::Read);
        QObject::connect(&notifier, &QSocketNotifier::activated, &notifier, [this] {
            std::uint64_t counter = 0;
            if (::read(wakeFd_, &counter, sizeof counter) < 0) {
                // Nothing to drain: a spurious wake-up.
            }
            runTasks();
        });
        runTasks();
        exec();
        // Destroyed in the thread that made them, and before ended_ is set: whoever sees ended_
        // knows that no worker uses its ChannelShared.
        workers_.clear();
    }
    {
        std::lock_guard lock(mutex_);
        ended_ = true;
        tasks_.clear();
    }
    changed_.notify_all();
}

bool BusThread::runHere(std::function<void()> task)
{
    // Waiting for itself would block the thread for good, so a nested call runs directly.
    if (QThread::currentThread() == this) {
        task();
        return true;
    }
    std::unique_lock lock(mutex_);
    if (ended_)
        return false;
    tasks_.push_back(std::move(task));
    // Tasks run in queue order, so a count is enough to identify one: the fifth task queued is
    // done once finished_ reaches 5.
    const std::uint64_t ticket = ++queued_;
    const std::uint64_t one = 1;
    if (::write(wakeFd_, &one, sizeof one) < 0) {
        // The counter cannot overflow in practice; the thread is awake anyway.
    }
    changed_.wait(lock, [&] { return finished_ >= ticket || ended_; });
    return finished_ >= ticket;
}

void BusThread::runTasks()
{
    for (;;) {
        std::function<void()> task;
        {
            std::lock_guard lock(mutex_);
            if (tasks_.empty())
                return;
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        // Runs without the mutex, so other threads can queue meanwhile.
        task();
        {
            std::lock_guard lock(mutex_);
            ++finished_;
        }
        changed_.notify_all();
    }
}

bool BusThread::addWorker(ChannelShared& shared)
{
    return runHere([this, &shared] { workers_.push_back(std::make_unique<ChannelWorker>(shared)); });
}

void BusThread::removeWorker(ChannelShared& shared)
{
    runHere([this, &shared] {
        workers_.erase(std::remove_if(workers_.begin(), workers_.end(),
                                      [&shared](const auto& worker) { return worker->serves(shared); }),
                       workers_.end());
    });
}

void BusThread::stop()
{
    if (!runHere([this] { quit(); }))
        return;
    {
        std::unique_lock lock(mutex_);
        // The finished task proves only that quit() was called; ended_ follows once the workers
        // are gone.
        if (!changed_.wait_for(lock, std::chrono::milliseconds(kStopTimeoutMs), [this] { return ended_; }))
            return;
    }
    // And the thread's own clean-up (its event dispatcher) is done.
    wait(kStopTimeoutMs);
}

}  // namespace vorncan
