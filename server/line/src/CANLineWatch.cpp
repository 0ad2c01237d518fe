// The receive step and the watchdog step.
#include <algorithm>
#include <string>

#include "CANLineState.h"
#include "server/LogFile.h"

// Takes at most one frame per call and ignores whether there was one.
void CANLine::receiveStep()
{
    receiveOne();
}

// Reads one frame from the library and hands it to the device its identifier routes to. True means
// a frame was taken, even when no device claims it; false means the line is not usable or nothing
// was read.
bool CANLine::receiveOne()
{
    State& s = *state_;
    CANLibrary* lib = s.library.get();
    if (!connected || !lib || !lib->usable())
        return false;
    std::uint32_t id = 0;
    std::uint8_t buffer[12] = {};
    char timeText[20] = {};
    platform::FileTime receiveTime = 0;
    // The library formats the time text only when asked for one: only while received frames are logged.
    const bool logged = (logFile_.level() & LogFile::CAN_RX) != 0;
    if (!lib->ReadfBuffFTime(lineNumber_, &id, buffer, logged ? timeText : nullptr, &receiveTime))
        return false;
    // Terminated here whatever the library wrote; the text stays empty when none was asked for.
    timeText[sizeof timeText - 1] = '\0';

    if (logged)
        logFile_.canRx(id, buffer, timeText);
    OPCDevice* device = deviceById(canid::routingKey(id));
    if (!device)
        return true;
    device->onFrameReceived(id, buffer, receiveTime);
    // Any frame of the device counts as a sign of life, whatever it carries: the retry count that
    // watchDevice builds up starts again from 0, so only an unbroken silence leads to a loss.
    device->lineState.answerArrived();
    device->lineState.setRetries(0);
    // Stamped with the monotonic clock, not with receiveTime, because watchDevice measures silence
    // on that scale.
    device->lineState.markActivity(platform::monotonicMs());
    return true;
}

void CANLine::watchStep()
{
    // One time serves the whole step. onBusLost may stamp devices slightly later than this;
    // elapsedMs then yields 0 instead of a huge unsigned number.
    const double nowMs = platform::monotonicMs();
    const platform::FileTime nowTime = platform::nowFileTime();
    superviseConnection(nowMs);
    for (OPCDevice* device : devices_)
        watchDevice(device, nowMs, nowTime);
    reportOverflow();
}

// Moves the line between connected and lost by the library's status text. The step that finds the
// loss only records it and clears up; later steps reset the line, first after 500 ms, then after
// pauses of 1000, 2000, 4000 and 8000 ms, staying at 8000. Without both library functions nothing
// is supervised.
void CANLine::superviseConnection(double nowMs)
{
    State& s = *state_;
    CANLibrary* lib = s.library.get();
    if (!connected || !lib || !lib->usable() || !lib->GetCanStatus || !lib->ResetCan)
        return;
    auto busStatus = [&] {
        char buffer[128] = {};
        lib->GetCanStatus(lineNumber_, buffer);
        buffer[sizeof buffer - 1] = '\0';
        return std::string(buffer);
    };
    auto isLost = [](const std::string& status) {
        // Only the beginning of the text is compared, so whatever follows these words does not
        // matter.
        return status.rfind("NOT CONNECTED", 0) == 0 || status.rfind("NOT OPEN", 0) == 0;
    };
    const std::string status = busStatus();
    if (!isLost(status)) {
        if (s.busLost) {
            logFile_.message("CAN line " + std::to_string(lineNumber_) + " connected again");
            s.busLost = false;
        }
        return;
    }
    if (!s.busLost) {
        // Set before onBusLost empties the queue, so that client writes are already being refused
        // when the waiting ones are dropped.
        s.busLost = true;
        s.reconnectAttempts = 0;
        s.reconnectPauseMs = linetiming::kReconnectFirstMs;
        s.nextReconnectMs = nowMs + s.reconnectPauseMs;
        logFile_.message("CAN line " + std::to_string(lineNumber_) + " lost (" + status +
                         "): trying to reconnect");
        onBusLost();
        return;
    }
    // Until the pause is over, or once a stop is requested, the line is left as it is; the status
    // above is still read in each step, so a bus that returns by itself is noticed without a
    // reset.
    if (nowMs < s.nextReconnectMs || stopRequested.load())
        return;
    lib->ResetCan(lineNumber_);
    ++s.reconnectAttempts;
    const std::string after = busStatus();
    if (!isLost(after)) {
        logFile_.message("CAN line " + std::to_string(lineNumber_) + " reconnected after " +
                         std::to_string(s.reconnectAttempts) + " attempts");
        s.busLost = false;
        signalWork();
        return;
    }
    s.reconnectPauseMs = std::min(s.reconnectPauseMs * 2.0, linetiming::kReconnectLongestMs);
    // The clock is read anew because the reset itself may take time: the pause runs from the end
    // of the attempt, not from the start of the step.
    s.nextReconnectMs = platform::monotonicMs() + s.reconnectPauseMs;
}

bool CANLine::busGone() const
{
    return state_->busLost.load();
}

void CANLine::onBusLost()
{
    // No answer can come while the bus is gone: the devices' values would
    // only grow stale, and what is queued for them could not be sent.
    const double now = platform::monotonicMs();
    for (OPCDevice* device : devices_) {
        if (!device->isLoggedOn())
            continue;
        logFile_.message("device communication stopped for " + device->displayName + ": CAN line " +
                         std::to_string(lineNumber_) + " lost");
        device->communicationLost();
        // With nothing awaited and no retries, watchDevice does not go on counting this loss as
        // the device's own silence.
        device->lineState.awaitAnswers(0);
        device->lineState.setRetries(0);
        device->lineState.markActivity(now);
    }
    const std::size_t dropped = dropQueuedWrites(nullptr);
    if (dropped != 0)
        logFile_.message(std::to_string(dropped) + " queued writes dropped: CAN line " +
                         std::to_string(lineNumber_) + " lost");
}

// Removes waiting writes and returns how many went. A null device matches every write, broadcasts
// included; a given device matches only frames addressed to it, so broadcasts stay for the others.
// Log-on answers are kept in both cases. It takes writeLock itself, so the caller must not hold
// it.
std::size_t CANLine::dropQueuedWrites(const OPCDevice* device)
{
    State& s = *state_;
    std::lock_guard<std::mutex> g(s.writeLock);
    const std::size_t before = s.writeQueue.size();
    std::erase_if(s.writeQueue, [&](const State::QueuedWrite& queued) {
        const CanFrame& frame = queued.frame;
        if (frame.kind == WriteKind::LogOnAnswer)
            return false;
        const bool drop = !device || (!canid::isBroadcast(frame.idWord) &&
                                      deviceById(canid::deviceOf(frame.idWord)) == device);
        // A composed write's client is waiting for it: it learns at once that nothing goes out.
        if (drop && queued.composed)
            queued.composed->fail(ComposedWrite::Outcome::Dropped);
        return drop;
    });
    return before - s.writeQueue.size();
}

void CANLine::reportOverflow()
{
    State& s = *state_;
    const double now = platform::monotonicMs();
    // The first report goes out at once, later ones at least 1000 ms apart. Counts that arise in
    // between are not lost: they add up in the counters until the next report.
    if (s.overflowReported && now - s.lastOverflowReportMs < linetiming::kOverflowReportMs)
        return;
    // Reading and clearing in one atomic step keeps an increment made by another thread at the
    // same moment for the next report.
    const std::uint64_t refused = s.refusedWrites.exchange(0);
    const std::uint64_t dropped = s.droppedReads.exchange(0);
    const std::uint64_t droppedWrites = s.droppedWrites.exchange(0);
    const std::uint64_t unsent = s.unsentWrites.exchange(0);
    if (refused == 0 && dropped == 0 && droppedWrites == 0 && unsent == 0)
        return;
    s.overflowReported = true;
    s.lastOverflowReportMs = now;
    if (refused != 0)
        logFile_.message("write queue full: " + std::to_string(refused) + " client writes refused");
    if (dropped != 0)
        logFile_.message("read queue full: " + std::to_string(dropped) + " read requests dropped");
    if (droppedWrites != 0)
        logFile_.message(std::to_string(droppedWrites) + " queued writes dropped: device not connected");
    if (unsent != 0)
        logFile_.message(std::to_string(unsent) + " writes not sent: the CAN line took no frame");
}

// Supervises one device by the time since its last activity. A device that is not logged on is
// only probed; for one that owes an answer, each step after more than 300 ms of silence adds a
// retry. A count of 3 sends the retry frame, from 6 on tolerance mode resends the kept request,
// and from 11 on the device is given up.
void CANLine::watchDevice(OPCDevice* device, double nowMs, platform::FileTime nowTime)
{
    State& s = *state_;
    const std::uint32_t silentMs = linetiming::elapsedMs(nowMs, device->lineState.lastActivityMs());
    if (!device->isLoggedOn()) {
        if (silentMs > linetiming::kProbeIntervalMs) {
            if (const CanFrame* probe = device->logOnFrame())
                sendLogged(*probe, true);
            // Stamped even when there was no frame to send, so the next probe waits a further full
            // interval instead of following in the next step.
            device->lineState.markActivity(nowMs);
        }
        return;
    }

    const bool awaiting = device->lineState.awaitedAnswers() != 0 || device->writeHold.isHeld();
    if (awaiting && silentMs > linetiming::kWatchTimeoutMs) {
        const std::int32_t retries = device->lineState.addRetry();
        // Compared for equality, so that one run of silence sends this frame once and not in every
        // later step.
        if (retries == linetiming::kRetryFrameAt) {
            if (const CanFrame* retry = device->retryFrame())
                sendLogged(*retry, true);
        }
        if (retries > linetiming::kResendAbove && s.toleranceMode && device->lineState.hasKeptRequest()) {
            logFile_.message("device communication seems interrupted for " + device->displayName +
                             ". Try to resend last request.");
            const CanFrame request = device->lineState.keptRequest();
            // Set before the frame goes out: a quick answer on the receive thread must find the
            // count in place.
            device->lineState.awaitAnswers(static_cast<std::uint16_t>(request.expectedAnswers));
            sendLogged(request, false);
            device->lineState.dropKeptRequest();
        }
        if (retries > linetiming::kLossAbove) {
            logFile_.message("device communication stopped for " + device->displayName + " " +
                             std::to_string(silentMs) + " " +
                             std::to_string(device->lineState.awaitedAnswers()));
            device->communicationLost();
            if (const std::size_t dropped = dropQueuedWrites(device))
                logFile_.message(std::to_string(dropped) + " queued writes to " + device->displayName +
                                 " dropped: device communication stopped");
            if (const CanFrame* logOn = device->logOnFrame())
                sendLogged(*logOn, true);
            // Cleared only after the message above has logged how many answers were outstanding.
            device->lineState.awaitAnswers(0);
            device->lineState.setRetries(0);
        }
    }
    if (device->isInitialized())
        device->updateTimeAlive(nowTime);
}
