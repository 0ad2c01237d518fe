#include "Connection.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "opctk/SendAll.h"
#include "opctk/Transport.h"

namespace opcbind {

namespace {

constexpr std::size_t kMaxAnswerBytes = 64u * 1024 * 1024;

int millisecondsLeft(Deadline deadline)
{
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// The fallback path lies in a directory everyone may write to; only a server
// of our own user (or root) is trusted there.
bool peerTrusted(int fd, const std::string& path)
{
    const char* env = std::getenv("VORN_OPC_SOCKET");
    const char* xdg = std::getenv("XDG_RUNTIME_DIR");
    if ((env && *env) || (xdg && *xdg) || path.rfind("/tmp/", 0) != 0)
        return true;
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0)
        return false;
    return cred.uid == ::getuid() || cred.uid == 0;
}

}  // namespace

Connection::~Connection()
{
    close();
}

void Connection::close()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    buffer_.clear();
}

bool Connection::open()
{
    const std::string path = opctk::defaultSocketPath();
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof addr.sun_path)
        return false;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    openFull_ = false;
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd_ < 0)
        return false;
    // A local connect either completes at once or fails (EAGAIN: backlog full).
    if (::connect(fd_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        openFull_ = errno == EAGAIN;
        close();
        return false;
    }
    if (!peerTrusted(fd_, path)) {
        close();
        return false;
    }
    return true;
}

bool Connection::sendAll(const std::string& data, Deadline deadline)
{
    return opctk::sendAll(fd_, data, [deadline] { return millisecondsLeft(deadline); });
}

namespace {

// Whether the answer line carries the request's id. The server writes the id
// first: that is read without parsing the whole line, any other form parsed.
bool answersId(std::string_view line, std::uint64_t id)
{
    constexpr std::string_view kStart = "{\"id\":";
    if (line.substr(0, kStart.size()) == kStart) {
        std::uint64_t number = 0;
        std::size_t i = kStart.size();
        const std::size_t digitsFrom = i;
        while (i < line.size() && line[i] >= '0' && line[i] <= '9' && i - digitsFrom < 19)
            number = number * 10 + static_cast<std::uint64_t>(line[i++] - '0');
        if (i > digitsFrom && i < line.size() && (line[i] == ',' || line[i] == '}'))
            return number == id;
    }
    auto parsed = nlohmann::json::parse(line.begin(), line.end(), nullptr, false);
    return parsed.is_object() && parsed.value("id", nlohmann::json()) == id;
}

}  // namespace

Connection::Outcome Connection::exchange(const nlohmann::json& request, std::uint64_t id, Deadline deadline,
                                         std::string& answer)
{
    std::string line = request.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    line += '\n';
    if (!sendAll(line, deadline))
        return (errno == EPIPE || errno == ECONNRESET) ? Outcome::Broken : Outcome::Failed;
    bool firstWait = true;     // the wait for the first bytes of the answer
    std::size_t searched = 0;  // bytes of the buffer known to hold no line end
    for (;;) {
        for (auto nl = buffer_.find('\n', searched); nl != std::string::npos; nl = buffer_.find('\n')) {
            const bool ours = answersId(std::string_view(buffer_).substr(0, nl), id);
            if (ours)
                answer.assign(buffer_, 0, nl);
            buffer_.erase(0, nl + 1);
            searched = 0;
            if (ours)
                return Outcome::Answered;
        }
        searched = buffer_.size();
        if (buffer_.size() > kMaxAnswerBytes)
            return Outcome::Failed;
        char chunk[65536];
        const auto budget = firstWait ? answerSpin_.budget() : std::chrono::microseconds(0);
        ssize_t n = opctk::receiveWithSpin(fd_, chunk, sizeof chunk, budget);
        const bool empty = n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        if (firstWait) {
            if (budget.count() > 0)
                answerSpin_.spun(!empty);
            else
                answerSpin_.slept();
            firstWait = false;
        }
        if (empty) {
            pollfd p{fd_, POLLIN, 0};
            const int rc = ::poll(&p, 1, millisecondsLeft(deadline));
            if (rc < 0 && errno == EINTR)
                continue;
            if (rc <= 0)
                return Outcome::Failed;  // time-out
            n = ::recv(fd_, chunk, sizeof chunk, 0);
        }
        if (n > 0) {
            buffer_.append(chunk, static_cast<std::size_t>(n));
        } else if (n == 0 || errno == ECONNRESET) {
            return Outcome::Broken;
        } else if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
            return Outcome::Failed;
        }
    }
}

std::optional<std::string> Connection::callForLine(nlohmann::json& request, Deadline deadline)
{
    // A connection made earlier may have lost its server (stopped, restarted):
    // then the request is tried once more on a fresh connection. The server
    // answers every request it has taken before it closes a connection, so a
    // request that met a closed connection was not carried out.
    const bool reused = isOpen();
    refused_ = false;
    refusedAsFull_ = false;
    for (int attempt = 0; attempt < 2; ++attempt) {
        const bool fresh = !isOpen();
        if (fresh && !open()) {
            refused_ = true;
            refusedAsFull_ = openFull_;
            return std::nullopt;
        }
        const std::uint64_t id = nextId_++;
        request["id"] = id;
        std::string answer;
        const Outcome outcome = exchange(request, id, deadline, answer);
        if (outcome == Outcome::Answered)
            return answer;
        close();
        refused_ = fresh && outcome == Outcome::Broken;
        refusedAsFull_ = refused_;
        if (outcome != Outcome::Broken || !reused || attempt > 0)
            return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace opcbind
