// The module commands on the current module, the system commands on every
// module, and the module and system menus.
#include <gtest/gtest.h>

#include <QContextMenuEvent>
#include <QListWidget>
#include <QLocale>
#include <QMenu>
#include <QTest>

#include "BoundsPrompts.h"
#include "client/dialogs/service/DialogSettings.h"
#include "FakeDevices.h"
#include "ModalAnswers.h"
#include "SettingsSandbox.h"
#include "client/main/HvTable.h"

namespace {

using fakes::BoundsPrompts;
using fakes::FakeModule;
using fakes::SettingsSandbox;
using fakes::TestWindow;

// Two modules: 4 channels of at most 3000 V / 2 mA (current), 8 of up to 6000 V / 1 mA.
void twoModules(FakeModule& m)
{
    // The entry picks the shape, trailing dot included: "can0.ma05." gets the smaller module,
    // whatever else is listed gets the larger one.
    const bool first = m.entry_ == "can0.ma05.";
    fakes::makeConnected(m, first ? 480123 : 480124, first ? 4 : 8);
    for (int channel = 0; channel < (first ? 4 : 8); ++channel) {
        // Channel values are keyed by getter name, slash and channel number; values of the whole
        // module, further down, have the bare getter name.
        m.values_[QString("GetChannelVoltageNominal/%1").arg(channel)] = first ? 3000.0 : 6000.0;
        m.values_[QString("GetChannelCurrentNominal/%1").arg(channel)] = first ? 2.0 : 1.0;
    }
    // Both modules start channel 0 at 1000 V. The all-modules voltage prompt is expected to show
    // this number as its preset.
    m.values_["GetChannelVoltageSet/0"] = 1000.0;
    // These two become the presets that the ramp prompts must show, 5 and 50. They differ, so a
    // prompt that read the wrong ramp would be noticed.
    m.values_["GetModuleVoltageRampSpeed"] = 5.0;
    m.values_["GetModuleCurrentRampSpeed"] = 50.0;
}

// The order of the members matters: sandbox and prompts are constructed before the window and
// destroyed after it, so both are in place for the window's whole life. Each test starts with
// module 0 current, cell (0, 0) selected and no recorded calls.
class ModuleCommands : public ::testing::Test {
protected:
    // A default-constructed QLocale copies the default locale, so this holds the locale from
    // before SetUp changes it.
    const QLocale userLocale_;
    SettingsSandbox sandbox_;
    BoundsPrompts prompts_;
    TestWindow t_{{"can0.ma05.", "can0.ma06."}, twoModules};

    void SetUp() override
    {
        // The expected prompt texts contain grouped numbers such as "6,000", which other locales
        // would write differently.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        // The window learns in a tick that its modules are connected; until then they count as
        // still connecting.
        t_.tick();
        t_.window->findChild<HvTable*>("table")->setCurrentCell(0, 0);
        // Calls made while the window was set up are dropped, so that a test can compare the
        // complete list with what its own command wrote.
        clearCalls();
    }
    // The default locale belongs to the whole process, so tests that run later in the same program
    // would inherit the change.
    void TearDown() override { QLocale::setDefault(userLocale_); }
    // Empties the recorded calls and leaves values_ alone, so readings a test has changed stay in
    // force. The recorded prompts are not touched either; tests clear those themselves or count
    // on.
    void clearCalls()
    {
        t_.module(0).calls_.clear();
        t_.module(1).calls_.clear();
    }
};

TEST_F(ModuleCommands, RampSpeedsKeepTheirOwnRangesAndGoToOneOrEveryModule)
{
    // One command with the prompt it must open and the call it must cause. With everyModule false,
    // module 1 must stay without a call.
    struct Case {
        void (VornControl::*command)();
        const char* label;
        double preset, lower;
        int decimals;
        bool everyModule;
        const char* call;
    };
    // The commands for one module and for all modules share label, preset, range and decimals;
    // they differ in who is written. The lower bound tells voltage from current: 0.001 with three
    // decimals against 1 with one.
    const Case cases[] = {
        {&VornControl::on_actionVoltageRamp_triggered, "Input Voltage Ramp speed (%/s):", 5, 0.001, 3, false,
         "SetModuleVoltageRampSpeed(12.5)"},
        {&VornControl::on_actionCurrentRamp_triggered, "Input Current Ramp speed (%/s):", 50, 1, 1, false,
         "SetModuleCurrentRampSpeed(12.5)"},
        {&VornControl::on_actionSetAllModulesVoltageRamp_triggered, "Input Voltage Ramp speed (%/s):", 5,
         0.001, 3, true, "SetModuleVoltageRampSpeed(12.5)"},
        {&VornControl::on_actionSetAllModulesCurrentRamp_triggered, "Input Current Ramp speed (%/s):", 50, 1,
         1, true, "SetModuleCurrentRampSpeed(12.5)"},
    };
    for (const Case& c : cases) {
        // Cleared for each case, so that calls_[0] below is the prompt of this command and not of
        // the case before.
        prompts_.calls_.clear();
        clearCalls();
        // The answer has to be queued before the command runs, because the prompt opens and
        // returns inside that call. 12.5 lies within both ranges and needs one decimal, so it
        // passes all four prompts unchanged.
        prompts_.answer(12.5);
        (t_.window.get()->*c.command)();
        // An assertion that stops the test, since the next lines index the first prompt and there
        // would be none to index.
        ASSERT_EQ(prompts_.calls_.size(), 1) << c.label;
        EXPECT_EQ(prompts_.calls_[0].text, QString(c.label));
        EXPECT_EQ(prompts_.calls_[0].preset.toDouble(), c.preset) << c.label;
        EXPECT_EQ(prompts_.lower_, c.lower) << c.label;
        EXPECT_EQ(prompts_.upper_, 100) << c.label;
        EXPECT_EQ(prompts_.decimals_, c.decimals) << c.label;
        EXPECT_EQ(t_.module(0).calls_, QStringList{c.call}) << c.label;
        // The current module is written in both variants; the second module shows which variant
        // ran.
        EXPECT_EQ(t_.module(1).calls_, c.everyModule ? QStringList{c.call} : QStringList{}) << c.label;
    }
}

TEST_F(ModuleCommands, ChoiceListsPreselectTheModulesValueOrTheirFallback)
{
    // present is what the module reports before the command, preselected the entry the list must
    // open on, and chosen the entry the user picks.
    struct Case {
        void (VornControl::*command)();
        const char* key;
        int present;
        const char* preselected;
        const char* chosen;
        const char* call;
    };
    // A reported 60 or 1024 is preselected as it is, while 55 and 4 fall back to 500 and 64. In
    // each case the chosen entry differs from the preselected one, so a command that wrote back
    // the preset would fail.
    const Case cases[] = {
        {&VornControl::on_actionAdcSamplesPerSecond_triggered, "GetModuleAdcSamplesPerSecond", 60, "60",
         "100", "SetModuleAdcSamplesPerSecond(100)"},
        {&VornControl::on_actionAdcSamplesPerSecond_triggered, "GetModuleAdcSamplesPerSecond", 55, "500",
         "60", "SetModuleAdcSamplesPerSecond(60)"},
        {&VornControl::on_actionDigitalFilter_triggered, "GetModuleDigitalFilter", 1024, "1024", "16",
         "SetModuleDigitalFilter(16)"},
        {&VornControl::on_actionDigitalFilter_triggered, "GetModuleDigitalFilter", 4, "64", "1",
         "SetModuleDigitalFilter(1)"},
    };
    for (const Case& c : cases) {
        prompts_.calls_.clear();
        clearCalls();
        // Set before the command, which reads the module's value to decide on the preselection.
        t_.module(0).values_[c.key] = c.present;
        // The choice is answered as text and reaches the module as a number: "100" becomes
        // SetModuleAdcSamplesPerSecond(100).
        prompts_.answer(QString(c.chosen));
        (t_.window.get()->*c.command)();
        ASSERT_EQ(prompts_.calls_.size(), 1);
        EXPECT_EQ(prompts_.calls_[0].preset.toString(), QString(c.preselected)) << c.present;
        EXPECT_EQ(t_.module(0).calls_, QStringList{c.call});
    }
    // The loop clears the prompts in each round, so this is the prompt of the last case, a digital
    // filter one.
    EXPECT_EQ(prompts_.calls_[0].text, QString("Choose Digital Filter averaging steps:"));

    // The write of the last case has to go first, or the list could not be empty below. No answer
    // is queued for the next prompt, which counts as cancelling it.
    clearCalls();
    t_.window->on_actionAdcSamplesPerSecond_triggered();  // cancelled
    EXPECT_TRUE(t_.module(0).calls_.isEmpty());
}

// The largest nominal value over both modules is the upper bound, and the smallest goes into the
// note. For voltage the maximum, 6000, comes from module 1; for current the maximum, 2, comes from
// module 0. Taking the bounds from one module would therefore fail in one of the two prompts.
TEST_F(ModuleCommands, AllModulesPromptsTakeTheirBoundsFromEveryChannelOfEveryModule)
{
    // 2500 V is within the nominal voltage of both modules, so both are expected to take it
    // unchanged.
    prompts_.answer(2500.0);
    t_.window->on_actionSetAllModulesVoltage_triggered();
    EXPECT_EQ(prompts_.calls_[0].text,
              QString("Input a Set voltage (0...6,000 V) for all channels in all modules:\n\n"
                      "Note: some channels will only allow 3,000 V."));
    EXPECT_EQ(prompts_.calls_[0].preset.toDouble(), 1000);
    EXPECT_EQ(prompts_.upper_, 6000);
    EXPECT_EQ(prompts_.lower_, 0);
    // One call covers all channels of a module; there is no call per channel.
    EXPECT_EQ(t_.module(0).calls_, QStringList{"SetAllChannelsVoltageSet(2500)"});
    EXPECT_EQ(t_.module(1).calls_, QStringList{"SetAllChannelsVoltageSet(2500)"});

    clearCalls();
    prompts_.answer(0.5);
    t_.window->on_actionSetAllModulesCurrent_triggered();
    // clearCalls() does not empty the prompts, so the voltage prompt is still at index 0 and this
    // one comes second.
    EXPECT_EQ(prompts_.calls_[1].text,
              QString("Input a Set current (0...2 mA) for all channels in all modules:\n\n"
                      "Note: some channels will only allow 1 mA."));
    EXPECT_EQ(t_.module(1).calls_, QStringList{"SetAllChannelsCurrentSet(0.5)"});

    clearCalls();
    t_.window->on_actionSetAllModulesVoltage_triggered();  // cancelled: no module is written
    EXPECT_TRUE(t_.module(0).calls_.isEmpty());
    EXPECT_TRUE(t_.module(1).calls_.isEmpty());
}

TEST_F(ModuleCommands, AllModulesValuesAreConvertedToEachModulesOwnUnit)
{
    // Module 0 (current) shows kV and µA, module 1 V and mA: the same
    // nominals as before, 3 kV and 6000 V, 2000 µA and 1 mA.
    FakeModule& kilovolt = t_.module(0);
    // A unit and the values given in it have to change together. With the unit alone, the old
    // nominal of 3000 would be read as 3000 kV.
    kilovolt.values_["voltageUnit"] = "kV";
    kilovolt.values_["currentUnit"] = "µA";
    for (int channel = 0; channel < 4; ++channel) {
        kilovolt.values_[QString("GetChannelVoltageNominal/%1").arg(channel)] = 3.0;
        kilovolt.values_[QString("GetChannelCurrentNominal/%1").arg(channel)] = 2000.0;
    }
    // The same set voltage as before, 1000 V, written in kV.
    kilovolt.values_["GetChannelVoltageSet/0"] = 1.0;

    // The prompt speaks the current module's unit. Module 1's 6000 V becomes the bound of 6 kV,
    // and the answer of 2.5 is written as 2.5 to module 0 and as 2.5 * 1000 = 2500 to module 1.
    prompts_.answer(2.5);
    t_.window->on_actionSetAllModulesVoltage_triggered();
    EXPECT_EQ(prompts_.calls_[0].text,
              QString("Input a Set voltage (0...6 kV) for all channels in all modules:\n\n"
                      "Note: some channels will only allow 3 kV."));
    EXPECT_EQ(prompts_.upper_, 6);
    EXPECT_EQ(kilovolt.calls_, QStringList{"SetAllChannelsVoltageSet(2.5)"});
    EXPECT_EQ(t_.module(1).calls_, QStringList{"SetAllChannelsVoltageSet(2500)"}) << "2.5 kV, in V";

    clearCalls();
    // The other direction: module 1's 1 mA shows up in the note as 1,000 µA, and 500 µA is written
    // to it as 500 / 1000 = 0.5 mA.
    prompts_.answer(500.0);
    t_.window->on_actionSetAllModulesCurrent_triggered();
    EXPECT_EQ(prompts_.calls_[1].text,
              QString("Input a Set current (0...2,000 µA) for all channels in all modules:\n\n"
                      "Note: some channels will only allow 1,000 µA."));
    EXPECT_EQ(kilovolt.calls_, QStringList{"SetAllChannelsCurrentSet(500)"});
    EXPECT_EQ(t_.module(1).calls_, QStringList{"SetAllChannelsCurrentSet(0.5)"}) << "500 µA, in mA";

    // A module whose unit cannot be read gets no value a thousand times off.
    clearCalls();
    t_.module(1).values_["voltageUnit"] = "";
    prompts_.answer(2.0);
    t_.window->on_actionSetAllModulesVoltage_triggered();
    // The bound drops from 6 to module 0's own 3 kV, as the nominals of module 1 no longer take
    // part.
    EXPECT_EQ(prompts_.upper_, 3) << "nor bounds the prompt";
    EXPECT_EQ(kilovolt.calls_, QStringList{"SetAllChannelsVoltageSet(2)"});
    EXPECT_TRUE(t_.module(1).calls_.isEmpty());
}

TEST_F(ModuleCommands, SystemSwitchingReachesEveryModule)
{
    struct Case {
        void (VornControl::*command)();
        const char* call;
    };
    // 4294967295 is 0xFFFFFFFF, all 32 bits set. The module with 4 channels and the one with 8 get
    // the same number; it is not cut down to the channels present.
    const Case cases[] = {
        {&VornControl::on_actionSetAllModulesOn_triggered, "SetSelectedChannelsOn(4294967295)"},
        {&VornControl::on_actionSetAllModulesOff_triggered, "SetSelectedChannelsOff(4294967295)"},
        {&VornControl::on_actionSetAllModulesEmergencyOff_triggered,
         "SetSelectedChannelsEmergencyOff(4294967295)"},
        {&VornControl::on_actionClearAllModulesEmergencyOff_triggered,
         "ClearSelectedChannelsEmergencyOff(4294967295)"},
        {&VornControl::on_actionClearAllModulesEvents_triggered, "doClear()"},
    };
    for (const Case& c : cases) {
        clearCalls();
        (t_.window.get()->*c.command)();
        EXPECT_EQ(t_.module(0).calls_, QStringList{c.call});
        EXPECT_EQ(t_.module(1).calls_, QStringList{c.call});
    }
    // The kill commands are the contrast to the table above: they write to the current module
    // alone. The list is not cleared between the two, so their order is checked as well.
    clearCalls();
    t_.window->on_actionSetKillEnable_triggered();
    t_.window->on_actionSetKillDisable_triggered();
    // The outer parentheses keep the comma inside the braces from being read as a separator of
    // macro arguments.
    EXPECT_EQ(t_.module(0).calls_, (QStringList{"SetModuleKillEnable(true)", "SetModuleKillEnable(false)"}));
    EXPECT_TRUE(t_.module(1).calls_.isEmpty());
}

// Does without the fixture, which would bring two modules with it. The commands have to return
// before they look up a current module or ask for a value.
TEST(ModuleCommandsWithoutModules, WriteNothingAndPromptNothing)
{
    SettingsSandbox sandbox;
    BoundsPrompts prompts;
    TestWindow t({});
    // Commands for all modules, for the current module and for channels are mixed here, since each
    // kind has to cope with the missing module.
    for (auto command :
         {&VornControl::on_actionSetAllModulesVoltage_triggered,
          &VornControl::on_actionSetAllModulesOn_triggered, &VornControl::on_actionVoltageRamp_triggered,
          &VornControl::on_actionSelectModule_triggered, &VornControl::on_actionSetVoltage_triggered,
          &VornControl::on_actionSetAllChannelsCurrentTrip_triggered})
        (t.window.get()->*command)();
    // One check after the loop is enough: a prompt from any of the commands would still be
    // recorded.
    EXPECT_TRUE(prompts.calls_.isEmpty());
}

TEST_F(ModuleCommands, SelectModuleMovesTheListsCurrentRow)
{
    // The answer is a module index counted from 0, so 1 means the second module, as the range in
    // the prompt text says.
    prompts_.answer(1);
    t_.window->on_actionSelectModule_triggered();
    EXPECT_EQ(prompts_.calls_[0].text, QString("Select Module (0...1):"));
    EXPECT_EQ(prompts_.calls_[0].preset.toInt(), 0);
    // The row and the window's index are checked separately, because they can differ, as the next
    // test shows.
    EXPECT_EQ(t_.window->findChild<QListWidget*>("lstModules")->currentRow(), 1);
    EXPECT_EQ(t_.window->currentModuleIndex(), 1);
}

TEST_F(ModuleCommands, AfterLiveInsertionTheModuleTheListShowsCanBeChosenAgain)
{
    // Live insertion moves the commands on to module 1; the list stays on 0.
    auto* list = t_.window->findChild<QListWidget*>("lstModules");
    // Brings about the state this test is about: the window commands module 1 while the list still
    // marks row 0.
    t_.window->setSpecialControl(12);
    ASSERT_EQ(t_.window->currentModuleIndex(), 1);
    ASSERT_EQ(list->currentRow(), 0);

    prompts_.answer(0);
    // The list is on row 0 already, and QListWidget reports no row change when the same row is set
    // again. The command therefore has to switch the module without relying on that signal.
    t_.window->on_actionSelectModule_triggered();
    EXPECT_EQ(t_.window->currentModuleIndex(), 0) << "Select Module 0 commands module 0";

    // Back to the split state, now for the mouse. Clicking the row that is current causes no row
    // change either, so the click itself has to count.
    t_.window->setSpecialControl(12);
    ASSERT_EQ(t_.window->currentModuleIndex(), 1);
    // The window is shown first so that the list is laid out and the item has a place to click on.
    // The rectangle is in viewport coordinates, hence the click goes to the viewport.
    t_.window->show();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(0)).center());
    EXPECT_EQ(t_.window->currentModuleIndex(), 0) << "a click on module 0 commands module 0";
    clearCalls();
    // The index alone would not prove where commands go, so one is sent and both modules are
    // looked at.
    t_.window->on_actionSetAllChannelsOn_triggered();
    EXPECT_EQ(t_.module(0).calls_, QStringList{"SetSelectedChannelsOn(4294967295)"});
    EXPECT_TRUE(t_.module(1).calls_.isEmpty());
}

TEST_F(ModuleCommands, SettingsArePresetFromAndWrittenToTheCurrentModuleOnly)
{
    FakeModule& module = t_.module(0);
    module.values_["useControllerUnits"] = false;
    module.values_["voltageUnit"] = "kV";
    module.values_["voltagePrecision"] = 4;
    module.values_["currentUnit"] = "mA";
    module.values_["currentPrecision"] = 2;
    // Queued before the action, because the dialog runs inside it. The handler first checks the
    // presets, then changes two of the five settings and accepts.
    fakes::answerNextDialog<DialogSettings>([](DialogSettings& dialog) {
        EXPECT_FALSE(dialog.useOpcSettings());
        EXPECT_EQ(dialog.voltageUnit(), QString("kV"));
        EXPECT_EQ(dialog.voltagePrecision(), 4);
        EXPECT_EQ(dialog.currentUnit(), QString("mA"));
        EXPECT_EQ(dialog.currentPrecision(), 2);
        dialog.setVoltageUnit("V");
        dialog.setCurrentPrecision(3);
        dialog.accept();
    });
    // Gives the table time to show the kV heading. Without the assertion after it, the later check
    // that the unit is gone could pass on a heading that had no unit in the first place.
    t_.tick(5);
    HvTable& table = *t_.window->findChild<HvTable*>("table");
    ASSERT_EQ(table.horizontalHeaderItem(0)->text(), QString("Vset (kV)"));
    t_.window->on_actionSettings_triggered();
    // All five settings are written in this order, also the three left as they were: precision 4
    // goes out again beside the changed unit V.
    EXPECT_EQ(module.calls_,
              (QStringList{"setUseControllerUnits(false)", "setVoltageUnit(V)", "setVoltagePrecision(4)",
                           "setCurrentUnit(mA)", "setCurrentPrecision(3)"}));
    EXPECT_TRUE(t_.module(1).calls_.isEmpty());
    // Nothing stays shown under the units before.
    EXPECT_EQ(table.horizontalHeaderItem(0)->text(), QString("Vset"));
    EXPECT_EQ(table.item(0, 0), nullptr);
    // The module now reports the new unit, and a single tick brings it into the heading.
    module.values_["voltageUnit"] = "V";
    t_.tick();
    EXPECT_EQ(table.horizontalHeaderItem(0)->text(), QString("Vset (V)"));
}

// Runs open and returns the texts of the menu it shows, without separators. The handler is
// installed first because the menu is answered while open is still running; the title comes back
// as the first entry.
QStringList menuEntries(std::function<void()> open)
{
    QStringList entries;
    fakes::answerNextMenu([&](QMenu& menu) {
        for (QAction* action : menu.actions())
            if (!action->isSeparator())
                entries << action->text();
        menu.close();
    });
    open();
    return entries;
}

TEST_F(ModuleCommands, ModuleAndSystemMenusListTheirCommands)
{
    // The event goes to the window itself and brings up the module menu. The system menu is
    // requested through the list's slot instead.
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5));
    EXPECT_EQ(
        menuEntries([&] { QCoreApplication::sendEvent(t_.window.get(), &event); }),
        (QStringList{"Module Menu", "Set All Voltages...", "Set All Currents...", "Set All On", "Set All Off",
                     "Set All Emergency Off", "Clear All Emergency Off", "Clear All Events",
                     "Status / Control...", "Set Voltage Ramp...", "Set Current Ramp..."}));
    EXPECT_EQ(menuEntries([&] { t_.window->on_lstModules_customContextMenuRequested(QPoint()); }),
              (QStringList{"System Menu", "Set All Voltages...", "Set All Currents...", "Set All On",
                           "Set All Off", "Set All Emergency Off", "Clear All Emergency Off",
                           "Set Voltage Ramp...", "Set Current Ramp...", "Clear All Events"}));

    // This entry has the same text in both menus, so the text alone does not tell which command it
    // is wired to. Triggering it from the system menu has to reach module 1, which is not the
    // current one.
    fakes::answerNextMenu([](QMenu& menu) {
        for (QAction* action : menu.actions())
            if (action->text() == "Clear All Emergency Off")
                action->trigger();
        menu.close();
    });
    t_.window->on_lstModules_customContextMenuRequested(QPoint());
    EXPECT_EQ(t_.module(1).calls_, QStringList{"ClearSelectedChannelsEmergencyOff(4294967295)"});
}

}  // namespace
