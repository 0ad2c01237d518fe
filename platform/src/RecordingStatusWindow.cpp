/*
 * A status window that draws nothing and records what it is told, for reading back later. One
 * mutex guards all of its state, and the getters return copies, so a caller never holds a
 * reference into data another thread may change. runMessageLoop() sleeps until close() is called
 * from another thread.
 */
#include "platform/StatusWindow.h"

namespace platform {

void RecordingStatusWindow::setLine(int number, const std::string& text)
{
    std::lock_guard lock(mutex_);
    lines_[number] = text;
    // lines_ holds the latest text of a number, history_ each call in order, repeats included.
    history_.emplace_back(number, text);
}

void RecordingStatusWindow::beep()
{
    std::lock_guard lock(mutex_);
    ++beeps_;
}

void RecordingStatusWindow::show(Show how)
{
    std::lock_guard lock(mutex_);
    shown_ = how;
}

void RecordingStatusWindow::runMessageLoop()
{
    std::unique_lock lock(mutex_);
    // The flag is never reset here, so a close() made before the loop starts ends it at once.
    closedCv_.wait(lock, [this] { return closed_; });
}

void RecordingStatusWindow::close()
{
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    closedCv_.notify_all();
}

bool RecordingStatusWindow::closeRequested()
{
    std::lock_guard lock(mutex_);
    return closed_;
}

bool RecordingStatusWindow::isOnScreen() const
{
    std::lock_guard lock(mutex_);
    return onScreen_;
}

void RecordingStatusWindow::setOnScreen(bool onScreen)
{
    std::lock_guard lock(mutex_);
    onScreen_ = onScreen;
}

std::map<int, std::string> RecordingStatusWindow::lines() const
{
    std::lock_guard lock(mutex_);
    return lines_;
}

int RecordingStatusWindow::beeps() const
{
    std::lock_guard lock(mutex_);
    return beeps_;
}

std::vector<std::pair<int, std::string>> RecordingStatusWindow::history() const
{
    std::lock_guard lock(mutex_);
    return history_;
}

StatusWindow::Show RecordingStatusWindow::lastShow() const
{
    std::lock_guard lock(mutex_);
    return shown_;
}

}  // namespace platform
