#pragma once
// The private state of a CANLine, shared by its source files.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "FrameWait.h"
#include "server/CANLine.h"
#include "server/CANLibrary.h"
#include "server/CanFrame.h"
#include "server/OpcNode.h"

class ServerConfig;
class StatusSink;
class vornDaAddressSpaceElement;

namespace linetiming {
constexpr std::uint32_t kMaxOutstandingAnswers = 16;
constexpr unsigned kRetryPauseMs = 5;
constexpr double kSlowPassMs = 30000.0;
constexpr double kFastCatchUpMs = 50.0;
constexpr std::uint16_t kCycleTimeCapMs = 10000;
constexpr double kNever = 1e99;
constexpr std::uint32_t kWatchTimeoutMs = 300;
constexpr std::int32_t kRetryFrameAt = 3;
constexpr std::int32_t kResendAbove = 5;
constexpr std::int32_t kLossAbove = 10;
constexpr std::uint32_t kProbeIntervalMs = 5000;
constexpr unsigned kWatchPeriodMs = 100;
// The receive thread's wait while the line is quiet, where the library gives
// no receive event: frames that arrive unasked (events, announcements) wait at
// most this long in the library.
constexpr unsigned kQuietReceiveWaitMs = 10;
// The send thread's longest wait for a poll that is not yet due.
constexpr unsigned kLongestPollWaitMs = 1000;
constexpr double kOverflowReportMs = 1000.0;
// How long the send thread waits for the device's answer to the word read of
// a composed write before it gives the write up.
constexpr double kComposeAnswerMs = 500.0;
// A line whose bus went away is reconnected after these pauses, doubling from
// the first to the longest.
constexpr double kReconnectFirstMs = 500.0;
constexpr double kReconnectLongestMs = 8000.0;

// Whole milliseconds from earlier to later on the monotonic scale; 0 when
// later is not after earlier.
inline std::uint32_t elapsedMs(double later, double earlier)
{
    double d = later - earlier;
    if (!(d > 0.0))
        return 0;
    if (d >= 4294967295.0)
        return 0xFFFFFFFFu;
    return static_cast<std::uint32_t>(d);
}
}  // namespace linetiming

namespace lineitem {
constexpr int kRefreshCycleCounter = 0x04;
constexpr int kCycleTime = 0x05;
constexpr int kLogLevel = 0x14;
constexpr int kLogPath = 0x15;
constexpr int kResetCan = 0x18;
}  // namespace lineitem

struct CANLine::State {
    ServerConfig* config = nullptr;
    StatusSink* window = nullptr;
    std::unique_ptr<CANLibrary> library;
    bool driverConnected = false;  // ConnectCANHw2Driver succeeded: release at close
    std::string name;
    bool toleranceMode = false;
    std::atomic<bool> liveInsertion{false};
    // Non-zero while switching live insertion off: the send step polls nothing.
    std::atomic<int> pollPause{0};
    DeviceMaker deviceMaker = nullptr;

    std::map<std::uint16_t, OPCDevice*> deviceById;
    std::map<int, vornDaAddressSpaceElement*> lineItems;

    // Lock order: readLock, then writeLock (only the send thread holds both).
    //
    // Both queues are bounded, so that no client can make the server's memory
    // grow or starve the polls (CANLine holds the bounds):
    // - writeQueue: a client write is admitted (admitWrite) only while the
    //   queue holds fewer than kWriteQueueBound frames; otherwise the write is
    //   refused and its client gets the failure result: a write is never
    //   dropped silently. The frames of an admitted write are always queued,
    //   so writes served at the same moment may take the queue a few frames
    //   past the bound (one write's frames per toolkit worker at most).
    // - readQueue: a read request (a client read while polling is off, a
    //   read-back after a write, a device's one-time reads) that finds
    //   kReadQueueBound frames queued is dropped.
    // Refused writes and dropped reads are counted, and the counts go to the
    // line's log (reportOverflow).
    //
    // Where a write frame goes in writeQueue follows its WriteKind:
    // - SetValue: the device must end at the value written last for each
    //   channel, whichever register wrote it (a channel's own, or the one of
    //   all channels). A waiting set value of the same register is replaced
    //   in its place when no write behind it sets the same quantity of an
    //   overlapping channel (CanFrame::setsSameChannel); otherwise the new
    //   one goes to the end and the waiting set values it supersedes (its own
    //   register; for an all-channel write, the per-channel ones of its
    //   quantity and device) are dropped. Writes that set the same channel
    //   are never reordered, and a flood of set values queues at most one
    //   frame per register.
    // - EnergyOff: never refused for a full queue; it goes ahead of every
    //   waiting set value and every write of other devices, but behind the
    //   waiting writes of its own device that are not set values (an earlier
    //   switch-on sent after it would undo it). It replaces a waiting
    //   energy-off write of the same register that nothing of its device
    //   follows, so that repeated ones do not pile up.
    // - LogOnAnswer (queued as a read request): ahead of every waiting write
    //   but other log-on answers and energy-off writes; it is sent to a
    //   device that is logged on but not yet initialised, whose other writes
    //   are dropped: nothing is written to a device between its log-on
    //   request and the answer.
    // - Ordinary: at the end.
    // A composed write (one that changes some bits of a word the device also
    // changes by itself) is placed by the kind of its frame, except that an
    // ordinary one goes ahead of other devices' writes (behind its own
    // device's and the urgent ones), as its writer waits for it with a bound.
    // It is never replaced: it carries only its own bits.
    // Each entry carries a number of its own: the send thread removes the
    // entry it sent by that number, as an entry may be placed before it or
    // replaced while it is being sent.
    std::mutex writeLock;
    std::mutex readLock;
    struct QueuedWrite {
        CanFrame frame;
        std::uint64_t number = 0;
        std::shared_ptr<ComposedWrite> composed{};  // null: a plain write
    };
    std::deque<QueuedWrite> writeQueue;
    std::uint64_t lastWriteNumber = 0;  // under writeLock
    std::deque<CanFrame> readQueue;
    std::atomic<std::uint64_t> refusedWrites{0};
    std::atomic<std::uint64_t> droppedReads{0};
    // Admitted writes that never reached the bus: dropped from the queue at
    // send time (their device was no longer initialised) or not taken by the
    // library. Reported with the overflow counts; writes dropped when their
    // device or the bus is found lost are reported at once.
    std::atomic<std::uint64_t> droppedWrites{0};
    std::atomic<std::uint64_t> unsentWrites{0};
    bool overflowReported = false;  // reportOverflow's own (watchdog thread)
    double lastOverflowReportMs = 0.0;
    // Send steps in a row that the queues took (sent, kept or dropped a
    // frame); from kQueueStepsPerPoll on, a due poll goes first.
    int queueStreak = 0;
    // The composed write whose word read is under way, and its device (send thread only).
    std::shared_ptr<ComposedWrite> composing;
    OPCDevice* composingDevice = nullptr;
    double composeReadSentMs = 0.0;

    // The threads wait here instead of waking every millisecond: the send
    // thread while it has nothing to send, the receive thread while nothing
    // arrives and nothing is awaited, the watchdog between its steps.
    // workSeq counts what may give the send thread work (a queued frame,
    // polling switched on, a new cycle time); sendSeq counts sent frames.
    std::mutex wakeLock;
    std::condition_variable sendWake;
    std::condition_variable receiveWake;
    std::condition_variable watchWake;
    std::uint64_t workSeq = 0;
    std::uint64_t sendSeq = 0;
    // The receive thread's wait for the library's next frame, where the
    // library tells of one; sendSeq and receiveWake serve otherwise.
    FrameWait frameWait;

    PollList fastList;
    PollList slowList;
    std::size_t fastCursor = 0;
    std::size_t slowCursor = 0;
    std::atomic<double> fastPeriod{0.0};
    std::atomic<double> fastDue{0.0};
    double slowPeriod = 0.0;
    double slowDue = 0.0;
    double fastPassStart = 0.0;               // monotonic ms
    std::atomic<double> lastFastPassMs{0.0};  // the last pass over the fast list took

    // The watchdog's supervision of the bus connection (watchdog thread only;
    // busLost is read by client writes too, which are refused while it holds).
    std::atomic<bool> busLost{false};
    int reconnectAttempts = 0;
    double reconnectPauseMs = 0.0;
    double nextReconnectMs = 0.0;

    std::thread sendThread;
    std::thread receiveThread;
    std::thread watchThread;
};
