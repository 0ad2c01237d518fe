#pragma once
// Length on the wire of a classic CAN data frame with an 11-bit identifier.
#include <cstdint>

namespace benchline {

// Bits the frame occupies on the bus, from start of frame to the end of the
// interframe space, including the stuff bits that its identifier, length,
// data and CRC actually need.
unsigned canFrameBits(std::uint16_t identifier, const std::uint8_t* data, unsigned length);

// The same frame without stuff bits: 47 + 8 x length.
constexpr unsigned canFrameBitsUnstuffed(unsigned length)
{
    return 47 + 8 * length;
}

}  // namespace benchline
