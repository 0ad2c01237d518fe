/*
 * Replaces a real BaseModule so that client code can run against values a test chooses. A getter
 * builds a key from its own name, plus the channel or group if it takes one, and converts the
 * matching table entry; a command becomes one line of text appended to a list. The two sides are
 * not linked: sending a command does not alter what the getter for the same quantity returns, so a
 * test that needs such feedback changes the table itself or overrides the operation. The
 * formatting functions compute their text instead of looking it up.
 */
#pragma once
// The client tests' stand-in for a module: every reading comes from a table
// the test fills and every command is recorded. A test that needs more
// derives from it and overrides only the operations it plays itself.

#include <QHash>
#include <QStringList>
#include <QVariant>

#include <mutex>

#include "client/device/BaseModule.h"

namespace fakes {

// Readings are looked up by operation name, with "/<channel>" (or "/<group>")
// for per-channel operations: values["GetChannelVoltageSet/2"] = 12.5.
// Missing readings give 0 or an empty text. Commands land in `calls` as
// "Name(arg, arg)".
class FakeModule : public BaseModule {
    Q_OBJECT
public:
    // Leaves the module disconnected: "connected" has no entry yet and so reads as false until the
    // test fills it, for example through makeConnected().
    explicit FakeModule(const QString& entry);

    // Keys are case-sensitive and must match the operation's name exactly. A misspelled key raises
    // no error; the getter just gives its default. Tests reach the table directly, without lock_,
    // so fill it before a second thread starts using the module.
    QHash<QString, QVariant> values_;
    // Holds the commands in the order in which they took the lock. The class never empties it, so
    // a test that checks a later step clears it first or compares only the tail.
    QStringList calls_;
    // Every reading's key, in order ("GetChannelStatus/3").
    mutable QStringList reads_;
    // A copy of the constructor's argument. Changing values_["GetModuleAddress"] later does not
    // update it, nor the other way round.
    QString entry_;

    // Sets the member inherited from BaseModule. GetModuleDeviceClass() ignores that member and
    // reads the table, so a test that needs both to agree must also fill
    // values_["GetModuleDeviceClass"].
    void setDeviceClassForTest(int deviceClass) { deviceClass_ = deviceClass; }

public slots:
    // As slots, these operations can also be called by name through Qt's meta-object system.
    // Renaming one breaks such callers at run time, not at compile time.
    bool connected() override;
    QString alarmMessage() override;
    int GetModuleDeviceClass() override;
    quint32 GetModulePlacedChannels() override;
    int GetModuleSerialNumber() override;
    QString GetModuleFirmwareRelease() override;
    quint32 GetModuleDecoderRelease() override;
    void doClear() override;
    QString GetModuleAddress() override;
    quint16 GetModuleBaseAddress() override;
    void SetModuleBaseAddress(quint16 baseAddress) override;
    float GetModuleTemperature() override;
    float GetModuleSupplyP5() override;
    float GetModuleSupplyP12() override;
    float GetModuleSupplyN12() override;
    quint32 GetModuleAdcSamplesPerSecond() override;
    void SetModuleAdcSamplesPerSecond(quint32 sps) override;
    quint32 GetModuleDigitalFilter() override;
    void SetModuleDigitalFilter(quint32 filter) override;
    float GetModuleVoltageLimit() override;
    float GetModuleCurrentLimit() override;
    quint32 GetModuleStatus() override;
    quint32 GetModuleEventStatus() override;
    void SetModuleEventStatus(quint32 status) override;
    void ClearModuleEventStatus() override;
    quint32 GetModuleEventChannelStatus() override;
    void ClearModuleEventChannelStatus() override;
    quint32 GetModuleEventChannelMask() override;
    void SetModuleEventChannelMask(quint32 mask) override;
    quint32 GetModuleEventGroupStatus() override;
    quint32 GetModuleEventGroupMask() override;
    void SetModuleEventGroupMask(quint32 mask) override;
    void ClearModuleEventGroupStatus() override;
    quint32 GetModuleEventMask() override;
    void SetModuleEventMask(quint32 mask) override;
    quint32 GetModuleControl() override;
    void SetModuleControl(quint32 control) override;
    float GetModuleVoltageRampSpeed() override;
    void SetModuleVoltageRampSpeed(float vramp) override;
    float GetModuleCurrentRampSpeed() override;
    void SetModuleCurrentRampSpeed(float iramp) override;
    bool GetModuleKillEnable() override;
    void SetModuleKillEnable(bool enable) override;
    int GetModuleChannelNumber() override;
    quint32 GetModuleRestartTime() override;
    void SetModuleRestartTime(quint32 restartTime) override;
    void SetSelectedChannelsOn(quint32 mask) override;
    void SetSelectedChannelsOff(quint32 mask) override;
    void SetSelectedChannelsEmergencyOff(quint32 mask) override;
    void ClearSelectedChannelsEmergencyOff(quint32 mask) override;
    void SetAllChannelsVoltageSet(float vset) override;
    void SetAllChannelsCurrentSet(float iset) override;
    quint32 GetChannelStatus(int channel) override;
    quint32 GetChannelEventStatus(int channel) override;
    void SetChannelEventStatus(int channel, quint32 status) override;
    void ClearChannelEventStatus(int channel) override;
    quint32 GetChannelEventMask(int channel) override;
    void SetChannelEventMask(int channel, quint32 mask) override;
    quint32 GetChannelControl(int channel) override;
    void SetChannelControl(int channel, quint32 control) override;
    void SetChannelEmergencyOff(int channel) override;
    void ClearChannelEmergencyOff(int channel) override;
    float GetChannelVoltageNominal(int channel) override;
    float GetChannelCurrentNominal(int channel) override;
    float GetChannelVoltageSet(int channel) override;
    void SetChannelVoltageSet(int channel, float vset) override;
    float GetChannelVoltageMeasure(int channel) override;
    float GetChannelCurrentSet(int channel) override;
    void SetChannelCurrentSet(int channel, float iset) override;
    float GetChannelCurrentMeasure(int channel) override;
    float GetChannelVoltageIlkMaxSet(int channel) override;
    void SetChannelVoltageIlkMaxSet(int channel, float ilkmax) override;
    float GetChannelVoltageIlkMinSet(int channel) override;
    void SetChannelVoltageIlkMinSet(int channel, float ilkmin) override;
    float GetChannelCurrentIlkMaxSet(int channel) override;
    void SetChannelCurrentIlkMaxSet(int channel, float ilkmax) override;
    float GetChannelCurrentIlkMinSet(int channel) override;
    void SetChannelCurrentIlkMinSet(int channel, float ilkmin) override;
    // Delayed trip is read through three independent keys but written by one command, so a test
    // that plays a round trip has to fill all three.
    bool GetChannelDelayedTripEnabled(int channel) override;
    bool GetChannelDelayedTripRampDown(int channel) override;
    int GetChannelDelayedTripTime(int channel) override;
    void SetChannelDelayedTrip(int channel, bool enabled, bool ramp, int delay) override;
    bool useControllerUnits() override;
    void setUseControllerUnits(bool controllerUnits) override;
    void setVoltageUnit(const QString& unit) override;
    int voltagePrecision() override;
    void setVoltagePrecision(int precision) override;
    void setCurrentUnit(const QString& unit) override;
    int currentPrecision() override;
    void setCurrentPrecision(int precision) override;
    void SetChannelOn(int channel) override;
    void SetChannelOff(int channel) override;
    QString FormatVoltage(double v) override;
    QString FormatVoltageUnit(double v) override;
    QString voltageUnit(int channel) override;
    QString FormatCurrent(double i) override;
    QString FormatCurrentUnit(double i) override;
    QString currentUnit(int channel) override;
    quint32 GetModuleIlkOutStatus() override;
    quint32 GetModuleIlkOutControl() override;
    void SetModuleIlkOutControl(quint32 control) override;
    quint32 GetModuleIlkOutCount() override;
    quint32 GetModuleIlkOutLastTrigger() override;
    quint32 GetModuleIlkOutChnActualActive() override;
    quint32 GetModuleIlkOutChnEverTriggered() override;
    void SetModuleFlexGroup(int group, quint32 member, quint32 type) override;
    quint32 GetModuleFlexGroupMemberList(int group) override;
    quint32 GetModuleFlexGroupType(int group) override;
    float GetChannelVoltageHardwareNominal(int channel) override;
    void SetChannelVoltageNominal(int channel, float maxset) override;
    float GetChannelCurrentHardwareNominal(int channel) override;
    void SetChannelCurrentNominal(int channel, float maxset) override;
    void SetModuleSpecialControlCommand(quint32 command) override;
    quint32 GetModuleSpecialControlCommand() override;
    quint32 GetModuleSpecialControlStatus() override;
    void SendHexLine(const QByteArray& record) override;
    void ProgramModuleBaseAddress(quint16 address) override;
    quint16 VerifyModuleBaseAddress() override;

private:
    // Being const, it needs reads_ and lock_ to be mutable. A derived class cannot call it; an
    // override there uses values_ directly or calls the FakeModule version of the getter.
    double number(const QString& key) const;
    // Differs from number() for a missing per-channel key: it falls back to the name before the
    // slash, where number() gives 0.
    QString text(const QString& key) const;
    // Takes lock_ itself, as number() and text() do. The mutex is not recursive, so none of the
    // three may be called while it is held.
    void record(const char* name, const QVariantList& args);

    // Guards the tables while a script thread calls the module too.
    mutable std::mutex lock_;
};

// A connected module with serial number `serial` and `channels` channels.
void makeConnected(FakeModule& module, int serial, int channels);

}  // namespace fakes
