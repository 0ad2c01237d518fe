#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vornsim {

// One CAN frame as the simulated devices see it: the 11-bit identifier, whether it is a
// remote request, and up to eight data bytes.
struct SimFrame {
    uint16_t id = 0;
    bool remote = false;
    std::vector<uint8_t> data;

    bool operator==(const SimFrame&) const = default;
};

inline SimFrame makeFrame(uint16_t id, std::vector<uint8_t> data)
{
    return SimFrame{id, false, std::move(data)};
}

// "229 [2] 10 00" (identifier in hex, length, data bytes); "7e8 [0] rtr" for a remote request.
std::string frameText(const SimFrame& frame);

// Frames that one call into a device produced, in the order they are to be sent.
using Outbox = std::vector<SimFrame>;

}  // namespace vornsim
