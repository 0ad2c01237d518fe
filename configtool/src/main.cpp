/*
 * Answers an information option before Qt needs a display, and otherwise shows the main window
 * until it ends.
 */
#include <QApplication>

#include "configtool/CommandLine.h"
#include "configtool/MainWindow.h"

int main(int argc, char* argv[])
{
    if (const auto exitCode = configtool::answerInfoOption(argc, argv))
        return *exitCode;
    QApplication application(argc, argv);
    MainWindow window;
    window.show();
    return application.exec();
}
