// The program entry: the status window, then the server's whole life on it.
#include <string>

#include "platform/StatusWindow.h"
#include "server/ServerProgram.h"

int main(int argc, char** argv)
{
    std::string commandLine;
    for (int i = 1; i < argc; ++i) {
        if (i > 1)
            commandLine += ' ';
        commandLine += argv[i];
    }
    if (const auto answered = answerInformationRequest(commandLine))
        return *answered;
    const auto window = platform::createStatusWindow();
    window->show(platform::StatusWindow::Show::Normal);
    return runServer(*window, commandLine);
}
