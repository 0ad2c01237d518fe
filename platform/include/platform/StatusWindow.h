#pragma once
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

// The server's status window: numbered text lines, drawn at y = 20 x number.
// Backends: X11 (when DISPLAY is set), console (prints "<number>: <text>" on
// every change, reads q/Q from standard input; the end of standard input does
// not close), recording (tests). In the X11 and console backends SIGINT,
// SIGTERM and SIGHUP act as the window's close.
class StatusWindow {
public:
    enum class Show { Normal, Minimized };

    virtual ~StatusWindow() = default;
    // Stores the text under its number, replacing the old one, and repaints at once.
    virtual void setLine(int number, const std::string& text) = 0;
    virtual void beep() = 0;
    virtual void show(Show how) = 0;
    // Runs the message loop until q/Q, the close of the window or close().
    virtual void runMessageLoop() = 0;
    // Asks the window to close; safe from any thread (the loop then ends).
    virtual void close() = 0;
    // Whether the window has been asked to close (close(), a stop signal, the
    // close button), looked at without waiting: the start-up asks between its
    // steps. Once true, runMessageLoop returns at once.
    virtual bool closeRequested() = 0;
    // Whether the window is on a screen, where it stays until someone closes it.
    virtual bool isOnScreen() const { return false; }
    virtual std::map<int, std::string> lines() const = 0;
};

// Class name "OpcTemplate", title "vorn OPC Server  -  Vorn Instruments", 800 x 400.
std::unique_ptr<StatusWindow> createStatusWindow();  // X11 if DISPLAY is set, else console

// Records everything; its message loop ends when close() is called.
class RecordingStatusWindow : public StatusWindow {
public:
    void setLine(int number, const std::string& text) override;
    void beep() override;
    void show(Show how) override;
    void runMessageLoop() override;
    void close() override;
    bool closeRequested() override;
    bool isOnScreen() const override;
    std::map<int, std::string> lines() const override;

    // Plays a window on a screen (see isOnScreen); false at first.
    void setOnScreen(bool onScreen);
    int beeps() const;
    std::vector<std::pair<int, std::string>> history() const;  // every setLine in order
    Show lastShow() const;

private:
    mutable std::mutex mutex_;
    std::map<int, std::string> lines_;
    std::vector<std::pair<int, std::string>> history_;
    int beeps_ = 0;
    Show shown_ = Show::Normal;
    bool closed_ = false;
    bool onScreen_ = false;
    std::condition_variable closedCv_;
};

}  // namespace platform
