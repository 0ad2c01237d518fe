#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

// Big-endian value bytes as the modules put them on the bus.
namespace vornsim::wire {

inline void putU8(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(uint8_t(v));
}

inline void putU16(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}

inline void putU24(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(uint8_t(v >> 16));
    putU16(out, v);
}

inline void putU32(std::vector<uint8_t>& out, uint32_t v)
{
    putU16(out, v >> 16);
    putU16(out, v);
}

// Unsigned value of `width` bytes (1 to 4).
inline void putUN(std::vector<uint8_t>& out, uint32_t v, int width)
{
    for (int i = width - 1; i >= 0; --i)
        out.push_back(uint8_t(v >> (8 * i)));
}

inline void putF32(std::vector<uint8_t>& out, float f)
{
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    putU32(out, bits);
}

// Readers take the bytes from `p` on; callers check the length first.
inline uint32_t getUN(const uint8_t* p, int width)
{
    uint32_t v = 0;
    for (int i = 0; i < width; ++i)
        v = v << 8 | p[i];
    return v;
}

inline uint16_t getU16(const uint8_t* p)
{
    return uint16_t(getUN(p, 2));
}
inline uint32_t getU32(const uint8_t* p)
{
    return getUN(p, 4);
}

inline float getF32(const uint8_t* p)
{
    uint32_t bits = getU32(p);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

}  // namespace vornsim::wire
