#pragma once
#include <array>
#include <mutex>

#include "BusChannel.h"

namespace vorncan {

class BusThread;

// The library's channels, one per hardware channel, made on first use and
// kept until the process ends, and the one thread their devices live in. At
// process end, or before then when the process's Qt application object is
// deleted (its event loops deliver nothing after that), every channel is
// released and the thread stopped, before Qt's own clean-up runs.
class Runtime {
public:
    static Runtime& instance();

    // The channel of a line, made when needed; nullptr for a line outside
    // 0..15 or once the process is ending.
    BusChannel* channel(int line);
    // The channel of a line if it was ever made.
    BusChannel* existingChannel(int line);
    // Called after a line has connected: from then on Qt's plugin objects
    // exist, and the clean-up registered now runs before theirs.
    void lineConnected();

private:
    Runtime() = default;
    static void shutdownAtExit();

    std::mutex mutex_;
    std::array<BusChannel*, kLineCount> channels_{};
    BusThread* busThread_ = nullptr;
    bool ending_ = false;
};

}  // namespace vorncan
