/*
 * Helpers that turn a monotonic reading into wall time, three bytes into text, and scale a float
 * by a power of ten.
 */
#include "server/QmaDeviceSupport.h"

#include <algorithm>

#include "opctk/Variant.h"
#include "server/CanCodec.h"

namespace qmadevice {

platform::FileTime wallTimeOf(double monotonicMs)
{
    const platform::FileTime now = platform::nowFileTime();
    const double agoMs = platform::monotonicMs() - monotonicMs;
    // Negating the test also catches NaN; a future reading yields the current time. A reading 2000
    // ms old is 20,000,000 units back.
    if (!(agoMs > 0.0))
        return now;
    const double back = agoMs * 10000.0;  // 100 ns units
    if (back >= static_cast<double>(now))
        return now;
    return now - static_cast<platform::FileTime>(back);
}

std::string hexOf3(const std::uint8_t* bytes)
{
    opctk::Variant text;
    bytesToVariant(bytes, opctk::VT_BSTR, text);
    return text.type() == opctk::VT_BSTR ? text.asBstr() : std::string();
}

float timesPowerOfTen(float b, int e)
{
    for (int i = 0; i < e; ++i)
        b *= 10.0f;
    for (int i = 0; i > e; --i)
        b *= 0.1f;
    return b;
}

}  // namespace qmadevice
