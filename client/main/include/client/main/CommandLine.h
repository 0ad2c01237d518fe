#pragma once
// The control client's command line:
//
//   vornOpcControl [service word]
//   vornOpcControl --service-word-stdin
//   vornOpcControl --help | -h | --version
//
// --help and --version print their text and end the program before any
// window (or display connection) is made. --service-word-stdin reads the
// service word from standard input, so that it never shows in the process
// list. Any other first argument is the service word, as before.

#include <QString>
#include <QStringList>

namespace command_line {

inline const char* const kProgramName = "vorn OPC Control";
inline const char* const kReleaseVersion = "1.0.4.0";
inline const QString kServiceWordFromStdin = QStringLiteral("--service-word-stdin");

enum class Action { Run, Help, Version };

// The action the arguments (program name first) ask for.
Action actionOf(const QStringList& arguments);

QString usageText(const QString& programName);
QString versionText();

// One line from standard input, its line end taken off; on a terminal a
// prompt goes to standard error and the typed word is not echoed.
QString readServiceWord();

// The window's command line: the program name and the service word (read
// from standard input when asked to), as the window takes it.
QStringList windowArguments(const QStringList& arguments);

}  // namespace command_line
