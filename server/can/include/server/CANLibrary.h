#pragma once
#include <cstdint>
#include <string>

#include "platform/Clock.h"

class StatusSink;

// The functions the server binds from a CAN access library, by export name.
struct CANLibrary {
    using ConnectCANHw2DriverFn = bool (*)(int hardwareType);
    using InitCanFn = bool (*)(std::uint8_t line, std::uint8_t bitRateKbit, void* window, char* appName256);
    using ReInitCanSystemFn = void (*)(std::uint8_t line);
    using ReInitCanClientFn = void (*)(std::uint8_t line);
    using LogOnOffFn = void (*)(std::uint16_t idWord, int on);
    using Write2CanFn = int (*)(std::uint16_t idWord, const std::uint8_t* buffer, char* timeText13);
    using CanDelayFn = void (*)(unsigned ms);
    using CanDelayUSFn = void (*)(unsigned us);
    using GetDLLVerFn = const char* (*)();
    using GetCanStatusFn = const char* (*)(std::uint8_t line, char* text128);
    using GetCanHwParamFn = int (*)(std::uint8_t line, int parameter);
    using ResetCanFn = void (*)(std::uint8_t line);
    using ReadfBuffFTimeFn = bool (*)(std::uint8_t line, std::uint32_t* idWord, std::uint8_t* buffer12,
                                      char* timeText20, platform::FileTime* receiveTime);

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
