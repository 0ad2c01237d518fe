// The main window on the real device layer, libOPCbind, server and simulator:
// the module list follows the modules, the table shows the current module's
// channels, a typed set value reaches the device, a channel switched on from
// the menu ramps, a script keeps running while the modules are rebuilt, a
// script's channel argument that is not a channel switches nothing, and a
// stopped server leaves the window answering.
#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QListWidget>
#include <QStatusBar>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <cmath>

#include "client/dialogs/service/DialogScriptConsole.h"
#include "FakeDevices.h"
#include "WindowOnServer.h"
#include "ScriptOutput.h"
#include "desktop/testing/RecordingPrompts.h"
#include "SettingsSandbox.h"
#include "client/device/BaseModule.h"
#include "client/main/DeviceFactory.h"
#include "client/main/HvTable.h"

using namespace vorntest;

namespace {

const Device kCrate{0, "crate", 0x600, 0, 0, "480001"};
const Device kMa05{0, "f24", 0x228, 24, 8, "480123"};
const Device kMa06{0, "f24", 0x230, 21, 4, "480124"};

class MainWindowOnServer : public WindowOnServer {
protected:
    static void SetUpTestSuite() { startRig({kCrate, kMa05, kMa06}); }
    static void TearDownTestSuite() { stopRig(); }

    // Ticks until the condition holds.
    bool ticksUntil(const std::function<bool()>& condition) const
    {
        return eventually([&] {
            tick();
            return condition();
        });
    }
    QString label(const char* name) const { return window_->findChild<QLabel*>(name)->text(); }
    HvTable& table() const { return *window_->findChild<HvTable*>("table"); }
    QString cell(int row, int column) const
    {
        QTableWidgetItem* item = table().item(row, column);
        return item ? item->text() : QString();
    }
};

TEST_F(MainWindowOnServer, ShowsTheModulesAndATypedVoltageRampsInTheTable)
{
    ASSERT_EQ(window_->moduleCount(), 2);
    EXPECT_EQ(window_->crateCount(), 1);
    EXPECT_TRUE(ticksUntil([&] { return row(0).endsWith("\n480123") && row(1).endsWith("\n480124"); }))
        << row(0).toStdString() << " / " << row(1).toStdString();
    EXPECT_TRUE(label("lblConnect").startsWith("Connected to T08N0 sn. 480123 at "))
        << label("lblConnect").toStdString();
    EXPECT_EQ(table().rowCount(), 8);

    // A voltage typed into the table, the channel switched on (by another client): it ramps up.
    window_->tableCellDataChanged(3, 0, "1.5");
    EXPECT_TRUE(eventually([&] { return std::fabs(rig->simNumber(kMa05, 3, "vset") - 1500.0) < 1.0; }))
        << "simulator VSet " << rig->simGet(kMa05, 3, "vset");
    rig->opc().setBool(kMa05.channelItem(3, "On"), true);
    EXPECT_TRUE(ticksUntil([&] {
        QTableWidgetItem* status = table().item(3, 6);
        return status && status->text() == "Constant Voltage" && table().item(3, 0)->text() == "1.5" &&
               table().item(3, 1)->text() == "1.5";
    })) << (table().item(3, 1) ? table().item(3, 1)->text().toStdString() : "no cell")
        << " status " << (table().item(3, 6) ? table().item(3, 6)->text().toStdString() : "none")
        << " sim on " << rig->simGet(kMa05, 3, "on") << " vmeas " << rig->simGet(kMa05, 3, "vmeas");
    EXPECT_EQ(table().horizontalHeaderItem(0)->text(), QString("Vset (kV)"));
    EXPECT_EQ(table().horizontalHeaderItem(3)->text(), QString("Iset (mA)"));
    rig->opc().setBool(kMa05.channelItem(3, "On"), false);
}

TEST_F(MainWindowOnServer, ALostModuleShowsNotConnectedAndComesBack)
{
    EXPECT_TRUE(ticksUntil([&] { return row(1).endsWith("\n480124"); }));
    ASSERT_TRUE(rig->simCommand("unplug", kMa06));
    EXPECT_TRUE(ticksUntil([&] { return row(1).endsWith("\nNot connected"); })) << row(1).toStdString();
    ASSERT_TRUE(rig->simCommand("replug", kMa06));
    EXPECT_TRUE(ticksUntil([&] { return row(1).endsWith("\n480124"); })) << row(1).toStdString();
}

TEST_F(MainWindowOnServer, AChannelSwitchedOnFromTheMenuRampsInTheTable)
{
    desktop::testing::RecordingPrompts prompts;
    ASSERT_TRUE(ticksUntil([&] { return row(0).endsWith("\n480123") && table().rowCount() == 8; }));
    table().setCurrentCell(5, 0);
    prompts.answer(2.0);  // kV
    trigger("actionSetVoltage");
    ASSERT_EQ(prompts.calls_.size(), 1);
    EXPECT_TRUE(prompts.calls_[0].text.startsWith("Input a voltage (0..."))
        << prompts.calls_[0].text.toStdString();
    ASSERT_TRUE(eventually([&] { return std::fabs(rig->simNumber(kMa05, 5, "vset") - 2000.0) < 1.0; }))
        << "simulator VSet " << rig->simGet(kMa05, 5, "vset");

    // Until the server has read the module's On word once, a switch-on is not sent: ask again.
    EXPECT_TRUE(eventually([&] {
        trigger("actionSetChannelOn");
        return eventually([&] { return rig->simGet(kMa05, 5, "on") == "1"; }, std::chrono::milliseconds(500));
    })) << "simulator on "
        << rig->simGet(kMa05, 5, "on");

    // The measured voltage climbs through the table to the set value.
    QStringList seen;
    EXPECT_TRUE(ticksUntil([&] {
        const QString measured = cell(5, 1);
        if (seen.isEmpty() || seen.last() != measured)
            seen << measured;
        return measured == "2.0";
    })) << seen.join(" ").toStdString();
    EXPECT_GE(seen.size(), 2) << "a ramp, not a jump: " << seen.join(" ").toStdString();

    trigger("actionSetChannelOff");
    EXPECT_TRUE(eventually([&] { return rig->simGet(kMa05, 5, "on") == "0"; }));
}

TEST_F(MainWindowOnServer, AScriptRunsWhileTheWindowPollsAndTheModulesAreRebuilt)
{
    ASSERT_TRUE(ticksUntil([&] { return row(0).endsWith("\n480123"); }));
    trigger("actionScript");
    ASSERT_NE(window_->findChild<DialogScriptConsole*>(), nullptr);
    const QString loop = "for (var i = 0; i < 1000000; ++i) { mod.GetChannelVoltageMeasure(i % 8); "
                         "mod.SetChannelVoltageSet(0, 0); }";
    for (int rebuild = 0; rebuild < 3; ++rebuild) {
        window_->runScript(loop);
        QElapsedTimer polling;
        polling.start();
        while (polling.elapsed() < 300) {
            tick();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        ASSERT_TRUE(window_->scriptThread()->isRunning()) << "the loop runs on";
        window_->initModuleAccess();
        EXPECT_TRUE(outputAfterTheRun(*window_).endsWith("Error: Script aborted!"));
        ASSERT_TRUE(ticksUntil([&] { return row(0).endsWith("\n480123"); }));
    }
    window_->runScript("mod.GetModuleSerialNumber()");
    EXPECT_TRUE(outputAfterTheRun(*window_).endsWith("Script exited with result 480123"));

    // Closing with a script still running: it is stopped before the modules go.
    window_->runScript(loop);
    window_.reset();
}

// After a module change the table shows nothing of the module before: its
// set voltage and units are gone at once, and one tick later the new
// module's header and units are shown.
TEST_F(MainWindowOnServer, AModuleChangeShowsNothingOfThePreviousModule)
{
    ASSERT_TRUE(ticksUntil([&] { return row(0).endsWith("\n480123") && row(1).endsWith("\n480124"); }));
    window_->tableCellDataChanged(2, 0, "1.5");
    ASSERT_TRUE(ticksUntil([&] {
        return cell(2, 0) == "1.5" && table().horizontalHeaderItem(0)->text() == "Vset (kV)";
    })) << cell(2, 0).toStdString();

    trigger("actionNextModule");
    ASSERT_EQ(window_->currentModuleIndex(), 1);
    for (int r = 0; r < table().rowCount(); ++r)
        for (int column = 0; column < table().columnCount(); ++column)
            EXPECT_EQ(cell(r, column), QString()) << "cell " << r << "," << column;
    EXPECT_EQ(table().horizontalHeaderItem(0)->text(), QString("Vset"));
    EXPECT_EQ(label("lblConnect"), QString());

    tick();
    BaseModule& second = *window_->currentModule();
    EXPECT_EQ(table().horizontalHeaderItem(0)->text(), QString("Vset (%1)").arg(second.voltageUnit(0)));
    EXPECT_TRUE(label("lblConnect").contains("sn. 480124")) << label("lblConnect").toStdString();
    EXPECT_EQ(table().rowCount(), 4);
    trigger("actionPreviousModule");
    ASSERT_TRUE(ticksUntil([&] { return cell(2, 0) == "1.5"; }));
    window_->tableCellDataChanged(2, 0, "0");
}

// With the System Overview open every module pass sweeps all modules, read
// on a thread of its own: each value is shown under its own module's serial
// number, and a value written meanwhile is shown as written.
TEST_F(MainWindowOnServer, TheOverviewShowsEachModulesValuesUnderItsOwnSerialNumber)
{
    ASSERT_TRUE(ticksUntil([&] { return row(0).endsWith("\n480123") && row(1).endsWith("\n480124"); }));
    struct Shown {
        int serialNumber;
        int channel;
        float voltage;
    };
    std::vector<Shown> shown;
    QObject::connect(window_.get(), &VornControl::updateChannelVoltage, window_.get(),
                     [&](int serialNumber, int channel, float voltage, const QString&) {
                         shown.push_back({serialNumber, channel, voltage});
                     });
    window_->on_actionModuleOverview_triggered();
    constexpr float kFirst = 0.25f, kSecond = 0.75f;
    window_->module(0)->SetChannelVoltageSet(2, kFirst);
    window_->module(1)->SetChannelVoltageSet(2, kSecond);
    const auto seen = [&](int serialNumber, float voltage) {
        return std::any_of(shown.begin(), shown.end(), [&](const Shown& s) {
            return s.serialNumber == serialNumber && s.channel == 2 && std::fabs(s.voltage - voltage) < 1e-4f;
        });
    };
    EXPECT_TRUE(ticksUntil([&] { return seen(480123, kFirst) && seen(480124, kSecond); }));
    EXPECT_FALSE(seen(480123, kSecond)) << "the second module's value under the first's number";
    EXPECT_FALSE(seen(480124, kFirst)) << "the first module's value under the second's number";

    // Each module once more, after a write made while the sweeps go on.
    window_->module(1)->SetChannelVoltageSet(2, kFirst);
    shown.clear();
    EXPECT_TRUE(ticksUntil([&] { return seen(480124, kFirst); }));
    window_->module(0)->SetChannelVoltageSet(2, 0.0f);
    window_->module(1)->SetChannelVoltageSet(2, 0.0f);
}

// A table edit outside the channel's range never reaches the device.
TEST_F(MainWindowOnServer, AnOutOfRangeTableEditIsNotSent)
{
    ASSERT_TRUE(ticksUntil([&] { return row(0).endsWith("\n480123") && table().rowCount() == 8; }));
    window_->tableCellDataChanged(4, 0, "0.25");
    ASSERT_TRUE(eventually([&] { return std::fabs(rig->simNumber(kMa05, 4, "vset") - 250.0) < 1.0; }));
    window_->tableCellDataChanged(4, 0, "5");  // a slip for 0.5 on a 3 kV channel
    EXPECT_TRUE(window_->statusBar()->currentMessage().contains("out of range"))
        << window_->statusBar()->currentMessage().toStdString();
    EXPECT_FALSE(eventually([&] { return std::fabs(rig->simNumber(kMa05, 4, "vset") - 250.0) > 1.0; },
                            std::chrono::milliseconds(1500)))
        << "simulator VSet " << rig->simGet(kMa05, 4, "vset");
    window_->tableCellDataChanged(4, 0, "0");
}

// Started while no server answers at its socket: the status bar says so and
// where; once the server answers there, the modules are listed.
TEST_F(MainWindowOnServer, AWindowStartedBeforeTheServerPicksTheModulesUp)
{
    const QByteArray socket = qgetenv("VORN_OPC_SOCKET");
    const QByteArray nowhere = socket + ".absent";
    qputenv("VORN_OPC_SOCKET", nowhere);
    window_.reset();
    VornControlEnvironment environment{std::make_shared<OpcDeviceFactory>(VORN_BIN_DIR),
                                       [](QObject* parent) { return new fakes::SteppedTimer(parent); },
                                       {"vornOpcControl"}};
    window_ = std::make_unique<VornControl>(std::move(environment));
    const auto status = [&] {
        QStringList texts;
        for (QLabel* text : window_->statusBar()->findChildren<QLabel*>())
            texts << text->text();
        return texts.join('|');
    };
    EXPECT_EQ(window_->moduleCount(), 0);
    EXPECT_TRUE(status().contains("not reachable at " + QString::fromLocal8Bit(nowhere)))
        << status().toStdString();
    EXPECT_FALSE(status().contains("Connected"));

    qputenv("VORN_OPC_SOCKET", socket);  // the server answers there
    EXPECT_TRUE(ticksUntil([&] {
        QCoreApplication::processEvents();
        return window_->moduleCount() == 2;
    }));
    EXPECT_TRUE(status().contains("Connected to vorn OPC Server")) << status().toStdString();
    EXPECT_TRUE(ticksUntil([&] { return row(0).endsWith("\n480123"); }));
}

// Arguments that once picked channel 0 to 3 of the real module switch nothing
// now; a whole channel number in range still switches its channel.
TEST_F(MainWindowOnServer, AScriptChannelArgumentThatIsNotAChannelSwitchesNothing)
{
    ASSERT_TRUE(ticksUntil([&] { return row(0).endsWith("\n480123"); }));
    trigger("actionScript");
    const QString refused = "Error: Script threw an uncaught exception: RangeError";
    for (const char* argument : {"null", "'three'", "NaN", "{}", "true", "2.9", "4294967296+3", "-1", "8"}) {
        window_->runScript(QString("mod.SetChannelOn(%1)").arg(argument));
        const QString output = outputAfterTheRun(*window_);
        EXPECT_TRUE(output.section('\n', -1).startsWith(refused)) << argument << ": " << output.toStdString();
    }
    // Until the server has read the module's On word once, a switch-on is not sent: ask again.
    EXPECT_TRUE(eventually([&] {
        window_->runScript("mod.SetChannelOn(7)");
        EXPECT_TRUE(outputAfterTheRun(*window_).endsWith("Script exited with result undefined"));
        return eventually([&] { return rig->simGet(kMa05, 7, "on") == "1"; }, std::chrono::milliseconds(500));
    }));
    for (int channel = 0; channel < 7; ++channel)
        EXPECT_EQ(rig->simGet(kMa05, channel, "on"), "0") << "channel " << channel;
    rig->opc().setBool(kMa05.channelItem(7, "On"), false);
    EXPECT_TRUE(eventually([&] { return rig->simGet(kMa05, 7, "on") == "0"; }));
}

}  // namespace

// A server that accepts calls and answers none (stopped): the window's events
// are served at once while it ticks on, the status bar says the server does
// not answer, the table's values are marked as not current and a typed value
// is not sent, and says so; once the server goes on the window recovers by
// itself.
TEST_F(MainWindowOnServer, AStoppedServerLeavesTheWindowAnsweringAndItRecoversByItself)
{
    const auto serverText = [&] {
        for (const QLabel* label : window_->statusBar()->findChildren<QLabel*>())
            if (label->text().contains("OPC Server"))
                return label->text();
        return QString();
    };
    const auto firstCellCurrent = [&] {
        const QTableWidgetItem* item = table().item(0, 0);
        return item && item->toolTip().isEmpty();
    };
    ASSERT_TRUE(ticksUntil(
        [&] { return row(0).endsWith("\n480123") && table().rowCount() == 8 && firstCellCurrent(); }));
    const double vSetBefore = rig->simNumber(kMa05, 2, "vset");

    ASSERT_TRUE(rig->signalServer(SIGSTOP));
    struct Resume {
        ~Resume() { rig->signalServer(SIGCONT); }
    } resume;
    const QString notAnswering =
        "vorn OPC Server not answering at " + QString::fromStdString(rig->socketPath().string());
    // Each tick, and the event queued before it, are served well within a
    // second however long the server stays stopped.
    QElapsedTimer hung;
    hung.start();
    bool shown = false;
    while (hung.elapsed() < 5000 || !shown) {
        ASSERT_LT(hung.elapsed(), 60000) << serverText().toStdString();
        bool ran = false;
        QElapsedTimer served;
        served.start();
        QTimer::singleShot(0, window_.get(), [&] { ran = true; });
        tick();
        QCoreApplication::processEvents();
        EXPECT_TRUE(ran);
        EXPECT_LT(served.elapsed(), 1000);
        shown = serverText().contains(notAnswering);
    }
    const QTableWidgetItem* cell = table().item(0, 0);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->toolTip(), QString("Not current: the server does not answer"));
    EXPECT_EQ(cell->foreground().color(), QColor(Qt::gray));

    window_->tableCellDataChanged(2, 0, "1.5");
    EXPECT_EQ(window_->statusBar()->currentMessage(), "Not sent: " + notAnswering + ".");

    ASSERT_TRUE(rig->signalServer(SIGCONT));
    EXPECT_TRUE(ticksUntil([&] { return !serverText().contains("not answering") && firstCellCurrent(); }))
        << serverText().toStdString();
    EXPECT_TRUE(serverText().isEmpty() || !serverText().contains("not reachable"))
        << serverText().toStdString();
    EXPECT_EQ(rig->simNumber(kMa05, 2, "vset"), vSetBefore);
}
