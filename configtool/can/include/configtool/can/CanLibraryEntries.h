#pragma once
// The twelve functions the configuration tool binds from its CAN access
// library, libvornpcan, by export name: the one table of them, for the tool's
// binding and for the tests that call the library as the tool does.

#include <type_traits>

#include "canlib/vornpcan.h"

struct CanLibraryEntries {
    vornpcan::InitCanFn InitCan = nullptr;
    vornpcan::ConnectCANHw2DriverFn ConnectCANHw2Driver = nullptr;
    vornpcan::ReInitCanSystemFn ReInitCanSystem = nullptr;
    vornpcan::CanLogOnOffFn CanLogOnOff = nullptr;
    vornpcan::LogOnOffFn LogOnOff = nullptr;
    vornpcan::Write2CanFn Write2Can = nullptr;
    vornpcan::ReadfCanFn ReadfCan = nullptr;
    vornpcan::WriteReadfCanFn WriteReadfCan = nullptr;
    vornpcan::ReadfBuffFn ReadfBuff = nullptr;
    vornpcan::WriteReadRTRfCanFn WriteReadRTRfCan = nullptr;
    vornpcan::GetCanStatusFn GetCanStatus = nullptr;
    vornpcan::ResetCanFn ResetCan = nullptr;

    // Whether every entry is bound.
    bool complete() const
    {
        return InitCan && ConnectCANHw2Driver && ReInitCanSystem && CanLogOnOff && LogOnOff && Write2Can &&
               ReadfCan && WriteReadfCan && ReadfBuff && WriteReadRTRfCan && GetCanStatus && ResetCan;
    }
};

// Binds each entry to lookup(export name), an address or null, in this order:
// InitCan, ConnectCANHw2Driver, ReInitCanSystem, CanLogOnOff, LogOnOff,
// Write2Can, ReadfCan, WriteReadfCan, WriteReadRTRfCan, ReadfBuff,
// GetCanStatus, ResetCan.
template <typename Lookup>
CanLibraryEntries bindCanLibraryEntries(Lookup&& lookup)
{
    CanLibraryEntries e;
    const auto bind = [&lookup](auto& entry, const char* name) {
        entry = reinterpret_cast<std::remove_reference_t<decltype(entry)>>(lookup(name));
    };
    bind(e.InitCan, "InitCan");
    bind(e.ConnectCANHw2Driver, "ConnectCANHw2Driver");
    bind(e.ReInitCanSystem, "ReInitCanSystem");
    bind(e.CanLogOnOff, "CanLogOnOff");
    bind(e.LogOnOff, "LogOnOff");
    bind(e.Write2Can, "Write2Can");
    bind(e.ReadfCan, "ReadfCan");
    bind(e.WriteReadfCan, "WriteReadfCan");
    bind(e.WriteReadRTRfCan, "WriteReadRTRfCan");
    bind(e.ReadfBuff, "ReadfBuff");
    bind(e.GetCanStatus, "GetCanStatus");
    bind(e.ResetCan, "ResetCan");
    return e;
}
