#pragma once
#include <cstdint>

#include "canlib/vornpcan3.h"

// How the receive thread of a quiet line sleeps until the CAN library has a
// frame for it: it arms the library's receive event (GetCanRxEvent) and waits
// in poll() on it and on a stop event of its own, with no time-out. Usable only
// where the library has the receive event; the line looks every few
// milliseconds otherwise.
class FrameWait {
public:
    FrameWait();
    ~FrameWait();
    FrameWait(const FrameWait&) = delete;
    FrameWait& operator=(const FrameWait&) = delete;

    // The library's function and the line it serves; a null function: none.
    void setReceiveEvent(vornpcan3::GetCanRxEventFn arm, std::uint8_t line);
    bool usable() const { return arm_ && stopFd_ >= 0; }

    // Returns when the library has a frame queued, at once when it has one
    // already, or once stop() was called. A receive event the library does not
    // give, or that has become unusable, is given up (usable() turns false),
    // so that the caller never spins on it.
    void wait();

    // Ends every wait until rearm(); safe from any thread.
    void stop() const;
    void rearm() const;

private:
    vornpcan3::GetCanRxEventFn arm_ = nullptr;
    std::uint8_t line_ = 0;
    int frameFd_ = -1;  // as the library last gave it
    const int stopFd_;
};
