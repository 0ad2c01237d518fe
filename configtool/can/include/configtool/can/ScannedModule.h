#pragma once
// A module that the scan found on the open CAN line: it is logged on and off
// and asked for its identity through the CAN library binding its caller hands it.

#include <QString>
#include <QtGlobal>

class CANLibrary;

// The decoded answer to the last successful identity request.
struct ModuleIdentity {
    QString serial;    // the 24-bit serial number in lowercase hexadecimal
    QString firmware;  // digit '.' digit digit
    quint8 channels = 0;
    quint16 quality = 0;  // kGoodQuality after a successful request, 0 after a failed one
    QString time;         // time text of the last answer

    static constexpr quint16 kGoodQuality = 192;
};

class ScannedModule {
public:
    // canIdWord: the identifier in bits 0 to 10, the line in bits 12 to 15.
    ScannedModule(quint16 canIdWord, quint8 deviceClass);

    // The CAN id word with bit 0 clear; the line bits stay.
    quint16 canId() const { return canIdWord & ~quint16(1); }
    quint8 deviceClass() const { return deviceClass_; }

    void setLogOn(const CANLibrary& can, bool on) const;
    // One identity request; a failed one leaves quality 0 and the other fields as they were.
    ModuleIdentity readIdentity(const CANLibrary& can);
    // One extended-information request; its answer is not used.
    void readExtendedInfo(const CANLibrary& can) const;
    // The serial text's leading decimal digits as a number, 0 when there are none.
    quint32 serialNumber() const;

    // Answers the log-on requests waiting in the library's set-aside buffer and
    // drops the other frames there (at most kMaxPendingFrames per call).
    static void handlePendingFrames(const CANLibrary& can);
    static constexpr int kMaxPendingFrames = 256;

private:
    quint16 canIdWord;
    quint8 deviceClass_;
    ModuleIdentity identity;
};

// True when the first module's serial number is less than the second one's.
bool serialLessThan(const ScannedModule& a, const ScannedModule& b);
