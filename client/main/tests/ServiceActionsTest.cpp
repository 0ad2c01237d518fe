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

// Two crates and one module, with prompts answered in advance. The second crate gets serial number
// 480002, and a tick lets the window see it before each test. Members are built in order, so the
// settings and prompts exist before the window does.
class ServiceActions : public ::testing::Test {
protected:
    SettingsSandbox sandbox_;
    BoundsPrompts prompts_;
    TestWindow t_{{"can0.crate1.", "can0.crate2.", "can0.ma05."},
                  [](FakeModule& m) { fakes::makeConnected(m, 480123, 4); }};

    void SetUp() override
    {
        t_.devices->crates_[1]->serialNumber_ = 480002;
        t_.tick();
    }
    // fire() is needed from SteppedTimer, while the window hands out the general timer type. The
    // cast is unchecked and holds as long as the test window's timers are made as SteppedTimer.
    SteppedTimer& rebuildTimer() { return *static_cast<SteppedTimer*>(t_.window->rebuildTimer()); }
    HvTable& table() { return *t_.window->findChild<HvTable*>("table"); }
    // A postponed rebuild waits in the event queue; this lets it run without a real wait.
    void runQueuedEvents() { QCoreApplication::processEvents(); }
};

TEST_F(ServiceActions, OnlyTheExactAccessCodeUnlocksSpecialMode)
{
    sandbox_.setSystem(service_secret::kAccessCodeKey, SettingsSandbox::hashedSecret("salt", "Access123"));
    QAction* special = t_.window->findChild<QAction*>("actionSpecialMode");
    ASSERT_FALSE(special->isEnabled());
    QStatusBar* status = t_.window->statusBar();
    // Wrong case, a cancelled prompt (the invalid QVariant) and one character too many. The
    // cancelled one comes second, after a round that left a message.
    for (QVariant entered : {QVariant("access123"), QVariant(), QVariant("Access1234")}) {
        // Without this the message of the round before could still stand when the cancelled prompt
        // is checked.
        status->clearMessage();
        prompts_.answer(entered);
        t_.window->on_actionPassword_triggered();
        EXPECT_FALSE(special->isEnabled()) << entered.toString().toStdString();
        // A cancelled prompt says nothing; a wrong password only in the status bar.
        EXPECT_EQ(status->currentMessage(),
                  entered.isNull() ? QString()
                                   : QString("Wrong password: the service functions stay locked."))
            << entered.toString().toStdString();
    }
    EXPECT_EQ(prompts_.calls_[0].text, QString("Please enter password:"));
    EXPECT_EQ(prompts_.echo_, QLineEdit::Password);
    EXPECT_EQ(prompts_.calls_[0].preset.toString(), QString());
    prompts_.answer("Access123");
    t_.window->on_actionPassword_triggered();
    EXPECT_TRUE(special->isEnabled());
    EXPECT_EQ(status->currentMessage(), QString());
    // Three refused entries and the accepted one make four prompts; a message box would be a fifth
    // call.
    EXPECT_EQ(prompts_.calls_.size(), 4) << "no message box either way";
}

TEST_F(ServiceActions, TheControllerChoiceIsStoredAndRebuildsAtOnce)
{
    const int built = t_.devices->controllersMade_;
    // The prompt shows a long name, while the settings keep the short key V1718. The next prompt
    // turns the key back into the long name for its preset.
    prompts_.answer("CAEN V1718");
    t_.window->on_actionController_triggered();
    EXPECT_EQ(prompts_.calls_[0].text, QString("Please select the VME controller to connect to:"));
    EXPECT_EQ(prompts_.calls_[0].preset.toString(), QString("Wiener VM-USB"));
    EXPECT_EQ(client_settings::vmeController(), QString("V1718"));
    // No rebuild timer is fired here: the new controller exists when the action returns.
    EXPECT_EQ(t_.devices->controllersMade_, built + 1);
    EXPECT_TRUE(t_.refreshTimer().isActive());

    // No answer is waiting, which counts as a cancel: nothing is stored and nothing is rebuilt.
    t_.window->on_actionController_triggered();  // cancelled
    EXPECT_EQ(prompts_.calls_[1].preset.toString(), QString("CAEN V1718"));
    EXPECT_EQ(client_settings::vmeController(), QString("V1718"));
    EXPECT_EQ(t_.devices->controllersMade_, built + 1);
}

TEST_F(ServiceActions, ANewCrateAddressRebuildsTwoSecondsLater)
{
    const int built = t_.devices->controllersMade_;
    prompts_.answer("10.0.0.7");
    t_.window->on_actionSetCrateAddress_triggered();
    EXPECT_EQ(prompts_.calls_[0].text, QString("Input a new static IP Address for the MPOD Crate:"));
    EXPECT_EQ(prompts_.calls_[0].preset.toString(), QString("192.168.1.100"));
    // Checked before the rebuild, because the address goes to the controller in use now and the
    // rebuild makes a new one.
    EXPECT_EQ(t_.devices->controller_->addresses_, QStringList{"10.0.0.7"});
    EXPECT_EQ(client_settings::ipAddress(), QString("10.0.0.7"));
    EXPECT_FALSE(table().isEnabled());
    EXPECT_FALSE(t_.refreshTimer().isActive());
    EXPECT_EQ(rebuildTimer().interval(), 2000);
    EXPECT_EQ(t_.devices->controllersMade_, built) << "not before the two seconds";
    rebuildTimer().fire();
    EXPECT_EQ(t_.devices->controllersMade_, built + 1);
    EXPECT_FALSE(rebuildTimer().isActive()) << "once";
    EXPECT_TRUE(t_.refreshTimer().isActive());
}

TEST_F(ServiceActions, ACancelledCrateAddressLeavesPollingStopped)
{
    t_.window->on_actionSetCrateAddress_triggered();
    EXPECT_TRUE(table().isEnabled());
    EXPECT_FALSE(t_.refreshTimer().isActive());
    EXPECT_FALSE(rebuildTimer().isActive());
    t_.window->setSpecialControl(7);  // a special control command starts polling again
    EXPECT_TRUE(t_.refreshTimer().isActive());
}

TEST_F(ServiceActions, LiveInsertionIsAskedForAndToggled)
{
    prompts_.answer(QMessageBox::Yes);
    t_.window->on_actionSetLiveInsertion_triggered();
    EXPECT_EQ(prompts_.calls_[0].text,
              QString("Begin the Live Insertion mode for the whole sytem?\n\n"
                      "Note: to plug out a module, switch off all high voltage channels first!"));
    EXPECT_TRUE(t_.devices->controller_->liveInsertion_);
    prompts_.answer(QMessageBox::No);
    // The mode is on by now, so the same action asks about ending it; No leaves it on.
    t_.window->on_actionSetLiveInsertion_triggered();
    EXPECT_EQ(prompts_.calls_[1].text, QString("End the Live Insertion mode for the whole system?"));
    EXPECT_TRUE(t_.devices->controller_->liveInsertion_);
}

TEST_F(ServiceActions, CratePowerSwitchesOnlyTheCrateAskedFor)
{
    const int built = t_.devices->controllersMade_;
    t_.window->setCratePowerOn(480002, true);
    EXPECT_EQ(t_.devices->crates_[0]->powerWrites_, 0);
    EXPECT_EQ(t_.devices->crates_[1]->powerWrites_, 1);
    EXPECT_TRUE(t_.devices->crates_[1]->powerOn_);
    EXPECT_EQ(rebuildTimer().interval(), 4000);
    EXPECT_EQ(t_.devices->controllersMade_, built) << "not before four seconds";
    rebuildTimer().fire();
    EXPECT_EQ(t_.devices->controllersMade_, built + 1);

    // The rebuild made new fake crates, so the serial number must be set again and the write
    // counters start from 0, which the sum below relies on.
    t_.devices->crates_[1]->serialNumber_ = 480002;
    t_.window->setCratePowerOn(0, false);  // no crate selected in the dialog
    t_.window->setCratePowerOn(480777, false);
    EXPECT_EQ(t_.devices->crates_[0]->powerWrites_ + t_.devices->crates_[1]->powerWrites_, 0);
    EXPECT_TRUE(t_.refreshTimer().isActive());

    // Crate 0 answers to 480001 without this file setting it. Switching off stops polling and
    // locks the table but, unlike switching on, sets no rebuild.
    t_.window->setCratePowerOn(480001, false);
    EXPECT_EQ(t_.devices->crates_[0]->powerWrites_, 1);
    EXPECT_FALSE(t_.refreshTimer().isActive());
    EXPECT_FALSE(table().isEnabled());
    EXPECT_FALSE(rebuildTimer().isActive());
}

TEST(ServiceActionsWithoutModules, LiveInsertionCodeDoesNothing)
{
    SettingsSandbox sandbox;
    TestWindow t({});
    // With a single module the same code stops polling; with none it does nothing, so the timer
    // still runs.
    t.window->setSpecialControl(12);
    EXPECT_TRUE(t.refreshTimer().isActive());
    t.window->setCratePowerOn(480001, true);  // no crate at all
    EXPECT_FALSE(t.window->rebuildTimer()->isActive());
}

TEST_F(ServiceActions, AboutBoxNamesTheProgramAndItsVersion)
{
    t_.window->on_actionAbout_triggered();
    ASSERT_EQ(prompts_.calls_.size(), 1);
    EXPECT_EQ(prompts_.calls_[0].kind, QString("about"));
    EXPECT_EQ(prompts_.calls_[0].title, QString("About vorn OPC Control"));
    const QString text = prompts_.calls_[0].text;
    EXPECT_TRUE(text.startsWith("<h3>vorn OPC Control Version 1.0.4.0</h3>")) << text.toStdString();
    EXPECT_TRUE(text.contains("Control and monitoring of vorn high voltage modules."));
    EXPECT_TRUE(text.contains("This program is an example client for the vorn OPC Server."));
    // The version stands in the heading and again in the link's subject, there with spaces as %20;
    // both have to change together.
    EXPECT_TRUE(text.contains("subject=vorn%20OPC%20Control%20Version%201.0.4.0"));
}

TEST_F(ServiceActions, ARebuildDueDuringAWaitRunsAfterIt)
{
    const int built = t_.devices->controllersMade_;
    // A QPointer turns null when its object is destroyed, which shows when the old module goes.
    QPointer<BaseModule> held = t_.window->currentModule();
    t_.window->setCratePowerOn(480001, true);
    // A real timer, due 10 ms into the 60 ms wait, so delay() must keep handling events. The
    // rebuild then falls due inside the wait and has to be put off.
    QTimer::singleShot(10, [&] { rebuildTimer().fire(); });
    t_.window->delay(60);
    EXPECT_FALSE(held.isNull()) << "the module outlives the wait";
    EXPECT_EQ(t_.devices->controllersMade_, built);
    EXPECT_TRUE(t_.window->rebuildPostponed());
    runQueuedEvents();
    EXPECT_EQ(t_.devices->controllersMade_, built + 1);
    EXPECT_TRUE(held.isNull());
    EXPECT_FALSE(t_.window->rebuildPostponed());
}

TEST_F(ServiceActions, ARebuildDueWhileACommandsDialogIsOpenWaitsForTheCommand)
{
    const int built = t_.devices->controllersMade_;
    // To be used until the rebuild and no longer: t_.module(0) means the new module afterwards, so
    // the last read comes before the queued events run.
    FakeModule& old = t_.module(0);
    old.values_["GetChannelCurrentNominal/1"] = 1.0;
    table().setCurrentCell(1, 0);
    // Set up before the action, which does not return while its modal dialog is open.
    fakes::answerNextDialog<DialogSetCurrent>([&](DialogSetCurrent& dialog) {
        t_.window->initModuleAccess();  // e.g. a delayed rebuild falling due now
        dialog.setValue(0.25);
        dialog.accept();
    });
    t_.window->on_actionSetCurrentTrip_triggered();
    EXPECT_EQ(old.calls_.first(), QString("SetChannelCurrentSet(1, 0.25)"))
        << "written to the module it was asked for";
    EXPECT_EQ(t_.devices->controllersMade_, built);
    runQueuedEvents();
    EXPECT_EQ(t_.devices->controllersMade_, built + 1);
}

}  // namespace
