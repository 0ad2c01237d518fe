/*
 * Follows a virtual CAN bus over a loopback TCP connection and counts, time-stamps and, on
 * request, keeps the frames seen there. connect() starts a reader thread: readLoop() cuts the byte
 * stream into lines, parseBusLine() decodes them and take() enters each frame under mutex_.
 * Callers on other threads can read totals() at any time, but waitFor() finds only frames that
 * were kept, so keepFramesFrom() has to be called before it. The destructor wakes the thread
 * through a pipe and joins it before the descriptors close.
 */
#include "BusListener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "CanFrameBits.h"

namespace benchline {

namespace {

constexpr std::size_t kMaxKept = 1u << 20;  // a few minutes of a busy bus; the oldest half goes first
constexpr std::size_t kMaxLine = 256;

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

}  // namespace

// Example: "257##4100" gives identifier 257 (0x101), length 2 and the data bytes 41 00. A bad hex
// digit is found only after part of the frame has been filled in, so the frame counts only when
// the result is true.
bool parseBusLine(const std::string& line, SeenFrame* frame)
{
    const std::size_t first = line.find('#');
    const std::size_t second = first == std::string::npos ? first : line.find('#', first + 1);
    if (first == 0 || second == std::string::npos)
        return false;
    unsigned long identifier = 0;
    // The range check before each step keeps the number small, at most 2047 * 10 + 9 = 20479,
    // however many digits the text has.
    for (std::size_t i = 0; i < first; ++i) {
        if (line[i] < '0' || line[i] > '9' || identifier > 0x7FF)
            return false;
        identifier = identifier * 10 + static_cast<unsigned long>(line[i] - '0');
    }
    const std::string flags = line.substr(first + 1, second - first - 1);
    if (identifier > 0x7FF || flags.find_first_of("RXF") != std::string::npos)
        return false;  // remote, extended or flexible-data-rate frames are not ours
    const std::string hex = line.substr(second + 1);
    // Two digits make a byte, so 16 digits fill the 8 data bytes; this bound keeps the loop below
    // inside the array.
    if (hex.size() % 2 != 0 || hex.size() > 16)
        return false;
    frame->identifier = static_cast<std::uint16_t>(identifier);
    frame->length = static_cast<std::uint8_t>(hex.size() / 2);
    for (std::size_t i = 0; i < frame->length; ++i) {
        const int high = hexDigit(hex[2 * i]), low = hexDigit(hex[2 * i + 1]);
        if (high < 0 || low < 0)
            return false;
        frame->data[i] = static_cast<std::uint8_t>(high << 4 | low);
    }
    return true;
}

BusListener::~BusListener()
{
    // The thread sleeps in poll without a time-out, so a byte in the pipe is what ends it. It must
    // be joined before the descriptors it uses are closed.
    if (thread_.joinable()) {
        const char stop = 1;
        [[maybe_unused]] const ssize_t n = ::write(wakePipe_[1], &stop, 1);
        thread_.join();
    }
    for (int fd : {socket_, wakePipe_[0], wakePipe_[1]})
        if (fd >= 0)
            ::close(fd);
}

bool BusListener::connect(int port, std::string* error)
{
    socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket_ < 0 || ::pipe2(wakePipe_, O_CLOEXEC) != 0) {
        *error = std::strerror(errno);
        return false;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        *error = "cannot connect to port " + std::to_string(port) + ": " + std::strerror(errno);
        return false;
    }
    const int on = 1;
    ::setsockopt(socket_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    const char hello[] = "connect:can0\n";
    if (::send(socket_, hello, sizeof hello - 1, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof hello - 1)) {
        *error = std::strerror(errno);
        return false;
    }
    // Started last, when both descriptors the thread polls are valid. After an earlier failure
    // there is no thread, and the destructor just closes what was opened.
    thread_ = std::thread(&BusListener::readLoop, this);
    return true;
}

void BusListener::readLoop()
{
    std::string pending;
    char buffer[65536];
    pollfd fds[2] = {{socket_, POLLIN, 0}, {wakePipe_[0], POLLIN, 0}};
    for (;;) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds[1].revents != 0)
            return;
        const ssize_t n = ::recv(socket_, buffer, sizeof buffer, 0);
        // One stamp for the whole read: frames that arrive in one chunk share it.
        const Clock::time_point now = Clock::now();
        if (n <= 0)
            return;
        // Linux falls back to delayed acknowledgements after a while: ask again
        // each time, so that the host's small writes are never held for us.
        const int on = 1;
        ::setsockopt(socket_, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
        pending.append(buffer, static_cast<std::size_t>(n));
        std::size_t start = 0;
        for (std::size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1) {
            SeenFrame frame;
            frame.at = now;
            if (parseBusLine(pending.substr(start, end - start), &frame))
                take(frame);
        }
        // The unfinished tail stays for the next read to complete.
        pending.erase(0, start);
        if (pending.size() > kMaxLine)
            pending.clear();  // not a line of the protocol
    }
}

void BusListener::take(const SeenFrame& frame)
{
    std::lock_guard<std::mutex> guard(mutex_);
    ++totals_.frames;
    totals_.bits += canFrameBits(frame.identifier, frame.data.data(), frame.length);
    totals_.unstuffedBits += canFrameBitsUnstuffed(frame.length);
    // The totals count each frame, kept or not.
    if (keeping_) {
        if (kept_.size() >= kMaxKept)
            kept_.erase(kept_.begin(), kept_.begin() + kMaxKept / 2);
        kept_.push_back(frame);
        arrived_.notify_all();
    }
}

BusTotals BusListener::totals() const
{
    std::lock_guard<std::mutex> guard(mutex_);
    return totals_;
}

void BusListener::keepFramesFrom(Clock::time_point from)
{
    std::lock_guard<std::mutex> guard(mutex_);
    keeping_ = true;
    std::erase_if(kept_, [from](const SeenFrame& f) { return f.at < from; });
}

bool BusListener::waitFor(Clock::time_point from, const std::function<bool(const SeenFrame&)>& match,
                          std::chrono::milliseconds timeout, SeenFrame* found)
{
    const Clock::time_point deadline = Clock::now() + timeout;
    std::unique_lock<std::mutex> lock(mutex_);
    // Survives the wake-ups, so a new frame does not make the search start over.
    std::size_t checked = 0;
    for (;;) {
        if (checked > kept_.size())
            checked = 0;  // the oldest half was dropped meanwhile
        for (; checked < kept_.size(); ++checked) {
            const SeenFrame& f = kept_[checked];
            if (f.at >= from && match(f)) {
                *found = f;
                kept_.erase(kept_.begin(), kept_.begin() + static_cast<std::ptrdiff_t>(checked) + 1);
                return true;
            }
        }
        // The lock is released during the wait, so frames can come in just as the time runs out;
        // the search gives up only when those have been checked too.
        if (arrived_.wait_until(lock, deadline) == std::cv_status::timeout && checked == kept_.size())
            return false;
    }
}

}  // namespace benchline
