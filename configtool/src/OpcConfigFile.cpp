/*
 * Turns device entries into the text of the OPC configuration and reads such text back. Writing
 * goes from entry to line to CRLF-joined bytes. Reading cuts the text into lines and fields, and
 * each line that is not blank ends up either as a device or as a dropped line with its reason. A
 * written name holds two fields, the CAN line and the device name, so an entry gives the five
 * fields the reader asks for.
 */
#include "configtool/OpcConfigFile.h"

#include <QHash>
#include <optional>

#include "canlib/IdWord.h"

namespace configtool {

namespace {

// One "0" in front of a shorter text, however short it is.
QString padded(const QString& text, int width)
{
    return text.size() < width ? "0" + text : text;
}

}  // namespace

QString opcConfigLine(const DeviceEntry& entry)
{
    // Identifier 512 gives "0512" but 8 gives only "08"; the reader takes both, as leading zeros
    // do not change the number.
    return entry.name + " " + padded(QString::number(entry.canId), 4) + " " +
           padded(QString::number(entry.deviceClass), 2) + " " + padded(QString::number(entry.channels), 2);
}

QStringList opcConfigLines(const QList<DeviceEntry>& entries)
{
    QStringList lines;
    for (const DeviceEntry& entry : entries)
        lines << opcConfigLine(entry);
    return lines;
}

QByteArray opcConfigText(const QStringList& lines)
{
    // No line end follows the last line.
    return lines.join("\r\n").toUtf8();
}

namespace {

constexpr quint32 kMaxIdentifier = 2047;
constexpr quint32 kMaxChannels = 32;
constexpr quint32 kMaxOlderSeriesChannels = 16;
constexpr int kLineCount = idword::kLineCount;

// A whole field of ASCII digits that fits 32 bits.
std::optional<quint32> decimal(const QByteArray& field)
{
    // Ten digits are enough for 4294967295, so the conversion below cannot overflow; 4294967296
    // also has ten and falls to the range check.
    if (field.isEmpty() || field.size() > 10)
        return std::nullopt;
    for (const char c : field)
        if (c < '0' || c > '9')
            return std::nullopt;
    bool ok = false;
    const qulonglong value = field.toULongLong(&ok, 10);
    if (!ok || value > 0xFFFFFFFFull)
        return std::nullopt;
    return static_cast<quint32>(value);
}

bool isLineName(const QByteArray& field)
{
    // The whole field must match: "can1" passes, "can01" and "CAN1" do not.
    for (int line = 0; line < kLineCount; ++line)
        if (field == "can" + QByteArray::number(line))
            return true;
    return false;
}

bool isNewerSeries(quint32 c)
{
    return (c >= 21 && c <= 28) || (c >= 39 && c <= 41) || c == 60 || c == 70 || c == 90;
}

QList<QByteArray> fieldsOf(const QByteArray& line)
{
    QList<QByteArray> fields;
    // Runs of blanks or tabs leave empty parts, which are skipped so that they do not shift the
    // field positions.
    for (const QByteArray& field : line.split(' ')) {
        for (const QByteArray& part : field.split('\t'))
            if (!part.isEmpty())
                fields.append(part);
    }
    return fields;
}

// Why the server drops the line; empty when it serves it as `entry`.
QString whyDropped(const QList<QByteArray>& f, DeviceEntry& entry)
{
    // This must come before the fields are indexed. Fields after the fifth are ignored.
    if (f.size() < 5)
        return QString("it has %1 of the five fields (line, device name, identifier, class, channel count)")
            .arg(f.size());
    const auto identifier = decimal(f[2]);
    const auto deviceClass = decimal(f[3]);
    const auto channels = decimal(f[4]);
    const QString name = QString::fromUtf8(f[1]);
    if (!isLineName(f[0]))
        return QString("\"%1\" is not a CAN line (can0 to can15)").arg(QString::fromUtf8(f[0]));
    if (!identifier || *identifier > kMaxIdentifier)
        return QString("the identifier \"%1\" is not a decimal number from 0 to 2047")
            .arg(QString::fromUtf8(f[2]));
    if (!deviceClass)
        return QString("the class \"%1\" is not a decimal number").arg(QString::fromUtf8(f[3]));
    if (!channels || *channels > kMaxChannels)
        return QString("the channel count \"%1\" is not a decimal number from 0 to 32")
            .arg(QString::fromUtf8(f[4]));
    if (!name.contains("crate") && !name.contains("ma"))
        return QString("the device name \"%1\" names neither a crate (\"crate\") nor a module (\"ma\")")
            .arg(name);
    // A name containing both words counts as a crate.
    const bool crate = name.contains("crate");
    const quint32 firstIdentifier = crate ? 0x600 : 0x200;
    // Modules run from 512 to 1016 and crates from 1536 to 2040, in steps of 8; a crate at 1540 is
    // refused because 1540 % 8 is 4.
    if (*identifier < firstIdentifier || *identifier > firstIdentifier + 0x1F8 || *identifier % 8 != 0)
        return QString("the identifier %1 is no %2's base identifier (%3 + 8 x number, up to %4)")
            .arg(*identifier)
            .arg(crate ? "crate" : "module")
            .arg(firstIdentifier)
            .arg(firstIdentifier + 0x1F8);
    // The class wraps to one byte before it is judged and stored: 277 is served as 21. Crates skip
    // the class checks below.
    const quint32 servedClass = *deviceClass % 256;
    if (!crate) {
        if (servedClass <= 8 && *channels > kMaxOlderSeriesChannels)
            return QString("a module of class %1 has at most 16 channels, not %2")
                .arg(servedClass)
                .arg(*channels);
        if (servedClass > 8 && !isNewerSeries(servedClass))
            return QString(
                       "the module class %1 is not served (0 to 8, 21 to 28, 39 to 41, 60, 70 and 90 are)")
                .arg(servedClass);
    }
    // The entry is filled only once every check has passed. The CAN line is part of the name, so
    // equal device names on two lines do not clash.
    entry.name = QString::fromUtf8(f[0]) + ' ' + name;
    entry.canId = static_cast<quint16>(*identifier);
    entry.deviceClass = static_cast<quint8>(servedClass);
    entry.channels = static_cast<quint8>(*channels);
    return QString();
}

}  // namespace

OpcConfigReading readOpcConfig(const QByteArray& text)
{
    OpcConfigReading reading;
    QHash<QString, int> lineOfName;
    const QList<QByteArray> lines = text.split('\n');
    for (int i = 0; i < lines.size(); ++i) {
        // The cut comes before the checks, so a longer line is judged only by what is left of it.
        QByteArray line = lines[i].left(kOpcConfigLineChars);
        while (line.endsWith('\r'))
            line.chop(1);
        if (line.trimmed().isEmpty())
            continue;
        // Blank lines count too, so the number matches the place in the text.
        const int number = i + 1;
        DeviceEntry entry;
        QString why = whyDropped(fieldsOf(line), entry);
        if (why.isEmpty() && lineOfName.contains(entry.name))
            why = QString("the device %1 repeats line %2").arg(entry.name).arg(lineOfName.value(entry.name));
        if (!why.isEmpty()) {
            reading.dropped << QString("line %1: \"%2\": %3").arg(number).arg(QString::fromUtf8(line), why);
            continue;
        }
        // Only accepted lines are remembered: the first valid one wins, and a dropped line does
        // not block its name.
        lineOfName.insert(entry.name, number);
        reading.devices.append(entry);
    }
    return reading;
}

}  // namespace configtool
