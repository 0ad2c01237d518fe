/*
 * Serves a line protocol on a Unix domain socket. start() claims the socket path and starts the
 * accept thread, which gives each client a thread of its own; serve() there cuts the bytes into
 * lines, passes each to the handler and sends the answer. A connection that ends marks itself
 * finished and signals an eventfd, upon which the accept thread joins it and closes its
 * descriptor. stop() sets a flag and writes to a wake pipe that all these threads poll, then joins
 * them. A mutex guards the list of connections.
 */
#include "opctk/Transport.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "opctk/RequestHandler.h"
#include "opctk/SendAll.h"
#include "opctk/SpinPolicy.h"
#include "platform/LogCategory.h"

namespace opctk {

std::string defaultSocketPath()
{
    // A variable that is set but empty counts as not set, here and below.
    if (const char* p = std::getenv("VORN_OPC_SOCKET"); p && *p)
        return p;
    if (const char* d = std::getenv("XDG_RUNTIME_DIR"); d && *d)
        return std::string(d) + "/vornOPCServer.sock";
    return "/tmp/vornOPCServer-" + std::to_string(::getuid()) + ".sock";
}

ssize_t receiveWithSpin(int fd, char* buffer, std::size_t size, std::chrono::microseconds spin)
{
    const auto until = std::chrono::steady_clock::now() + spin;
    for (;;) {
        // The time is checked after the attempt, so data already waiting is received even with a
        // spin of zero.
        const ssize_t n = ::recv(fd, buffer, size, MSG_DONTWAIT);
        if (n >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
            return n;
        if (std::chrono::steady_clock::now() >= until) {
            // Set explicitly, since the last attempt may have ended with EINTR; the caller sees a
            // plain time-out.
            errno = EAGAIN;
            return -1;
        }
#if defined(__x86_64__) || defined(__i386__)
        // Tells the processor that this is a spin loop, which saves power and leaves more to a
        // sibling hardware thread.
        __builtin_ia32_pause();
#endif
    }
}

// Made by the accept thread and used by the connection's own. The descriptor is closed by whoever
// joins the thread, not by the thread itself, so its number cannot be given to another file while
// still in use.
struct Transport::Connection {
    int fd = -1;
    std::uint32_t session = 0;
    Peer peer;  // the client's user, taken when it connected
    std::thread thread;
    std::atomic<bool> finished{false};
};

namespace {

// The longest spin for a client's next request after an answer.
constexpr std::chrono::microseconds kNextRequestSpin{50};
// The pause after a failed accept. It is spent polling the wake pipe, so stop() cuts it short.
constexpr int kAcceptRetryMs = 100;

bool fillAddress(const std::string& path, sockaddr_un& addr)
{
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    // The path must leave room for its terminating zero, which is copied along below.
    if (path.empty() || path.size() >= sizeof addr.sun_path)
        return false;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// True when a server accepts connections on the socket file.
bool someoneAnswers(const sockaddr_un& addr)
{
    // Non-blocking, so that a listener with a full backlog gives EAGAIN at once instead of holding
    // up start().
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    int rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    // EAGAIN: a listener whose backlog is full; it is alive all the same.
    const bool alive = rc == 0 || errno == EAGAIN || errno == EINPROGRESS;
    ::close(fd);
    return alive;
}

// Diagnostics of the transport, off unless VORN_LOG turns them on. Made when
// the library is loaded, not first on a path short of resources.
const platform::LogCategory kTransportLog("vorn.transport", false);

}  // namespace

Transport::Transport(std::string path, Handler handler)
    : Transport(std::move(path), std::move(handler), Options{})
{}

Transport::Transport(std::string path, Handler handler, Options options)
    : path_(std::move(path)), handler_(std::move(handler)), options_(options)
{}

Transport::~Transport()
{
    stop();
}

// Closes whatever start() had opened so far and returns -1, so that each failing step can return
// it directly. The message is built by the caller before the closes here, which could change
// errno.
long Transport::fail(std::string message)
{
    error_ = std::move(message);
    if (listenFd_ >= 0)
        ::close(listenFd_);
    listenFd_ = -1;
    for (int* fd : {&wakeRead_, &wakeWrite_, &finishedFd_}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
    return -1;
}

long Transport::start()
{
    if (running_)
        return 0;
    error_.clear();
    sockaddr_un addr;
    if (!fillAddress(path_, addr))
        return fail("socket path empty or too long: " + path_);

    struct stat st;
    // lstat looks at the entry itself: a symbolic link is refused as not being a socket, even when
    // it points to one.
    if (::lstat(path_.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode))
            return fail(path_ + " exists and is not a socket");
        if (someoneAnswers(addr))
            return fail("another server answers on " + path_);
        // ENOENT is fine: the entry went away in the meantime, which is what was wanted.
        if (::unlink(path_.c_str()) != 0 && errno != ENOENT)
            return fail("cannot remove the stale socket " + path_ + ": " + std::strerror(errno));
    }

    listenFd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0)
        return fail(std::string("socket: ") + std::strerror(errno));
    if (::bind(listenFd_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0)
        return fail("cannot bind " + path_ + ": " + std::strerror(errno));
    // The mode is set before listen(), so no client can connect while the file still has the mode
    // that bind() gave it.
    if (::chmod(path_.c_str(), 0660) != 0 || ::listen(listenFd_, 64) != 0 ||
        ::stat(path_.c_str(), &st) != 0) {
        // Kept before the unlink, which may overwrite errno.
        const std::string why = std::strerror(errno);
        ::unlink(path_.c_str());
        return fail("cannot listen on " + path_ + ": " + why);
    }
    // Device and inode identify the file made here; stop() compares them before it removes
    // anything.
    socketDev_ = st.st_dev;
    socketIno_ = st.st_ino;

    int wake[2];
    if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        ::unlink(path_.c_str());
        return fail(std::string("pipe: ") + std::strerror(errno));
    }
    wakeRead_ = wake[0];
    wakeWrite_ = wake[1];
    finishedFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (finishedFd_ < 0) {
        ::unlink(path_.c_str());
        return fail(std::string("eventfd: ") + std::strerror(errno));
    }
    // Both flags are set before the thread starts, as a connection thread ends at once when it
    // finds stopping_ true.
    running_ = true;
    stopping_ = false;
    acceptThread_ = std::thread([this] { acceptLoop(); });
    return 0;
}

void Transport::stop()
{
    if (!running_)
        return;
    // The wake pipe is never drained: once written, every poll sees it. A
    // connection whose client keeps sending never reaches its poll, so it
    // looks at the flag before each request.
    stopping_ = true;
    const char byte = 1;
    // Repeated when a signal interrupts it, since the threads asleep in poll depend on this byte.
    while (::write(wakeWrite_, &byte, 1) < 0 && errno == EINTR) {
    }
    // The accept thread goes first: after it has ended, nothing adds to or reaps from the list of
    // connections.
    acceptThread_.join();
    ::close(listenFd_);
    listenFd_ = -1;
    struct stat st;
    // Removes the socket file only if it is still the one from start(); another server may have
    // put its own there since.
    if (::lstat(path_.c_str(), &st) == 0 && st.st_dev == socketDev_ && st.st_ino == socketIno_)
        ::unlink(path_.c_str());

    // The list is taken over under the lock and joined outside it, so connectionCount() does not
    // have to wait for the threads.
    std::list<std::unique_ptr<Connection>> connections;
    {
        std::lock_guard<std::mutex> lock(connectionsMutex_);
        connections.swap(connections_);
    }
    // A thread inside the handler completes that call first. The wake pipe and the eventfd are
    // closed after the last join because connection threads poll the one and write to the other
    // until they end.
    for (auto& c : connections) {
        c->thread.join();
        ::close(c->fd);
    }
    ::close(wakeRead_);
    ::close(wakeWrite_);
    ::close(finishedFd_);
    wakeRead_ = wakeWrite_ = finishedFd_ = -1;
    running_ = false;
}

std::size_t Transport::connectionCount() const
{
    std::lock_guard<std::mutex> lock(connectionsMutex_);
    std::size_t n = 0;
    // A connection that has ended but is not yet reaped does not count towards the limit.
    for (const auto& c : connections_)
        n += c->finished ? 0 : 1;
    return n;
}

void Transport::reapFinished()
{
    std::list<std::unique_ptr<Connection>> done;
    {
        std::lock_guard<std::mutex> lock(connectionsMutex_);
        for (auto it = connections_.begin(); it != connections_.end();) {
            if ((*it)->finished) {
                // it++ moves the iterator on before splice takes its element into the other list;
                // otherwise the loop would go on in done.
                done.splice(done.end(), connections_, it++);
            } else {
                ++it;
            }
        }
    }
    for (auto& c : done) {
        // The thread has set finished and is at its end, so the join is short. Connection is
        // destroyed with done, after the join.
        c->thread.join();
        ::close(c->fd);
    }
}

void Transport::finish(Connection& c)
{
    // The flag is set before the signal. The other way round, the accept thread could wake, find
    // nothing finished and leave this connection until another one ends.
    c.finished = true;
    const std::uint64_t one = 1;
    if (::write(finishedFd_, &one, sizeof one) < 0) {
        // The counter cannot overflow in practice: the accept thread is woken anyway.
    }
}

void Transport::acceptLoop()
{
    // Waits with no time-out: for a client, the stop, or a connection that ended.
    pollfd fds[3] = {{listenFd_, POLLIN, 0}, {wakeRead_, POLLIN, 0}, {finishedFd_, POLLIN, 0}};
    for (;;) {
        int rc = ::poll(fds, 3, -1);
        if (rc < 0 && errno != EINTR)
            return;
        // Looked at before the other two, so a stop takes precedence over waiting clients.
        if (fds[1].revents)
            return;
        if (rc > 0 && fds[2].revents) {
            // The read sets the counter back to zero, or poll would return at once forever.
            // Several endings may add up to one wake-up; reapFinished() takes them all.
            std::uint64_t ended = 0;
            if (::read(finishedFd_, &ended, sizeof ended) < 0) {
                // Cleared by nobody else: cannot fail while readable.
            }
            reapFinished();
        }
        if (rc <= 0 || !(fds[0].revents & POLLIN))
            continue;
        // The client's socket is non-blocking, so a client that does not read its answers runs
        // into the send time-out instead of blocking the thread in send.
        int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            // Out of descriptors or memory: the client stays queued and the
            // listening socket stays readable, so pause rather than spin.
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                kTransportLog.write("vorn transport: cannot accept a client: " +
                                    std::string(std::strerror(errno)));
                ::poll(&fds[1], 1, kAcceptRetryMs);
            }
            continue;
        }
        // Must stay ahead of the lock taken below: connectionCount() locks the same mutex, which
        // is not recursive.
        if (connectionCount() >= options_.maxConnections) {
            kTransportLog.write("vorn transport: a client refused: too many connections");
            sendAll(fd, RequestHandler::errorAnswer(nullptr, "too many connections") + "\n");
            ::close(fd);
            continue;
        }
        auto c = std::make_unique<Connection>();
        c->fd = fd;
        c->session = nextSession_++;
        c->peer = Peer::ofSocket(fd);
        // Stays valid for the thread: the list holds pointers, so Connection does not move, and it
        // is destroyed after the thread has been joined.
        Connection* raw = c.get();
        std::lock_guard<std::mutex> lock(connectionsMutex_);
        connections_.push_back(std::move(c));
        raw->thread = std::thread([this, raw] { serve(*raw); });
    }
}

bool Transport::sendAll(int fd, const std::string& data) const
{
    return opctk::sendAll(fd, data, [this] { return options_.sendTimeoutMs; });
}

// Runs on the connection's own thread until the client leaves, an error occurs or the transport
// stops. Requests of one client are handled one after the other, so answers come in the order of
// the lines. Each way out calls finish(), without which the connection would not be reaped before
// stop().
void Transport::serve(Connection& c)
{
    std::string buffer;
    std::size_t scanned = 0;  // bytes of buffer known to hold no line end
    char chunk[65536];
    pollfd fds[2] = {{c.fd, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
    // Right after an answer a client's next request often follows at once:
    // while it lately has, the thread spins for it instead of sleeping.
    SpinPolicy spin(kNextRequestSpin);
    bool answered = false;
    while (!stopping_) {
        ssize_t n = -1;
        // Stays true when the thread must sleep in poll: after no answer, with no spin budget, or
        // after a spin that brought nothing.
        bool wait = true;
        if (answered) {
            answered = false;
            const auto budget = spin.budget();
            if (budget.count() > 0) {
                n = receiveWithSpin(c.fd, chunk, sizeof chunk, budget);
                // An end of stream or a real error is not waited on; it falls through to the n <=
                // 0 check below.
                wait = n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR);
                spin.spun(!wait);
            } else {
                spin.slept();
            }
        }
        if (wait) {
            int rc = ::poll(fds, 2, -1);
            if (rc < 0 && errno == EINTR)
                continue;
            if (rc < 0 || fds[1].revents)
                break;
            n = ::recv(c.fd, chunk, sizeof chunk, 0);
            // The socket is non-blocking, and poll may report it readable with nothing left to
            // receive.
            if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
                continue;
        }
        if (n <= 0)
            break;
        buffer.append(chunk, static_cast<std::size_t>(n));

        bool close = false;
        std::size_t start = 0;
        while (!stopping_) {
            // Skips what was searched before. With "ab" held and scanned at 2, a chunk "c\nd" is
            // searched from index 2 on, the line end is found at 3 and the line is "abc"; "d"
            // remains for the next round.
            const std::size_t nl = buffer.find('\n', std::max(start, scanned));
            if (nl == std::string::npos)
                break;
            // A view into buffer, which must not change until the handler has returned; hence the
            // erase after the loop.
            std::string_view line(buffer.data() + start, nl - start);
            start = nl + 1;
            // Catches a line that came with its end; one still without an end is measured after
            // the loop. Lines before it have been answered already.
            if (line.size() > options_.maxLineBytes) {
                close = true;
                break;
            }
            if (!line.empty() && line.back() == '\r')
                line.remove_suffix(1);
            // Blank lines are skipped without an answer.
            if (line.find_first_not_of(" \t") == std::string_view::npos)
                continue;
            if (!sendAll(c.fd, handler_(line, c.session, c.peer) + "\n")) {
                kTransportLog.write("vorn transport: session " + std::to_string(c.session) +
                                    " closed: its answer could not be sent");
                finish(c);
                return;
            }
            // Makes the next round consider spinning before it sleeps.
            answered = true;
        }
        if (stopping_)
            break;  // the requests not yet begun were not carried out
        // Removes all handled lines at once, so the rest is moved just once for each chunk.
        buffer.erase(0, start);
        // The rest was searched to its end without finding a newline, unless close is set, and
        // then the loop is left anyway.
        scanned = buffer.size();
        // Without this check a client that sends no line end would make the buffer grow without
        // bound.
        if (close || buffer.size() > options_.maxLineBytes) {
            kTransportLog.write("vorn transport: session " + std::to_string(c.session) +
                                " closed: request too long");
            sendAll(c.fd, RequestHandler::errorAnswer(nullptr, "request too long") + "\n");
            break;
        }
    }
    ::shutdown(c.fd, SHUT_RDWR);
    // The shutdown has ended the exchange with the client already; the descriptor itself stays
    // open until this thread has been joined.
    finish(c);
}

}  // namespace opctk
