/*
 * Implements the BaseModule interface without hardware. The operations declared first keep state
 * or give fixed identities that a test can check; the block of inline overrides further down
 * ignores its arguments and returns zero, false or empty values. A setter may run on a script
 * thread: what it stores lies under one mutex or in an atomic, and the test reads it back through
 * the public atomics and through accessors that return copies.
 */
#pragma once
// A module for script tests: eight channels; remembers set voltages per
// channel, counts status reads and records switch and group calls, each
// guarded so the script thread and the test may both look; status reads can
// be held. Every other operation answers 0, false or an empty text.
#include <QStringList>
#include <QThread>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>

#include "client/device/BaseModule.h"

class FakeModule : public BaseModule {
public:
    float GetChannelVoltageSet(int channel) override;
    // The channel isn't checked against GetModuleChannelNumber: channel 8 or -1 gets its own map
    // entry just as 0 to 7 do.
    void SetChannelVoltageSet(int channel, float vset) override;
    quint32 GetModuleStatus() override;
    // Address, serial number and channel count are constants, so either thread can read them
    // without the lock.
    QString GetModuleAddress() override { return "can0.QMA_0x10"; }
    int GetModuleSerialNumber() override { return 700123; }
    // Keeps the newest record alone: after "A" and then "B", lastHexLine gives "B".
    void SendHexLine(const QByteArray& record) override;
    int GetModuleChannelNumber() override { return 8; }
    void SetChannelOn(int channel) override;
    void SetChannelOff(int channel) override;
    void SetModuleFlexGroup(int group, quint32 member, quint32 type) override;
    quint32 GetModuleFlexGroupType(int group) override;

    // Atomic because the thread reading the status increments it while the test may be polling it;
    // the mutex isn't involved.
    std::atomic<int> statusReads{0};
    // The thread of the last call that set something.
    std::atomic<QThread*> lastCaller{nullptr};
    // Returns a copy made under the lock, so the caller's value stays as it is when a later
    // SendHexLine replaces the stored one. Empty before the first record.
    QByteArray lastHexLine() const;
    // Switch and group calls as "SetChannelOn(3)", in order.
    QStringList calls() const;
    // While held, a status read waits until released.
    void holdStatusReads(bool hold);

    // From here on the overrides hold no state, so a setter has no effect on its getter: after
    // SetModuleEventMask(5), GetModuleEventMask still answers 0. A test that needs such a round
    // trip has to give the pair a field and guard it with mutex_.
    bool connected() override { return false; }
    QString alarmMessage() override { return {}; }
    int GetModuleDeviceClass() override { return 0; }
    // Independent of GetModuleChannelNumber: no channel is reported as placed although the count
    // is 8.
    quint32 GetModulePlacedChannels() override { return 0; }
    QString GetModuleFirmwareRelease() override { return {}; }
    quint32 GetModuleDecoderRelease() override { return 0; }
    void doClear() override {}
    quint16 GetModuleBaseAddress() override { return 0; }
    void SetModuleBaseAddress(quint16) override {}
    float GetModuleTemperature() override { return 0; }
    float GetModuleSupplyP5() override { return 0; }
    float GetModuleSupplyP12() override { return 0; }
    float GetModuleSupplyN12() override { return 0; }
    quint32 GetModuleAdcSamplesPerSecond() override { return 0; }
    void SetModuleAdcSamplesPerSecond(quint32) override {}
    quint32 GetModuleDigitalFilter() override { return 0; }
    void SetModuleDigitalFilter(quint32) override {}
    float GetModuleVoltageLimit() override { return 0; }
    float GetModuleCurrentLimit() override { return 0; }
    quint32 GetModuleEventStatus() override { return 0; }
    void SetModuleEventStatus(quint32) override {}
    void ClearModuleEventStatus() override {}
    quint32 GetModuleEventChannelStatus() override { return 0; }
    void ClearModuleEventChannelStatus() override {}
    quint32 GetModuleEventChannelMask() override { return 0; }
    void SetModuleEventChannelMask(quint32) override {}
    quint32 GetModuleEventGroupStatus() override { return 0; }
    quint32 GetModuleEventGroupMask() override { return 0; }
    void SetModuleEventGroupMask(quint32) override {}
    void ClearModuleEventGroupStatus() override {}
    quint32 GetModuleEventMask() override { return 0; }
    void SetModuleEventMask(quint32) override {}
    quint32 GetModuleControl() override { return 0; }
    void SetModuleControl(quint32) override {}
    float GetModuleVoltageRampSpeed() override { return 0; }
    void SetModuleVoltageRampSpeed(float) override {}
    float GetModuleCurrentRampSpeed() override { return 0; }
    void SetModuleCurrentRampSpeed(float) override {}
    bool GetModuleKillEnable() override { return false; }
    void SetModuleKillEnable(bool) override {}
    quint32 GetModuleRestartTime() override { return 0; }
    void SetModuleRestartTime(quint32) override {}
    // The switches by channel mask have empty bodies, so they leave no trace in calls() or
    // lastCaller.
    void SetSelectedChannelsOn(quint32) override {}
    void SetSelectedChannelsOff(quint32) override {}
    void SetSelectedChannelsEmergencyOff(quint32) override {}
    void ClearSelectedChannelsEmergencyOff(quint32) override {}
    // Doesn't reach voltages_: after SetAllChannelsVoltageSet(5), GetChannelVoltageSet(0) still
    // gives what SetChannelVoltageSet stored for channel 0, or 0.
    void SetAllChannelsVoltageSet(float) override {}
    void SetAllChannelsCurrentSet(float) override {}
    quint32 GetChannelStatus(int) override { return 0; }
    quint32 GetChannelEventStatus(int) override { return 0; }
    void SetChannelEventStatus(int, quint32) override {}
    void ClearChannelEventStatus(int) override {}
    quint32 GetChannelEventMask(int) override { return 0; }
    void SetChannelEventMask(int, quint32) override {}
    quint32 GetChannelControl(int) override { return 0; }
    void SetChannelControl(int, quint32) override {}
    void SetChannelEmergencyOff(int) override {}
    void ClearChannelEmergencyOff(int) override {}
    float GetChannelVoltageNominal(int) override { return 0; }
    float GetChannelCurrentNominal(int) override { return 0; }
    // The measured voltage doesn't follow the set one: after SetChannelVoltageSet(2, 100),
    // GetChannelVoltageSet(2) gives 100 and this still 0.
    float GetChannelVoltageMeasure(int) override { return 0; }
    float GetChannelCurrentSet(int) override { return 0; }
    void SetChannelCurrentSet(int, float) override {}
    float GetChannelCurrentMeasure(int) override { return 0; }
    float GetChannelVoltageIlkMaxSet(int) override { return 0; }
    void SetChannelVoltageIlkMaxSet(int, float) override {}
    float GetChannelVoltageIlkMinSet(int) override { return 0; }
    void SetChannelVoltageIlkMinSet(int, float) override {}
    float GetChannelCurrentIlkMaxSet(int) override { return 0; }
    void SetChannelCurrentIlkMaxSet(int, float) override {}
    float GetChannelCurrentIlkMinSet(int) override { return 0; }
    void SetChannelCurrentIlkMinSet(int, float) override {}
    // Formatting gives an empty text for any value, so text a script builds from it lacks both
    // number and unit.
    QString FormatVoltage(double) override { return {}; }
    QString FormatVoltageUnit(double) override { return {}; }
    QString voltageUnit(int) override { return {}; }
    QString FormatCurrent(double) override { return {}; }
    QString FormatCurrentUnit(double) override { return {}; }
    QString currentUnit(int) override { return {}; }
    quint32 GetModuleIlkOutStatus() override { return 0; }
    quint32 GetModuleIlkOutControl() override { return 0; }
    void SetModuleIlkOutControl(quint32) override {}
    quint32 GetModuleIlkOutCount() override { return 0; }
    quint32 GetModuleIlkOutLastTrigger() override { return 0; }
    quint32 GetModuleIlkOutChnActualActive() override { return 0; }
    quint32 GetModuleIlkOutChnEverTriggered() override { return 0; }
    // Answers 0 whatever members SetModuleFlexGroup was given.
    quint32 GetModuleFlexGroupMemberList(int) override { return 0; }
    float GetChannelVoltageHardwareNominal(int) override { return 0; }
    void SetChannelVoltageNominal(int, float) override {}
    float GetChannelCurrentHardwareNominal(int) override { return 0; }
    void SetChannelCurrentNominal(int, float) override {}
    void SetModuleSpecialControlCommand(quint32) override {}
    quint32 GetModuleSpecialControlCommand() override { return 0; }
    quint32 GetModuleSpecialControlStatus() override { return 0; }
    void ProgramModuleBaseAddress(quint16) override {}
    // Answers 0 even after ProgramModuleBaseAddress was called with another address.
    quint16 VerifyModuleBaseAddress() override { return 0; }

private:
    void record(const QString& call);

    // Mutable so that the const lastHexLine can lock it. It isn't recursive: a method that holds
    // it must not call another one that takes it.
    mutable std::mutex mutex_;
    std::condition_variable released_;
    bool statusHeld_ = false;
    // Holds entries just for channels that were set; a missing one reads as 0.
    std::map<int, float> voltages_;
    QByteArray hexLine_;
    QStringList calls_;
};
