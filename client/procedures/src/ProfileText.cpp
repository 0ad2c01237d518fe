/*
 * Holds a profile file as its lines plus an index of values, so that a save can change single
 * values and keep comments, order and unknown keys. readFile() fetches a bounded number of bytes
 * and parse() splits them into lines, refusing the file at the first one it cannot understand.
 * set() rewrites the lines of a known key or queues a new one behind its group's last entry.
 * toBytes() joins both, and writeFile() replaces the file only after all bytes are written.
 */
#include "ProfileText.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("ProfileText", text);
}

const QByteArray kUtf8Mark("\xEF\xBB\xBF");

// Tab, line feed and carriage return are the only control bytes of a text.
bool isTextByte(char byte)
{
    const auto value = static_cast<unsigned char>(byte);
    return value >= 0x20 ? value != 0x7F : (value == '\t' || value == '\n' || value == '\r');
}

}  // namespace

// Clears the error first, so an empty error afterwards means success. On failure the returned text
// is empty and must not be used.
ProfileText ProfileText::parse(const QByteArray& bytes, QString* error)
{
    error->clear();
    if (bytes.size() > kMaxBytes) {
        *error = tr("The file is larger than %1 KiB.").arg(kMaxBytes / 1024);
        return {};
    }
    const QByteArray text = bytes.startsWith(kUtf8Mark) ? bytes.mid(kUtf8Mark.size()) : bytes;
    if (text.trimmed().isEmpty()) {
        *error = tr("The file is empty.");
        return {};
    }

    ProfileText parsed;
    QByteArray group;
    int number = 0;
    int start = 0;
    while (start < text.size()) {
        ++number;
        int end = start;
        while (end < text.size() && text[end] != '\n' && text[end] != '\r') {
            if (!isTextByte(text[end])) {
                *error = tr("Line %1 holds bytes that are not text: this is not a profile.").arg(number);
                return {};
            }
            ++end;
        }
        if (end - start > kMaxLineLength) {
            *error = tr("Line %1 is longer than %2 characters.").arg(number).arg(kMaxLineLength);
            return {};
        }
        Line line;
        line.raw = text.mid(start, end - start);
        const QByteArray content = line.raw.trimmed();
        // Every line with content needs a line end, and toBytes() writes one after each line. A
        // file cut off in "VoltageSet=15" would otherwise load as a shorter but valid number.
        if (end == text.size() && !content.isEmpty()) {
            *error = tr("The file ends inside line %1: it may have been cut short.").arg(number);
            return {};
        }
        // A line end is "\n", "\r\n" or "\r".
        start = end + ((end + 1 < text.size() && text[end] == '\r' && text[end + 1] == '\n') ? 2 : 1);

        const int index = parsed.lines_.size();
        const int equals = content.indexOf('=');
        if (content.isEmpty() || content.startsWith(';')) {
            line.kind = Kind::Other;
        } else if (content.startsWith('[')) {
            // For "[]" the name is empty and for "[" the closing bracket is missing; both are
            // refused.
            const QByteArray name = content.mid(1, content.size() - 2).trimmed();
            if (!content.endsWith(']') || name.isEmpty()) {
                *error = tr("Line %1 is not a [group] heading.").arg(number);
                return {};
            }
            group = name;
            line.kind = Kind::Heading;
            // Marks the last heading or entry of the group. Blank lines and comments do not move
            // it, so new keys land directly behind the entries, ahead of the gap before the next
            // group.
            parsed.groupEnds_[group] = index;
        } else if (equals > 0 && !content.left(equals).trimmed().isEmpty()) {
            line.kind = Kind::Entry;
            // Entries ahead of any heading belong to the group with the empty name.
            const QByteArray at = slot(group, content.left(equals).trimmed());
            // If a key comes twice in a group the last value counts, but the indexes of all its
            // lines are kept, so that set() can rewrite each of them.
            parsed.values_[at] = content.mid(equals + 1).trimmed();
            parsed.entries_[at] << index;
            parsed.groupEnds_[group] = index;
        } else {
            *error = tr("Line %1 is neither a [group] heading nor a key=value line.").arg(number);
            return {};
        }
        parsed.lines_ << line;
    }
    return parsed;
}

ProfileText ProfileText::readFile(const QString& path, QString* error)
{
    // A device or a pipe could give bytes without end, or none ever.
    const QFileInfo info(path);
    if (info.isDir()) {
        *error = tr("It is a folder.");
        return {};
    }
    if (info.exists() && !info.isFile()) {
        *error = tr("It is not a regular file.");
        return {};
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return {};
    }
    // One byte more than allowed tells a file that is too large.
    const QByteArray bytes = file.read(kMaxBytes + 1);
    if (file.error() != QFileDevice::NoError) {
        *error = file.errorString();
        return {};
    }
    return parse(bytes, error);
}

// A line feed is a sure separator, since names taken from a single line cannot contain one.
// toBytes() relies on this to get the key back.
QByteArray ProfileText::slot(const QByteArray& group, const QByteArray& key)
{
    return group + '\n' + key;
}

bool ProfileText::hasGroup(const QString& group) const
{
    return groupEnds_.contains(group.toUtf8());
}

std::optional<QByteArray> ProfileText::value(const QString& group, const QString& key) const
{
    const auto found = values_.constFind(slot(group.toUtf8(), key.toUtf8()));
    if (found == values_.cend())
        return std::nullopt;
    return *found;
}

void ProfileText::set(const QString& group, const QString& key, const QByteArray& value)
{
    const QByteArray groupName = group.toUtf8();
    const QByteArray keyName = key.toUtf8();
    const QByteArray at = slot(groupName, keyName);
    const bool known = values_.contains(at);
    values_[at] = value;
    // All lines of a repeated key get the new value, so no old one is left to contradict it.
    // Spaces around "=" are lost in a rewritten line.
    if (known) {
        // Lines read are rewritten; a line added before takes the value when written.
        for (int line : entries_.value(at))
            lines_[line].raw = keyName + '=' + value;
        return;
    }
    if (!groupEnds_.contains(groupName)) {
        const int last = lines_.size() - 1;
        // Sets the new group apart by a blank line, unless the text is empty or already ends in
        // one. Lines queued behind the last line count as content too, though lines_ does not show
        // them.
        if (last >= 0 && (added_.contains(last) || !lines_[last].raw.trimmed().isEmpty()))
            lines_ << Line{};
        lines_ << Line{Kind::Heading, '[' + groupName + ']'};
        groupEnds_[groupName] = lines_.size() - 1;
    }
    // Only the slot is queued, not the value: a later set() of the same key changes the value
    // without adding a second line. Keys come out in the order in which they were first set.
    added_[groupEnds_[groupName]] << at;
}

// Line ends become "\n" whatever the file had, and a UTF-8 mark dropped by parse() is not written
// back.
QByteArray ProfileText::toBytes() const
{
    QByteArray bytes;
    for (int i = 0; i < lines_.size(); ++i) {
        bytes += lines_[i].raw + '\n';
        for (const QByteArray& at : added_.value(i))
            bytes += at.mid(at.indexOf('\n') + 1) + '=' + values_.value(at) + '\n';
    }
    return bytes;
}

// QSaveFile writes to a temporary file and renames it over the target in commit(), so a failure
// before that leaves the old profile in place.
QString ProfileText::writeFile(const QString& path) const
{
    const QByteArray bytes = toBytes();
    QSaveFile file(path);
    // Unbuffered, a write that stops part way (a full disk, a size limit) is
    // seen at once, and the next one gives the system's reason.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return file.errorString();
    const char* data = bytes.constData();
    qint64 left = bytes.size();
    while (left > 0) {
        const qint64 written = file.write(data, left);
        // Zero counts as a failure too, or the loop would never end. A short write just moves on
        // and tries the rest.
        if (written <= 0) {
            const QString reason = file.errorString();
            file.cancelWriting();
            return reason;
        }
        data += written;
        left -= written;
    }
    // The data must reach the disk before the rename; otherwise a power loss could leave the new
    // name on an incomplete file. fsync() is called outside Qt, so its reason comes from errno
    // when the file object reports no error.
    if (!file.flush() || ::fsync(file.handle()) != 0) {
        const QString reason = file.error() != QFileDevice::NoError
                                   ? file.errorString()
                                   : QString::fromLocal8Bit(std::strerror(errno));
        file.cancelWriting();
        return reason;
    }
    if (!file.commit())
        return file.errorString();
    return QString();
}
