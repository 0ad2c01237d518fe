#pragma once
// Names of the bits of the 16-bit module and channel words, for the main
// window's status labels: names(word) lists the entry of every set bit from
// bit 0 upwards ("res" for unnamed bits), text(word) joins them with ",".
// Bits 16 to 31 are never named. Below them, the bits the client acts on.

#include <QObject>
#include <QStringList>

// Module status word.
namespace module_status {
inline constexpr quint32 kStop = 0x0004;         // isSTOP: STOP mode, hardware nominals may be set
inline constexpr quint32 kSpecialMode = 0x0040;  // isSPMD: special (firmware loader) mode
}  // namespace module_status

// Module control word.
namespace module_control {
inline constexpr quint32 kSpecialMode = 0x0001;    // setSPMD
inline constexpr quint32 kStop = 0x0004;           // setSTOP
inline constexpr quint32 kClearEvents = 0x0040;    // doCLEAR
inline constexpr quint32 kAdjust = 0x1000;         // setADJ: fine adjustment
inline constexpr quint32 kKillEnable = 0x4000;     // setKILena
inline constexpr quint32 kSaveSetValues = 0x8000;  // save the set values
}  // namespace module_control

// Channel control word.
namespace channel_control {
inline constexpr quint32 kVoltageMeasurement = 0x0002;
inline constexpr quint32 kRippleMeasurement = 0x0004;
inline constexpr quint32 kCurrentBounds = 0x0400;  // setACBND: asymmetric current bounds
inline constexpr quint32 kVoltageBounds = 0x0800;  // setAVBND: asymmetric voltage bounds
}  // namespace channel_control

// The three name lists of a device's status, event status and control words,
// each given as one comma-separated text (entry n naming bit n).
class StatusWordNames {
public:
    QStringList statusNames(quint32 status) const;
    QString statusText(quint32 status) const;
    QStringList eventStatusNames(quint32 eventStatus) const;
    QString eventStatusText(quint32 eventStatus) const;
    QStringList controlNames(quint32 control) const;
    QString controlText(quint32 control) const;

protected:
    StatusWordNames(const char* status, const char* eventStatus, const char* control);

private:
    QStringList status_;
    QStringList eventStatus_;
    QStringList control_;
};

class HvxModuleStatusBits : public QObject, public StatusWordNames {
    Q_OBJECT
public:
    HvxModuleStatusBits();
};

class HvxChannelStatusBits : public QObject, public StatusWordNames {
    Q_OBJECT
public:
    HvxChannelStatusBits();
};
