/*
 * Fills the function table from a shared library and guards its use. load works all or nothing: it
 * empties the table, opens the file, looks up the required exports and sets loaded_ only when none
 * is missing, so usable() and sendPauseMs can rely on that flag. Failures go out through report as
 * a text with a beep. The optional export is looked up last, once the table is known to be
 * complete.
 */
#include "server/CANLibrary.h"

#include "platform/Library.h"
#include "server/StatusSink.h"

#include <algorithm>

namespace {

constexpr int kStatusLine = 3;
constexpr int kPauseParameter = 11;

// Without a window the failure shows only in load's result.
void report(StatusSink* window, const std::string& text)
{
    if (!window)
        return;
    window->setStatusLine(kStatusLine, text);
    window->beep();
}

// Looks one export up; a missing one is reported under its display name.
template <typename Fn>
bool bind(const platform::Library& library, StatusSink* window, const char* exportName,
          const char* reportedName, Fn& entry)
{
    // A failed lookup stores null here; load then clears the whole table.
    entry = reinterpret_cast<Fn>(library.symbol(exportName));
    if (entry)
        return true;
    report(window, std::string("The function ") + reportedName + " has been not found!");
    return false;
}

}  // namespace

// Resetting first keeps pointers from an earlier load from surviving a failed one.
bool CANLibrary::load(StatusSink* window, const std::string& fileName)
{
    *this = CANLibrary{};

    platform::Library library;
    if (!library.load(fileName)) {
        report(window, "The " + fileName + " has been not found");
        return false;
    }

    // Every export is looked up, so that each missing one is reported.
    bool complete = true;
    // &= evaluates its right side even when complete is already false; && would stop at the first
    // gap.
    complete &= bind(library, window, "ConnectCANHw2Driver", "ConnectCanHw2Driver", ConnectCANHw2Driver);
    complete &= bind(library, window, "InitCan", "InitCan", InitCan);
    complete &= bind(library, window, "ReInitCanSystem", "ReInitCanSystem", ReInitCanSystem);
    complete &= bind(library, window, "ReInitCanClient", "ReInitCanClient", ReInitCanClient);
    complete &= bind(library, window, "LogOnOff", "LogOnOff", LogOnOff);
    complete &= bind(library, window, "Write2Can", "Write2Can", Write2Can);
    complete &= bind(library, window, "CanDelay", "CanDelay", CanDelay);
    complete &= bind(library, window, "CanDelayUS", "CanDelayUS", CanDelayUS);
    complete &= bind(library, window, "GetDLLVer", "GetDLLVer", GetDLLVer);
    complete &= bind(library, window, "GetCanStatus", "GetCanStatus", GetCanStatus);
    complete &= bind(library, window, "GetCanHwParam", "GetCanHwParam", GetCanHwParam);
    complete &= bind(library, window, "ResetCan", "ResetCan", ResetCan);
    complete &= bind(library, window, "ReadfBuffFTime", "ReadfBuffFTime", ReadfBuffFTime);

    if (!complete) {
        // An incomplete library is never called: clear the whole table.
        *this = CANLibrary{};
        return false;
    }
    // Bypasses bind, so a null result is neither reported nor counted as a failure.
    GetCanRxEvent = reinterpret_cast<GetCanRxEventFn>(library.symbol("GetCanRxEvent"));
    loaded_ = true;
    return true;
}

std::string CANLibrary::fileNameFor(int hardwareType)
{
    return hardwareType == 5 ? "vornscan3.dll" : "vornpcan3.dll";
}

int CANLibrary::sendPauseMs(std::uint8_t line) const
{
    // The pointer is tested too, because markLoaded can flag a table whose entry was never filled.
    if (!loaded_ || !GetCanHwParam)
        return 0;
    const int pause = GetCanHwParam(line, kPauseParameter);
    if (pause <= 0)
        return 0;
    return std::min(pause, kMaxPauseMs);
}
