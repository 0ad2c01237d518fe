/*
 * Decides from the arguments whether the program runs or only prints its usage or version, and
 * prepares the arguments for the window. A service word asked for on standard input is read here
 * and put in the place of its option, so the window receives it like one given directly.
 */
#include "client/main/CommandLine.h"

#include <QTextStream>

#include <cstdio>
#include <termios.h>
#include <unistd.h>

namespace command_line {

// Starts at 1 because entry 0 is the program name. The first match wins, wherever it stands:
// "--version --help" gives Version.
Action actionOf(const QStringList& arguments)
{
    for (int i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        if (argument == QLatin1String("--help") || argument == QLatin1String("-h"))
            return Action::Help;
        if (argument == QLatin1String("--version"))
            return Action::Version;
    }
    return Action::Run;
}

QString usageText(const QString& programName)
{
    // The single arg call replaces all three occurrences of %1.
    return QStringLiteral("Usage: %1 [service word]\n"
                          "       %1 --service-word-stdin\n"
                          "       %1 --help | --version\n"
                          "\n"
                          "The control client of the vorn high-voltage system.\n"
                          "\n"
                          "  service word          unlocks the service functions (Special mode)\n"
                          "  --service-word-stdin  reads the service word from standard input (on a\n"
                          "                        terminal: a prompt, without echo), so that it does\n"
                          "                        not show in the process list\n"
                          "  -h, --help            shows this text and ends\n"
                          "  --version             shows the version and ends\n"
                          "\n"
                          "The server is reached at $VORN_OPC_SOCKET, else\n"
                          "$XDG_RUNTIME_DIR/vornOPCServer.sock, else /tmp/vornOPCServer-<uid>.sock.\n")
        .arg(programName);
}

QString versionText()
{
    return QStringLiteral("%1 Version %2\n").arg(QLatin1String(kProgramName), QLatin1String(kReleaseVersion));
}

QString readServiceWord()
{
    const bool terminal = ::isatty(STDIN_FILENO) == 1;
    termios saved{};
    if (terminal && ::tcgetattr(STDIN_FILENO, &saved) == 0) {
        // The prompt goes to stderr, which leaves standard output free, and is flushed because it
        // has no line end.
        std::fputs("Service word: ", stderr);
        std::fflush(stderr);
        termios silent = saved;
        // Only the echo bit is cleared in a copy, so the saved settings can be restored after
        // reading. TCSAFLUSH also discards input typed before the switch.
        silent.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &silent);
    }
    QTextStream in(stdin);
    const QString line = in.readLine();
    if (terminal) {
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        // The Enter key was not echoed either, so the line is ended here.
        std::fputs("\n", stderr);
    }
    return line;
}

QStringList windowArguments(const QStringList& arguments)
{
    // The option counts only as the first argument. The result holds just the program name and the
    // word read; further arguments are dropped.
    if (arguments.size() >= 2 && arguments.at(1) == kServiceWordFromStdin)
        return {arguments.at(0), readServiceWord()};
    return arguments;
}

}  // namespace command_line
