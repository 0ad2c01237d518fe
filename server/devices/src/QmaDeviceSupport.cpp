#include "server/QmaDeviceSupport.h"

#include <algorithm>

#include "opctk/Variant.h"
#include "server/CanCodec.h"

namespace qmadevice {

CanFrame makeFrame(std::uint16_t idWord, std::initializer_list<std::uint8_t> data)
{
    CanFrame frame;
    frame.idWord = idWord;
    frame.length = static_cast<std::uint8_t>(std::min<std::size_t>(data.size(), sizeof frame.data));
    std::copy_n(data.begin(), frame.length, frame.data);
    return frame;
}

platform::FileTime wallTimeOf(double monotonicMs)
{
    const platform::FileTime now = platform::nowFileTime();
    const double agoMs = platform::monotonicMs() - monotonicMs;
    if (!(agoMs > 0.0))
        return now;
    const double back = agoMs * 10000.0;  // 100 ns units
    if (back >= static_cast<double>(now))
        return now;
    return now - static_cast<platform::FileTime>(back);
}

std::uint32_t readUnsigned(const std::uint8_t* bytes, unsigned count)
{
    std::uint32_t value = 0;
    for (unsigned i = 0; i < count && i < 4; ++i)
        value = value << 8 | bytes[i];
    return value;
}

void writeUnsigned(std::uint8_t* destination, std::uint32_t value, unsigned count)
{
    for (unsigned i = 0; i < count && i < 4; ++i)
        destination[i] = static_cast<std::uint8_t>(value >> (8 * (count - 1 - i)));
}

std::string hexOf3(const std::uint8_t* bytes)
{
    opctk::Variant text;
    bytesToVariant(bytes, opctk::VT_BSTR, text);
    return text.type() == opctk::VT_BSTR ? text.asBstr() : std::string();
}

} // namespace qmadevice
