// The script interface is the modules' public slots in their fixed order.
#include <gtest/gtest.h>

#include "client/device/BaseModule.h"
#include "client/device/OpcModule.h"

#include <QMetaMethod>

namespace {

// The interface as documented: result, name and argument types.
const char* const kModuleSlots[] = {
    "bool connected()",
    "QString alarmMessage()",
    "QString firmwareName()",
    "void setFirmwareName(int)",
    "int deviceClass()",
    "void setDeviceClass(QString)",
    "int GetModuleDeviceClass()",
    "quint32 GetModulePlacedChannels()",
    "int GetModuleSerialNumber()",
    "QString GetModuleFirmwareRelease()",
    "quint32 GetModuleDecoderRelease()",
    "void doClear()",
    "void setAdjustment(bool)",
    "bool adjustment()",
    "QString GetModuleAddress()",
    "quint16 GetModuleBaseAddress()",
    "void SetModuleBaseAddress(quint16)",
    "float GetModuleTemperature()",
    "float GetModuleSupplyP5()",
    "float GetModuleSupplyP12()",
    "float GetModuleSupplyN12()",
    "quint32 GetModuleAdcSamplesPerSecond()",
    "void SetModuleAdcSamplesPerSecond(quint32)",
    "quint32 GetModuleDigitalFilter()",
    "void SetModuleDigitalFilter(quint32)",
    "float GetModuleVoltageLimit()",
    "float GetModuleCurrentLimit()",
    "quint32 GetModuleStatus()",
    "quint32 GetModuleEventStatus()",
    "void SetModuleEventStatus(quint32)",
    "void ClearModuleEventStatus()",
    "quint32 GetModuleEventChannelStatus()",
    "void ClearModuleEventChannelStatus()",
    "quint32 GetModuleEventChannelMask()",
    "void SetModuleEventChannelMask(quint32)",
    "quint32 GetModuleEventGroupStatus()",
    "quint32 GetModuleEventGroupMask()",
    "void SetModuleEventGroupMask(quint32)",
    "void ClearModuleEventGroupStatus()",
    "quint32 GetModuleEventMask()",
    "void SetModuleEventMask(quint32)",
    "quint32 GetModuleControl()",
    "void SetModuleControl(quint32)",
    "float GetModuleVoltageRampSpeed()",
    "void SetModuleVoltageRampSpeed(float)",
    "float GetModuleCurrentRampSpeed()",
    "void SetModuleCurrentRampSpeed(float)",
    "bool GetModuleKillEnable()",
    "void SetModuleKillEnable(bool)",
    "int GetModuleChannelNumber()",
    "quint32 GetModuleRestartTime()",
    "void SetModuleRestartTime(quint32)",
    "void SetSelectedChannelsOn(quint32)",
    "void SetSelectedChannelsOff(quint32)",
    "void SetSelectedChannelsEmergencyOff(quint32)",
    "void ClearSelectedChannelsEmergencyOff(quint32)",
    "void SetAllChannelsVoltageSet(float)",
    "void SetAllChannelsCurrentSet(float)",
    "quint32 GetChannelStatus(int)",
    "quint32 GetChannelEventStatus(int)",
    "void SetChannelEventStatus(int,quint32)",
    "void ClearChannelEventStatus(int)",
    "quint32 GetChannelEventMask(int)",
    "void SetChannelEventMask(int,quint32)",
    "quint32 GetChannelControl(int)",
    "void SetChannelControl(int,quint32)",
    "void SetChannelEmergencyOff(int)",
    "void ClearChannelEmergencyOff(int)",
    "float GetChannelVoltageNominal(int)",
    "float GetChannelCurrentNominal(int)",
    "float GetChannelVoltageSet(int)",
    "void SetChannelVoltageSet(int,float)",
    "float GetChannelVoltageMeasure(int)",
    "float GetChannelCurrentSet(int)",
    "void SetChannelCurrentSet(int,float)",
    "bool GetChannelDelayedTripEnabled(int)",
    "bool GetChannelDelayedTripRampDown(int)",
    "int GetChannelDelayedTripTime(int)",
    "void SetChannelDelayedTrip(int,bool,bool,int)",
    "float GetChannelCurrentMeasure(int)",
    "float GetChannelVoltageIlkMaxSet(int)",
    "void SetChannelVoltageIlkMaxSet(int,float)",
    "float GetChannelVoltageIlkMinSet(int)",
    "void SetChannelVoltageIlkMinSet(int,float)",
    "float GetChannelCurrentIlkMaxSet(int)",
    "void SetChannelCurrentIlkMaxSet(int,float)",
    "float GetChannelCurrentIlkMinSet(int)",
    "void SetChannelCurrentIlkMinSet(int,float)",
    "void SetChannelOn(int)",
    "void SetChannelOff(int)",
    "bool useControllerUnits()",
    "void setUseControllerUnits(bool)",
    "QString FormatVoltage(double)",
    "QString FormatVoltageUnit(double)",
    "QString voltageUnit(int)",
    "void setVoltageUnit(QString)",
    "int voltagePrecision()",
    "void setVoltagePrecision(int)",
    "QString FormatCurrent(double)",
    "QString FormatCurrentUnit(double)",
    "QString currentUnit(int)",
    "void setCurrentUnit(QString)",
    "int currentPrecision()",
    "void setCurrentPrecision(int)",
    "quint32 GetModuleIlkOutStatus()",
    "quint32 GetModuleIlkOutControl()",
    "void SetModuleIlkOutControl(quint32)",
    "quint32 GetModuleIlkOutCount()",
    "quint32 GetModuleIlkOutLastTrigger()",
    "quint32 GetModuleIlkOutChnActualActive()",
    "quint32 GetModuleIlkOutChnEverTriggered()",
    "void SetModuleFlexGroup(int,quint32,quint32)",
    "quint32 GetModuleFlexGroupMemberList(int)",
    "quint32 GetModuleFlexGroupType(int)",
    "float GetChannelVoltageHardwareNominal(int)",
    "void SetChannelVoltageNominal(int,float)",
    "float GetChannelCurrentHardwareNominal(int)",
    "void SetChannelCurrentNominal(int,float)",
    "void SetModuleSpecialControlCommand(quint32)",
    "quint32 GetModuleSpecialControlCommand()",
    "quint32 GetModuleSpecialControlStatus()",
    "void SendHexLine(QByteArray)",
    "void ProgramModuleBaseAddress(quint16)",
    "quint16 VerifyModuleBaseAddress()",
    "int logLevel()",
    "void setLogLevel(int)",
};

// moc writes quint16 and quint32 by their underlying names.
QByteArray normalised(QByteArray text)
{
    // Both sides of the comparison pass through here. normalizedSignature() removes the spaces and
    // const references that do not count in a signature, so a table line and a moc entry can be
    // compared byte for byte. The result type stands in front of the name and is therefore
    // compared as well.
    text = QMetaObject::normalizedSignature(text.constData());
    // The replacements act on every occurrence, in the result type and the arguments alike: "void
    // SetModuleFlexGroup(int,quint32,quint32)" becomes "void SetModuleFlexGroup(int,uint,uint)".
    text.replace("quint16", "ushort");
    text.replace("quint32", "uint");
    return text;
}

// Lists the public slots that a class declares itself, as "result name(arguments)". moc numbers
// slots in the order of their declaration, so moving a slot in the header moves it in this list
// too.
QList<QByteArray> ownSlots(const QMetaObject& meta)
{
    QList<QByteArray> out;
    // methodOffset() is the index of the first method of the class itself, so starting there
    // leaves out what it inherits. A virtual slot that a subclass declares again has an entry of
    // its own and is listed.
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
        const QMetaMethod m = meta.method(i);
        // Signals, invokable methods and slots that are not public share this index range and are
        // passed over. A slot with a default argument would appear twice, because moc adds an
        // entry for the shorter call, and the comparison would fail.
        if (m.methodType() == QMetaMethod::Slot && m.access() == QMetaMethod::Public)
            out << normalised(QByteArray(m.typeName()) + ' ' + m.methodSignature());
    }
    return out;
}

// Builds the list that ownSlots() has to return. BaseModule needs the whole table; OpcModule needs
// the same table in the same order, less three entries and plus one, so a single table serves both
// tests.
QList<QByteArray> expected(bool opcModule)
{
    QList<QByteArray> out;
    for (const char* slot : kModuleSlots) {
        // The leading space and the opening bracket in the searches below pin the whole slot name.
        // " deviceClass(" finds "int deviceClass()" but not "int GetModuleDeviceClass()", which
        // has to stay in the list for OpcModule.
        const QByteArray s(slot);
        // OpcModule declares only the virtual ones again, and adds the +24 V supply.
        if (opcModule && (s.contains(" setFirmwareName(") || s.contains(" deviceClass(") ||
                          s.contains(" setDeviceClass(")))
            continue;
        out << normalised(s);
        // The added slot belongs directly after GetModuleSupplyP12 and so before
        // GetModuleSupplyN12. Its place matters because the lists are compared in order.
        if (opcModule && s.contains(" GetModuleSupplyP12("))
            out << normalised("float GetModuleSupplyP24()");
    }
    return out;
}

}  // namespace

TEST(SlotOrder, BaseModuleListsTheScriptInterfaceInItsFixedOrder)
{
    // Checks the table by itself. A forgotten comma would make the compiler join two neighbouring
    // strings into one entry, and the count would drop to 125.
    EXPECT_EQ(std::size(kModuleSlots), 126u);
    // The lists are equal only with the same length and the same entry at each index, so a slot
    // that is added, removed, renamed, retyped or moved in BaseModule fails here until the table
    // follows.
    EXPECT_EQ(ownSlots(BaseModule::staticMetaObject), expected(false));
}

TEST(SlotOrder, OpcModuleDeclaresTheVirtualSlotsAgainWithTheSupplyOf24V)
{
    // This reads OpcModule's own meta-object: a virtual slot that it stops declaring again is
    // missing here, even though it can still be called through BaseModule.
    EXPECT_EQ(ownSlots(OpcModule::staticMetaObject), expected(true));
    // 126 table entries less the three skipped plus the one added make 124. A search text in
    // expected() that no longer matches its table line changes this count, which tells a broken
    // filter from a change in OpcModule.
    EXPECT_EQ(expected(true).size(), 124);
}
