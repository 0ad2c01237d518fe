#pragma once
#include "client/device/BaseModule.h"
#include "client/device/OpcBinding.h"

#include <QHash>

#include <array>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>

class OpcController;

// A module over the items the server publishes under its prefix. Every
// operation composes its item id anew and calls through the controller's
// shared binding; nothing is cached but the device class and model name and
// the unit texts of its items (see Units). A refresh pass may read its items
// in one request beforehand (RefreshSnapshot); its getters then answer the
// same from that snapshot.
//
// Threads: every slot takes the binding's lock for its whole duration, so the
// two-step operations (read-modify-write of On and Emcy, group select then
// read or write) are atomic against the other thread and other modules of
// this controller. Callers that need several slots to be atomic hold
// binding()->lock() around them. The unit and precision fields are kept under
// the same lock.
//
// Channels outside 0..31 and groups outside 0..31 do nothing; getters then
// answer 0, false, -1 or an empty text. A switch changes only the channels it
// names: on the newer series through each channel's own On or Emergency item;
// on the older series (device classes up to 8), which has only the module's
// On and Emcy words, by a read-modify-write whose read goes to the device
// itself (the server's copy may be a poll cycle old, and a channel the device
// switched off since would go on again). A switch whose read fails, whose
// library cannot read from the device, or whose module's device class cannot
// be read writes nothing. A group read waits until the server shows the
// selected group, for as long as the module is alive (at most ten seconds,
// asking again each second; on the window's thread, whose calls are bounded,
// at most one second, asking again after half of it), and takes its variable only once two reads of it
// agree; it answers 0 when the group does not come (a module that does not
// answer), never another group's variable. After the controller's Quit every
// read fails softly.
//
// Units: with the server's units (the default) values pass unchanged. In the
// module's own units (V or kV, nA, µA, mA or A) a value is converted from the
// unit the server publishes for that item (its property "#100"; the
// all-channel values use channel 0's); a write whose item unit cannot be read
// or is not a voltage or current unit is dropped. Hardware limits are
// percentages and never converted. The server reads its unit table when it
// starts and a module's class is fixed by its configuration, so a read
// remembers the unit text of an item for ten seconds (setUnitMemory), longer
// than a pass over a module's table, rather than asking for it with every
// value; a failed read (an empty text) is not
// remembered, and a closed binding answers none. A write always reads the unit
// afresh: a server started again on another unit table while the client runs
// can never have a value written with the old factor. A new connection means a
// new controller and new modules, which read afresh.
class OpcModule : public BaseModule {
    Q_OBJECT
public:
    // A '.' is appended to the prefix when it has none. Counts the channels
    // in the controller's channel list and reads the device class once.
    OpcModule(OpcController* controller, const QString& prefix);
    ~OpcModule() override;

    QString prefix() const { return prefix_; }
    OpcBindingPtr binding() const { return binding_; }
    // The binding's lock, shared by every module and crate of the controller.
    std::shared_ptr<std::recursive_mutex> deviceLock() const override;
    // How long a read trusts a unit text it read; set before the module is used.
    void setUnitMemory(std::chrono::milliseconds memory) { unitMemory_ = memory; }
    // The clock that memory runs on (the monotonic clock unless set); set
    // before the module is used.
    void setClock(std::function<std::chrono::steady_clock::time_point()> clock) { clock_ = std::move(clock); }

    // Every item the pass reads through this module's getters, in the kind
    // its getter reads it (units only where the remembered text is old).
    std::vector<OpcBinding::ItemRead> refreshReads(RefreshPass pass, int channel = 0);
    // The same, under this module's binding, when its library reads many items at once.
    void addRefreshReads(RefreshReads& reads, RefreshPass pass, int channel) override;

public slots:
    bool connected() override;
    QString alarmMessage() override;
    QString firmwareName() override;
    int GetModuleDeviceClass() override;
    quint32 GetModulePlacedChannels() override;
    int GetModuleSerialNumber() override;
    QString GetModuleFirmwareRelease() override;
    quint32 GetModuleDecoderRelease() override;
    void doClear() override;
    void setAdjustment(bool set) override;
    bool adjustment() override;
    QString GetModuleAddress() override;
    quint16 GetModuleBaseAddress() override;
    void SetModuleBaseAddress(quint16 baseAddress) override;
    float GetModuleTemperature() override;
    float GetModuleSupplyP5() override;
    float GetModuleSupplyP12() override;
    virtual float GetModuleSupplyP24();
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
    void SetModuleControl(quint32 newControl) override;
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
    bool GetChannelDelayedTripEnabled(int channel) override;
    bool GetChannelDelayedTripRampDown(int channel) override;
    int GetChannelDelayedTripTime(int channel) override;
    void SetChannelDelayedTrip(int channel, bool enabled, bool ramp, int delay) override;
    float GetChannelCurrentMeasure(int channel) override;
    float GetChannelVoltageIlkMaxSet(int channel) override;
    void SetChannelVoltageIlkMaxSet(int channel, float ilkmax) override;
    float GetChannelVoltageIlkMinSet(int channel) override;
    void SetChannelVoltageIlkMinSet(int channel, float ilkmin) override;
    float GetChannelCurrentIlkMaxSet(int channel) override;
    void SetChannelCurrentIlkMaxSet(int channel, float ilkmax) override;
    float GetChannelCurrentIlkMinSet(int channel) override;
    void SetChannelCurrentIlkMinSet(int channel, float ilkmin) override;
    void SetChannelOn(int channel) override;
    void SetChannelOff(int channel) override;
    bool useControllerUnits() override;
    void setUseControllerUnits(bool opcUnits) override;
    QString FormatVoltage(double v) override;
    QString FormatVoltageUnit(double v) override;
    QString voltageUnit(int channel) override;
    void setVoltageUnit(const QString& unit) override;
    int voltagePrecision() override;
    void setVoltagePrecision(int precision) override;
    QString FormatCurrent(double i) override;
    QString FormatCurrentUnit(double i) override;
    QString currentUnit(int channel) override;
    void setCurrentUnit(const QString& unit) override;
    int currentPrecision() override;
    void setCurrentPrecision(int precision) override;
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
    int logLevel() override;
    void setLogLevel(int level) override;

private:
    enum class Quantity { Voltage, Current };
    std::unique_lock<std::recursive_mutex> hold() const;
    QString moduleItem(const char* name) const;
    QString channelItem(int channel, const char* name) const;
    QString lineItem(const char* name) const;
    enum class UnitRead { Remembered, Afresh };
    // The text of the item's unit property ("#100"), remembered for a while once read.
    QString unitText(const QString& unitItem, UnitRead how = UnitRead::Remembered);
    std::optional<int> serverUnit(const QString& unitItem, Quantity quantity, UnitRead how);
    int clientUnit(Quantity quantity) const;
    float readConverted(const QString& item, const QString& unitItem, Quantity quantity);
    void writeConverted(const QString& item, const QString& unitItem, Quantity quantity, float value);
    float readChannel(int channel, const char* name, Quantity quantity);
    void writeChannel(int channel, const char* name, Quantity quantity, float value);
    // Adds the reads that readChannel and the unit getters of the channel make.
    void addChannelReads(std::vector<OpcBinding::ItemRead>& reads, int channel, const char* name,
                         const char* unitName);
    void addUnitRead(std::vector<OpcBinding::ItemRead>& reads, const QString& unitItem);
    // Switching on or off, emergency set or cleared, of the named channels
    // only, each through the channel's own item.
    enum class Switch { On, Emergency };
    void switchChannels(Switch what, quint32 bits, bool set);
    // GroupVariable of the group, selected first; none when the server does
    // not come to show that group.
    std::optional<quint32> flexGroupVariable(int group);
    // One read of GroupVariable between two reads of GroupNumber showing the
    // group; none when either does not. *known turns false when the group can
    // no longer come (a failed read, a module that is not alive).
    std::optional<quint32> groupSample(const QString& numberItem, const QString& variableItem, int group,
                                       bool* known);

    OpcBindingPtr binding_;
    QString prefix_;
    // "<prefix>ch00." to "<prefix>ch31.", composed once: a refresh pass
    // composes thousands of channel item ids.
    std::array<QString, 32> channelPrefixes_;
    int channelCount_ = 0;
    bool useControllerUnits_ = true;
    int voltageUnitIndex_ = 0;
    int voltagePrecision_ = 1;
    int currentUnitIndex_ = 2;
    int currentPrecision_ = 3;
    struct KnownUnit {
        QString text;
        std::chrono::steady_clock::time_point readAt;
    };
    std::chrono::milliseconds unitMemory_{10000};
    std::function<std::chrono::steady_clock::time_point()> clock_ = [] {
        return std::chrono::steady_clock::now();
    };
    QHash<QString, KnownUnit> unitTexts_;  // by unit item
};
