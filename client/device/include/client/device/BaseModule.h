#pragma once
#include <QByteArray>
#include <QObject>
#include <QString>

#include <atomic>
#include <mutex>

// The client's view of one high-voltage module and its channels. The public
// slots, in this fixed order, are also the script interface: a script calls
// them by name. Channels count from 0; a channel mask has bit n for channel n.
// Voltages and currents are in the module's units (see voltageUnit and
// currentUnit); ramp speeds, temperatures and supplies as the server gives
// them. Operations a module cannot carry out return 0, false or an empty text
// and do nothing.
//
// The slots are called on the GUI thread and, while a script runs, on the
// script thread at the same time; see OpcModule for how that is made safe.
// The model name and the device class, which the three slots that are not
// virtual reach as well, are safe on either thread by themselves.
class BaseModule : public QObject {
    Q_OBJECT
public:
    BaseModule();
    ~BaseModule() override;

public slots:
    virtual bool connected() = 0;
    virtual QString alarmMessage() = 0;
    virtual QString firmwareName();
    void setFirmwareName(int deviceClass);
    int deviceClass();
    void setDeviceClass(const QString& firmwareName);
    virtual int GetModuleDeviceClass() = 0;
    virtual quint32 GetModulePlacedChannels() = 0;
    virtual int GetModuleSerialNumber() = 0;
    virtual QString GetModuleFirmwareRelease() = 0;
    virtual quint32 GetModuleDecoderRelease() = 0;
    virtual void doClear() = 0;
    virtual void setAdjustment(bool set);
    virtual bool adjustment();
    virtual QString GetModuleAddress() = 0;
    virtual quint16 GetModuleBaseAddress() = 0;
    virtual void SetModuleBaseAddress(quint16 baseAddress) = 0;
    virtual float GetModuleTemperature() = 0;
    virtual float GetModuleSupplyP5() = 0;
    virtual float GetModuleSupplyP12() = 0;
    virtual float GetModuleSupplyN12() = 0;
    virtual quint32 GetModuleAdcSamplesPerSecond() = 0;
    virtual void SetModuleAdcSamplesPerSecond(quint32 sps) = 0;
    virtual quint32 GetModuleDigitalFilter() = 0;
    virtual void SetModuleDigitalFilter(quint32 filter) = 0;
    virtual float GetModuleVoltageLimit() = 0;
    virtual float GetModuleCurrentLimit() = 0;
    virtual quint32 GetModuleStatus() = 0;
    virtual quint32 GetModuleEventStatus() = 0;
    virtual void SetModuleEventStatus(quint32 status) = 0;
    virtual void ClearModuleEventStatus() = 0;
    virtual quint32 GetModuleEventChannelStatus() = 0;
    virtual void ClearModuleEventChannelStatus() = 0;
    virtual quint32 GetModuleEventChannelMask() = 0;
    virtual void SetModuleEventChannelMask(quint32 mask) = 0;
    virtual quint32 GetModuleEventGroupStatus() = 0;
    virtual quint32 GetModuleEventGroupMask() = 0;
    virtual void SetModuleEventGroupMask(quint32 mask) = 0;
    virtual void ClearModuleEventGroupStatus() = 0;
    virtual quint32 GetModuleEventMask() = 0;
    virtual void SetModuleEventMask(quint32 mask) = 0;
    virtual quint32 GetModuleControl() = 0;
    virtual void SetModuleControl(quint32 control) = 0;
    virtual float GetModuleVoltageRampSpeed() = 0;
    virtual void SetModuleVoltageRampSpeed(float vramp) = 0;
    virtual float GetModuleCurrentRampSpeed() = 0;
    virtual void SetModuleCurrentRampSpeed(float iramp) = 0;
    virtual bool GetModuleKillEnable() = 0;
    virtual void SetModuleKillEnable(bool enable) = 0;
    virtual int GetModuleChannelNumber() = 0;
    virtual quint32 GetModuleRestartTime() = 0;
    virtual void SetModuleRestartTime(quint32 restartTime) = 0;
    virtual void SetSelectedChannelsOn(quint32 mask) = 0;
    virtual void SetSelectedChannelsOff(quint32 mask) = 0;
    virtual void SetSelectedChannelsEmergencyOff(quint32 mask) = 0;
    virtual void ClearSelectedChannelsEmergencyOff(quint32 mask) = 0;
    virtual void SetAllChannelsVoltageSet(float vset) = 0;
    virtual void SetAllChannelsCurrentSet(float iset) = 0;
    virtual quint32 GetChannelStatus(int channel) = 0;
    virtual quint32 GetChannelEventStatus(int channel) = 0;
    virtual void SetChannelEventStatus(int channel, quint32 status) = 0;
    virtual void ClearChannelEventStatus(int channel) = 0;
    virtual quint32 GetChannelEventMask(int channel) = 0;
    virtual void SetChannelEventMask(int channel, quint32 mask) = 0;
    virtual quint32 GetChannelControl(int channel) = 0;
    virtual void SetChannelControl(int channel, quint32 control) = 0;
    virtual void SetChannelEmergencyOff(int channel) = 0;
    virtual void ClearChannelEmergencyOff(int channel) = 0;
    virtual float GetChannelVoltageNominal(int channel) = 0;
    virtual float GetChannelCurrentNominal(int channel) = 0;
    virtual float GetChannelVoltageSet(int channel) = 0;
    virtual void SetChannelVoltageSet(int channel, float vset) = 0;
    virtual float GetChannelVoltageMeasure(int channel) = 0;
    virtual float GetChannelCurrentSet(int channel) = 0;
    virtual void SetChannelCurrentSet(int channel, float iset) = 0;
    virtual bool GetChannelDelayedTripEnabled(int channel);
    virtual bool GetChannelDelayedTripRampDown(int channel);
    virtual int GetChannelDelayedTripTime(int channel);
    virtual void SetChannelDelayedTrip(int channel, bool enabled, bool ramp, int delay);
    virtual float GetChannelCurrentMeasure(int channel) = 0;
    virtual float GetChannelVoltageIlkMaxSet(int channel) = 0;
    virtual void SetChannelVoltageIlkMaxSet(int channel, float ilkmax) = 0;
    virtual float GetChannelVoltageIlkMinSet(int channel) = 0;
    virtual void SetChannelVoltageIlkMinSet(int channel, float ilkmin) = 0;
    virtual float GetChannelCurrentIlkMaxSet(int channel) = 0;
    virtual void SetChannelCurrentIlkMaxSet(int channel, float ilkmax) = 0;
    virtual float GetChannelCurrentIlkMinSet(int channel) = 0;
    virtual void SetChannelCurrentIlkMinSet(int channel, float ilkmin) = 0;
    virtual void SetChannelOn(int channel) = 0;
    virtual void SetChannelOff(int channel) = 0;
    virtual bool useControllerUnits();
    virtual void setUseControllerUnits(bool controllerUnits);
    virtual QString FormatVoltage(double v) = 0;
    virtual QString FormatVoltageUnit(double v) = 0;
    virtual QString voltageUnit(int channel) = 0;
    virtual void setVoltageUnit(const QString& unit);
    virtual int voltagePrecision();
    virtual void setVoltagePrecision(int precision);
    virtual QString FormatCurrent(double i) = 0;
    virtual QString FormatCurrentUnit(double i) = 0;
    virtual QString currentUnit(int channel) = 0;
    virtual void setCurrentUnit(const QString& unit);
    virtual int currentPrecision();
    virtual void setCurrentPrecision(int precision);
    virtual quint32 GetModuleIlkOutStatus() = 0;
    virtual quint32 GetModuleIlkOutControl() = 0;
    virtual void SetModuleIlkOutControl(quint32 control) = 0;
    virtual quint32 GetModuleIlkOutCount() = 0;
    virtual quint32 GetModuleIlkOutLastTrigger() = 0;
    virtual quint32 GetModuleIlkOutChnActualActive() = 0;
    virtual quint32 GetModuleIlkOutChnEverTriggered() = 0;
    virtual void SetModuleFlexGroup(int group, quint32 member, quint32 type) = 0;
    virtual quint32 GetModuleFlexGroupMemberList(int group) = 0;
    virtual quint32 GetModuleFlexGroupType(int group) = 0;
    virtual float GetChannelVoltageHardwareNominal(int channel) = 0;
    virtual void SetChannelVoltageNominal(int channel, float maxset) = 0;
    virtual float GetChannelCurrentHardwareNominal(int channel) = 0;
    virtual void SetChannelCurrentNominal(int channel, float maxset) = 0;
    virtual void SetModuleSpecialControlCommand(quint32 command) = 0;
    virtual quint32 GetModuleSpecialControlCommand() = 0;
    virtual quint32 GetModuleSpecialControlStatus() = 0;
    virtual void SendHexLine(const QByteArray& record) = 0;
    virtual void ProgramModuleBaseAddress(quint16 address) = 0;
    virtual quint16 VerifyModuleBaseAddress() = 0;
    virtual int logLevel();
    virtual void setLogLevel(int level);

protected:
    QString firmwareName_;  // model name; set once from a device class; under nameLock_
    mutable std::mutex nameLock_;
    std::atomic<int> deviceClass_ = 0;  // 0 until read from the module
};
