#include "CanFrameBits.h"

#include <vector>

namespace benchline {

namespace {

void appendBits(std::vector<bool>& bits, unsigned value, unsigned count)
{
    for (unsigned i = count; i-- > 0;)
        bits.push_back(((value >> i) & 1u) != 0);
}

unsigned crc15(const std::vector<bool>& bits)
{
    unsigned crc = 0;
    for (bool bit : bits) {
        const bool feedback = bit != (((crc >> 14) & 1u) != 0);
        crc = (crc << 1) & 0x7FFFu;
        if (feedback)
            crc ^= 0x4599u;
    }
    return crc;
}

// After five equal bits the sender inserts one of the other level; the
// inserted bit starts the next run.
unsigned stuffBits(const std::vector<bool>& bits)
{
    unsigned stuffed = 0;
    unsigned run = 0;
    bool last = false;
    for (bool bit : bits) {
        if (run > 0 && bit == last) {
            ++run;
        } else {
            last = bit;
            run = 1;
        }
        if (run == 5) {
            ++stuffed;
            last = !bit;
            run = 1;
        }
    }
    return stuffed;
}

}  // namespace

unsigned canFrameBits(std::uint16_t identifier, const std::uint8_t* data, unsigned length)
{
    if (length > 8)
        length = 8;
    std::vector<bool> bits;
    bits.reserve(34 + 8 * length);
    bits.push_back(false);  // start of frame
    appendBits(bits, identifier & 0x7FFu, 11);
    appendBits(bits, 0, 3);  // RTR, IDE, r0: data frame, base format
    appendBits(bits, length, 4);
    for (unsigned i = 0; i < length; ++i)
        appendBits(bits, data[i], 8);
    appendBits(bits, crc15(bits), 15);
    // CRC delimiter, ACK slot and delimiter, end of frame, interframe space.
    constexpr unsigned kTrailer = 1 + 2 + 7 + 3;
    return static_cast<unsigned>(bits.size()) + stuffBits(bits) + kTrailer;
}

}  // namespace benchline
