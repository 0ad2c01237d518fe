/*
 * Passes work between callers on arbitrary threads and the bus thread that drives the CAN device,
 * through one ChannelShared guarded by its mutex. Control calls go through runCommand, which posts
 * a numbered command, wakes the worker and blocks until that number is reported done or the time
 * runs out. Frames to send go into a bounded queue, and received ones are taken from another
 * without blocking. A request drains that same receive queue while it waits, and puts what it
 * skips into a second queue with its own reader.
 */
#include "BusChannel.h"

#include "BusThread.h"

#include <chrono>
#include <sys/eventfd.h>
#include <unistd.h>

namespace vorncan {

namespace {

// Adds 1 to the eventfd counter, so several signals before a read merge into one readable state.
// An eventfd write must be 8 bytes, hence the 64-bit value; a negative descriptor is skipped.
void signalEvent(int fd)
{
    const std::uint64_t one = 1;
    if (fd >= 0 && ::write(fd, &one, sizeof one) < 0) {
        // The counter cannot overflow in practice; the reader is woken anyway.
    }
}

}  // namespace

void ChannelShared::wake() const
{
    signalEvent(wakeFd);
}

void ChannelShared::signalReceived() const
{
    signalEvent(receiveFd);
}

BusChannel::BusChannel(int channel, BusThread& thread)
    : shared_(std::make_unique<ChannelShared>(channel, ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC),
                                              ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC))),
      thread_(thread)
{
    // Without a wake descriptor no worker is added, and every later command then fails at once
    // instead of waiting for the timeout. A missing receive descriptor only disables
    // armReceiveEvent.
    hasWorker_ = shared_->wakeFd >= 0 && thread_.addWorker(*shared_);
}

BusChannel::~BusChannel()
{
    // The order matters: stop the line, detach the shared state from the bus thread, and only then
    // close the descriptors, whose numbers the system may reuse.
    shutdown();
    if (hasWorker_)
        thread_.removeWorker(*shared_);
    if (shared_->wakeFd >= 0)
        ::close(shared_->wakeFd);
    if (shared_->receiveFd >= 0)
        ::close(shared_->receiveFd);
}

bool BusChannel::runCommand(ChannelCommand command, const LineSettings* settings)
{
    // Held through the whole wait, so commands run one at a time and a second caller can block
    // behind the first.
    std::lock_guard commandLock(commandMutex_);
    if (stopped_ || !hasWorker_)
        return false;
    std::unique_lock lock(shared_->mutex);
    if (settings)
        shared_->settings = *settings;
    shared_->command = command;
    const std::uint64_t id = ++shared_->commandId;
    lock.unlock();
    shared_->wake();
    lock.lock();
    // The predicate is tested before sleeping, so a command finished while the mutex was free is
    // not missed. The number keeps a late result apart: if command 4 timed out and 5 is pending,
    // doneId 4 does not end the wait for 5.
    const bool done = shared_->changed.wait_for(lock, std::chrono::milliseconds(kCommandTimeoutMs),
                                                [&] { return shared_->doneId >= id; });
    // Set only after a confirmed stop, so a stop that timed out can be tried again, and a repeated
    // shutdown returns at once.
    if (command == ChannelCommand::Stop && done)
        stopped_ = true;
    return done && shared_->doneId == id && shared_->doneOk;
}

bool BusChannel::open(const LineSettings& settings)
{
    return runCommand(ChannelCommand::Open, &settings);
}

void BusChannel::release()
{
    runCommand(ChannelCommand::Release, nullptr);
}

bool BusChannel::reset()
{
    return runCommand(ChannelCommand::Reset, nullptr);
}

void BusChannel::shutdown()
{
    runCommand(ChannelCommand::Stop, nullptr);
}

bool BusChannel::isOpen()
{
    std::lock_guard lock(shared_->mutex);
    return shared_->open;
}

bool BusChannel::isConnected()
{
    std::lock_guard lock(shared_->mutex);
    return shared_->connected;
}

int BusChannel::sendPauseMs()
{
    std::lock_guard lock(shared_->mutex);
    return shared_->open ? shared_->settings.sendPauseMs : 0;
}

const char* BusChannel::statusText(std::string* reason)
{
    std::lock_guard lock(shared_->mutex);
    if (reason)
        *reason = shared_->open ? std::string() : shared_->openFailure;
    LineCondition condition;
    condition.open = shared_->open;
    condition.connected = shared_->connected;
    condition.health = shared_->health;
    condition.sendQueueFull = shared_->sendQueueFull;
    condition.receiveOverrun = shared_->receiveOverrun;
    // A lost frame is reported once.
    shared_->receiveOverrun = false;
    return statusTextOf(condition);
}

void BusChannel::setOpenFailure(const std::string& reason)
{
    std::lock_guard lock(shared_->mutex);
    shared_->openFailure = reason;
}

bool BusChannel::send(const CanMessage& message)
{
    if (message.identifier > kIdentifierMask || message.length > kMaxLength)
        return false;
    bool wasEmpty = false;
    {
        std::lock_guard lock(shared_->mutex);
        if (!shared_->open || !shared_->connected)
            return false;
        if (shared_->sendQueue.size() >= ChannelShared::kSendCapacity) {
            shared_->sendQueueFull = true;
            return false;
        }
        // Taken under the lock, before the push; the wake itself happens after the lock is
        // released.
        wasEmpty = shared_->sendQueue.empty();
        shared_->sendQueue.push_back(message);
    }
    // A queue that was not empty is being written or retried already.
    if (wasEmpty)
        shared_->wake();
    return true;
}

bool BusChannel::receive(ReceivedFrame& out)
{
    std::lock_guard lock(shared_->mutex);
    if (shared_->receiveQueue.empty())
        return false;
    out = shared_->receiveQueue.front();
    shared_->receiveQueue.pop_front();
    return true;
}

int BusChannel::armReceiveEvent()
{
    if (shared_->receiveFd < 0)
        return -1;
    bool queued = false;
    {
        std::lock_guard lock(shared_->mutex);
        queued = !shared_->receiveQueue.empty();
        // Checked and armed under one lock, so a frame queued under that mutex is either seen here
        // or finds the event armed. With a frame already waiting, the event is signalled directly
        // and stays unarmed.
        shared_->receiveArmed = !queued;
    }
    if (queued)
        shared_->signalReceived();
    return shared_->receiveFd;
}

bool BusChannel::receiveSetAside(ReceivedFrame& out)
{
    std::lock_guard lock(shared_->mutex);
    if (shared_->setAside.empty())
        return false;
    out = shared_->setAside.front();
    shared_->setAside.pop_front();
    return true;
}

// The caller must hold the shared mutex, as request() does. When full, the oldest frame is dropped
// for the newest.
void BusChannel::setAside(const ReceivedFrame& frame)
{
    if (shared_->setAside.size() >= ChannelShared::kReceiveCapacity)
        shared_->setAside.pop_front();
    shared_->setAside.push_back(frame);
}

bool BusChannel::request(const CanMessage& message, const AnswerTest& isAnswer, int timeoutMs,
                         ReceivedFrame& answer)
{
    std::uint64_t firstAnswer = 0;
    {
        std::lock_guard lock(shared_->mutex);
        // Read before sending, so that a very fast answer is not numbered below the mark. With
        // nextSequence at 120, a queued frame 119 is set aside and 120 onward may match.
        firstAnswer = shared_->nextSequence;
    }
    if (!send(message))
        return false;

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::unique_lock lock(shared_->mutex);
    for (;;) {
        while (!shared_->receiveQueue.empty()) {
            const ReceivedFrame frame = shared_->receiveQueue.front();
            shared_->receiveQueue.pop_front();
            // A frame received before the request went out cannot answer it.
            if (frame.sequence >= firstAnswer && isAnswer(frame.message)) {
                answer = frame;
                return true;
            }
            setAside(frame);
        }
        // Tested after the queue is drained, so a frame that is already queued still counts at the
        // deadline, even with a timeout of 0.
        if (!shared_->open || std::chrono::steady_clock::now() >= deadline)
            return false;
        shared_->changed.wait_until(lock, deadline);
    }
}

}  // namespace vorncan
