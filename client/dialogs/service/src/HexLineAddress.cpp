#include "client/dialogs/service/HexLineAddress.h"

namespace {
constexpr int kAddressStart = 4;  // index of the first address digit
constexpr int kAddressDigits = 6;
}  // namespace

int hexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return 0;
}

QString hexLineAddress(const QByteArray& line, quint16 deviceClass)
{
    if (deviceClass != kPagedDeviceClass) {
        const QByteArray digits = line.mid(kAddressStart, kAddressDigits);
        return QString::fromLatin1(digits.left(2)) + QLatin1Char(':') + QString::fromLatin1(digits.mid(2));
    }
    quint32 address = 0;
    for (int i = kAddressStart; i < kAddressStart + kAddressDigits; ++i)
        address = (address << 4) | quint32(hexDigitValue(i < line.size() ? line.at(i) : '\0'));
    quint32 page = 0;
    quint32 offset = address & 0xFFFF;
    const bool s2Record = line.size() > 1 && line.at(1) == '2';
    if (s2Record && (address >> 16) >= 0x0E) {
        page = address >> 14;
        offset = 0x8000 + (address & 0x3FFF);
    }
    return QString::asprintf("%02X:%04X", page, offset);
}
