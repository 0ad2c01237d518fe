#pragma once
// The private state of a CANLine, shared by its source files.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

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

// Whole milliseconds from earlier to later on the monotonic scale; 0 when
// later is not after earlier.
inline std::uint32_t elapsedMs(double later, double earlier)
{
    double d = later - earlier;
    if (!(d > 0.0)) return 0;
    if (d >= 4294967295.0) return 0xFFFFFFFFu;
    return static_cast<std::uint32_t>(d);
}
} // namespace linetiming

namespace lineitem {
constexpr int kRefreshCycleCounter = 0x04;
constexpr int kCycleTime = 0x05;
constexpr int kLogLevel = 0x14;
constexpr int kLogPath = 0x15;
constexpr int kResetCan = 0x18;
} // namespace lineitem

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
    std::mutex writeLock;
    std::mutex readLock;
    std::deque<CanFrame> writeQueue;
    std::deque<CanFrame> readQueue;
    // Guards the devices' storedRequest between the send and watchdog threads.
    std::mutex storedRequestLock;

    PollList fastList;
    PollList slowList;
    std::size_t fastCursor = 0;
    std::size_t slowCursor = 0;
    std::atomic<double> fastPeriod{0.0};
    std::atomic<double> fastDue{0.0};
    double slowPeriod = 0.0;
    double slowDue = 0.0;
    double fastPassStart = 0.0;  // monotonic ms

    std::thread sendThread;
    std::thread receiveThread;
    std::thread watchThread;
};
