#pragma once

#include "Device.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace vornsim {

// The devices of all lines, without any bus: frames come in through `receive`, go out
// through the sink, and time advances through `tick`. Not thread-safe: one thread drives it.
class Simulator {
public:
    using Sink = std::function<void(int line, const SimFrame& frame)>;
    using Log = std::function<void(const std::string& text)>;

    Simulator(const std::vector<DeviceSpec>& specs, Sink sink, Log log = {});

    std::set<int> lines() const;
    // Every device appears on its bus (call once the buses are connected).
    void start();
    void receive(int line, const SimFrame& frame);
    void tick(double seconds);

    struct Reply {
        std::string text;  // "ok ..." or "error ..."; empty for a blank command line
        bool quit = false;
    };
    Reply command(const std::string& commandLine);

    uint64_t framesReceived() const { return received_; }
    Device* device(int line, uint16_t identifier);

private:
    struct Entry {
        DeviceSpec spec;
        std::unique_ptr<Device> device;
        bool muted = false;
        bool unplugged = false;
        bool live() const { return !muted && !unplugged; }
    };

    Entry* find(int line, uint16_t identifier);
    void send(const Entry& entry, const Outbox& out);
    std::string deviceCommand(const std::vector<std::string>& words, std::string& okText);

    std::vector<Entry> entries_;
    Sink sink_;
    Log log_;
    uint64_t received_ = 0;
    uint64_t sent_ = 0;
};

}  // namespace vornsim
