// The dialog openers: one dialog each, connected once in both directions,
// given what it cannot learn from a signal; the script console and its thread.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QListWidget>
#include <QSpinBox>
#include <QTableWidget>
#include <QTextEdit>

#include "client/dialogs/service/DialogAutomatic.h"
#include "client/dialogs/service/DialogCrate.h"
#include "client/dialogs/service/DialogFactory.h"
#include "client/dialogs/service/DialogInterlockOut.h"
#include "client/dialogs/service/DialogOverview.h"
#include "client/dialogs/service/DialogScriptConsole.h"
#include "client/dialogs/service/DialogSpecial.h"
#include "client/dialogs/service/DialogStatistic.h"
#include "FakeDevices.h"
#include "ScriptOutput.h"
#include "SettingsSandbox.h"
#include "client/dialogs/module/DialogChannelBounds.h"
#include "client/dialogs/module/DialogChannelControl.h"
#include "client/dialogs/module/DialogFlexGroups.h"
#include "client/dialogs/module/DialogModuleControl.h"
#include "client/dialogs/module/DialogSuppliesTempLimits.h"
#include "client/main/ClientSettings.h"

namespace {

using fakes::FakeModule;
using fakes::SettingsSandbox;
using fakes::TestWindow;

// Sets up the modules for TestWindow. The differing channel counts, 8 for can0.ma05. and 16 for
// the other, let a test tell from a dialog's limits which module it was given.
void prepareModule(FakeModule& m)
{
    const bool first = m.entry_ == "can0.ma05.";
    fakes::makeConnected(m, first ? 480123 : 480124, first ? 8 : 16);
}

class Openers : public ::testing::Test {
protected:
    // Declared before t_, so the settings sandbox is in place before the window is built and is
    // still there while the window is destroyed.
    SettingsSandbox sandbox_;
    TestWindow t_{{"can0.crate1.", "can0.ma05.", "can0.ma06."}, prepareModule};
    VornControl& window() { return *t_.window; }

    // Each test begins after one tick of the window, not straight after its construction.
    void SetUp() override { t_.tick(); }

    // Triggers the given action twice and looks among the window's children for the dialog type.
    // Exactly one must exist, visible and owned by the window; with another count the check fails
    // and the result is null.
    template <class Dialog>
    Dialog* openTwice(void (VornControl::*opener)())
    {
        (window().*opener)();
        (window().*opener)();
        const QList<Dialog*> made = window().findChildren<Dialog*>();
        EXPECT_EQ(made.size(), 1);
        if (made.size() != 1)
            return nullptr;
        EXPECT_TRUE(made[0]->isVisible());
        EXPECT_EQ(made[0]->parent(), &window());
        return made[0];
    }
};

TEST_F(Openers, EachDialogIsMadeOnceAndItsRequestsReachTheCurrentModule)
{
    // One dialog's opening and the requests it emits, with the calls the current module must
    // record for them, in the order of emission. An empty list means that opening the dialog
    // writes nothing to the module.
    struct Case {
        const char* what;
        std::function<void()> openAndRequest;
        QStringList calls;
    };
    VornControl& w = window();
    // Requests are written in hexadecimal, while the recorded calls show decimal arguments: 0x28
    // becomes 40 and 0x4000 becomes 16384.
    const Case cases[] = {
        {"supplies",
         [&] {
             openTwice<DialogSuppliesTempLimits>(&VornControl::on_actionSuppliesAndTemperature_triggered);
         },
         {}},
        {"channel control",
         [&] {
             auto* d = openTwice<DialogChannelControl>(&VornControl::on_actionStatusControl_triggered);
             emit d->clearChannelEvents(3);
             emit d->setChannelControl(2, 0x28);
             emit d->setChannelEventMask(1, 0x10);
             emit d->setModuleControl(0x4000);
         },
         {"ClearChannelEventStatus(3)", "SetChannelControl(2, 40)", "SetChannelEventMask(1, 16)",
          "SetModuleControl(16384)"}},
        {"module control",
         [&] {
             auto* d = openTwice<DialogModuleControl>(&VornControl::on_actionModuleStatusControl_triggered);
             emit d->clearModuleEvents();
             emit d->setModuleEventMask(0x22);
             emit d->setModuleEventChannelMask(0xFF);
             emit d->clearModuleEventChannelStatus();
             emit d->setModuleEventGroupMask(3);
             emit d->clearModuleEventGroupStatus();
             emit d->setRestartTime(500);
         },
         {"ClearModuleEventStatus()", "SetModuleEventMask(34)", "SetModuleEventChannelMask(255)",
          "ClearModuleEventChannelStatus()", "SetModuleEventGroupMask(3)", "ClearModuleEventGroupStatus()",
          "SetModuleRestartTime(500)"}},
        {"bounds",
         [&] {
             auto* d = openTwice<DialogChannelBounds>(&VornControl::on_actionBounds_triggered);
             emit d->setChannelControl(1, 0x800);
         },
         {"SetChannelControl(1, 2048)"}},
        {"variable groups",
         [&] {
             auto* d = openTwice<DialogFlexGroups>(&VornControl::on_actionTimeoutGroup_triggered);
             emit d->setFlexGroup(2, 0x3, 0x4000);
         },
         {"SetModuleFlexGroup(2, 3, 16384)"}},
        {"factory",
         [&] {
             auto* d = openTwice<DialogFactory>(&VornControl::on_actionFactorySettings_triggered);
             emit d->setModuleEventMask(0x10);
             emit d->setModuleEventChannelMask(0x4);
             emit d->setModuleControl(4);
         },
         {"SetModuleEventMask(16)", "SetModuleEventChannelMask(4)", "SetModuleControl(4)"}},
        {"special mode",
         [&] {
             auto* d = openTwice<DialogSpecial>(&VornControl::on_actionSpecialMode_triggered);
             emit d->setSpecialControl(1);
             emit d->sendHexLine("S00600004844521B");
             emit d->setModuleControl(5);
         },
         {"SetModuleSpecialControlCommand(1)", "SendHexLine(S00600004844521B)", "SetModuleControl(5)"}},
        {"interlock",
         [&] {
             auto* d = openTwice<DialogInterlockOut>(&VornControl::on_actionInterlockOut_triggered);
             emit d->setInterlockControl(480123, 0x21);
         },
         {"SetModuleIlkOutControl(33)"}},
        {"statistic", [&] { openTwice<DialogStatistic>(&VornControl::on_actionStatistic_triggered); }, {}},
        {"overview", [&] { openTwice<DialogOverview>(&VornControl::on_actionModuleOverview_triggered); }, {}},
        {"automatic",
         [&] {
             auto* d = openTwice<DialogAutomatic>(&VornControl::on_actionAutomatic_triggered);
             emit d->automaticTimerIntervalChanged(5000);
             emit d->automaticTimerEnabled(true);
             // These requests go to the window's own timer and not to a module, so the timer is
             // checked here and the list of calls stays empty.
             EXPECT_EQ(w.automaticTimer()->interval(), 5000);
             EXPECT_TRUE(w.automaticTimer()->isActive());
         },
         {}},
        {"crates", [&] { openTwice<DialogCrate>(&VornControl::on_actionCrates_triggered); }, {}},
    };
    // Selects the second module, so that a request sent to the first module by habit and not by
    // selection would be noticed.
    window().findChild<QListWidget*>("lstModules")->setCurrentRow(1);
    for (const Case& c : cases) {
        // The fakes record every call, so both records are emptied before each case; otherwise the
        // calls of the previous dialog would be counted again.
        t_.module(0).calls_.clear();
        t_.module(1).calls_.clear();
        c.openAndRequest();
        EXPECT_EQ(t_.module(1).calls_, c.calls) << c.what;
        EXPECT_TRUE(t_.module(0).calls_.isEmpty()) << c.what << ": not the current module";
    }
}

TEST_F(Openers, ConnectionsAreMadeOnlyOnce)
{
    // The dialog has been opened twice by now. If the second opening had connected the signals
    // again, the one log line emitted next would stand twice in the text.
    auto* automatic = openTwice<DialogAutomatic>(&VornControl::on_actionAutomatic_triggered);
    emit window().autoTimerControlLog("12:00:00: can0.ma05.0.VSet = 10 (demand was 20)");
    EXPECT_EQ(automatic->findChild<QTextEdit*>("txtLog")->toPlainText(),
              QString("12:00:00: can0.ma05.0.VSet = 10 (demand was 20)"));

    auto* crates = openTwice<DialogCrate>(&VornControl::on_actionCrates_triggered);
    // The same check in the other direction: one request from the dialog must give one power
    // write, where a doubled connection would give two.
    emit crates->setPowerOn(480001, true);
    EXPECT_EQ(t_.devices->crates_[0]->powerWrites_, 1);
}

TEST_F(Openers, OpeningPushesTheCurrentModulesValues)
{
    sandbox_.setUser(client_settings::kDefaultHexFileName, "/opt/firmware/a.s19");
    window().on_actionStatistic_triggered();
    window().on_actionSpecialMode_triggered();
    auto channels = window().findChild<DialogStatistic*>()->findChild<QSpinBox*>("spbChannelNumber");
    auto hexFile = window().findChild<DialogSpecial*>()->findChild<QLineEdit*>("txtFileName");
    // Channels count from 0, so the 8 channels of can0.ma05. give 7 as the highest number.
    EXPECT_EQ(channels->maximum(), 7);
    EXPECT_EQ(hexFile->text(), QString("/opt/firmware/a.s19"));

    window().findChild<QListWidget*>("lstModules")->setCurrentRow(1);
    // Selecting another module leaves an open dialog as it is. The new limit, 15 for 16 channels,
    // and the new file name arrive with the next trigger of the action, even though the dialog
    // already exists.
    EXPECT_EQ(channels->maximum(), 7) << "only an opening pushes";
    sandbox_.setUser(client_settings::kDefaultHexFileName, "/opt/firmware/b.s19");
    window().on_actionStatistic_triggered();
    window().on_actionSpecialMode_triggered();
    EXPECT_EQ(channels->maximum(), 15);
    EXPECT_EQ(hexFile->text(), QString("/opt/firmware/b.s19"));
}

TEST_F(Openers, TheOverviewNamesOnlyTheModulesKnownWhenItWasMade)
{
    window().on_actionModuleOverview_triggered();
    auto* table = window().findChild<DialogOverview*>()->findChild<QTableWidget*>("voltageTable");
    // Checked first because a table without an item for this heading returns null.
    ASSERT_NE(table->horizontalHeaderItem(1), nullptr);
    EXPECT_EQ(table->horizontalHeaderItem(1)->text(), QString("can0.ma06."));

    // The module is added after the dialog was made. Rebuilding the module access and triggering
    // the action again reuse that dialog, so column 2 keeps its heading and does not take the name
    // can0.ma07.
    t_.devices->moduleList_ << "can0.ma07.";
    window().initModuleAccess();
    window().on_actionModuleOverview_triggered();
    ASSERT_NE(table->horizontalHeaderItem(2), nullptr);
    EXPECT_EQ(table->horizontalHeaderItem(2)->text(), QString("Module 2")) << "the dialog's own heading";
}

TEST_F(Openers, TheScriptRunsOnTheFirstModuleAndAfterARebuildOnTheNewFirstModule)
{
    // The action is triggered twice before the console and its thread are looked for, so the count
    // of one also covers a second opening.
    window().on_actionScript_triggered();
    window().on_actionScript_triggered();
    ASSERT_NE(window().findChild<DialogScriptConsole*>(), nullptr);
    ASSERT_NE(window().scriptThread(), nullptr);
    EXPECT_EQ(window().findChildren<DialogScriptConsole*>().size(), 1);

    window().runScript("mod.GetModuleSerialNumber()");
    // The console's text grows from run to run, so the checks look only at how it ends.
    EXPECT_TRUE(outputAfterTheRun(window()).endsWith("Script exited with result 480123"));

    // A script that would never end is stopped before its module goes.
    window().runScript("while (true) mod.GetModuleSerialNumber();");
    // Rebuilding the module access replaces the module that the endless script is calling. The run
    // has to end in an abort first, or its thread would go on using a module that is gone.
    window().initModuleAccess();
    EXPECT_TRUE(outputAfterTheRun(window()).endsWith("Error: Script aborted!"));

    // Set after the rebuild and different from the 480123 seen before, so the result shows that
    // the script reaches the new first module.
    t_.module(0).values_["GetModuleSerialNumber"] = 480777;
    window().runScript("mod.GetModuleSerialNumber()");
    EXPECT_TRUE(outputAfterTheRun(window()).endsWith("Script exited with result 480777"));
    window().runScript(QString());  // the text it holds runs again
    EXPECT_TRUE(outputAfterTheRun(window()).endsWith(
        "Script exited with result 480777\nScript exited with result 480777"));
}

TEST_F(Openers, ClosingTheWindowStopsARunningScriptBeforeSwitchingOff)
{
    // With this setting, closing the window switches channels off, which is the last call expected
    // below.
    sandbox_.setUser(client_settings::kOnExitBehaviour, 1);
    window().on_actionScript_triggered();
    // The loop keeps switching channels on. Were it still running during the switch-off, one of
    // its calls could be recorded last and a channel would be left on.
    window().runScript("while (true) mod.SetSelectedChannelsOn(1);");
    ASSERT_TRUE(window().close());
    EXPECT_TRUE(outputAfterTheRun(window()).endsWith("Error: Script aborted!"));
    FakeModule& module = t_.module(0);
    ASSERT_FALSE(module.calls_.isEmpty());
    // 4294967295 is a mask with all 32 bits set, so the switch-off covers every channel a 32-bit
    // mask can name.
    EXPECT_EQ(module.calls_.last(), QString("SetSelectedChannelsOff(4294967295)"))
        << "nothing switched on after the switch-off";
}

}  // namespace
