#include "ConsoleStatusWindow.h"

#include <cerrno>
#include <cstdio>

#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace platform::detail {

namespace {

// Puts a terminal on standard input into key-by-key mode for the loop's life,
// so that a single q ends it; Ctrl-C still raises SIGINT.
class KeyByKeyTerminal {
public:
    KeyByKeyTerminal()
    {
        // Only in the foreground: a background process changing the terminal is stopped.
        if (!::isatty(STDIN_FILENO) || ::tcgetpgrp(STDIN_FILENO) != ::getpgrp())
            return;
        if (::tcgetattr(STDIN_FILENO, &saved_) != 0)
            return;
        termios raw = saved_;
        raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        changed_ = ::tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
    }
    ~KeyByKeyTerminal()
    {
        if (changed_)
            ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
    }
    KeyByKeyTerminal(const KeyByKeyTerminal&) = delete;
    KeyByKeyTerminal& operator=(const KeyByKeyTerminal&) = delete;

private:
    termios saved_{};
    bool changed_ = false;
};

}  // namespace

void ConsoleStatusWindow::setLine(int number, const std::string& text)
{
    std::lock_guard lock(mutex_);
    lines_[number] = text;
    const std::string printed = std::to_string(number) + ": " + text + "\n";
    std::fwrite(printed.data(), 1, printed.size(), stdout);
    std::fflush(stdout);
}

void ConsoleStatusWindow::beep()
{
    if (::isatty(STDERR_FILENO)) {
        std::fputs("\a", stderr);
        std::fflush(stderr);
    }
}

void ConsoleStatusWindow::show(Show)
{
    // A console has nothing to minimise or restore.
}

bool ConsoleStatusWindow::handleInput(int fd, bool* inputOpen)
{
    char buffer[256];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN))
        return false;
    if (n <= 0) {
        *inputOpen = false;  // end of input: keep running until closed otherwise
        return false;
    }
    for (ssize_t i = 0; i < n; ++i)
        if (buffer[i] == 'q' || buffer[i] == 'Q')
            return true;
    return false;
}

void ConsoleStatusWindow::runMessageLoop()
{
    if (closed_.load())
        return;
    KeyByKeyTerminal terminal;
    // A background job reading its terminal would be stopped by SIGTTIN: leave it alone.
    bool inputOpen = !(::isatty(STDIN_FILENO) && ::tcgetpgrp(STDIN_FILENO) != ::getpgrp());
    while (!closed_.load()) {
        pollfd fds[3] = {{wake_.readFd(), POLLIN, 0}, {signals_.fd(), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
        const nfds_t count = inputOpen ? 3 : 2;
        const int ready = ::poll(fds, count, -1);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if ((fds[0].revents != 0 && wake_.drain()) || (fds[1].revents != 0 && signals_.drain()))
            closed_.store(true);
        else if (inputOpen && fds[2].revents != 0) {
            if (fds[2].revents & POLLNVAL)
                inputOpen = false;  // no standard input at all
            else if (handleInput(STDIN_FILENO, &inputOpen))
                closed_.store(true);
        }
    }
}

void ConsoleStatusWindow::close()
{
    wake_.signal();
}

bool ConsoleStatusWindow::closeRequested()
{
    if (closed_.load())
        return true;
    pollfd fds[2] = {{wake_.readFd(), POLLIN, 0}, {signals_.fd(), POLLIN, 0}};
    if (::poll(fds, 2, 0) > 0 &&
        ((fds[0].revents != 0 && wake_.drain()) || (fds[1].revents != 0 && signals_.drain())))
        closed_.store(true);
    return closed_.load();
}

std::map<int, std::string> ConsoleStatusWindow::lines() const
{
    std::lock_guard lock(mutex_);
    return lines_;
}

}  // namespace platform::detail
