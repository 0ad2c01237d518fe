#pragma once
#include "platform/StatusWindow.h"

#include "CloseSignals.h"
#include "WakePipe.h"

#include <atomic>

namespace platform::detail {

// The status window on a terminal or in the background: every change of a
// line is printed as "<number>: <text>"; q or Q read from standard input, a
// close() and SIGINT, SIGTERM or SIGHUP end the message loop. The end of standard
// input does not (the server may run with stdin from /dev/null).
class ConsoleStatusWindow : public StatusWindow {
public:
    void setLine(int number, const std::string& text) override;
    void beep() override;
    void show(Show how) override;
    void runMessageLoop() override;
    void close() override;
    bool closeRequested() override;
    std::map<int, std::string> lines() const override;

private:
    bool handleInput(int fd, bool* inputOpen);

    mutable std::mutex mutex_;
    std::map<int, std::string> lines_;
    WakePipe wake_;
    std::atomic<bool> closed_{false};
    CloseSignals signals_;
};

}  // namespace platform::detail
