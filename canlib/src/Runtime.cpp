#include "Runtime.h"

#include "BusThread.h"
#include "QtHost.h"
#include "TimeZone.h"

#include <QCoreApplication>

#include <cstdlib>

namespace vorncan {

Runtime& Runtime::instance()
{
    // Never destroyed: exports may still be called while the process ends.
    static Runtime* runtime = new Runtime;
    return *runtime;
}

BusChannel* Runtime::channel(int line)
{
    if (!isValidLine(line))
        return nullptr;
    std::lock_guard lock(mutex_);
    if (ending_)
        return nullptr;
    if (!channels_[line]) {
        if (!busThread_) {
            nameTimeZoneOnce();
            ensureQtApplication();
            // Runs only when an application object of the process's own is
            // deleted; the library's own never is.
            qAddPostRoutine(&Runtime::shutdownAtExit);
            busThread_ = new BusThread;
        }
        channels_[line] = new BusChannel(line, *busThread_);
    }
    return channels_[line];
}

BusChannel* Runtime::existingChannel(int line)
{
    if (!isValidLine(line))
        return nullptr;
    std::lock_guard lock(mutex_);
    return channels_[line];
}

void Runtime::lineConnected()
{
    static std::once_flag once;
    std::call_once(once, [] { std::atexit(&Runtime::shutdownAtExit); });
}

void Runtime::shutdownAtExit()
{
    Runtime& runtime = instance();
    std::array<BusChannel*, kLineCount> channels{};
    BusThread* busThread = nullptr;
    {
        std::lock_guard lock(runtime.mutex_);
        runtime.ending_ = true;
        channels = runtime.channels_;
        busThread = runtime.busThread_;
    }
    // The channels themselves stay: a late call finds a line that is not open.
    for (BusChannel* channel : channels)
        if (channel)
            channel->shutdown();
    if (busThread)
        busThread->stop();
}

}  // namespace vorncan
