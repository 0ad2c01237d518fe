#pragma once
// The server's ini file as the tool reads and edits it. The file is worked on
// as bytes, so that the lines the tool does not change keep their bytes; the
// values the tool shows and writes are UTF-8.
//
// A line is classified by its first word after any leading ';' ("Hardware",
// "Channel", "BitRate", ...), never by a key word inside another key's value.

#include <QByteArray>
#include <QString>

#include <optional>

namespace configtool {

// True when `line` contains `key` (case-sensitive) and the regular expression
// `pattern` is found anywhere in it without regard to case; `value` is then its
// first captured group.
bool matchIniValue(const QString& line, const QString& key, const QString& pattern, QString& value);

// What the reader takes from the file, by the server's rules: from the first
// line holding [CAN] on (the whole file without one), the first active line of
// each key counts, and the Channel lines are those of the first active
// hardware block, up to its ReInitCAN line. A value the file does not give (or
// that does not fit its pattern) is absent.
struct IniValues {
    QString hardware;  // the first active Hardware line's value, empty without one
    quint16 bitRate = 125;
    quint16 lineMask = 0;                  // bit n: an active "Channel n" line of that block, n < 16
    std::optional<QString> opcConfigFile;  // as written, blanks inside kept
    std::optional<QString> cycleTime;
    std::optional<QString> logLevel;
    std::optional<QString> logPath;  // as written, blanks inside kept
    std::optional<bool> force;
    std::optional<bool> fastCommMode;
    bool hasActiveLines = false;  // any line that is neither empty nor a comment
};

IniValues readServerIni(const QByteArray& text);

// What Finish writes back.
struct IniChoices {
    QString hardware;  // "PEAK_USB", "PEAK_PCI", "SYST_USB", or what the file named
    quint16 bitRate = 125;
    quint16 lineMask = 0;
    QString opcConfigFile;  // never empty: the caller puts the default path in
    QString cycleTime;
    QString logLevel;
    QString logPath;
    bool fastCommMode = false;
};

// The file with the chosen hardware's block active and its Channel lines
// renewed, the blocks of other hardware commented out, and the key lines the
// first tab shows replaced. Every line the walk visits is normalised (blanks
// runs made one blank, CR and blanks at the ends removed); lines stay LF-separated.
QByteArray editServerIni(const QByteArray& text, const IniChoices& choices);

// Whether the file has an active Hardware line (one that is not a comment).
bool namesActiveHardware(const QByteArray& text);

// The server reads at most this many characters of an ini line and drops the rest.
constexpr int kServerLineChars = 127;
// The first active key line of an edited file whose value the tool writes
// (OpcConfigFile, CycleTime, LogLevel, LogPath) and that is longer than the
// server reads; none when every such line fits.
std::optional<QByteArray> lineTheServerWouldCut(const QByteArray& editedText);

}  // namespace configtool
