#pragma once
// A passive peer on a virtual CAN bus. It speaks the virtual bus's line
// protocol over a TCP socket of its own, in a thread that stamps every frame
// with the monotonic clock the moment it is read, and acknowledges at once so
// that the host never holds frames back for it.
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace benchline {

using Clock = std::chrono::steady_clock;

struct SeenFrame {
    Clock::time_point at;
    std::uint16_t identifier = 0;
    std::uint8_t length = 0;
    std::array<std::uint8_t, 8> data{};
};

struct BusTotals {
    std::uint64_t frames = 0;
    std::uint64_t bits = 0;           // on the wire, with the stuff bits each frame needs
    std::uint64_t unstuffedBits = 0;  // without stuff bits
};

// One line of the virtual bus protocol: "<id>#<flags>#<hex data>". Classic
// data frames with an 11-bit identifier only; false for anything else.
bool parseBusLine(const std::string& line, SeenFrame* frame);

class BusListener {
public:
    BusListener() = default;
    ~BusListener();
    BusListener(const BusListener&) = delete;
    BusListener& operator=(const BusListener&) = delete;

    // Joins the bus hosted on 127.0.0.1:<port> as channel "can0".
    bool connect(int port, std::string* error);

    BusTotals totals() const;

    // Starts keeping frames for waitFor; frames seen before `from` are dropped.
    void keepFramesFrom(Clock::time_point from);
    // The first kept frame at or after `from` that matches, waiting at most
    // `timeout` for it to arrive. Kept frames up to the match are dropped.
    bool waitFor(Clock::time_point from, const std::function<bool(const SeenFrame&)>& match,
                 std::chrono::milliseconds timeout, SeenFrame* found);

private:
    void readLoop();
    void take(const SeenFrame& frame);

    int socket_ = -1;
    int wakePipe_[2] = {-1, -1};
    std::thread thread_;
    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    BusTotals totals_;
    bool keeping_ = false;
    std::vector<SeenFrame> kept_;
};

}  // namespace benchline
