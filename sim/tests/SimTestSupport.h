/*
 * Helpers for the simulator tests that build a DeviceSpec, pass one frame to a Device, and pack or
 * unpack float payloads.
 */
#pragma once

#include "Device.h"
#include "WireBytes.h"

#include <vector>

namespace vornsim::test {

inline DeviceSpec spec(DeviceKind kind, uint16_t id, int cls, int channels, uint32_t serial = 0x480123)
{
    DeviceSpec s;
    s.kind = kind;
    s.identifier = id;
    s.deviceClass = cls;
    s.channels = channels;
    s.serial = serial;
    return s;
}

// Uses a fresh Outbox per call, so the result holds just what this one frame caused.
inline Outbox exchange(Device& device, uint16_t id, std::vector<uint8_t> data)
{
    Outbox out;
    device.receive(makeFrame(id, std::move(data)), out);
    return out;
}

inline std::vector<uint8_t> f32(float v)
{
    std::vector<uint8_t> b;
    wire::putF32(b, v);
    return b;
}

inline std::vector<uint8_t> join(std::vector<uint8_t> a, const std::vector<uint8_t>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The offset counts from the command byte, so a float after a two-byte command and a channel
// starts at 3.
inline float f32At(const SimFrame& f, size_t offset)
{
    return wire::getF32(f.data.data() + offset);
}

}  // namespace vornsim::test
