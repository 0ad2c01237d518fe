#pragma once

// How the receive thread of a quiet line sleeps until the CAN library has a
// frame for it: in poll() on the library's receive event and on a stop event
// of its own, with no time-out. Usable only where the library gives a receive
// event (GetCanRxEvent); the line looks every few milliseconds otherwise.
class FrameWait {
public:
    FrameWait();
    ~FrameWait();
    FrameWait(const FrameWait&) = delete;
    FrameWait& operator=(const FrameWait&) = delete;

    // The library's receive event of the line, -1 for none.
    void setFrameEvent(int fd) { frameFd_ = fd; }
    bool usable() const { return frameFd_ >= 0 && stopFd_ >= 0; }

    // Clears the receive event. Call it before the read that finds the
    // library's queue empty: a frame that comes later sets it again.
    void clearFrameEvent() const;
    // Returns when a frame has come since the clear, or once stop() was
    // called. A receive event that has become unusable is given up (usable()
    // turns false), so that the caller never spins on it.
    void wait();

    // Ends every wait until rearm(); safe from any thread.
    void stop() const;
    void rearm() const;

private:
    int frameFd_ = -1;
    const int stopFd_;
};
