#include "configtool/ServerIni.h"

#include <QList>
#include <QRegularExpression>

namespace configtool {

bool matchIniValue(const QString& line, const QString& key, const QString& pattern, QString& value)
{
    if (!line.contains(key, Qt::CaseSensitive))
        return false;
    const QRegularExpressionMatch match =
        QRegularExpression(pattern, QRegularExpression::CaseInsensitiveOption).match(line);
    if (!match.hasMatch())
        return false;
    value = match.captured(1);
    return true;
}

namespace {

// The first word of a line after any leading ';'.
QByteArray keyWordOf(const QByteArray& line)
{
    const QByteArray normalised = line.simplified();
    int start = 0;
    while (start < normalised.size() && normalised[start] == ';')
        ++start;
    int end = normalised.indexOf(' ', start);
    if (end < 0)
        end = normalised.size();
    return normalised.mid(start, end - start);
}

// A line of this key whose value fits the pattern.
bool matchKeyLine(const QByteArray& line, const char* key, const char* pattern, QString& value)
{
    return keyWordOf(line) == key && matchIniValue(QString::fromUtf8(line), key, pattern, value);
}

bool isKeyLine(const QByteArray& line, const char* key, const char* pattern)
{
    QString ignored;
    return matchKeyLine(line, key, pattern, ignored);
}

bool isHardwareLine(const QByteArray& line)
{
    return isKeyLine(line, "Hardware", "Hardware (.*)");
}
bool isReInitLine(const QByteArray& line)
{
    return keyWordOf(line) == "ReInitCAN";
}
bool isSectionLine(const QByteArray& line)
{
    return line.trimmed().startsWith('[');
}
// Where a hardware block that lacks its ReInitCAN line ends at the latest.
bool endsBlock(const QByteArray& line)
{
    return isHardwareLine(line) || isSectionLine(line);
}

// A path as the line writes it: everything after the key word, runs of blanks inside kept.
QString rawValue(const QByteArray& line)
{
    const QByteArray text = line.trimmed();
    const int blank = text.indexOf(' ');
    const int tab = text.indexOf('\t');
    int end = blank < 0 ? tab : (tab < 0 ? blank : qMin(blank, tab));
    if (end < 0)
        end = text.size();
    return QString::fromUtf8(text.mid(end).trimmed());
}

// A value taken as true when its first word is "true", so that a comment after it does not count.
bool isTrue(const QString& value)
{
    return value.section(' ', 0, 0) == "true";
}

}  // namespace

IniValues readServerIni(const QByteArray& text)
{
    IniValues values;
    QList<QByteArray> pieces = text.split('\n');
    for (const QByteArray& piece : pieces) {
        const QByteArray line = piece.simplified();
        if (!line.isEmpty() && !line.startsWith(';'))
            values.hasActiveLines = true;
    }
    // The server reads its keys from the [CAN] line on.
    for (int i = 0; i < pieces.size(); ++i) {
        if (pieces[i].contains("[CAN]")) {
            pieces = pieces.mid(i);
            break;
        }
    }
    bool hardwareFound = false;
    bool inHardwareBlock = false;
    bool bitRateFound = false;
    for (const QByteArray& piece : pieces) {
        const QByteArray line = piece.simplified();
        // A hardware block's Channel lines end at its ReInitCAN line, commented or not.
        if (inHardwareBlock && line.contains("ReInitCAN"))
            inHardwareBlock = false;
        if (line.isEmpty() || line.startsWith(';'))
            continue;
        // As the server reads them, the first line of each key counts.
        QString value;
        if (matchKeyLine(line, "Hardware", "Hardware (.*)", value)) {
            if (hardwareFound)
                continue;
            values.hardware = value;
            hardwareFound = inHardwareBlock = true;
        } else if (matchKeyLine(line, "Channel", "Channel (\\d{1,2})", value)) {
            const int channel = value.toInt();
            if (inHardwareBlock && channel < 16)
                values.lineMask |= 1u << channel;
        } else if (matchKeyLine(line, "BitRate", "BitRate (\\d{2,3})", value)) {
            if (!bitRateFound)
                values.bitRate = value.toUShort();
            bitRateFound = true;
        } else if (matchKeyLine(line, "OpcConfigFile", "OpcConfigFile (.*)", value)) {
            if (!values.opcConfigFile)
                values.opcConfigFile = rawValue(piece);
        } else if (matchKeyLine(line, "CycleTime", "CycleTime (\\d{2,5})", value)) {
            if (!values.cycleTime)
                values.cycleTime = value;
        } else if (matchKeyLine(line, "LogLevel", "LogLevel (\\d{1,3})", value)) {
            if (!values.logLevel)
                values.logLevel = value;
        } else if (matchKeyLine(line, "LogPath", "LogPath (.*)", value)) {
            if (!values.logPath)
                values.logPath = rawValue(piece);
        } else if (matchKeyLine(line, "Force", "Force (.*)", value)) {
            if (!values.force)
                values.force = isTrue(value);
        } else if (matchKeyLine(line, "FastCommMode", "FastCommMode (.*)", value)) {
            if (!values.fastCommMode)
                values.fastCommMode = isTrue(value);
        }
    }
    return values;
}

namespace {

QByteArray oneLine(const QString& value)
{
    QByteArray bytes = value.toUtf8();
    bytes.replace('\r', "").replace('\n', "");
    return bytes;
}

void uncomment(QByteArray& line)
{
    line = line.simplified();
    while (line.startsWith(';'))
        line.remove(0, 1);
}

class IniEditor {
public:
    IniEditor(const QByteArray& text, const IniChoices& choices)
        : lines_(text.split('\n')), choices_(choices), hardware_(choices.hardware.toUtf8())
    {}

    QByteArray run()
    {
        for (int i = 0; i < lines_.size(); ++i) {
            normalise(i);
            if (isHardwareLine(lines_[i])) {
                const int stop = editHardwareBlock(i);
                // A block that got no Channel line and ended at the next
                // Hardware line: that line is walked next like any other.
                if (stop > i && stop < lines_.size() && isHardwareLine(lines_[stop])) {
                    i = stop - 1;
                    continue;
                }
                i = stop;
            }
            if (i < lines_.size())
                replaceKeyLine(lines_[i]);
        }
        return lines_.join('\n');
    }

private:
    void normalise(int i)
    {
        if (i < lines_.size())
            lines_[i] = lines_[i].simplified();
    }

    // Returns the line at which the walk stopped.
    int editHardwareBlock(int i)
    {
        const bool chosen = lines_[i].contains(hardware_);
        const bool commented = lines_[i].startsWith(';');
        if (chosen && commented) {
            uncomment(lines_[i]);
            return renewChannels(i, true);
        }
        if (chosen)
            return renewChannels(i, false);
        if (!commented)
            return commentBlock(i);
        return i;
    }

    // The chosen hardware's block: its Channel lines go, new ones stand in front
    // of its ReInitCAN line; without one, the block ends at the next Hardware
    // line, section or the end of the file, and they follow its last line.
    int renewChannels(int hardwareLine, bool uncommentEnd)
    {
        int i = hardwareLine + 1;
        normalise(i);
        while (i < lines_.size()) {
            if (isKeyLine(lines_[i], "Channel", "Channel (.*)")) {
                lines_.removeAt(i);  // the line moving up is examined as it stands
                continue;
            }
            if (isReInitLine(lines_[i])) {
                if (uncommentEnd)
                    uncomment(lines_[i]);
                break;
            }
            if (endsBlock(lines_[i]))
                break;
            ++i;
            normalise(i);
        }
        if (i == lines_.size() || !isReInitLine(lines_[i])) {
            while (i > hardwareLine + 1 && lines_[i - 1].trimmed().isEmpty())
                --i;
        }
        const int first = i;
        for (int n = 0; n < 16; ++n) {
            if (!(choices_.lineMask & (1u << n)))
                continue;
            lines_.insert(i++, "Channel " + QByteArray::number(n) + " ;channel 0 to 15 of the " + hardware_ +
                                   " card which are build in your system ");
        }
        return first;
    }

    // Another hardware's active block, Hardware line through ReInitCAN, becomes a comment.
    int commentBlock(int i)
    {
        lines_[i].prepend(';');
        while (i + 1 < lines_.size()) {
            normalise(i + 1);
            if (endsBlock(lines_[i + 1]))
                break;
            if (i + 1 == lines_.size() - 1 && lines_[i + 1].isEmpty())
                break;  // the final line end
            ++i;
            lines_[i].prepend(';');
            if (isReInitLine(lines_[i]))
                break;
        }
        return i;
    }

    void replaceKeyLine(QByteArray& line)
    {
        QString value;
        if (matchKeyLine(line, "OpcConfigFile", "OpcConfigFile (.*)", value)) {
            line = "OpcConfigFile " + oneLine(choices_.opcConfigFile);
        } else if (matchKeyLine(line, "BitRate", "BitRate (\\d{2,3})", value)) {
            // The whole number the line gives, not only the digits the pattern takes.
            QString number;
            matchIniValue(QString::fromUtf8(line), "BitRate", "BitRate (\\d{2,3}\\d*)", number);
            bool ok = false;
            const qulonglong given = number.toULongLong(&ok);
            if (!ok || given != choices_.bitRate)
                line = "BitRate " + QByteArray::number(choices_.bitRate);
        } else if (matchKeyLine(line, "CycleTime", "CycleTime (\\d{2,5})", value)) {
            line = "CycleTime " + oneLine(choices_.cycleTime);
        } else if (matchKeyLine(line, "LogLevel", "LogLevel (\\d{1,3})", value)) {
            line = "LogLevel " + oneLine(choices_.logLevel);
        } else if (matchKeyLine(line, "LogPath", "LogPath (.*)", value)) {
            line = "LogPath " + oneLine(choices_.logPath);
        } else if (matchKeyLine(line, "Force", "Force (.*)", value)) {
            line = "Force true";
        } else if (matchKeyLine(line, "FastCommMode", "FastCommMode (.*)", value)) {
            line = choices_.fastCommMode ? "FastCommMode true" : "FastCommMode false";
        }
    }

    QList<QByteArray> lines_;
    const IniChoices& choices_;
    const QByteArray hardware_;
};

}  // namespace

QByteArray editServerIni(const QByteArray& text, const IniChoices& choices)
{
    return IniEditor(text, choices).run();
}

bool namesActiveHardware(const QByteArray& text)
{
    for (const QByteArray& line : text.split('\n')) {
        if (!line.trimmed().startsWith(';') && isHardwareLine(line))
            return true;
    }
    return false;
}

std::optional<QByteArray> lineTheServerWouldCut(const QByteArray& editedText)
{
    for (QByteArray line : editedText.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.size() <= kServerLineChars)
            continue;
        const QByteArray key = line.left(line.indexOf(' '));
        if (key == "OpcConfigFile" || key == "CycleTime" || key == "LogLevel" || key == "LogPath")
            return line;
    }
    return std::nullopt;
}

}  // namespace configtool
