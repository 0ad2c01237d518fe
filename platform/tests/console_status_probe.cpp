// Runs the console status window as the server does, for tests in a child process.
// Argument "close-from-thread": another thread closes the window after the start.
#include "platform/StatusWindow.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

int main(int argc, char** argv)
{
    ::unsetenv("DISPLAY");
    auto window = platform::createStatusWindow();
    window->show(platform::StatusWindow::Show::Normal);
    window->setLine(1, "Using user defined namespace");
    window->beep();
    window->setLine(7, "The OPC server is running!");

    std::thread closer;
    if (argc > 1 && std::strcmp(argv[1], "close-from-thread") == 0)
        closer = std::thread([&window] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            window->close();
        });

    window->runMessageLoop();
    window->setLine(8, "Terminate OPC server!");
    if (closer.joinable())
        closer.join();
    return 0;
}
