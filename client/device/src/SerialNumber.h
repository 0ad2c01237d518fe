#pragma once
#include <QString>

// The serial number in a DeviceID text: leading blanks skipped, an optional
// sign, then the decimal digits up to the first other character; 0 without
// digits. Numbers beyond int are held at its bounds.
int serialNumberOf(const QString& deviceIdText);
