#include "configtool/OpcConfigFile.h"

namespace configtool {

QByteArray opcConfigText(const QStringList& lines) { return lines.join("\r\n").toUtf8(); }

namespace {

qint64 numberOf(const QByteArray& token) {
    bool ok = false;
    const qint64 value = token.toLongLong(&ok, 10);
    return ok ? value : 0;
}

}  // namespace

QList<DeviceEntry> parseOpcConfig(const QByteArray& text) {
    QList<DeviceEntry> entries;
    for (const QByteArray& piece : text.split('\n')) {
        const QList<QByteArray> tokens = piece.simplified().split(' ');
        if (tokens.size() < 5) continue;
        DeviceEntry entry;
        entry.name = QString::fromUtf8(tokens[0] + ' ' + tokens[1]);
        entry.canId = static_cast<quint16>(numberOf(tokens[2]));
        entry.deviceClass = static_cast<quint8>(numberOf(tokens[3]));
        entry.channels = static_cast<quint8>(numberOf(tokens[4]));
        entries.append(entry);
    }
    return entries;
}

}  // namespace configtool
