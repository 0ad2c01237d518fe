#pragma once
// The server's OPC configuration file: one device a line, "can0 ma05 0552 24 08",
// lines separated by CR LF, no line end after the last one.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include "configtool/DeviceTable.h"

namespace configtool {

// A device's line: the name, then the identifier, class and channel count in
// decimal, each with one "0" in front when shorter than 4, 2 and 2 digits.
QString opcConfigLine(const DeviceEntry& entry);
QStringList opcConfigLines(const QList<DeviceEntry>& entries);
// The lines joined into the file's text.
QByteArray opcConfigText(const QStringList& lines);

// The server reads at most this many characters of a line.
constexpr int kOpcConfigLineChars = 127;

struct OpcConfigReading {
    QList<DeviceEntry> devices;  // in file order, as the server serves them
    // One text per line the server would drop (or a device name that repeats
    // an earlier line), "line 3: \"can0 ma05 0x230 24 8\": why"; blank lines
    // are not mentioned.
    QStringList dropped;
};

// The file read by the server's rules: five fields split at blanks and tabs
// (more are not used), the line name "can0" to "can15", a device name holding
// "crate" or "ma", the identifier a decimal number from 0 to 2047, the class
// a decimal number (served modulo 256), the channel count a decimal number
// from 0 to 32; a module's class must be one the server serves (0 to 8 with
// at most 16 channels, 21 to 28, 39 to 41, 60, 70, 90). Decimal means ASCII
// digits only: no sign, no "0x", no letter, no other digit.
OpcConfigReading readOpcConfig(const QByteArray& text);

}  // namespace configtool
