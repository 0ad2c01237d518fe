/*
 * Talks to a Unix domain stream socket in newline-ended lines, blocking the caller. After a
 * successful connect(), request() sends one JSON line through sendRaw() and takes the next line
 * from readLine(). Bytes received past a line end wait in buffer_ for the following call, and
 * close() drops them together with the descriptor.
 */
#include "LineClient.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace opctk::test {

LineClient::~LineClient()
{
    close();
}

void LineClient::close()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    buffer_.clear();
}

bool LineClient::connect(const std::string& path)
{
    close();
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The path needs room for its ending NUL: with a 108-byte sun_path, 107 characters fit and 108
    // are refused.
    if (path.size() >= sizeof addr.sun_path)
        return false;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0 || ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close();
        return false;
    }
    return true;
}

bool LineClient::sendRaw(const std::string& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        // A send may take only part of the bytes, so done marks where the next one resumes.
        // MSG_NOSIGNAL turns a vanished peer into an error return instead of a SIGPIPE that would
        // end the test program.
        ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

std::optional<std::string> LineClient::readLine()
{
    for (;;) {
        auto nl = buffer_.find('\n');
        if (nl != std::string::npos) {
            std::string line = buffer_.substr(0, nl);
            // One receive can bring several lines: from "a\nb\n" this call returns "a" and leaves
            // "b\n" for the next.
            buffer_.erase(0, nl + 1);
            return line;
        }
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 10000) <= 0)
            return std::nullopt;
        char chunk[4096];
        ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return std::nullopt;
        buffer_.append(chunk, static_cast<std::size_t>(n));
    }
}

nlohmann::json LineClient::request(const nlohmann::json& request)
{
    if (!sendRaw(request.dump() + "\n"))
        return nullptr;
    auto line = readLine();
    if (!line)
        return nullptr;
    // With exceptions off, malformed text gives a discarded value, which differs from the null of
    // a missing answer.
    return nlohmann::json::parse(*line, nullptr, false);
}

bool LineClient::closedByServer()
{
    for (;;) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 10000) <= 0)
            return false;
        // Answers still in the stream are read and dropped, since the end of stream only shows
        // behind them.
        char chunk[4096];
        ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
        if (n == 0 || (n < 0 && errno == ECONNRESET))
            return true;
        if (n < 0 && errno != EINTR)
            return false;
    }
}

}  // namespace opctk::test
