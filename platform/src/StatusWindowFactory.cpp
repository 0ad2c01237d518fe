/*
 * Picks the X11 window when a display is set, can be opened and yields a window, and the console
 * window otherwise.
 */
#include "platform/StatusWindow.h"

#include "ConsoleStatusWindow.h"
#include "X11StatusWindow.h"

#include <cstdlib>
#include <mutex>

namespace platform {

std::unique_ptr<StatusWindow> createStatusWindow()
{
    const char* display = std::getenv("DISPLAY");
    if (display && *display) {
        static std::once_flag threadsReady;
        // XInitThreads() has to come before the process's other Xlib calls.
        std::call_once(threadsReady, [] { XInitThreads(); });
        if (Display* connection = XOpenDisplay(nullptr)) {
            if (auto window = detail::X11StatusWindow::create(connection))
                return window;
        }
    }
    return std::make_unique<detail::ConsoleStatusWindow>();
}

}  // namespace platform
