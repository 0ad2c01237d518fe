// The service and connection actions, and the rebuilds of the device objects
// they cause: never while a sequence, a prompt or a wait still uses a module.
#include <gtest/gtest.h>

#include <QAction>
#include <QStatusBar>
#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include "BoundsPrompts.h"
#include "client/dialogs/service/DialogSetCurrent.h"
#include "FakeDevices.h"
#include "ModalAnswers.h"
#include "SettingsSandbox.h"
#include "client/main/ClientSettings.h"
#include "client/main/HvTable.h"
#include "client/main/ServiceSecret.h"

namespace {

using fakes::BoundsPrompts;
using fakes::FakeModule;
using fakes::SettingsSandbox;
using fakes::SteppedTimer;
using fakes::TestWindow;

class ServiceActions : public ::testing::Test {
protected:
    SettingsSandbox sandbox;
    BoundsPrompts prompts;
    TestWindow t{{"can0.crate1.", "can0.crate2.", "can0.ma05."},
                 [](FakeModule& m) { fakes::makeConnected(m, 480123, 4); }};

    void SetUp() override
    {
        t.devices->crates[1]->serialNumber = 480002;
        t.tick();
    }
    SteppedTimer& rebuildTimer() { return *static_cast<SteppedTimer*>(t.window->rebuildTimer()); }
    HvTable& table() { return *t.window->findChild<HvTable*>("table"); }
    void runQueuedEvents() { QCoreApplication::processEvents(); }
};

TEST_F(ServiceActions, OnlyTheExactAccessCodeUnlocksSpecialMode)
{
    sandbox.setSystem(service_secret::kAccessCodeKey, SettingsSandbox::hashedSecret("salt", "Access123"));
    QAction* special = t.window->findChild<QAction*>("actionSpecialMode");
    ASSERT_FALSE(special->isEnabled());
    QStatusBar* status = t.window->statusBar();
    for (QVariant entered : {QVariant("access123"), QVariant(), QVariant("Access1234")}) {
        status->clearMessage();
        prompts.answer(entered);
        t.window->on_actionPassword_triggered();
        EXPECT_FALSE(special->isEnabled()) << entered.toString().toStdString();
        // A cancelled prompt says nothing; a wrong password only in the status bar.
        EXPECT_EQ(status->currentMessage(),
                  entered.isNull() ? QString()
                                   : QString("Wrong password: the service functions stay locked."))
            << entered.toString().toStdString();
    }
    EXPECT_EQ(prompts.calls[0].text, QString("Please enter password:"));
    EXPECT_EQ(prompts.echo, QLineEdit::Password);
    EXPECT_EQ(prompts.calls[0].preset.toString(), QString());
    prompts.answer("Access123");
    t.window->on_actionPassword_triggered();
    EXPECT_TRUE(special->isEnabled());
    EXPECT_EQ(status->currentMessage(), QString());
    EXPECT_EQ(prompts.calls.size(), 4) << "no message box either way";
}

TEST_F(ServiceActions, TheControllerChoiceIsStoredAndRebuildsAtOnce)
{
    const int built = t.devices->controllersMade;
    prompts.answer("CAEN V1718");
    t.window->on_actionController_triggered();
    EXPECT_EQ(prompts.calls[0].text, QString("Please select the VME controller to connect to:"));
    EXPECT_EQ(prompts.calls[0].preset.toString(), QString("Wiener VM-USB"));
    EXPECT_EQ(client_settings::vmeController(), QString("V1718"));
    EXPECT_EQ(t.devices->controllersMade, built + 1);
    EXPECT_TRUE(t.refreshTimer().isActive());

    t.window->on_actionController_triggered();  // cancelled
    EXPECT_EQ(prompts.calls[1].preset.toString(), QString("CAEN V1718"));
    EXPECT_EQ(client_settings::vmeController(), QString("V1718"));
    EXPECT_EQ(t.devices->controllersMade, built + 1);
}

TEST_F(ServiceActions, ANewCrateAddressRebuildsTwoSecondsLater)
{
    const int built = t.devices->controllersMade;
    prompts.answer("10.0.0.7");
    t.window->on_actionSetCrateAddress_triggered();
    EXPECT_EQ(prompts.calls[0].text, QString("Input a new static IP Address for the MPOD Crate:"));
    EXPECT_EQ(prompts.calls[0].preset.toString(), QString("192.168.1.100"));
    EXPECT_EQ(t.devices->controller->addresses, QStringList{"10.0.0.7"});
    EXPECT_EQ(client_settings::ipAddress(), QString("10.0.0.7"));
    EXPECT_FALSE(table().isEnabled());
    EXPECT_FALSE(t.refreshTimer().isActive());
    EXPECT_EQ(rebuildTimer().interval(), 2000);
    EXPECT_EQ(t.devices->controllersMade, built) << "not before the two seconds";
    rebuildTimer().fire();
    EXPECT_EQ(t.devices->controllersMade, built + 1);
    EXPECT_FALSE(rebuildTimer().isActive()) << "once";
    EXPECT_TRUE(t.refreshTimer().isActive());
}

TEST_F(ServiceActions, ACancelledCrateAddressLeavesPollingStopped)
{
    t.window->on_actionSetCrateAddress_triggered();
    EXPECT_TRUE(table().isEnabled());
    EXPECT_FALSE(t.refreshTimer().isActive());
    EXPECT_FALSE(rebuildTimer().isActive());
    t.window->setSpecialControl(7);  // a special control command starts polling again
    EXPECT_TRUE(t.refreshTimer().isActive());
}

TEST_F(ServiceActions, LiveInsertionIsAskedForAndToggled)
{
    prompts.answer(QMessageBox::Yes);
    t.window->on_actionSetLiveInsertion_triggered();
    EXPECT_EQ(prompts.calls[0].text,
              QString("Begin the Live Insertion mode for the whole sytem?\n\n"
                      "Note: to plug out a module, switch off all high voltage channels first!"));
    EXPECT_TRUE(t.devices->controller->liveInsertion);
    prompts.answer(QMessageBox::No);
    t.window->on_actionSetLiveInsertion_triggered();
    EXPECT_EQ(prompts.calls[1].text, QString("End the Live Insertion mode for the whole system?"));
    EXPECT_TRUE(t.devices->controller->liveInsertion);
}

TEST_F(ServiceActions, CratePowerSwitchesOnlyTheCrateAskedFor)
{
    const int built = t.devices->controllersMade;
    t.window->setCratePowerOn(480002, true);
    EXPECT_EQ(t.devices->crates[0]->powerWrites, 0);
    EXPECT_EQ(t.devices->crates[1]->powerWrites, 1);
    EXPECT_TRUE(t.devices->crates[1]->powerOn);
    EXPECT_EQ(rebuildTimer().interval(), 4000);
    EXPECT_EQ(t.devices->controllersMade, built) << "not before four seconds";
    rebuildTimer().fire();
    EXPECT_EQ(t.devices->controllersMade, built + 1);

    t.devices->crates[1]->serialNumber = 480002;
    t.window->setCratePowerOn(0, false);  // no crate selected in the dialog
    t.window->setCratePowerOn(480777, false);
    EXPECT_EQ(t.devices->crates[0]->powerWrites + t.devices->crates[1]->powerWrites, 0);
    EXPECT_TRUE(t.refreshTimer().isActive());

    t.window->setCratePowerOn(480001, false);
    EXPECT_EQ(t.devices->crates[0]->powerWrites, 1);
    EXPECT_FALSE(t.refreshTimer().isActive());
    EXPECT_FALSE(table().isEnabled());
    EXPECT_FALSE(rebuildTimer().isActive());
}

TEST(ServiceActionsWithoutModules, LiveInsertionCodeDoesNothing)
{
    SettingsSandbox sandbox;
    TestWindow t({});
    t.window->setSpecialControl(12);
    EXPECT_TRUE(t.refreshTimer().isActive());
    t.window->setCratePowerOn(480001, true);  // no crate at all
    EXPECT_FALSE(t.window->rebuildTimer()->isActive());
}

TEST_F(ServiceActions, AboutBoxNamesTheProgramAndItsVersion)
{
    t.window->on_actionAbout_triggered();
    ASSERT_EQ(prompts.calls.size(), 1);
    EXPECT_EQ(prompts.calls[0].kind, QString("about"));
    EXPECT_EQ(prompts.calls[0].title, QString("About vorn OPC Control"));
    const QString text = prompts.calls[0].text;
    EXPECT_TRUE(text.startsWith("<h3>vorn OPC Control Version 1.0.4.0</h3>")) << text.toStdString();
    EXPECT_TRUE(text.contains("Control and monitoring of vorn high voltage modules."));
    EXPECT_TRUE(text.contains("This program is an example client for the vorn OPC Server."));
    EXPECT_TRUE(text.contains("subject=vorn%20OPC%20Control%20Version%201.0.4.0"));
}

TEST_F(ServiceActions, ARebuildDueDuringAWaitRunsAfterIt)
{
    const int built = t.devices->controllersMade;
    QPointer<BaseModule> held = t.window->currentModule();
    t.window->setCratePowerOn(480001, true);
    QTimer::singleShot(10, [&] { rebuildTimer().fire(); });
    t.window->delay(60);
    EXPECT_FALSE(held.isNull()) << "the module outlives the wait";
    EXPECT_EQ(t.devices->controllersMade, built);
    EXPECT_TRUE(t.window->rebuildPostponed());
    runQueuedEvents();
    EXPECT_EQ(t.devices->controllersMade, built + 1);
    EXPECT_TRUE(held.isNull());
    EXPECT_FALSE(t.window->rebuildPostponed());
}

TEST_F(ServiceActions, ARebuildDueWhileACommandsDialogIsOpenWaitsForTheCommand)
{
    const int built = t.devices->controllersMade;
    FakeModule& old = t.module(0);
    old.values["GetChannelCurrentNominal/1"] = 1.0;
    table().setCurrentCell(1, 0);
    fakes::answerNextDialog<DialogSetCurrent>([&](DialogSetCurrent& dialog) {
        t.window->initModuleAccess();  // e.g. a delayed rebuild falling due now
        dialog.setValue(0.25);
        dialog.accept();
    });
    t.window->on_actionSetCurrentTrip_triggered();
    EXPECT_EQ(old.calls.first(), QString("SetChannelCurrentSet(1, 0.25)"))
        << "written to the module it was asked for";
    EXPECT_EQ(t.devices->controllersMade, built);
    runQueuedEvents();
    EXPECT_EQ(t.devices->controllersMade, built + 1);
}

}  // namespace
