#pragma once
#include <cstdint>
#include <string>

#include "canlib/vornpcan3.h"
#include "platform/Clock.h"

class StatusSink;

// The functions the server binds from a CAN access library, by export name
// (their C interface: canlib/vornpcan3.h).
struct CANLibrary {
    using ConnectCANHw2DriverFn = vornpcan3::ConnectCANHw2DriverFn;
    using InitCanFn = vornpcan3::InitCanFn;
    using ReInitCanSystemFn = vornpcan3::ReInitCanSystemFn;
    using ReInitCanClientFn = vornpcan3::ReInitCanClientFn;
    using LogOnOffFn = vornpcan3::LogOnOffFn;
    using Write2CanFn = vornpcan3::Write2CanFn;
    using CanDelayFn = vornpcan3::CanDelayFn;
    using CanDelayUSFn = vornpcan3::CanDelayUSFn;
    using GetDLLVerFn = vornpcan3::GetDLLVerFn;
    using GetCanStatusFn = vornpcan3::GetCanStatusFn;
    using GetCanHwParamFn = vornpcan3::GetCanHwParamFn;
    using ResetCanFn = vornpcan3::ResetCanFn;
    using ReadfBuffFTimeFn = vornpcan3::ReadfBuffFTimeFn;

    ConnectCANHw2DriverFn ConnectCANHw2Driver = nullptr;
    InitCanFn InitCan = nullptr;
    ReInitCanSystemFn ReInitCanSystem = nullptr;
    ReInitCanClientFn ReInitCanClient = nullptr;
    LogOnOffFn LogOnOff = nullptr;
    Write2CanFn Write2Can = nullptr;
    CanDelayFn CanDelay = nullptr;
    CanDelayUSFn CanDelayUS = nullptr;
    GetDLLVerFn GetDLLVer = nullptr;
    GetCanStatusFn GetCanStatus = nullptr;
    GetCanHwParamFn GetCanHwParam = nullptr;
    ResetCanFn ResetCan = nullptr;
    ReadfBuffFTimeFn ReadfBuffFTime = nullptr;
    // Bound where the library has it (its absence is no error): lets the
    // receive thread of a quiet line wait for a frame instead of looking.
    using GetCanRxEventFn = vornpcan3::GetCanRxEventFn;
    GetCanRxEventFn GetCanRxEvent = nullptr;

    // Loads the file by its Windows name and binds the thirteen exports in
    // order. Reports a missing file or export on status line 3 with a beep.
    // On failure no function is bound and the result is false.
    bool load(StatusSink* window, const std::string& fileName);
    bool usable() const { return loaded_; }
    // For tests: a table filled by hand counts as loaded.
    void markLoaded() { loaded_ = true; }

    // "vornscan3.dll" for hardware type 5, "vornpcan3.dll" otherwise.
    static std::string fileNameFor(int hardwareType);
    // The pause before a send from GetCanHwParam(line, 11): results of 0 or
    // below mean none, and a pause is capped at kMaxPauseMs.
    static constexpr int kMaxPauseMs = 1000;
    int sendPauseMs(std::uint8_t line) const;

private:
    bool loaded_ = false;
};
