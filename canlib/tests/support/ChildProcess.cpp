/*
 * Starts a program with fork and execv and talks to it in lines over two pipes. Output is gathered
 * in buffer_, from which the reading methods take whole lines, so text left over from one call
 * serves the next. Closing the input tells a line-driven child to end; finish does that and
 * collects its status, and the destructor falls back on a kill. A negative pid_ or descriptor
 * means there is nothing left to wait for or to use.
 */
#include "ChildProcess.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace vorncantest {

ChildProcess::ChildProcess(const std::vector<std::string>& argv)
{
    int toChild[2];
    int fromChild[2];
    // Close-on-exec keeps these ends out of other children started later. One that inherited the
    // write end would hold this child's input open after finish closes it. The copies dup2 makes
    // in the child do not have the flag.
    if (::pipe2(toChild, O_CLOEXEC) != 0)
        return;
    if (::pipe2(fromChild, O_CLOEXEC) != 0) {
        ::close(toChild[0]);
        ::close(toChild[1]);
        return;
    }
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    // execv needs a null after the last argument. It does not search PATH, so the first argument
    // must be a path.
    args.push_back(nullptr);

    // If execv fails the child exits with 127, so started() is still true and finish reports the
    // 127. The parent closes the child's ends, or it would not see end of file when the child
    // ends.
    pid_ = ::fork();
    if (pid_ == 0) {
        ::dup2(toChild[0], STDIN_FILENO);
        ::dup2(fromChild[1], STDOUT_FILENO);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    ::close(toChild[0]);
    ::close(fromChild[1]);
    in_ = toChild[1];
    out_ = fromChild[0];
    if (pid_ < 0) {
        ::close(in_);
        ::close(out_);
        in_ = out_ = -1;
    }
}

ChildProcess::~ChildProcess()
{
    // After a timeout finish leaves pid_ set, so the child can still be killed and then reaped
    // here.
    if (pid_ > 0 && finish(3000) == -1) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0)
        ::close(out_);
}

void ChildProcess::writeLine(const std::string& line)
{
    if (in_ < 0)
        return;
    const std::string text = line + "\n";
    std::size_t done = 0;
    while (done < text.size()) {
        // A pipe may take only part of the text, so the rest is written in further rounds.
        const ssize_t n = ::write(in_, text.data() + done, text.size() - done);
        if (n <= 0) {
            if (n < 0 && errno == EINTR)
                continue;
            return;
        }
        done += static_cast<std::size_t>(n);
    }
}

// Looks in the buffer first, so a line already read is returned even with a timeout of 0. At end
// of file an unfinished last line is not returned but stays in buffer_.
std::optional<std::string> ChildProcess::readLine(int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const auto newline = buffer_.find('\n');
        if (newline != std::string::npos) {
            std::string line = buffer_.substr(0, newline);
            buffer_.erase(0, newline + 1);
            return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0 || out_ < 0)
            return std::nullopt;
        pollfd pfd{out_, POLLIN, 0};
        // Timeout and interruption both go back to the top, where the deadline decides.
        if (::poll(&pfd, 1, static_cast<int>(left)) <= 0)
            continue;
        char chunk[4096];
        const ssize_t n = ::read(out_, chunk, sizeof chunk);
        if (n <= 0)
            return std::nullopt;
        buffer_.append(chunk, static_cast<std::size_t>(n));
    }
}

// Lines that do not match are consumed and lost to later reads. All of them share one deadline.
std::optional<std::string> ChildProcess::readLineStartingWith(const std::string& prefix, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0)
            return std::nullopt;
        auto line = readLine(static_cast<int>(left));
        if (!line)
            return std::nullopt;
        if (line->rfind(prefix, 0) == 0)
            return line;
    }
}

std::string ChildProcess::drainOutput()
{
    if (out_ >= 0) {
        pollfd pfd{out_, POLLIN, 0};
        // At hang-up poll keeps reporting the descriptor, so POLLIN is checked to stop once no
        // data is left.
        while (::poll(&pfd, 1, 0) > 0 && (pfd.revents & POLLIN)) {
            char chunk[4096];
            const ssize_t n = ::read(out_, chunk, sizeof chunk);
            if (n <= 0)
                break;
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
    }
    // Returns a copy without emptying the buffer, so readLine still delivers these lines; lines it
    // returned before are not included.
    return buffer_;
}

int ChildProcess::finish(int timeoutMs)
{
    if (pid_ <= 0)
        return -1;
    if (in_ >= 0) {
        ::close(in_);
        in_ = -1;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            // Forgets the reaped id, which the system may give to another process; a second call
            // returns -1.
            pid_ = -1;
            // A child ended by signal 9 gives 137, as in a shell.
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

} // namespace vorncantest
