// The command line: --help and --version answer and end before any window or
// display is opened; the service word is the first argument, or read from
// standard input so that it does not show in the process list.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryFile>

#include <cstdio>

#include "client/main/CommandLine.h"

namespace {

TEST(CommandLine, HelpAndVersionEndWithoutAWindow)
{
    const struct {
        QStringList arguments;
        const char* starts;
    } cases[] = {
        {{"--help"}, "Usage: vornOpcControl [service word]\n"},
        {{"-h"}, "Usage: vornOpcControl [service word]\n"},
        {{"--version"}, "vorn OPC Control Version 1.0.4.0\n"},
        {{"someword", "--version"}, "vorn OPC Control Version 1.0.4.0\n"},
    };
    // No display at all: a program that tried to open a window would fail.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove("DISPLAY");
    environment.remove("WAYLAND_DISPLAY");
    environment.insert("QT_QPA_PLATFORM", "xcb");
    for (const auto& c : cases) {
        QProcess program;
        program.setProcessEnvironment(environment);
        program.start(VORN_BIN_DIR "/vornOpcControl", c.arguments);
        ASSERT_TRUE(program.waitForFinished(60000)) << c.arguments.join(' ').toStdString();
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0) << c.arguments.join(' ').toStdString();
        const QString out = QString::fromLocal8Bit(program.readAllStandardOutput());
        EXPECT_TRUE(out.startsWith(c.starts)) << out.toStdString();
    }
}

TEST(CommandLine, TheFirstArgumentStaysTheServiceWord)
{
    using command_line::Action;
    const struct {
        QStringList arguments;
        Action action;
    } cases[] = {
        {{"vornOpcControl"}, Action::Run},
        {{"vornOpcControl", "abcd"}, Action::Run},
        {{"vornOpcControl", "-help"}, Action::Run},
        {{"vornOpcControl", "--help"}, Action::Help},
        {{"vornOpcControl", "abcd", "-h"}, Action::Help},
        {{"vornOpcControl", "--version"}, Action::Version},
    };
    for (const auto& c : cases)
        EXPECT_EQ(command_line::actionOf(c.arguments), c.action) << c.arguments.join(' ').toStdString();
    EXPECT_EQ(command_line::windowArguments({"vornOpcControl", "abcd", "x"}),
              QStringList({"vornOpcControl", "abcd", "x"}));
}

TEST(CommandLine, TheServiceWordCanComeFromStandardInput)
{
    QTemporaryFile input;
    ASSERT_TRUE(input.open());
    input.write("s3cret word\nnext line\n");
    input.close();
    ASSERT_NE(std::freopen(input.fileName().toLocal8Bit().constData(), "r", stdin), nullptr);
    const QStringList arguments = command_line::windowArguments({"vornOpcControl", "--service-word-stdin"});
    std::freopen("/dev/null", "r", stdin);
    EXPECT_EQ(arguments, QStringList({"vornOpcControl", "s3cret word"}));
}

}  // namespace
