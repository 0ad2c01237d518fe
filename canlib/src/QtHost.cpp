/*
 * Gives the process one Qt application object, made on a detached thread when none exists.
 */
#include "QtHost.h"

#include <QCoreApplication>

#include <future>
#include <mutex>
#include <thread>

namespace vorncan {

void ensureQtApplication()
{
    static std::once_flag once;
    std::call_once(once, [] {
        if (QCoreApplication::instance())
            return;
        std::promise<void> ready;
        std::thread host([&ready] {
            // QCoreApplication keeps referring to argc and argv, so they must be static.
            static int argc = 1;
            static char name[] = "vorncan";
            static char* argv[] = {name, nullptr};
            // Never deleted: it must outlive every channel thread.
            auto* app = new QCoreApplication(argc, argv);
            ready.set_value();
            app->exec();
        });
        host.detach();
        // Callers may start event loops as soon as this returns.
        ready.get_future().wait();
    });
}

}  // namespace vorncan
