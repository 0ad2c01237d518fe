// The send step: flow control, the queued frames and the two poll lists.
#include <algorithm>

#include "CANLineState.h"
#include "server/AddressSpaceElement.h"
#include "server/LogFile.h"
#include "server/ServerConfig.h"

namespace {

// Reads, polls and composed writes wait until none of the three holds. A plain write must not wait
// for the write hold, since sending it is what lowers the hold, so sendQueuedWrite() tests the
// other two conditions by itself.
bool isBusy(const OPCDevice& device)
{
    return device.lineState.awaitedAnswers() != 0 || device.writeHold.isHeld() ||
           device.lineState.isComposing();
}

}  // namespace

// Both lists are due at once, and their periods spread a pass evenly: a CycleTime of 500 ms over
// 10 polls gives one every 50 ms. An empty list gets kNever and so never decides the send thread's
// wait; a negative CycleTime counts as 0.
void CANLine::setPollTiming()
{
    State& s = *state_;
    const double now = platform::monotonicMs();
    s.fastPassStart = now;
    s.fastDue.store(s.fastList.empty() ? linetiming::kNever : now);
    s.slowDue = s.slowList.empty() ? linetiming::kNever : now;
    if (!s.fastList.empty()) {
        const double cycleTime = s.config ? std::max(s.config->cycleTime, 0) : 0;
        s.fastPeriod.store(cycleTime / static_cast<double>(s.fastList.size()));
    }
    if (!s.slowList.empty())
        s.slowPeriod = linetiming::kSlowPassMs / static_cast<double>(s.slowList.size());
}

double CANLine::pollCycleMs(bool slow) const
{
    const State& s = *state_;
    if (slow)
        return s.slowList.empty() ? 0.0 : linetiming::kSlowPassMs;
    if (s.fastList.empty())
        return 0.0;
    // The period times the list size gives back the cycle time: 50 ms for 10 polls is 500 ms. If
    // the last pass took 620 ms, the answer is 620.
    const double configured = s.fastPeriod.load() * static_cast<double>(s.fastList.size());
    return std::max(configured, s.lastFastPassMs.load());
}

void CANLine::sendLogged(const CanFrame& frame, bool isWrite)
{
    // sendFrame() changes the time text of the frame it is given; the copy takes that change and
    // is what the log gets.
    CanFrame copy = frame;
    sendFrame(copy);
    if (isWrite)
        logFile_.canTxWrite(copy);
    else
        logFile_.canTxRead(copy);
}

// Looks first at the composed write under way, then at the front of the write queue, and only then
// at the reads. The entry is copied out and the locks are released before anything is sent, so
// that the library's pause does not hold up threads that queue frames.
bool CANLine::sendQueuedFrame()
{
    State& s = *state_;
    // While the word is still awaited this goes on to the queues, so one slow device does not stop
    // frames for the others.
    if (s.composing && finishComposedWrite())
        return true;
    std::unique_lock<std::mutex> readGuard(s.readLock);
    bool haveWrite = false;
    State::QueuedWrite write;
    {
        std::lock_guard<std::mutex> writeGuard(s.writeLock);
        if (!s.writeQueue.empty()) {
            write = s.writeQueue.front();
            haveWrite = true;
        }
    }
    // A write at the front keeps the reads back even when its own device is busy. A kept frame
    // still returns true and so counts as a queue step, which brings the polls' turn nearer.
    if (haveWrite) {
        readGuard.unlock();
        if (write.composed)
            return startComposedWrite(write.composed, write.number);
        return sendQueuedWrite(write.frame, write.number);
    }
    if (s.readQueue.empty())
        return false;
    // A read waits only for its own device: the first read whose device is
    // free goes, past the reads of devices that still await answers (a
    // silent one among them), so each device keeps the order of its reads.
    std::size_t index = 0;
    for (; index < s.readQueue.size(); ++index) {
        const CanFrame& queued = s.readQueue[index];
        if (canid::isBroadcast(queued.idWord))
            break;
        const OPCDevice* device = deviceById(canid::deviceOf(queued.idWord));
        if (!device || !isBusy(*device))
            break;
    }
    if (index == s.readQueue.size())
        return true;  // every one kept until its device is free
    CanFrame frame = s.readQueue[index];
    readGuard.unlock();
    return sendQueuedRead(frame, index);
}

bool CANLine::frontWriteIsUrgent()
{
    State& s = *state_;
    std::lock_guard<std::mutex> g(s.writeLock);
    if (s.writeQueue.empty())
        return false;
    const WriteKind kind = s.writeQueue.front().frame.kind;
    return kind == WriteKind::EnergyOff || kind == WriteKind::LogOnAnswer;
}

bool CANLine::sendQueuedWrite(CanFrame frame, std::uint64_t number)
{
    State& s = *state_;
    // Removes by number and not simply the front entry: the lock was free during the send, and
    // another thread may have placed a frame ahead or replaced this one.
    auto dropSent = [this, &s, number] {
        std::lock_guard<std::mutex> g(s.writeLock);
        return removeWrite(number);
    };
    // A broadcast has no single device to wait for and goes at once. If the library does not take
    // it, it is counted and dropped, not tried again.
    if (canid::isBroadcast(frame.idWord)) {
        if (!sendFrame(frame))
            s.unsentWrites.fetch_add(1);
        logFile_.canTxWrite(frame);
        dropSent();
        return true;
    }
    OPCDevice* device = deviceById(canid::deviceOf(frame.idWord));
    if (frame.kind == WriteKind::LogOnAnswer) {
        // Answers awaited from before the device's log-on request will not come.
        if (device && device->isLoggedOn()) {
            device->lineState.awaitAnswers(0);
            sendFrame(frame);
            logFile_.canTxRead(frame);
            device->lineState.markActivity(platform::monotonicMs());
        }
        dropSent();
        return true;
    }
    if (!device || !device->isInitialized()) {
        // Not sent and never will be: counted for the line's log.
        if (dropSent())
            s.droppedWrites.fetch_add(1);
        return true;
    }
    if (device->lineState.awaitedAnswers() != 0 || device->lineState.isComposing())
        return true;  // kept until the answer came and the composed write went
    if (!sendFrame(frame))
        s.unsentWrites.fetch_add(1);
    // An energy-off write leaves the hold as it is; other writes lower it once they have gone,
    // which the device's reads and polls are waiting for.
    if (frame.kind != WriteKind::EnergyOff)
        device->writeHold.lowerAfterSend();
    logFile_.canTxWrite(frame);
    dropSent();
    return true;
}

bool CANLine::startComposedWrite(const std::shared_ptr<ComposedWrite>& write, std::uint64_t number)
{
    State& s = *state_;
    auto dropEntry = [this, &s, number] {
        std::lock_guard<std::mutex> g(s.writeLock);
        removeWrite(number);
    };
    if (write->withdrawn()) {
        dropEntry();
        return true;
    }
    const CanFrame& read = write->readFrame();
    OPCDevice* device = deviceById(canid::deviceOf(read.idWord));
    if (!device || !device->isInitialized()) {
        write->fail(ComposedWrite::Outcome::Dropped);
        dropEntry();
        return true;
    }
    // One composition at a time, and only on a device that awaits nothing.
    if (s.composing || isBusy(*device))
        return true;
    // The entry leaves the queue before its read is sent: from here s.composing carries the write,
    // and the entries behind it can move up while the word is awaited.
    dropEntry();
    s.composing = write;
    s.composingDevice = device;
    // Both are set before the send, because the answer may arrive before sendFrame() returns and
    // must find the device expecting it.
    device->lineState.setComposing(write);
    device->lineState.awaitAnswers(static_cast<std::uint16_t>(read.expectedAnswers));
    CanFrame copy = read;
    sendFrame(copy);
    logFile_.canTxRead(copy);
    const double now = platform::monotonicMs();
    s.composeReadSentMs = now;
    device->lineState.markActivity(now);
    if (s.toleranceMode)
        device->lineState.keepRequest(read);
    return true;
}

// Needs a composed write under way. It is settled when the device is no longer initialized, when
// the word is in, or when the write was withdrawn or its time ran out. Otherwise the result is
// false, and the send loop asks again about a millisecond later.
bool CANLine::finishComposedWrite()
{
    State& s = *state_;
    OPCDevice* device = s.composingDevice;
    auto settle = [&s, device] {
        device->lineState.setComposing(nullptr);
        s.composing.reset();
        s.composingDevice = nullptr;
    };
    const std::shared_ptr<ComposedWrite> write = s.composing;
    if (!device->isInitialized()) {
        write->fail(ComposedWrite::Outcome::Dropped);
        settle();
        return true;
    }
    // The word is tested before the time limit, so one that came in late but before this step is
    // still used.
    if (const std::optional<std::uint32_t> word = write->word()) {
        CanFrame frame = write->composedFrame(*word);
        // When the claim fails nothing is sent, yet the composition is settled all the same so
        // that the device becomes free.
        if (write->claimSend()) {
            if (!sendFrame(frame))
                s.unsentWrites.fetch_add(1);
            if (frame.kind != WriteKind::EnergyOff)
                device->writeHold.lowerAfterSend();
            logFile_.canTxWrite(frame);
        }
        settle();
        return true;
    }
    if (write->withdrawn() || platform::monotonicMs() - s.composeReadSentMs > linetiming::kComposeAnswerMs) {
        write->fail(ComposedWrite::Outcome::NoAnswer);
        settle();
        return true;
    }
    return false;
}

bool CANLine::sendQueuedRead(CanFrame frame, std::size_t index)
{
    State& s = *state_;
    // Other threads only append: the entry is still at its index.
    auto dropTaken = [&s, index] {
        std::lock_guard<std::mutex> g(s.readLock);
        s.readQueue.erase(s.readQueue.begin() + static_cast<std::ptrdiff_t>(index));
    };
    if (canid::isBroadcast(frame.idWord)) {
        sendFrame(frame);
        logFile_.canTxRead(frame);
        dropTaken();
        return true;
    }
    OPCDevice* device = deviceById(canid::deviceOf(frame.idWord));
    // A read for an unknown device or one not logged on is discarded, as it would otherwise stay
    // in the queue without being sent.
    if (!device || !device->isLoggedOn()) {
        dropTaken();
        return true;
    }
    if (isBusy(*device))
        return true;  // kept until the device is free
    device->lineState.awaitAnswers(static_cast<std::uint16_t>(frame.expectedAnswers));
    sendFrame(frame);
    logFile_.canTxRead(frame);
    device->lineState.markActivity(platform::monotonicMs());
    if (s.toleranceMode) {
        device->lineState.keepRequest(frame);
    }
    dropTaken();
    return true;
}

void CANLine::sendStep()
{
    State& s = *state_;
    if (!devices_.empty()) {
        std::uint32_t outstanding = 0;
        std::int64_t retries = 0;
        for (OPCDevice* device : devices_) {
            outstanding += device->lineState.awaitedAnswers();
            retries += device->lineState.retries();
        }
        // The limit applies to the sum over all devices: above it nothing leaves in this step,
        // urgent writes included, until answers have come in.
        if (outstanding > linetiming::kMaxOutstandingAnswers)
            return;
        if (retries > 0)
            platform::sleepMs(linetiming::kRetryPauseMs);
    }
    // Queued frames go before polls, but polls keep a share of the steps, so
    // that a flood of writes neither leaves values stale nor blinds the
    // watchdog. The queues keep their order whatever the share.
    // Energy-off writes and log-on answers do not wait for a poll's turn.
    const bool pollsTurn = s.queueStreak >= kQueueStepsPerPoll && !frontWriteIsUrgent();
    // Four queue steps bring the streak to 4, and the fifth step tries a poll first. If one goes,
    // the count starts again at 0; if none is due, the streak stays at 4 and the next step tries
    // again.
    if (pollsTurn && sendPoll()) {
        s.queueStreak = 0;
        return;
    }
    if (sendQueuedFrame()) {
        s.queueStreak = std::min(s.queueStreak + 1, kQueueStepsPerPoll);
        return;
    }
    s.queueStreak = 0;
    if (!pollsTurn)
        sendPoll();
}

bool CANLine::sendPoll()
{
    State& s = *state_;
    if (!polling.load() || s.pollPause.load() != 0)
        return false;
    if (s.fastList.empty() && s.slowList.empty())
        return false;

    const double now = platform::monotonicMs();
    const double fastDue = s.fastDue.load();
    // The list that is due earlier is served, and the fast one wins a tie: with both due at 100
    // the fast list goes, with the slow one due at 90 the slow list does.
    bool fast = !s.fastList.empty() && (s.slowList.empty() || !(s.slowDue < fastDue));
    const PollList& list = fast ? s.fastList : s.slowList;
    std::size_t& cursor = fast ? s.fastCursor : s.slowCursor;
    double due = fast ? fastDue : s.slowDue;
    if (now < due)
        return false;

    // Moves the cursor on and the due time by one period; true when the pass ended.
    auto advance = [&] {
        // Counts from the old due time and not from now, so a late poll does not stretch the pass:
        // due at 100, sent at 130, with a period of 50 the next is due at 150.
        due += fast ? s.fastPeriod.load() : s.slowPeriod;
        // Stored before the pass is closed, because finishFastCycle() and restartSlowCycle() start
        // from the stored due time and may move it.
        if (fast)
            s.fastDue.store(due);
        else
            s.slowDue = due;
        if (++cursor < list.size())
            return false;
        if (fast)
            finishFastCycle();
        else
            restartSlowCycle();
        return true;
    };

    if (cursor >= list.size())
        cursor = 0;
    OPCDevice* device = deviceById(canid::deviceOf(list[cursor].idWord));
    // Entries of unknown or uninitialized devices are passed over, each using up its period.
    // Stopping at the end of the pass keeps a list without any ready device from looping forever.
    while (!device || !device->isInitialized()) {
        if (advance())
            return false;
        device = deviceById(canid::deviceOf(list[cursor].idWord));
    }
    // Cursor and due time stay as they are, so the same entry is tried again and the polls behind
    // it wait for it.
    if (isBusy(*device))
        return false;

    CanFrame entry = list[cursor];
    device->lineState.awaitAnswers(static_cast<std::uint16_t>(entry.expectedAnswers));
    sendFrame(entry);
    logFile_.canTxRead(entry);
    device->lineState.markActivity(now);
    advance();
    return true;
}

void CANLine::finishFastCycle()
{
    State& s = *state_;
    s.fastCursor = 0;
    const double now = platform::monotonicMs();
    const auto passMs = static_cast<std::uint16_t>(linetiming::elapsedMs(now, s.fastPassStart));
    setItem(lineitem::kCycleTime, opctk::Variant::ui2(passMs));
    s.lastFastPassMs.store(static_cast<double>(passMs));
    s.fastPassStart = now;
    if (vornDaAddressSpaceElement* counter = lineItem(lineitem::kRefreshCycleCounter)) {
        const opctk::Variant current = counter->cachedValue().value();
        // The count lives only in the item; after 4294967295 it goes on at 0.
        const std::uint32_t count = current.type() == opctk::VT_UI4
                                        ? current.asUI4()
                                        : static_cast<std::uint32_t>(current.toDouble());
        setItem(lineitem::kRefreshCycleCounter, opctk::Variant::ui4(count + 1));
    }
    // A line further behind than kFastCatchUpMs makes up only that much; the older backlog is
    // given up instead of being sent in one long burst.
    s.fastDue.store(std::max(s.fastDue.load(), now - linetiming::kFastCatchUpMs));
}

void CANLine::restartSlowCycle()
{
    State& s = *state_;
    s.slowCursor = 0;
    // The slow list makes up nothing: at 1000, a due time of 900 moves to 1000, while one of 1200
    // stays.
    s.slowDue = std::max(s.slowDue, platform::monotonicMs());
}
