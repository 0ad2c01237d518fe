#pragma once
// The address of a Motorola S-record line as the firmware transfer shows it.

#include <QByteArray>
#include <QString>

// The device class whose firmware is laid out in 16 KiB pages.
inline constexpr quint16 kPagedDeviceClass = 20;

// 0 to 15 for '0' to '9', 'a' to 'f' and 'A' to 'F'; 0 for any other character.
int hexDigitValue(char c);

// "PP:OOOO" from the six characters at positions 5 to 10 (counted from 1) of
// `line`. Modules of device class 20 see the 24-bit address of an S2 record at
// 0x0E0000 and above as 16 KiB pages mapped at 0x8000; every other module gets
// the six characters as they stand, with a colon after the first two.
QString hexLineAddress(const QByteArray& line, quint16 deviceClass);
