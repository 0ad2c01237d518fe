// --help and --version print and end without a window: the program runs with
// no display at all, where a window could not open.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>

namespace {

struct ToolRun {
    int exitCode = -1;
    QString output;
};

ToolRun runTool(const QStringList& arguments)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(name);
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(VORN_BIN_DIR "/vornOpcConfig", arguments);
    EXPECT_TRUE(process.waitForFinished(30000));
    ToolRun run;
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.output = QString::fromLocal8Bit(process.readAllStandardOutput());
    return run;
}

}  // namespace

TEST(CommandLine, HelpAndVersionPrintAndEndWithoutAWindow)
{
    const ToolRun help = runTool({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.output.startsWith("Usage: vornOpcConfig [--help | --version]\n"))
        << help.output.toStdString();
    EXPECT_TRUE(help.output.contains("--version  print the version and end"));

    const ToolRun version = runTool({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_TRUE(version.output.startsWith("vorn OPC Config Version 6.004\nbuild "))
        << version.output.toStdString();

    // Without either, the program wants a display, and here there is none.
    EXPECT_NE(runTool({}).exitCode, 0);
}
