#pragma once
#include <cstdint>
#include <initializer_list>
#include <string>

#include "platform/Clock.h"
#include "server/CanFrame.h"

// Small helpers shared by the crate and the older-series module nodes.
namespace qmadevice {

// A frame on idWord with the given data bytes, no answer expected.
CanFrame makeFrame(std::uint16_t idWord, std::initializer_list<std::uint8_t> data);

// The wall time (for item time stamps) of a moment given on the monotonic
// clock, such as OPCDevice::lastActivity.
platform::FileTime wallTimeOf(double monotonicMs);

// Unsigned big-endian number of count bytes (count at most 4).
std::uint32_t readUnsigned(const std::uint8_t* bytes, unsigned count);
void writeUnsigned(std::uint8_t* destination, std::uint32_t value, unsigned count);

// The lower-case hexadecimal text of three bytes as a 24-bit number, without
// leading zeros (the identity texts).
std::string hexOf3(const std::uint8_t* bytes);

} // namespace qmadevice
