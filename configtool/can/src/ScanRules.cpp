/*
 * Holds the scan's decisions as functions without state: which identifiers and classes count, and
 * what a row is called. Length checks come before decoding, since a data byte beyond the frame
 * reads as 0 and would pass for a real value.
 */
#include "configtool/can/ScanRules.h"

#include <algorithm>
#include <array>

namespace scan {

bool isAcceptedClass(int deviceClass)
{
    // The array's size is written out, so adding a class means raising it too.
    static constexpr std::array<int, 22> accepted = {0,  1,  2,  5,  6,  7,  8,  21, 22, 23, 24,
                                                     25, 26, 27, 28, 30, 39, 40, 41, 60, 70, 90};
    return std::find(accepted.begin(), accepted.end(), deviceClass) != accepted.end();
}

std::optional<quint16> crateIdentifier(const CanBuffer& frame)
{
    if (!frame.has(6))
        return std::nullopt;
    // D5 gives the upper eight bits and the high half of D6 the lower four: 0x61 and 0x80 make
    // 0x618, which is crate 3.
    return static_cast<quint16>((frame.d(5) << 4) + (frame.d(6) >> 4));
}

bool isCrateIdentifier(quint16 identifier)
{
    return identifier >= 0x600 && identifier <= 0x7F8 && identifier % 8 == 0;
}

int crateNumber(quint16 identifier)
{
    // A plain division would round toward zero and make 0x5FF crate 0; the shift gives -1.
    return (static_cast<int>(identifier) - 0x600) >> 3;  // arithmetic: rounds toward minus infinity
}

QString crateRowName(int line, quint16 identifier)
{
    const QString number = QString::number(crateNumber(identifier));
    return QString("can%1 crate").arg(line) + (number.size() == 1 ? "0" : "") + number;
}

bool isLogOnRequest(quint32 idWord, const CanBuffer& frame)
{
    constexpr quint8 kLogOnCommand = 0xD8;
    const quint32 identifier = idWord & 0x7FF;
    // Bit 0 is not tested, so 0x228 and 0x229 both pass, while 0x22A fails on bit 1.
    return frame.has(2) && frame.d(0) == kLogOnCommand && identifier < 0x400 && (identifier & 0x6) == 0;
}

std::optional<quint8> logOnClass(const CanBuffer& frame)
{
    if (!frame.has(2))
        return std::nullopt;
    return frame.d(2);
}

bool takesLogOn(quint32 idWord, const CanBuffer& frame)
{
    if (!isLogOnRequest(idWord, frame))
        return false;
    const std::optional<quint8> deviceClass = logOnClass(frame);
    return deviceClass && isAcceptedClass(*deviceClass);
}

QString moduleRowName(const QString& lineText, quint16 identifier, quint8 deviceClass)
{
    const bool newerSeries = (identifier & 0x200) != 0 || deviceClass >= 20;
    // The mask removes bit 9 from the shifted value: 0x228 >> 3 is 69, and 69 & 0x3F is 5, hence
    // "ma05".
    const int address = (identifier >> 3) & 0x3F;
    return QString("can%1 %2%3").arg(lineText, newerSeries ? "ma" : "mp").arg(address, 2, 10, QChar('0'));
}

}  // namespace scan
