#pragma once
#include <QByteArray>
#include <QObject>
#include <QString>

#include <atomic>
#include <memory>
#include <mutex>

class RefreshReads;

// The client's view of one high-voltage module and its channels. The public
// slots, in this fixed order, are also the script interface: a script calls
// them by name. Channels count from 0; a channel mask has bit n for channel n.
// Voltages and currents are in the module's units (see voltageUnit and
// currentUnit); ramp speeds, temperatures and supplies as the server gives
// them. Operations a module cannot carry out return 0, false or an empty text
// and do nothing; that is what every slot does here, so an implementation
// overrides only what its module carries out.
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

    // A module has at most this many channels and variable groups: a channel
    // or group mask has one bit for each.
    static constexpr int kMaxChannels = 32;
    static constexpr int kMaxGroups = 32;

    // The lock that makes several calls on this module one step against the
    // other thread: a caller holds it around them (the script thread around
    // each call it makes). Shared, so that a holder may keep it past the
    // module's deletion. Null here: a module without a lock of its own, whose
    // calls are each safe by themselves. Not a slot: scripts do not see it.
    virtual std::shared_ptr<std::recursive_mutex> deviceLock() const { return nullptr; }

    // The refresh passes of the main window: the pass over the current
    // module, the sweep over every module's channels for the overview,
    // every tick's look at each module's connection state and serial number,
    // and every tick's module words and table row (the row's channel given).
    enum class RefreshPass { Module, Sweep, States, Row };
    // Adds what the pass reads through this module's getters to reads, for a
    // RefreshSnapshot to read in one request ahead of the pass. Nothing here:
    // a module whose getters each read by themselves. Not a slot.
    virtual void addRefreshReads(RefreshReads& reads, RefreshPass pass, int channel);

public slots:
    virtual bool connected();
    virtual QString alarmMessage();
    virtual QString firmwareName();
    void setFirmwareName(int deviceClass);
    int deviceClass();
    void setDeviceClass(const QString& firmwareName);
    virtual int GetModuleDeviceClass();
    virtual quint32 GetModulePlacedChannels();
    virtual int GetModuleSerialNumber();
    virtual QString GetModuleFirmwareRelease();
    virtual quint32 GetModuleDecoderRelease();
    virtual void doClear();
    virtual void setAdjustment(bool set);
    virtual bool adjustment();
    virtual QString GetModuleAddress();
    virtual quint16 GetModuleBaseAddress();
    virtual void SetModuleBaseAddress(quint16 baseAddress);
    virtual float GetModuleTemperature();
    virtual float GetModuleSupplyP5();
    virtual float GetModuleSupplyP12();
    virtual float GetModuleSupplyN12();
    virtual quint32 GetModuleAdcSamplesPerSecond();
    virtual void SetModuleAdcSamplesPerSecond(quint32 sps);
    virtual quint32 GetModuleDigitalFilter();
    virtual void SetModuleDigitalFilter(quint32 filter);
    virtual float GetModuleVoltageLimit();
    virtual float GetModuleCurrentLimit();
    virtual quint32 GetModuleStatus();
    virtual quint32 GetModuleEventStatus();
    virtual void SetModuleEventStatus(quint32 status);
    virtual void ClearModuleEventStatus();
    virtual quint32 GetModuleEventChannelStatus();
    virtual void ClearModuleEventChannelStatus();
    virtual quint32 GetModuleEventChannelMask();
    virtual void SetModuleEventChannelMask(quint32 mask);
    virtual quint32 GetModuleEventGroupStatus();
    virtual quint32 GetModuleEventGroupMask();
    virtual void SetModuleEventGroupMask(quint32 mask);
    virtual void ClearModuleEventGroupStatus();
    virtual quint32 GetModuleEventMask();
    virtual void SetModuleEventMask(quint32 mask);
    virtual quint32 GetModuleControl();
    virtual void SetModuleControl(quint32 control);
    virtual float GetModuleVoltageRampSpeed();
    virtual void SetModuleVoltageRampSpeed(float vramp);
    virtual float GetModuleCurrentRampSpeed();
    virtual void SetModuleCurrentRampSpeed(float iramp);
    virtual bool GetModuleKillEnable();
    virtual void SetModuleKillEnable(bool enable);
    virtual int GetModuleChannelNumber();
    virtual quint32 GetModuleRestartTime();
    virtual void SetModuleRestartTime(quint32 restartTime);
    virtual void SetSelectedChannelsOn(quint32 mask);
    virtual void SetSelectedChannelsOff(quint32 mask);
    virtual void SetSelectedChannelsEmergencyOff(quint32 mask);
    virtual void ClearSelectedChannelsEmergencyOff(quint32 mask);
    virtual void SetAllChannelsVoltageSet(float vset);
    virtual void SetAllChannelsCurrentSet(float iset);
    virtual quint32 GetChannelStatus(int channel);
    virtual quint32 GetChannelEventStatus(int channel);
    virtual void SetChannelEventStatus(int channel, quint32 status);
    virtual void ClearChannelEventStatus(int channel);
    virtual quint32 GetChannelEventMask(int channel);
    virtual void SetChannelEventMask(int channel, quint32 mask);
    virtual quint32 GetChannelControl(int channel);
    virtual void SetChannelControl(int channel, quint32 control);
    virtual void SetChannelEmergencyOff(int channel);
    virtual void ClearChannelEmergencyOff(int channel);
    virtual float GetChannelVoltageNominal(int channel);
    virtual float GetChannelCurrentNominal(int channel);
    virtual float GetChannelVoltageSet(int channel);
    virtual void SetChannelVoltageSet(int channel, float vset);
    virtual float GetChannelVoltageMeasure(int channel);
    virtual float GetChannelCurrentSet(int channel);
    virtual void SetChannelCurrentSet(int channel, float iset);
    virtual bool GetChannelDelayedTripEnabled(int channel);
    virtual bool GetChannelDelayedTripRampDown(int channel);
    virtual int GetChannelDelayedTripTime(int channel);
    virtual void SetChannelDelayedTrip(int channel, bool enabled, bool ramp, int delay);
    virtual float GetChannelCurrentMeasure(int channel);
    virtual float GetChannelVoltageIlkMaxSet(int channel);
    virtual void SetChannelVoltageIlkMaxSet(int channel, float ilkmax);
    virtual float GetChannelVoltageIlkMinSet(int channel);
    virtual void SetChannelVoltageIlkMinSet(int channel, float ilkmin);
    virtual float GetChannelCurrentIlkMaxSet(int channel);
    virtual void SetChannelCurrentIlkMaxSet(int channel, float ilkmax);
    virtual float GetChannelCurrentIlkMinSet(int channel);
    virtual void SetChannelCurrentIlkMinSet(int channel, float ilkmin);
    virtual void SetChannelOn(int channel);
    virtual void SetChannelOff(int channel);
    virtual bool useControllerUnits();
    virtual void setUseControllerUnits(bool controllerUnits);
    virtual QString FormatVoltage(double v);
    virtual QString FormatVoltageUnit(double v);
    virtual QString voltageUnit(int channel);
    virtual void setVoltageUnit(const QString& unit);
    virtual int voltagePrecision();
    virtual void setVoltagePrecision(int precision);
    virtual QString FormatCurrent(double i);
    virtual QString FormatCurrentUnit(double i);
    virtual QString currentUnit(int channel);
    virtual void setCurrentUnit(const QString& unit);
    virtual int currentPrecision();
    virtual void setCurrentPrecision(int precision);
    virtual quint32 GetModuleIlkOutStatus();
    virtual quint32 GetModuleIlkOutControl();
    virtual void SetModuleIlkOutControl(quint32 control);
    virtual quint32 GetModuleIlkOutCount();
    virtual quint32 GetModuleIlkOutLastTrigger();
    virtual quint32 GetModuleIlkOutChnActualActive();
    virtual quint32 GetModuleIlkOutChnEverTriggered();
    virtual void SetModuleFlexGroup(int group, quint32 member, quint32 type);
    virtual quint32 GetModuleFlexGroupMemberList(int group);
    virtual quint32 GetModuleFlexGroupType(int group);
    virtual float GetChannelVoltageHardwareNominal(int channel);
    virtual void SetChannelVoltageNominal(int channel, float maxset);
    virtual float GetChannelCurrentHardwareNominal(int channel);
    virtual void SetChannelCurrentNominal(int channel, float maxset);
    virtual void SetModuleSpecialControlCommand(quint32 command);
    virtual quint32 GetModuleSpecialControlCommand();
    virtual quint32 GetModuleSpecialControlStatus();
    virtual void SendHexLine(const QByteArray& record);
    virtual void ProgramModuleBaseAddress(quint16 address);
    virtual quint16 VerifyModuleBaseAddress();
    virtual int logLevel();
    virtual void setLogLevel(int level);

protected:
    QString firmwareName_;  // model name; set once from a device class; under nameLock_
    mutable std::mutex nameLock_;
    std::atomic<int> deviceClass_ = 0;  // 0 until read from the module
};
