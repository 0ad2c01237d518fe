#pragma once
#include "platform/StatusWindow.h"

#include "CloseSignals.h"
#include "WakePipe.h"

#include <atomic>

#include <X11/Xlib.h>

namespace platform::detail {

// The status window as a plain X11 window: class "OpcTemplate", the server's
// title, 800 x 400, lines drawn at x = 10, y = 20 x number with the default
// font. q or Q, the close button, close(), SIGINT, SIGTERM and SIGHUP end the message
// loop.
class X11StatusWindow : public StatusWindow {
public:
    // Takes over the open display; nullptr when the window cannot be made.
    static std::unique_ptr<X11StatusWindow> create(Display* display);
    ~X11StatusWindow() override;

    void setLine(int number, const std::string& text) override;
    void beep() override;
    void show(Show how) override;
    void runMessageLoop() override;
    void close() override;
    bool closeRequested() override;
    bool isOnScreen() const override { return true; }
    std::map<int, std::string> lines() const override;

    Window windowId() const { return window_; }

private:
    X11StatusWindow(Display* display, Window window, GC gc, Atom deleteWindow);
    void redrawLocked();
    bool handleEventLocked(XEvent& event);  // true: the loop ends

    mutable std::mutex mutex_;  // over the display and the lines
    Display* display_;
    Window window_;
    GC gc_;
    Atom deleteWindow_;
    bool mapped_ = false;
    std::map<int, std::string> lines_;
    WakePipe wake_;
    CloseSignals signals_;
    std::atomic<bool> closeRequested_{false};
    bool ended_ = false;
    bool displayLost_ = false;
};

// Latin-1 bytes for the core font: UTF-8 decoded where it is valid, other bytes
// taken as Latin-1 already, characters beyond Latin-1 shown as '?'.
std::string latin1ForDisplay(const std::string& utf8);

}  // namespace platform::detail
