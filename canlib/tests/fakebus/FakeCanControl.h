#pragma once
// Control of the fake CAN backend ("vornfake"), for tests in the process that
// loaded it. Frames are given as identifier, kind and payload.
#include <cstdint>

extern "C" {
enum VornFakeKind {
    VornFakeData = 0,
    VornFakeRemote = 1,
    VornFakeError = 2,
    VornFakeEcho = 3,
    VornFakeExtended = 4
};

// The next `count` writes are refused, as a full kernel queue refuses them.
void vornFakeRefuseWrites(int count);
// Frames the device wrote, in order; copies up to `max` identifiers and
// payloads (9 bytes each: length, 8 data bytes) and returns the total number.
int vornFakeWritten(std::uint32_t* identifiers, std::uint8_t* buffers9, int max);
// Frames handed to the device's reader so far (each one handled by then).
int vornFakeDelivered();
// Delivers a frame to the device as if it had come from the bus.
void vornFakeReceive(std::uint32_t identifier, int kind, std::uint32_t errors, const std::uint8_t* payload,
                     int length);
}
