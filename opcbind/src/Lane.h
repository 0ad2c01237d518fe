#pragma once
#include <condition_variable>
#include <mutex>

#include "Connection.h"

namespace opcbind {

// A connection with a turn of its own: the calls on one lane are served one
// after the other, calls on different lanes at the same time (the server
// serves each connection on its own thread). Its connection is used only by
// the holder of its turn.
class Lane {
public:
    // Taken for one exchange (or for Init and Quit); waiting for it ends at
    // the call's deadline, Deadline::max() waiting for as long as it takes.
    class Turn {
    public:
        Turn(Lane& lane, Deadline deadline) : lane_(lane), taken_(lane.take(deadline)) {}
        ~Turn()
        {
            if (taken_)
                lane_.give();
        }
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;
        bool taken() const { return taken_; }
        Connection& connection() { return lane_.connection_; }

    private:
        Lane& lane_;
        bool taken_;
    };

    // Whether a call holds the turn now (it may change at once).
    bool busy();

private:
    bool take(Deadline deadline);
    void give();

    std::mutex mutex_;
    std::condition_variable free_;
    bool busy_ = false;
    Connection connection_;
};

}  // namespace opcbind
