// The main window's signals, by which the dialogs see the current module.
#include <gtest/gtest.h>

#include <QMetaMethod>

#include "QtPrinters.h"
#include "client/main/VornControl.h"

namespace {

// The order counts, because the test below compares the entries one by one with the signals as the
// class declares them. A new signal goes in at the place where it is declared, and the expected
// count has to follow.
const char* const kSignals[] = {
    "currentModuleChanged(int)",
    "currentChannelChanged(int,int)",
    "updateModuleControl(int,quint32)",
    "updateModuleStatus(int,quint32)",
    "updateModuleEventStatus(int,quint32)",
    "updateModuleEventMask(int,quint32)",
    "updateModuleRestartTime(int,quint32)",
    "updateModuleSupplyP5(int,float)",
    "updateModuleSupplyP12(int,float)",
    "updateModuleSupplyN12(int,float)",
    "updateModuleTemperature(int,float)",
    "updateModuleVoltageHardwareLimit(int,float)",
    "updateModuleCurrentHardwareLimit(int,float)",
    "updateModuleEventChannelStatus(int,quint32)",
    "updateModuleEventChannelMask(int,quint32)",
    "updateModuleEventGroupStatus(int,quint32)",
    "updateModuleEventGroupMask(int,quint32)",
    "updateModuleFlexGroups(int,int,quint32,quint32)",
    "updateModuleSpecialControlStatus(int,quint32,quint32)",
    "updateAllModulesComplete()",
    "updateChannelControl(int,int,quint32)",
    "updateChannelStatus(int,int,quint32)",
    "updateChannelEventStatus(int,int,quint32)",
    "updateChannelEventMask(int,int,quint32)",
    "updateChannelVoltageNominal(int,int,float,QString)",
    "updateChannelCurrentNominal(int,int,float,QString)",
    "updateChannelVoltageHardwareNominal(int,int,float,QString)",
    "updateChannelCurrentHardwareNominal(int,int,float,QString)",
    "updateChannelVoltage(int,int,float,QString)",
    "updateChannelCurrent(int,int,float,QString)",
    "updateChannelVoltageMeasure(int,int,float,QString)",
    "updateChannelCurrentMeasure(int,int,float,QString)",
    "updateChannelVoltageInterlockMinSet(int,int,float,QString)",
    "updateChannelVoltageInterlockMaxSet(int,int,float,QString)",
    "updateChannelCurrentInterlockMinSet(int,int,float,QString)",
    "updateChannelCurrentInterlockMaxSet(int,int,float,QString)",
    "updateInterlockStatus(int,quint32)",
    "updateInterlockControl(int,quint32)",
    "updateInterlockCount(int,quint32)",
    "updateInterlockLastTrigger(int,quint32)",
    "updateInterlockChannelActualActive(int,quint32)",
    "updateInterlockChannelEverTriggered(int,quint32)",
    "updateCrateSupply5V(int,float)",
    "updateCrateSupply24V(int,float)",
    "updateCrateBattery24V(int,float)",
    "updateCrateTemperatureBackPlane(int,float)",
    "updateCrateTemperaturePowerSupply(int,float)",
    "updateCrateStatus(int,int)",
    "updateCratePowerOn(int,bool)",
    "factoryResetDone()",
    "addLineToWriteProfileLog(QString)",
    "autoTimerControlLog(QString)",
};

// moc writes quint32 as uint and quint16 as ushort.
QString asMocWritesIt(const char* signature)
{
    // Normalising comes first and removes needless spaces. Then the type names are swapped as
    // plain text, so "updateModuleControl(int,quint32)" becomes "updateModuleControl(int,uint)".
    // No entry of kSignals has a quint16 at present.
    return QString(QMetaObject::normalizedSignature(signature))
        .replace("quint32", "uint")
        .replace("quint16", "ushort");
}

TEST(MainWindowSignals, FiftyTwoSignalsInTheirOrder)
{
    // The static meta object is enough: no window, device or settings are needed.
    const QMetaObject& meta = VornControl::staticMetaObject;
    QStringList declared;
    // Starting at methodOffset() leaves out what the base classes bring. methodCount() counts
    // those in, so it is the right end for this index.
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
        // Slots share the same index range and are skipped. A signal with a default argument would
        // be listed once for each form it can be called in, and so upset the count.
        if (meta.method(i).methodType() == QMetaMethod::Signal)
            declared << meta.method(i).methodSignature();
    }
    QStringList expected;
    for (const char* signature : kSignals)
        expected << asMocWritesIt(signature);
    // Checks the table itself, so a lost or doubled entry shows up as a number before the long
    // comparison below.
    EXPECT_EQ(expected.size(), 52);
    // Whole lists are compared, so two signals in swapped places fail even though both exist.
    EXPECT_EQ(declared, expected);
}

// The request slots under the names the dialogs' signals connect to.
TEST(MainWindowSlots, RequestSlotsTakeTheDialogsSignatures)
{
    // Each name is looked up by itself, so the order is free here, and a slot that is not listed
    // goes unnoticed.
    const char* const requests[] = {
        "clearChannelEvents(quint16)",
        "setChannelControl(quint16,quint16)",
        "setChannelEventMask(quint16,quint16)",
        "clearModuleEvents()",
        "setModuleControl(quint16)",
        "setModuleEventMask(quint16)",
        "setRestartTime(quint32)",
        "setModuleEventChannelMask(quint32)",
        "clearModuleEventChannelStatus()",
        "setModuleEventGroupMask(quint32)",
        "clearModuleEventGroupStatus()",
        "getFlexGroupData(int)",
        "setFlexGroup(int,quint32,quint32)",
        "setSpecialControl(quint32)",
        "sendHexLine(QByteArray)",
        "setInterlockOutControl(int,quint32)",
        "setChannelVoltageNominal(int,float)",
        "setChannelCurrentNominal(int,float)",
        "autoTimerEnabled(bool)",
        "autoTimerIntervalChanged(int)",
        "initModuleAccess()",
    };
    const QMetaObject& meta = VornControl::staticMetaObject;
    for (const char* signature : requests) {
        // The lookup goes by the signature text, so a renamed slot still compiles here and shows
        // up at run time as -1.
        const int index = meta.indexOfSlot(QMetaObject::normalizedSignature(signature));
        // An expectation and not an assertion: the loop goes on and reports each missing slot in
        // one run.
        EXPECT_GE(index, 0) << signature;
    }
}

}  // namespace
