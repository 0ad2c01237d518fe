/*
 * Translates between raw CAN bytes and typed values, most significant byte first, and renders
 * frames, times and numbers as text. An incoming buffer goes through CanAnswer::decode, which
 * splits command, channel and payload, and bytesToVariant then types the payload. Outgoing values
 * pass through valueToBytes, with wireInteger doing the rounding and limiting for integer types.
 * Raw buffers hold the length in byte 0 and the data from byte 1.
 */
#include "server/CanCodec.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iomanip>
#include <sstream>

namespace {

constexpr std::uint8_t kMaxDataLength = 8;

// A length byte above 8 is cut to 8, so later copies stay within the 9-byte buffer.
std::uint8_t clampedLength(const std::uint8_t* buffer)
{
    return std::min(buffer[0], kMaxDataLength);
}

// Emits the low count bytes: 0x1234 with count 2 gives 0x12, then 0x34. count must not exceed 4,
// or the shift reaches the width of the type.
void putBigEndian(std::uint32_t v, unsigned count, std::uint8_t* destination)
{
    for (unsigned i = 0; i < count; ++i)
        destination[i] = static_cast<std::uint8_t>(v >> (8 * (count - 1 - i)));
}

std::uint32_t getBigEndian(const std::uint8_t* bytes, unsigned count)
{
    std::uint32_t v = 0;
    for (unsigned i = 0; i < count; ++i)
        v = v << 8 | bytes[i];
    return v;
}

}  // namespace

std::uint32_t wireInteger(const opctk::Variant& value)
{
    switch (value.type()) {
    case opctk::VT_BOOL:
        // True is all ones in 16 bits, which fills a two-byte field and, cut to its low byte,
        // gives 0xFF in a one-byte field.
        return value.asBool() ? 0xFFFFu : 0u;
    case opctk::VT_UI1:
        return value.asUI1();
    case opctk::VT_UI2:
        return value.asUI2();
    case opctk::VT_UI4:
        return value.asUI4();
    default: {
        // Under the default rounding mode ties go to the even neighbour, so 2.5 becomes 2 and 3.5
        // becomes 4. The negated test sends NaN to 0 along with negatives, and the upper limit
        // keeps the final cast defined.
        const double d = std::nearbyint(value.toDouble());
        if (!(d > 0.0))
            return 0;
        if (d >= 4294967295.0)
            return 0xFFFFFFFFu;
        return static_cast<std::uint32_t>(d);
    }
    }
}

// All fields are reset first, so a reused object carries nothing over from the previous answer.
// The top bit of the first data byte then selects between a one-byte and a two-byte command.
void CanAnswer::decode(std::uint32_t id, const std::uint8_t* buffer)
{
    *this = CanAnswer{};
    idWord = static_cast<std::uint16_t>(id);
    const std::uint8_t length = clampedLength(buffer);
    // Bytes past the frame's own length read as 0; they are never touched.
    auto byteAt = [&](unsigned i) -> std::uint8_t { return i <= length ? buffer[i] : 0; };
    auto copyFrom = [&](unsigned first) {
        // Guards the subtraction: a frame that ends before first copies nothing. With length 5 and
        // first 2, four bytes are copied.
        if (length + 1u > first) {
            dataLength = static_cast<std::uint8_t>(length + 1 - first);
            std::memcpy(data, buffer + first, dataLength);
        }
    };
    const std::uint8_t b1 = byteAt(1);

    // In the short form, 0x93 has bit 0x40 clear, so it splits into command 0x90 and channel 3. If
    // bit 0x02 of the id is set, the command becomes 0xFF90, which keeps the two cases apart.
    if (b1 & 0x80) {
        command = (id & 0x02) ? static_cast<std::uint16_t>(0xFF00 | b1) : b1;
        copyFrom(2);
        isModuleKey = (b1 & 0x40) != 0;
        if (!isModuleKey) {
            command &= 0xFFF0;
            channel = b1 & 0x0F;
            hasChannel = true;
        }
        return;
    }

    // In the long form the flag bits stay in command. A channel takes the third data byte and
    // pushes the payload one further; with none of the three flags no payload is copied.
    command = static_cast<std::uint16_t>(b1 << 8 | byteAt(2));
    isModuleKey = (command & 0x1000) != 0;
    isGroupKey = (command & 0x2000) != 0;
    hasChannel = (command & 0x4000) != 0;
    if (hasChannel) {
        channel = byteAt(3);
        copyFrom(4);
    } else if (isModuleKey || isGroupKey) {
        copyFrom(3);
    }
}

// The caller must supply answerValueSize(type) readable bytes, as nothing is checked here. Types
// without a case leave out as it was.
void bytesToVariant(const std::uint8_t* bytes, opctk::VarType type, opctk::Variant& out)
{
    switch (type) {
    case opctk::VT_R4: {
        const std::uint32_t bits = getBigEndian(bytes, 4);
        float f;
        // Copying the bits avoids an aliasing violation; bytes 41 20 00 00 become 10.0.
        std::memcpy(&f, &bits, sizeof f);
        out = opctk::Variant::r4(f);
        break;
    }
    case opctk::VT_UI4:
        out = opctk::Variant::ui4(getBigEndian(bytes, 4));
        break;
    case opctk::VT_UI2:
        out = opctk::Variant::ui2(static_cast<std::uint16_t>(getBigEndian(bytes, 2)));
        break;
    case opctk::VT_UI1:
        out = opctk::Variant::ui1(bytes[0]);
        break;
    case opctk::VT_BSTR: {
        std::ostringstream text;
        // Leading zeros are dropped: 00 12 AB reads "12ab".
        text << std::hex << getBigEndian(bytes, 3);
        out = opctk::Variant::bstr(text.str());
        break;
    }
    default:
        break;
    }
}

// destination needs room for wireSize(wireType) bytes, which callers check beforehand. An
// unsupported type writes nothing and reports size 0; sizeOut may be null.
void valueToBytes(const opctk::Variant& value, opctk::VarType wireType, std::uint8_t* sizeOut,
                  std::uint8_t* destination)
{
    std::uint8_t size = 0;
    switch (wireType) {
    case opctk::VT_R4: {
        const float f = value.type() == opctk::VT_R4 ? value.asR4() : static_cast<float>(value.toDouble());
        std::uint32_t bits;
        std::memcpy(&bits, &f, sizeof bits);
        putBigEndian(bits, 4, destination);
        size = 4;
        break;
    }
    case opctk::VT_UI4:
        putBigEndian(wireInteger(value), 4, destination);
        size = 4;
        break;
    case opctk::VT_BOOL:
    case opctk::VT_UI2:
        putBigEndian(wireInteger(value) & 0xFFFF, 2, destination);
        size = 2;
        break;
    case opctk::VT_UI1:
        destination[0] = static_cast<std::uint8_t>(wireInteger(value));
        size = 1;
        break;
    default:
        break;
    }
    if (sizeOut)
        *sizeOut = size;
}

std::uint8_t wireSize(opctk::VarType type)
{
    switch (type) {
    case opctk::VT_R4:
    case opctk::VT_UI4:
        return 4;
    case opctk::VT_BOOL:
    case opctk::VT_UI2:
        return 2;
    case opctk::VT_UI1:
        return 1;
    default:
        return 0;
    }
}

// Differs from wireSize for text alone, which can be received as three bytes but not sent.
unsigned answerValueSize(opctk::VarType wireType)
{
    return wireType == opctk::VT_BSTR ? 3u : wireSize(wireType);
}

// The ranges must not overlap: reversing 1 2 3 4 in place would give 4 3 3 4.
void reverseBytes(std::uint8_t* destination, const std::uint8_t* source, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        destination[i] = source[count - 1 - i];
}

std::uint32_t readBigEndian(const std::uint8_t* bytes, unsigned count)
{
    std::uint32_t value = 0;
    for (unsigned i = 0; i < count && i < 4; ++i)
        value = value << 8 | bytes[i];
    return value;
}

void writeBigEndian(std::uint8_t* destination, std::uint32_t value, unsigned count)
{
    // Caps the largest shift at 24 bits; bytes beyond the fourth are left unwritten.
    if (count > 4)
        count = 4;
    for (unsigned i = 0; i < count; ++i)
        destination[i] = static_cast<std::uint8_t>(value >> (8 * (count - 1 - i)));
}

// Clock steps backwards count as 0. The result holds spans up to about 49.7 days.
std::uint32_t elapsedMs(platform::FileTime later, platform::FileTime earlier)
{
    if (later <= earlier)
        return 0;
    return static_cast<std::uint32_t>((later - earlier) / 10000);
}

double fileTimeMs(platform::FileTime t)
{
    return static_cast<double>(static_cast<std::int64_t>(t)) / 10000.0;
}

std::string intToText(int value)
{
    std::ostringstream text;
    text << value;
    return text.str();
}

std::string shortToText(std::uint16_t value)
{
    std::ostringstream text;
    text << value;
    return text.str();
}

std::string unsignedToText(std::uint32_t value)
{
    std::ostringstream text;
    text << value;
    return text.str();
}

std::string frameToText(std::uint16_t idWord)
{
    std::ostringstream text;
    text << std::hex << std::setw(4) << std::setfill('0') << idWord;
    return text.str();
}

std::string frameToText(const CanFrame& frame)
{
    return frameToText(frame.idWord);
}

// Hours are not wrapped into days: 3725 seconds give "1:02:05". The width is set again for each
// field because a stream forgets it after one output.
void elapsedToText(platform::FileTime now, platform::FileTime since, opctk::Variant& out)
{
    const std::uint64_t s = now > since ? (now - since) / 10000000 : 0;
    std::ostringstream text;
    text << s / 3600 << ':' << std::setw(2) << std::setfill('0') << s / 60 % 60 << ':' << std::setw(2)
         << std::setfill('0') << s % 60;
    out = opctk::Variant::bstr(text.str());
}

// Each byte is followed by a blank, the last one too.
std::string bytesToHex(const std::uint8_t* bytes, unsigned count)
{
    count %= 256;
    static const char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(count * 3);
    for (unsigned i = 0; i < count; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0x0F];
        text += ' ';
    }
    return text;
}

// The leading byte shown is the limited length, not necessarily the raw one.
std::string frameBytesToHex(const std::uint8_t* buffer)
{
    const std::uint8_t length = clampedLength(buffer);
    std::uint8_t shown[1 + kMaxDataLength];
    shown[0] = length;
    std::memcpy(shown + 1, buffer + 1, length);
    return bytesToHex(shown, 1u + length);
}
