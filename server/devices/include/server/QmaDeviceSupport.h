#pragma once
#include <cstdint>
#include <initializer_list>
#include <string>

#include "platform/Clock.h"
#include "server/CanFrame.h"

// Small helpers shared by the crate and the older-series module nodes.
namespace qmadevice {

// The wall time (for item time stamps) of a moment given on the monotonic
// clock, such as the last activity the line keeps of a device.
platform::FileTime wallTimeOf(double monotonicMs);

// The lower-case hexadecimal text of three bytes as a 24-bit number, without
// leading zeros (the identity texts).
std::string hexOf3(const std::uint8_t* bytes);

// b multiplied by ten e times (by a tenth -e times when e is negative).
float timesPowerOfTen(float b, int e);

}  // namespace qmadevice
