#pragma once
// The module words and value checks the device sequences share.

#include <QString>

#include <cmath>

namespace sequence_words {

// Reads of the control word while a module saves its set values, until the
// save bit clears.
inline constexpr int kSaveDoneAttempts = 5000;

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
