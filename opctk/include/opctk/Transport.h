#pragma once
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <sys/types.h>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "opctk/Peer.h"

namespace opctk {

// Where the server listens and clients connect: $VORN_OPC_SOCKET, else
// $XDG_RUNTIME_DIR/vornOPCServer.sock, else /tmp/vornOPCServer-<uid>.sock.
std::string defaultSocketPath();

// Receives without blocking, trying again for up to the given time while
// nothing has arrived: an answer or a next request that is due within a few
// microseconds is taken without the cost of putting the thread to sleep and
// waking it. Returns what recv returns; -1 with errno EAGAIN when nothing came.
ssize_t receiveWithSpin(int fd, char* buffer, std::size_t size, std::chrono::microseconds spin);

// The server side of the socket transport: a Unix-domain stream socket (mode
// 0660) carrying one request line and one answer line at a time per
// connection. Each connection is served by a thread of its own, up to a bound;
// the handler runs on that thread.
class Transport {
public:
    // Answers one request line (without its line end) of the given session,
    // whose client is the given peer (the credentials of its connection).
    using Handler =
        std::function<std::string(std::string_view line, std::uint32_t session, const Peer& peer)>;

    struct Options {
        std::size_t maxLineBytes = 1024 * 1024;
        std::size_t maxConnections = 32;
        int sendTimeoutMs = 5000;  // a client that does not read its answers is dropped
    };

    Transport(std::string path, Handler handler);
    Transport(std::string path, Handler handler, Options options);
    ~Transport();  // stops
    Transport(const Transport&) = delete;
    Transport& operator=(const Transport&) = delete;

    // Binds and listens: 0, or negative when the socket cannot be made or
    // another server answers on the path (see error()).
    long start();
    // Stops accepting, wakes every connection, waits for the requests in
    // flight to be answered and removes the socket file.
    void stop();

    bool running() const { return running_; }
    const std::string& path() const { return path_; }
    const std::string& error() const { return error_; }
    std::size_t connectionCount() const;

private:
    struct Connection;
    void acceptLoop();
    void serve(Connection& c);
    bool sendAll(int fd, const std::string& data) const;
    // Marks the connection finished and wakes the accept thread to reap it.
    void finish(Connection& c);
    void reapFinished();
    long fail(std::string message);

    std::string path_;
    Handler handler_;
    Options options_;
    std::string error_;
    bool running_ = false;
    std::atomic<bool> stopping_{false};
    int listenFd_ = -1;
    int wakeRead_ = -1, wakeWrite_ = -1;
    int finishedFd_ = -1;  // an eventfd: a connection has ended
    unsigned long long socketDev_ = 0, socketIno_ = 0;
    std::thread acceptThread_;
    mutable std::mutex connectionsMutex_;
    std::list<std::unique_ptr<Connection>> connections_;
    std::uint32_t nextSession_ = 1;
};

}  // namespace opctk
