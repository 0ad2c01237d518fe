#pragma once
// The module words and value checks the device sequences share.

#include <QString>

#include <cmath>

namespace sequence_words {

inline constexpr quint32 kStopRequest = 0x0004;    // module control and status bit 2: STOP mode
inline constexpr quint32 kClearEvents = 0x0040;    // module control bit 6
inline constexpr quint32 kSaveSetValues = 0x8000;  // module control bit 15

// A nominal value reads back as written, to within float noise.
inline bool sameNominal(float wanted, float read)
{
    return std::fabs(wanted - read) <= 1e-12f;
}

// A 16-bit word as four lower-case hexadecimal digits.
inline QString hex4(quint32 value)
{
    return QString("%1").arg(value & 0xFFFFu, 4, 16, QChar('0'));
}

// A value as the messages show it: up to six significant digits.
inline QString general(double value)
{
    return QString::number(value, 'g', 6);
}

}  // namespace sequence_words
