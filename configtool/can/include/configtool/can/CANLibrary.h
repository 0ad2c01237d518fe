#pragma once
// The tool's binding of its CAN access library, libvornpcan: the twelve
// functions bound by export name. Every call goes through a wrapper that is
// safe when the library or the export is missing: a missing function sends
// nothing, a missing read or request gives false, a missing InitCan fails the
// line's opening.

#include <QByteArray>
#include <QtGlobal>

#include <memory>
#include <string>

#include "configtool/can/CanBuffer.h"
#include "configtool/can/CanLibraryEntries.h"

class CANLibrary {
public:
    // The twelve entries, each the bound function or null.
    using Entries = CanLibraryEntries;

    // The program's library: libvornpcan.so beside the program, then on the
    // usual paths.
    static constexpr const char* kDefaultFile = "vornpcan";

    // Loads the library file and binds the entries. A failure shows only in
    // the debug output and in the empty entries. The library stays loaded
    // until the program ends.
    explicit CANLibrary(const std::string& file);
    // A binding with every entry empty.
    static std::unique_ptr<CANLibrary> unbound();

    const Entries& entries() const { return entries_; }

    // The name buffer holds 128 bytes; on return it holds a NUL-terminated text.
    bool InitCan(quint8 line, quint8 bitRateKbit, char* name128) const;
    void ConnectCANHw2Driver(int hardwareType) const;
    void ReInitCanSystem(quint8 line) const;
    void LogOnOff(quint16 idWord, bool on) const;
    void Write2Can(quint16 idWord, const CanBuffer& data) const;
    // The reads zero the buffer and the time text first; idWord selects the line.
    bool ReadfCan(quint32& idWord, CanBuffer& data, CanTimeText& time) const;
    bool ReadfBuff(quint32& idWord, CanBuffer& data, CanTimeText& time) const;
    // `data` holds the request on entry and the answer on true.
    bool WriteReadfCan(quint16 idWord, CanBuffer& data, CanTimeText& time) const;
    // Sends a remote request (length code 0); `data` holds the answer on true.
    bool WriteReadRTRfCan(quint16 idWord, CanBuffer& data, CanTimeText& time) const;
    // The line's status text; empty when the library gives none.
    QByteArray GetCanStatus(quint8 line) const;
    void ResetCan(quint8 line) const;

private:
    struct Unbound {};
    explicit CANLibrary(Unbound) {}

    Entries entries_;
};
