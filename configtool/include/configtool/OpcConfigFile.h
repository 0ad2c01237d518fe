#pragma once
// The server's OPC configuration file: one device a line, "can0 ma05 0552 24 08",
// lines separated by CR LF, no line end after the last one.

#include <QByteArray>
#include <QList>
#include <QStringList>

#include "configtool/DeviceTable.h"

namespace configtool {

QByteArray opcConfigText(const QStringList& lines);

// The devices of a file, in file order: the name is the first two tokens, then
// the CAN id, the device class and the channel count in decimal (a token that
// is no number gives 0), each cut to its field. Lines of fewer than five
// tokens are skipped.
QList<DeviceEntry> parseOpcConfig(const QByteArray& text);

}  // namespace configtool
