// What each refresh tick reads and announces: one table row per tick, the
// module pass once per round, special mode, the all-modules sweep for the
// overview and a single statistic sweep, and the crates once a second while
// their dialog is shown.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLCDNumber>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "client/dialogs/service/DialogCrate.h"
#include "client/dialogs/service/DialogFactory.h"
#include "client/dialogs/service/DialogStatistic.h"
#include "FakeDevices.h"
#include "SettingsSandbox.h"
#include "client/dialogs/module/DialogChannelControl.h"
#include "client/dialogs/module/DialogSuppliesTempLimits.h"
#include "client/main/HvTable.h"
#include "client/main/ServiceSecret.h"

namespace {

using fakes::FakeModule;
using fakes::SettingsSandbox;
using fakes::TestWindow;

// The rows whose set voltage the module was asked for since the last call.
QList<int> rowsRead(FakeModule& module)
{
    // The anchors and the digits-only group keep just whole keys: "GetChannelVoltageSet/12" gives
    // row 12, while a key with a longer method name or without an index is passed over. Rows come
    // back in read order with repeats kept, so comparing with a one-element list also catches a
    // row read twice.
    static const QRegularExpression rowRead("^GetChannelVoltageSet/(\\d+)$");
    QList<int> rows;
    for (const QString& key : module.reads_) {
        const auto match = rowRead.match(key);
        if (match.hasMatch())
            rows << match.captured(1).toInt();
    }
    return rows;
}

// One supply reading stands for the whole module pass. The answer covers everything since reads_
// was last cleared, so a caller asking about a single tick has to clear it just before that tick.
bool modulePassRan(const FakeModule& module)
{
    return module.reads_.contains("GetModuleSupplyP5");
}

// The parameter is the module's channel count, which is also the number of rows in a round.
class RefreshCadence : public ::testing::TestWithParam<int> {};

TEST_P(RefreshCadence, OneRowPerTickAndTheModulePassAfterTheLastRow)
{
    // Declared ahead of the window so that it is set up first and destroyed last.
    SettingsSandbox sandbox;
    const int channels = GetParam();
    TestWindow t({"can0.ma05."}, [&](FakeModule& m) { fakes::makeConnected(m, 480123, channels); });
    FakeModule& module = t.module(0);
    // Two rounds are needed because the first has no pass at row 0. With 4 channels, ticks 1 to 4
    // read rows 0 to 3, and tick 5 runs the pass and reads row 0 again.
    for (int round = 0; round < 2; ++round) {
        for (int row = 0; row < channels; ++row) {
            module.reads_.clear();
            t.tick();
            // The very first tick shows the header and draws row 0 at once.
            const bool passDue = row == 0 && round > 0;
            EXPECT_EQ(rowsRead(module), QList<int>{row}) << "round " << round << " row " << row;
            EXPECT_EQ(modulePassRan(module), passDue) << "round " << round << " row " << row;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(FourAndThirtyTwoChannels, RefreshCadence, ::testing::Values(4, 32));

TEST(RefreshTick, ASmallerModuleStartsAgainAtRowZeroWithAModulePass)
{
    SettingsSandbox sandbox;
    TestWindow t({"can0.ma05.", "can0.ma06."}, [](FakeModule& m) {
        fakes::makeConnected(m, m.entry_ == "can0.ma05." ? 480123 : 480124,
                             m.entry_ == "can0.ma05." ? 16 : 8);
    });
    // The next row would be 13, which the 8-channel module does not have, so carrying the row
    // count over to it would show up here.
    t.tick(13);  // rows 0 to 12 of the 16-channel module
    t.window->findChild<QListWidget*>("lstModules")->setCurrentRow(1);
    FakeModule& small = t.module(1);
    // Drops whatever the selection itself made the module read, leaving only the tick's own reads.
    small.reads_.clear();
    t.tick();
    EXPECT_TRUE(modulePassRan(small));
    EXPECT_EQ(rowsRead(small), QList<int>{0});
}

TEST(RefreshTick, ATickReadsTheCurrentModulesSerialNumberOnlyWithTheStates)
{
    SettingsSandbox sandbox;
    TestWindow t({"can0.ma05."}, [](FakeModule& m) { fakes::makeConnected(m, 480123, 4); });
    FakeModule& module = t.module(0);
    // A row tick, the module pass's tick and the header's tick after a new choice.
    for (int tick = 0; tick < 6; ++tick) {
        // Ticks 0 to 3 read the four rows and tick 4 wraps round with the module pass, so tick 5
        // is the first one free for the selection case.
        if (tick == 5)
            t.window->findChild<QListWidget*>("lstModules")->setCurrentRow(0);
        module.reads_.clear();
        t.tick();
        // An exact count, so both a missing read and a second one within the same tick fail.
        EXPECT_EQ(module.reads_.count("GetModuleSerialNumber"), 1) << "tick " << tick;
    }
}

TEST(RefreshTick, SpecialModeRunsTheModulePassEveryTickAndDrawsNoRow)
{
    SettingsSandbox sandbox;
    TestWindow t({"can0.ma05."}, [](FakeModule& m) {
        fakes::makeConnected(m, 480123, 4);
        m.values_["GetModuleStatus"] = 0x40;
        // The command and status words differ, so announcing them in the wrong order would fail.
        // The status word has its top bit set and would not fit a signed 32-bit int.
        m.values_["GetModuleSpecialControlCommand"] = 0x3u;
        m.values_["GetModuleSpecialControlStatus"] = 0x80000001u;
    });
    QSignalSpy special(t.window.get(), &VornControl::updateModuleSpecialControlStatus);
    QSignalSpy interlock(t.window.get(), &VornControl::updateInterlockStatus);
    QSignalSpy control(t.window.get(), &VornControl::updateModuleControl);
    FakeModule& module = t.module(0);
    for (int tick = 0; tick < 3; ++tick) {
        module.reads_.clear();
        t.tick();
        EXPECT_TRUE(modulePassRan(module));
        EXPECT_TRUE(rowsRead(module).isEmpty());
    }
    // Stops here on a wrong count, because the next line indexes the first entry.
    ASSERT_EQ(special.size(), 3);
    EXPECT_EQ(special[0], (QList<QVariant>{480123, 0x3u, 0x80000001u}));
    EXPECT_EQ(interlock.size(), 0);
    EXPECT_EQ(control.size(), 6) << "control word once per tick and once more in the pass";
}

// Two modules that differ in serial number, channel count, units and temperature, so a value
// announced for the wrong module can be told apart. Members are built in order, which puts the
// sandbox in place before the window.
struct SweepModules {
    SettingsSandbox sandbox;
    TestWindow t{{"can0.ma05.", "can0.ma06."}, [](FakeModule& m) {
                     const bool first = m.entry_ == "can0.ma05.";
                     fakes::makeConnected(m, first ? 480123 : 480124, first ? 2 : 3);
                     m.values_["voltageUnit"] = first ? "V" : "kV";
                     m.values_["currentUnit"] = first ? "mA" : "uA";
                     // Channel 2 exists only on the second module, since the first has just
                     // channels 0 and 1.
                     m.values_["GetChannelVoltageMeasure/2"] = first ? 0.0 : 2.5;
                     m.values_["GetModuleTemperature"] = first ? 30.0 : 41.0;
                 }};
    // Ticks until the next module pass has run.
    void tickThroughModulePass()
    {
        // Cleared once and not per tick, so the loop ends on the first pass after the call. It
        // watches module 0, which must therefore be the current module. From a fresh window this
        // takes three ticks: row 0, row 1, then the pass together with row 0. The next tick is
        // then row 1.
        t.module(0).reads_.clear();
        while (!modulePassRan(t.module(0)))
            t.tick();
    }
};

TEST(RefreshTick, TheOverviewSweepsEveryModuleWithItsOwnSerialNumberAndUnits)
{
    SweepModules s;
    QSignalSpy measured(s.t.window.get(), &VornControl::updateChannelVoltageMeasure);
    QSignalSpy currents(s.t.window.get(), &VornControl::updateChannelCurrentMeasure);
    QSignalSpy temperatures(s.t.window.get(), &VornControl::updateModuleTemperature);
    QSignalSpy complete(s.t.window.get(), &VornControl::updateAllModulesComplete);
    s.tickThroughModulePass();
    EXPECT_EQ(complete.size(), 0) << "no sweep while the overview is closed";

    s.t.window->on_actionModuleOverview_triggered();
    s.t.tick();  // row 1 of the current module; the next tick is a module pass
    // Removes what row 1 announced, so the counts below belong to the sweep tick alone.
    measured.clear();
    currents.clear();
    temperatures.clear();
    s.t.tick();
    ASSERT_TRUE(modulePassRan(s.t.module(0)));
    EXPECT_EQ(complete.size(), 1);
    EXPECT_TRUE(measured.contains(QList<QVariant>{480124, 2, 2.5f, "kV"}));
    EXPECT_TRUE(currents.contains(QList<QVariant>{480124, 2, 0.0f, "uA"}));
    EXPECT_TRUE(temperatures.contains(QList<QVariant>{480124, 41.0f}));
    // Two channels of the first module, three of the second, and the drawn row 0.
    EXPECT_EQ(measured.size(), 2 + 3 + 1);
}

TEST(RefreshTick, TheSweepLeavesTheCurrentChannelsDialogsWithTheCurrentChannel)
{
    SweepModules s;
    // The two states are opposites: if the sweep reached the dialog, its last channel would clear
    // the on box and tick the emergency box.
    s.t.module(0).values_["GetChannelStatus/1"] = 0x08;  // the current channel: on
    s.t.module(1).values_["GetChannelStatus/2"] = 0x20;  // the last one swept: emergency off
    s.t.window->on_actionStatusControl_triggered();
    s.t.window->on_actionSuppliesAndTemperature_triggered();
    s.t.window->on_actionModuleOverview_triggered();
    s.tickThroughModulePass();
    // Chosen after the pass, when row 1 is the next to be drawn.
    s.t.window->findChild<HvTable*>("table")->setCurrentCell(1, 0);
    s.t.tick();  // row 1, the current one
    s.t.tick();  // the module pass with its sweep, then row 0
    ASSERT_TRUE(modulePassRan(s.t.module(0)));
    auto* channel = s.t.window->findChild<DialogChannelControl*>();
    EXPECT_TRUE(channel->findChild<QCheckBox*>("chk_isON")->isChecked());
    EXPECT_FALSE(channel->findChild<QCheckBox*>("chk_isEMCY")->isChecked());
    auto* supplies = s.t.window->findChild<DialogSuppliesTempLimits*>();
    // The second module's 41.0 would stand here if the sweep wrote to this dialog.
    EXPECT_EQ(supplies->findChild<QLCDNumber*>("lcdTemp")->value(), 30.0);
}

TEST(RefreshTick, ASingleStatisticSweepHoldsBackTheRowsMeasuredValues)
{
    SweepModules s;
    QTemporaryDir dir;
    s.t.window->on_actionStatistic_triggered();
    auto* statistic = s.t.window->findChild<DialogStatistic*>();
    ASSERT_NE(statistic, nullptr);
    // The file name is filled in before the click that starts the recording, and points into a
    // directory that is removed with the test.
    statistic->findChild<QLineEdit*>("txtFilename")->setText(dir.filePath("once.csv"));
    statistic->findChild<QPushButton*>("pushButtonOnce")->click();
    ASSERT_TRUE(statistic->isOnceMode());

    QSignalSpy measured(s.t.window.get(), &VornControl::updateChannelVoltageMeasure);
    QSignalSpy complete(s.t.window.get(), &VornControl::updateAllModulesComplete);
    s.t.tick();  // row 0 only, before the first pass
    EXPECT_EQ(measured.size(), 0);
    // Row 1 passes silently on the way. Had it announced its value, the total below would be 7 and
    // not 6.
    s.tickThroughModulePass();
    EXPECT_EQ(complete.size(), 1);
    EXPECT_FALSE(statistic->isOnceMode()) << "the dialog ends its recording after one sweep";
    // The sweep's five channels, then row 0, drawn after the recording ended.
    EXPECT_EQ(measured.size(), 2 + 3 + 1);
}

TEST(RefreshTick, CratesAreReadOnceASecondOnlyWhileTheirDialogIsShown)
{
    SettingsSandbox sandbox;
    TestWindow t({"can0.crate1.", "can0.crate2.", "can0.ma05."},
                 [](FakeModule& m) { fakes::makeConnected(m, 480123, 4); });
    // Gives the second crate its own serial number and power state, so the two announcements can
    // be matched to their crates by order.
    t.devices->crates_[1]->serialNumber_ = 480002;
    t.devices->crates_[1]->powerOn_ = true;
    QSignalSpy power(t.window.get(), &VornControl::updateCratePowerOn);
    QSignalSpy supply(t.window.get(), &VornControl::updateCrateSupply5V);
    t.tick(16);
    EXPECT_EQ(power.size(), 0);

    t.window->on_actionCrates_triggered();
    // Eight ticks make up the second: seven must stay silent and the eighth reads both crates.
    t.tick(7);
    EXPECT_EQ(power.size(), 0);
    t.tick();
    ASSERT_EQ(power.size(), 2);
    EXPECT_EQ(power[0], (QList<QVariant>{480001, false}));
    EXPECT_EQ(power[1], (QList<QVariant>{480002, true}));
    EXPECT_EQ(supply.size(), 2);

    // Hidden, the count stands still: 3 ticks before and 5 after make a second.
    auto* crates = t.window->findChild<DialogCrate*>();
    t.tick(3);
    crates->hide();
    // More than two seconds' worth of ticks, so counting while hidden would bring extra reads.
    t.tick(20);
    crates->show();
    // With the 3 ticks before hiding this makes 7, one short of the next read.
    t.tick(4);
    EXPECT_EQ(power.size(), 2);
    t.tick();
    EXPECT_EQ(power.size(), 4);
}

TEST(RefreshTick, ServiceAccessOpensTheFactoryDialogWhenAModuleFirstAnswers)
{
    SettingsSandbox sandbox;
    // The settings hold a hash made from the same word that the window is given as its last
    // argument.
    sandbox.setSystem(service_secret::kServiceWordKey, SettingsSandbox::hashedSecret("s4", "word"));
    // Only the channel number is set, without makeConnected, so the module does not count as
    // answering yet.
    TestWindow t({"can0.ma05."}, [](FakeModule& m) { m.values_["GetModuleChannelNumber"] = 8; },
                 {"vornOpcControl", "word"});
    t.tick(2);
    EXPECT_EQ(t.window->findChild<DialogFactory*>(), nullptr) << "not before the module answers";
    // Changes the fake behind the running window, so a single further tick has to notice the
    // module and open the dialog.
    fakes::makeConnected(t.module(0), 480123, 8);
    t.tick();
    auto* factory = t.window->findChild<DialogFactory*>();
    ASSERT_NE(factory, nullptr);
    EXPECT_TRUE(factory->isVisible());
    EXPECT_FALSE(t.window->factoryFlag(0));
}

}  // namespace
