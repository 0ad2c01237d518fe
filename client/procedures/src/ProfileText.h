#pragma once
// The text of a profile file: "[group]" headings and "key=value" lines, read
// as plain text. A value is the text after the '=' with the spaces around it
// removed; nothing in it is decoded. The reader refuses, with the reason,
// what is not such a text: an empty file, a file larger than kMaxBytes, a line
// longer than kMaxLineLength, bytes that are not text (binary data, UTF-16),
// a last line without its line end (a file cut short) and lines that are
// neither a heading, a key=value line, a comment (';') nor blank.
//
// Written back, every line that was not set stays as it was.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <optional>

class ProfileText {
public:
    static constexpr qint64 kMaxBytes = 1024 * 1024;
    static constexpr int kMaxLineLength = 4096;

    // Reads `bytes`; on failure `error` tells why and the text is empty.
    static ProfileText parse(const QByteArray& bytes, QString* error);
    // Reads the file at `path` the same way; also refuses a file that cannot
    // be opened or is too large, without reading it.
    static ProfileText readFile(const QString& path, QString* error);

    bool hasGroup(const QString& group) const;
    // The value of `key` in `group`; the last one when the key is repeated.
    std::optional<QByteArray> value(const QString& group, const QString& key) const;

    // Gives `key` in `group` the value: every line of that key in the group
    // takes it; without one a line is added at the group's end, and a group
    // that is missing is added at the end of the text.
    void set(const QString& group, const QString& key, const QByteArray& value);

    QByteArray toBytes() const;
    // Writes the text into a temporary file beside `path` and puts it in
    // place only when every byte has been written, flushed and synced, so a
    // failure leaves the file there as it was. Empty on success, else the reason.
    QString writeFile(const QString& path) const;

private:
    enum class Kind { Other, Heading, Entry };
    struct Line {
        Kind kind = Kind::Other;
        QByteArray raw;  // as read, without its line end; a set value's new text
    };

    // Where a key of a group is found: "<group>\n<key>".
    static QByteArray slot(const QByteArray& group, const QByteArray& key);

    QList<Line> lines_;
    QHash<QByteArray, QByteArray> values_;   // by slot, the last line's value
    QHash<QByteArray, QList<int>> entries_;  // by slot, the lines of that key
    QHash<QByteArray, int> groupEnds_;       // by group, its last heading or entry line
    QHash<int, QList<QByteArray>> added_;    // after a line, the slots of keys set there
};
