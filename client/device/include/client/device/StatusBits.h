#pragma once
// Names of the bits of the 16-bit module and channel words, for the main
// window's status labels: names(word) lists the entry of every set bit from
// bit 0 upwards ("res" for unnamed bits), text(word) joins them with ",".
// Bits 16 to 31 are never named. Below them, the bits the client acts on and
// the windows show: the one place that numbers them.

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

constexpr quint32 maskOfBit(int bit)
{
    return quint32(1) << bit;
}

// Bit numbers of the channel status word. The channel event status and event
// mask words hold the event of each condition at the same bit.
namespace channel_status_bit {
inline constexpr int kInputError = 2;       // isIERR
inline constexpr int kOn = 3;               // isON
inline constexpr int kRamping = 4;          // isRAMP
inline constexpr int kEmergency = 5;        // isEMCY
inline constexpr int kConstantCurrent = 6;  // isCC
inline constexpr int kConstantVoltage = 7;  // isCV
inline constexpr int kCurrentBounds = 10;   // isCBNDs
inline constexpr int kVoltageBounds = 11;   // isVBNDs
inline constexpr int kInhibit = 12;         // isEINH
inline constexpr int kTrip = 13;            // isTRIP
inline constexpr int kCurrentLimit = 14;    // isCLIM
inline constexpr int kVoltageLimit = 15;    // isVLIM
}  // namespace channel_status_bit

// Channel status word.
namespace channel_status {
inline constexpr quint32 kOn = maskOfBit(channel_status_bit::kOn);
inline constexpr quint32 kRamping = maskOfBit(channel_status_bit::kRamping);
inline constexpr quint32 kEmergency = maskOfBit(channel_status_bit::kEmergency);
inline constexpr quint32 kConstantCurrent = maskOfBit(channel_status_bit::kConstantCurrent);
inline constexpr quint32 kConstantVoltage = maskOfBit(channel_status_bit::kConstantVoltage);
inline constexpr quint32 kInhibit = maskOfBit(channel_status_bit::kInhibit);
inline constexpr quint32 kCurrentLimit = maskOfBit(channel_status_bit::kCurrentLimit);
}  // namespace channel_status

// Bit numbers of the channel control word.
namespace channel_control_bit {
inline constexpr int kVoltageMeasurement = 1;
inline constexpr int kRippleMeasurement = 2;
inline constexpr int kOn = 3;              // setON
inline constexpr int kEmergency = 5;       // setEMCY
inline constexpr int kCurrentBounds = 10;  // setACBND: asymmetric current bounds
inline constexpr int kVoltageBounds = 11;  // setAVBND: asymmetric voltage bounds
}  // namespace channel_control_bit

// Channel control word.
namespace channel_control {
inline constexpr quint32 kVoltageMeasurement = maskOfBit(channel_control_bit::kVoltageMeasurement);
inline constexpr quint32 kRippleMeasurement = maskOfBit(channel_control_bit::kRippleMeasurement);
inline constexpr quint32 kOn = maskOfBit(channel_control_bit::kOn);
inline constexpr quint32 kCurrentBounds = maskOfBit(channel_control_bit::kCurrentBounds);
inline constexpr quint32 kVoltageBounds = maskOfBit(channel_control_bit::kVoltageBounds);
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
