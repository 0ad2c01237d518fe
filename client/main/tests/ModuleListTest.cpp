// The device objects the window builds from the module list, the list's row
// texts as modules connect and get lost, the header of the current module,
// choosing the current module, and a window without modules.
#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QListWidget>
#include <QSignalSpy>
#include <QStatusBar>

#include "FakeDevices.h"
#include "SettingsSandbox.h"
#include "client/main/HvTable.h"
#include "desktop/testing/RecordingPrompts.h"

namespace {

using fakes::FakeModule;
using fakes::SettingsSandbox;
using fakes::TestWindow;

// The crate comes first on purpose: module indices count modules alone, so index 0 is "can0.ma05."
// although it is the second entry.
const QStringList kEntries = {"can0.crate00.", "can0.ma05.", "can0.ma06.", "can0.ma07."};

// No setup function is passed to the window, so its modules start out unconnected and each test
// connects those it needs. The sandbox is declared before the window and so outlives it.
class ModuleListTest : public ::testing::Test {
protected:
    // Reads the texts from the widget at the time of the call, so a test can compare them before
    // and after a tick.
    QStringList rows() const
    {
        QStringList texts;
        auto* list = t_->window->findChild<QListWidget*>("lstModules");
        for (int i = 0; i < list->count(); ++i)
            texts << list->item(i)->text();
        return texts;
    }
    // The label's text without the break opportunities of long bit lists.
    QString label(const char* name) const
    {
        // U+200B is the zero-width space. It is removed from a copy of the text; the label keeps
        // its own.
        return t_->window->findChild<QLabel*>(name)->text().remove(QChar(0x200B));
    }
    HvTable& table() const { return *t_->window->findChild<HvTable*>("table"); }
    QListWidget& list() const { return *t_->window->findChild<QListWidget*>("lstModules"); }

    SettingsSandbox sandbox_;
    std::unique_ptr<TestWindow> t_ = std::make_unique<TestWindow>(kEntries);
};

TEST_F(ModuleListTest, CratesAreBuiltButOnlyModulesGetRows)
{
    EXPECT_EQ(t_->window->crateCount(), 1);
    EXPECT_EQ(t_->devices->crates_.at(0)->entry_, QString("can0.crate00."));
    ASSERT_EQ(t_->window->moduleCount(), 3);
    EXPECT_EQ(t_->module(0).entry_, QString("can0.ma05."));
    // The lower-case "connecting..." is the text a row gets when the list is built. The first tick
    // replaces it with "Connecting...", so the spelling tells whether a tick has run.
    EXPECT_EQ(rows(), (QStringList{"can0.ma05.\nconnecting...", "can0.ma06.\nconnecting...",
                                   "can0.ma07.\nconnecting..."}));
    EXPECT_EQ(t_->window->currentModuleIndex(), 0);
    EXPECT_EQ(list().currentRow(), 0);
    // The timer has to run before any module is connected, because connections are noticed in its
    // ticks.
    EXPECT_TRUE(t_->refreshTimer().isActive());
}

// Follows two modules side by side: one connects, gets lost and comes back, the other never gets
// as far as connected. The state decides the text, so losing a connection reads differently for
// the two.
TEST_F(ModuleListTest, RowTextsWhileConnectingConnectedAndLost)
{
    FakeModule& first = t_->module(0);
    FakeModule& second = t_->module(1);
    t_->tick();
    EXPECT_EQ(rows().at(0), QString("can0.ma05.\nConnecting..."));

    fakes::makeConnected(first, 480123, 8);
    // Being reachable is not enough: without a serial number the module stays in Connecting.
    second.values_["connected"] = true;  // answers, but its serial number reads 0
    t_->tick();
    EXPECT_EQ(rows().at(0), QString("can0.ma05.\n480123"));
    EXPECT_EQ(t_->window->moduleState(0), VornControl::Connected) << "the current module's header is shown";
    EXPECT_EQ(rows().at(1), QString("can0.ma06.\nConnecting..."));
    EXPECT_EQ(t_->window->moduleState(1), VornControl::Connecting);

    // Just the connection flag changes. The other readings stay, which is why the same serial
    // number can return below.
    first.values_["connected"] = false;
    t_->tick();
    EXPECT_EQ(rows().at(0), QString("can0.ma05.\nNot connected"));
    EXPECT_EQ(t_->window->moduleState(0), VornControl::Lost);
    EXPECT_EQ(label("lblConnect"), QString("<font color=\"red\">Can not connect to Module!"));
    // A lost current module disables the table, and the reconnection at the end has to enable it
    // again.
    EXPECT_FALSE(table().isEnabled());

    second.values_["connected"] = false;  // never seen connected: not "Not connected"
    t_->tick();
    EXPECT_EQ(rows().at(1), QString("can0.ma06.\nConnecting..."));

    // Coming back takes one tick and needs no new choice of module.
    first.values_["connected"] = true;
    t_->tick();
    EXPECT_EQ(rows().at(0), QString("can0.ma05.\n480123"));
    EXPECT_TRUE(table().isEnabled());
}

TEST_F(ModuleListTest, TheFirstConnectedTickShowsTheHeaderAndSizesTheTable)
{
    FakeModule& module = t_->module(0);
    fakes::makeConnected(module, 480123, 8);
    module.setFirmwareName(24);
    module.values_["GetModuleFirmwareRelease"] = "2.05";
    // The four bytes 1, 2, 3 and 4 are shown in pairs, as "1.2 / 3.4".
    module.values_["GetModuleDecoderRelease"] = 0x01020304u;
    module.values_["GetModuleVoltageRampSpeed"] = 5.0;
    module.values_["GetModuleCurrentRampSpeed"] = 12.5;
    // Bits 0, 12 and 13 are set. The label names them from the lowest bit up: isADJ, isMODgd,
    // isSPLYgd.
    module.values_["GetModuleStatus"] = 0x3001;
    // Bits 6 and 14, shown as doCLEAR and setKILena.
    module.values_["GetModuleControl"] = 0x4040;
    module.values_["GetModuleEventStatus"] = 0x0010;
    // The mask is shown as a number and not as bit names: 255 becomes "0x00ff", filled up to four
    // digits.
    module.values_["GetModuleEventMask"] = 255;
    module.setDeviceClassForTest(24);
    t_->tick();  // the header and row 0

    EXPECT_EQ(label("lblModuleType"), QString("T08N0"));
    EXPECT_EQ(label("lblSerial"), QString("480123"));
    EXPECT_EQ(label("lblFirmware"), QString("2.05"));
    EXPECT_EQ(label("lblVmeDec"), QString("1.2 / 3.4"));
    EXPECT_EQ(label("lblConnect"), QString("Connected to T08N0 sn. 480123 at can0.ma05."));
    EXPECT_EQ(table().rowCount(), 8);
    EXPECT_TRUE(table().isEnabled());
    // The header is there after the first tick, but the status words and ramp speeds need a module
    // pass, and that comes after all rows have been drawn. With 8 channels, checking earlier would
    // find these labels not yet filled.
    t_->tick(8);  // rows 1 to 7, then a pass over the module's words with row 0
    EXPECT_EQ(label("lblModuleStatus"), QString("isADJ,isMODgd,isSPLYgd"));
    EXPECT_EQ(label("lblModuleControl"), QString("doCLEAR,setKILena"));
    EXPECT_EQ(label("lblModuleEventStatus"), QString("ESrvc"));
    EXPECT_EQ(label("lblModuleEventMask"), QString("0x00ff"));
    EXPECT_EQ(label("lblVRampSpeed"), QString("5 %/s"));
    EXPECT_EQ(label("lblIRampSpeed"), QString("12.5 %/s"));
    EXPECT_EQ(table().horizontalHeaderItem(0)->text(), QString("Vset (V)"));
    EXPECT_EQ(table().horizontalHeaderItem(4)->text(), QString("Imeas (mA)"));
    EXPECT_EQ(table().horizontalHeaderItem(6)->text(), QString("Status"));

    // The ramp speed of 12.5 is still among the readings, so the dashes come from the device
    // class. Eight more ticks are one full round of the 8 rows and so include another module pass.
    module.setDeviceClassForTest(21);
    t_->tick(8);
    EXPECT_EQ(label("lblIRampSpeed"), QString("-----")) << "class 21 has no current ramp";
}

TEST_F(ModuleListTest, LongBitListsWrapInsteadOfBeingCutOff)
{
    FakeModule& module = t_->module(0);
    fakes::makeConnected(module, 480123, 1);
    // Bits 0, 4 and 8 to 15 are set, which gives ten names and a text far wider than the label.
    module.values_["GetModuleStatus"] = 0xFF11;
    // With a single channel the round is short: the second tick already brings the module pass
    // that fills the label.
    t_->tick(2);
    auto* status = t_->window->findChild<QLabel*>("lblModuleStatus");
    EXPECT_EQ(label("lblModuleStatus"),
              QString("isADJ,isSrvc,isnoSERR,isnoRAMP,isSFLPgd,isEVNTact,isMODgd,isSPLYgd,isTMPgd,isKILena"));
    // The names are joined by commas without spaces, so wrapping depends on the zero-width spaces
    // in the text. Without them the label would demand the width of the whole line; here it must
    // manage with less than a third.
    EXPECT_LT(status->minimumSizeHint().width(),
              status->fontMetrics().horizontalAdvance(label("lblModuleStatus")) / 3);
    // At a width of 200 pixels the text must ask for more than two lines of height, which shows
    // that it really wraps.
    EXPECT_GT(status->heightForWidth(200), status->fontMetrics().height() * 2);
}

TEST_F(ModuleListTest, EachTickDrawsOneRowWithItsStatusCell)
{
    FakeModule& module = t_->module(0);
    fakes::makeConnected(module, 480123, 3);
    // Row 1 is used because row 0 is drawn together with the header in the first tick, so it could
    // not show that one row follows per tick.
    module.values_["GetChannelVoltageSet/1"] = 1500.0;
    module.values_["GetChannelVoltageMeasure/1"] = 1499.5;
    module.values_["GetChannelCurrentNominal/1"] = 2.0;
    // Status and control together make the status cell: 0x88 with control 0x8 reads "Constant
    // Voltage" on green.
    module.values_["GetChannelStatus/1"] = 0x88;
    module.values_["GetChannelControl/1"] = 0x8;
    t_->tick(2);  // row 0, then row 1
    // The expected text is formatted with the default locale, so the decimal sign follows the
    // machine the test runs on.
    EXPECT_EQ(table().item(1, 0)->text(), QLocale().toString(1500.0, 'f', 1));
    EXPECT_EQ(table().item(1, 1)->text(), QLocale().toString(1499.5, 'f', 1));
    EXPECT_EQ(table().item(1, 5)->text(), QString("2.000"));
    EXPECT_EQ(table().item(1, 6)->text(), QString("Constant Voltage"));
    EXPECT_EQ(table().item(1, 6)->background().color(), QColor(Qt::green));
    EXPECT_EQ(table().item(2, 0), nullptr) << "row 2 comes in the next tick";
    t_->tick();
    // Channel 2 was given no status or control, and its cell reads "Off".
    EXPECT_EQ(table().item(2, 6)->text(), QString("Off"));
}

TEST_F(ModuleListTest, ChoosingAModuleAnnouncesItOnce)
{
    fakes::makeConnected(t_->module(0), 480123, 8);
    fakes::makeConnected(t_->module(1), 480124, 4);
    // The spies are attached before the row changes, as a QSignalSpy records from its construction
    // on.
    QSignalSpy moduleChanged(t_->window.get(), &VornControl::currentModuleChanged);
    QSignalSpy channelChanged(t_->window.get(), &VornControl::currentChannelChanged);

    // Goes through the list, whose row change leads to the window's slot, as it would for a user.
    list().setCurrentRow(1);
    EXPECT_EQ(t_->window->currentModuleIndex(), 1);
    ASSERT_EQ(moduleChanged.size(), 1);
    // Both signals carry the serial number as their first argument, not the module's index.
    EXPECT_EQ(moduleChanged[0][0].toInt(), 480124);
    ASSERT_EQ(channelChanged.size(), 1);
    EXPECT_EQ(channelChanged[0][0].toInt(), 480124);

    // The slot is called directly, because the list would not report a row that is current
    // already. The window itself has to notice that nothing changes.
    t_->window->on_lstModules_currentRowChanged(1);  // the row that is current already
    EXPECT_EQ(moduleChanged.size(), 1);

    // With three modules the valid rows are 0 to 2. A row beyond them leaves the current module as
    // it was.
    t_->window->on_lstModules_currentRowChanged(7);  // no such module
    EXPECT_EQ(t_->window->currentModuleIndex(), 1);
}

TEST_F(ModuleListTest, ChoosingAModuleThatDoesNotAnswerClearsTheTable)
{
    fakes::makeConnected(t_->module(0), 480123, 2);
    // Two ticks draw both rows, so there is something in the table to clear.
    t_->tick(2);
    ASSERT_NE(table().item(0, 6), nullptr);
    QSignalSpy moduleChanged(t_->window.get(), &VornControl::currentModuleChanged);
    list().setCurrentRow(2);
    // Module 2 was never connected, so its choice is not announced. The table is emptied at once
    // all the same, cells and headings, without waiting for a tick.
    EXPECT_EQ(moduleChanged.size(), 0);
    EXPECT_EQ(table().item(0, 6), nullptr);
    EXPECT_EQ(table().horizontalHeaderItem(0), nullptr);
}

TEST_F(ModuleListTest, ChoosingAShownModuleAgainShowsItsHeaderAgain)
{
    fakes::makeConnected(t_->module(0), 480123, 8);
    fakes::makeConnected(t_->module(1), 480124, 4);
    t_->tick();
    list().setCurrentRow(1);
    t_->tick();
    EXPECT_EQ(table().rowCount(), 4);
    EXPECT_EQ(t_->window->moduleState(1), VornControl::Connected);
    // Module 0 was connected and shown before, yet it does not go straight back to Connected.
    // ConnectedHeaderDue makes the next tick show its header and set the table from 4 rows back to
    // 8.
    list().setCurrentRow(0);
    EXPECT_EQ(t_->window->moduleState(0), VornControl::ConnectedHeaderDue);
    t_->tick();
    EXPECT_EQ(table().rowCount(), 8);
}

TEST_F(ModuleListTest, PreviousAndNextWrapAround)
{
    // Triggers the window's own actions by name, so their connections to the slots are tested too.
    auto step = [&](const char* action) { t_->window->findChild<QAction*>(action)->trigger(); };
    // From row 0 back to the last of three modules, row 2; the next step forward leads to row 0
    // again.
    step("actionPreviousModule");
    EXPECT_EQ(list().currentRow(), 2);
    step("actionNextModule");
    EXPECT_EQ(list().currentRow(), 0);
    step("actionNextModule");
    EXPECT_EQ(list().currentRow(), 1);
    EXPECT_EQ(t_->window->currentModuleIndex(), 1);

    // With one module, stepping either way ends where it began. That is no change of module and
    // must not be announced as one.
    TestWindow one({"can0.ma05."}, [](FakeModule& m) { fakes::makeConnected(m, 1, 1); });
    QSignalSpy moduleChanged(one.window.get(), &VornControl::currentModuleChanged);
    one.window->findChild<QAction*>("actionNextModule")->trigger();
    one.window->findChild<QAction*>("actionPreviousModule")->trigger();
    EXPECT_EQ(one.window->currentModuleIndex(), 0);
    EXPECT_EQ(moduleChanged.size(), 0);
}

TEST_F(ModuleListTest, ARebuildMakesNewDevicesAndStartsOver)
{
    fakes::makeConnected(t_->module(0), 480123, 8);
    t_->tick();
    t_->window->initModuleAccess();
    // One controller was made when the window was built and the second by the rebuild.
    EXPECT_EQ(t_->devices->controllersMade_, 2);
    EXPECT_EQ(t_->window->moduleCount(), 3);
    // The new device objects have not been connected, so the state learned before the rebuild is
    // gone and the row has its initial lower-case text again.
    EXPECT_EQ(t_->window->moduleState(0), VornControl::Connecting);
    EXPECT_EQ(rows().at(0), QString("can0.ma05.\nconnecting..."));
    EXPECT_EQ(table().rowCount(), 0);
    EXPECT_EQ(t_->window->currentModuleIndex(), 0);
}

TEST(ModuleLimits, AtMostSixtyFourModulesAndCrates)
{
    SettingsSandbox sandbox;
    QStringList entries;
    // 70 of each kind, in turn. A limit shared by both would be used up after 32 modules and 32
    // crates, so 64 of each shows that they are counted separately.
    for (int i = 0; i < 70; ++i)
        entries << QString("can0.ma%1.").arg(i) << QString("can1.crate%1.").arg(i);
    TestWindow t(entries);
    EXPECT_EQ(t.window->moduleCount(), 64);
    EXPECT_EQ(t.window->crateCount(), 64);
    EXPECT_EQ(t.window->findChild<QListWidget*>("lstModules")->count(), 64);
}

TEST(NoModule, TheWindowHasNoCurrentModuleAndEveryRequestReturns)
{
    SettingsSandbox sandbox;
    desktop::testing::RecordingPrompts prompts;
    // Three ways to have no module: no entry at all, one empty entry, and a crate, which is a
    // device but cannot be the current module.
    for (const QStringList& entries : {QStringList{}, QStringList{""}, QStringList{"can0.crate00."}}) {
        TestWindow t(entries);
        VornControl& w = *t.window;
        EXPECT_EQ(w.currentModule(), nullptr);
        EXPECT_EQ(w.currentModuleIndex(), -1);
        EXPECT_TRUE(t.refreshTimer().isActive());
        QSignalSpy anySignal(&w, &VornControl::updateModuleStatus);
        // The ticks go on without a current module and must find nothing to refresh.
        t.tick(3);
        // From here on, requests that would act on a module or its channels. Each has to return on
        // the missing module; the arguments do not matter.
        w.tableCellDataChanged(0, 0, "1");
        w.clearChannelEvents(0);
        w.setChannelControl(0, 8);
        w.setModuleControl(4);
        w.getFlexGroupData(1);
        w.setFlexGroup(1, 1, 1);
        w.setSpecialControl(12);
        w.sendHexLine("S00600004844521B");
        w.setInterlockOutControl(1, 1);
        w.setChannelVoltageNominal(0, 1.0f);
        w.findChild<QAction*>("actionNextModule")->trigger();
        w.findChild<QAction*>("actionPreviousModule")->trigger();
        EXPECT_EQ(anySignal.size(), 0);
        // The timer is checked again at the end: neither the ticks nor the requests may have
        // stopped it.
        EXPECT_TRUE(t.refreshTimer().isActive());
    }
}

}  // namespace

namespace {

// After a module change nothing of the module shown before stays: no cell,
// no heading with its units, no label naming it. The next tick shows the new
// module's header and runs its module pass.
TEST(ModuleChange, NothingOfThePreviousModuleStaysShown)
{
    // Each case reaches module 1 by a different route through the window, and how names the route
    // in failure messages. Clearing the display in one of the routes alone would leave the others
    // failing.
    const struct {
        const char* how;
        std::function<void(TestWindow&, desktop::testing::RecordingPrompts&)> change;
    } cases[] = {
        {"list click",
         [](TestWindow& t, auto&) {
             auto* list = t.window->findChild<QListWidget*>("lstModules");
             list->setCurrentRow(1);
         }},
        {"next module (PgDn)",
         [](TestWindow& t, auto&) { t.window->findChild<QAction*>("actionNextModule")->trigger(); }},
        {"Select Module",
         [](TestWindow& t, auto& prompts) {
             prompts.answer(1);
             t.window->on_actionSelectModule_triggered();
         }},
        {"live insertion", [](TestWindow& t, auto&) { t.window->setSpecialControl(12); }},
    };
    // A new window for each case, since the change is from module 0 to module 1 and the case
    // before has already made it.
    for (const auto& c : cases) {
        SettingsSandbox sandbox;
        desktop::testing::RecordingPrompts prompts;
        int serial = 480001;
        TestWindow t({"can0.ma05.", "can0.ma06."}, [&](FakeModule& m) {
            // The callback runs for the modules in list order, so the serial number tells which
            // one it is. It has to be compared before makeConnected raises it: the first module
            // gets 480001, the second 480002.
            const bool first = serial == 480001;
            fakes::makeConnected(m, serial++, 4);
            // Units and set voltages differ between the modules, so anything left over from the
            // first can be recognised in the second.
            m.values_["voltageUnit"] = first ? "kV" : "V";
            m.values_["currentUnit"] = first ? "mA" : "uA";
            for (int channel = 0; channel < 4; ++channel)
                m.values_[QString("GetChannelVoltageSet/%1").arg(channel)] = first ? 1.5 : 250.0;
        });
        t.tick(6);  // module 0: header, every row, a module pass
        HvTable& table = *t.window->findChild<HvTable*>("table");
        // Confirms that the first module is really on display; otherwise the checks for an empty
        // table would prove nothing.
        ASSERT_EQ(table.horizontalHeaderItem(0)->text(), QString("Vset (kV)")) << c.how;
        ASSERT_NE(table.item(2, 0), nullptr) << c.how;

        c.change(t, prompts);
        ASSERT_EQ(t.window->currentModuleIndex(), 1) << c.how;
        // No tick has run since the change, so the change itself must have emptied the cells. A
        // cell may be missing or have an empty text.
        for (int row = 0; row < table.rowCount(); ++row)
            for (int column = 0; column < table.columnCount(); ++column)
                EXPECT_TRUE(!table.item(row, column) || table.item(row, column)->text().isEmpty())
                    << c.how << ": cell " << row << "," << column;
        // A heading may keep its name, as in "Vset", but not the unit of the module before.
        for (int column = 0; column < table.columnCount(); ++column) {
            const QString heading = table.horizontalHeaderItem(column)->text();
            EXPECT_FALSE(heading.contains("kV") || heading.contains("mA"))
                << c.how << ": " << heading.toStdString();
        }
        for (const char* name : {"lblConnect", "lblSerial", "lblModuleStatus", "lblVRampSpeed"})
            EXPECT_EQ(t.window->findChild<QLabel*>(name)->text(), QString()) << c.how << ": " << name;

        t.tick();  // the new module's header and its module pass
        EXPECT_EQ(table.horizontalHeaderItem(0)->text(), QString("Vset (V)")) << c.how;
        EXPECT_EQ(table.horizontalHeaderItem(3)->text(), QString("Iset (uA)")) << c.how;
        EXPECT_TRUE(t.window->findChild<QLabel*>("lblConnect")->text().contains("480002")) << c.how;
        // The label was empty after the change and is filled by a module pass, so "0 %/s" shows
        // that the pass ran in the same tick as the header.
        EXPECT_EQ(t.window->findChild<QLabel*>("lblVRampSpeed")->text(), QString("0 %/s")) << c.how;
        ASSERT_NE(table.item(0, 0), nullptr) << c.how;
        // The module formats the expected text itself, so the comparison does not depend on its
        // precision.
        EXPECT_EQ(table.item(0, 0)->text(), t.module(1).FormatVoltage(250.0)) << c.how;
        // Row 2 gets its turn in a later tick. A value here now could have come from the module
        // before.
        EXPECT_TRUE(!table.item(2, 0) || table.item(2, 0)->text().isEmpty()) << c.how << ": not drawn yet";
    }
}

}  // namespace

namespace {

// Joins the texts of all status bar labels that are not empty. A comparison with a single message
// therefore also fails when a second one is shown beside it.
QString serverStatus(VornControl& window)
{
    QStringList texts;
    for (QLabel* label : window.statusBar()->findChildren<QLabel*>())
        if (!label->text().isEmpty())
            texts << label->text();
    return texts.join('|');
}

// Started before the server: the status bar says the server cannot be
// reached, and where; once it answers the device list is built again.
// When it goes, the status bar stops claiming a connection.
TEST(ServerStatus, NoServerIsSaidAndTheModulesArePickedUpOnceItAnswers)
{
    SettingsSandbox sandbox;
    const QByteArray saved = qgetenv("VORN_OPC_SOCKET");
    // Set before the window is built, as the status message has to name this path.
    qputenv("VORN_OPC_SOCKET", "/run/test/vornOPCServer.sock");
    TestWindow t({});
    // The window was built while the test server answered. The bus is emptied and the devices are
    // built again to get the state of a start without a server.
    t.devices->bus_.clear();
    t.window->initModuleAccess();
    // Counted after that second build, so the comparisons below concern rebuilds the ticks cause.
    const int built = t.devices->controllersMade_;
    EXPECT_EQ(serverStatus(*t.window),
              QString("<font color=\"red\">vorn OPC Server not reachable at /run/test/vornOPCServer.sock"));
    t.tick(16);
    // A rebuild is queued during a tick and runs afterwards. Without handling the events, the
    // count could not show one that is waiting.
    QCoreApplication::processEvents();
    EXPECT_EQ(t.window->moduleCount(), 0);
    EXPECT_EQ(t.devices->controllersMade_, built) << "no rebuild while nobody answers";

    t.devices->moduleList_ = QStringList{"can0.ma05.", "can0.ma06."};
    // Both have to answer: controller_ is the one in use now, which the ticks ask, and the rebuild
    // makes another one.
    t.devices->controller_->bus_ = "OK";
    t.devices->bus_ = "OK";
    t.tick(8);                          // within a second
    QCoreApplication::processEvents();  // the rebuild runs once the tick has ended
    // Exactly one rebuild: once the server has been found, the following ticks must not start
    // another.
    EXPECT_EQ(t.devices->controllersMade_, built + 1);
    EXPECT_EQ(t.window->moduleCount(), 2);
    EXPECT_EQ(serverStatus(*t.window), QString("Connected to the test devices"));

    // The server goes: the module is lost and the status bar says why.
    fakes::makeConnected(t.module(0), 480123, 2);
    // The module has to be seen connected first; one that never was would stay at connecting and
    // could not be lost.
    t.tick(4);
    // The module and the server go in the same step, and one tick must replace the claim of a
    // connection with the reason.
    t.module(0).values_["connected"] = false;
    t.devices->controller_->bus_.clear();
    t.tick();
    EXPECT_TRUE(serverStatus(*t.window).contains("not reachable")) << serverStatus(*t.window).toStdString();
    EXPECT_FALSE(serverStatus(*t.window).contains("Connected"));
    qputenv("VORN_OPC_SOCKET", saved);
}

TEST(ServerStatus, AServerWithoutModulesIsNotAskedForThemAgainAndAgain)
{
    SettingsSandbox sandbox;
    TestWindow t({});
    const int built = t.devices->controllersMade_;
    // Five times the 8 ticks in which the test above expects a rebuild. An empty module list from
    // a server that answers is a valid result and no reason to build again.
    t.tick(40);
    QCoreApplication::processEvents();
    EXPECT_EQ(t.devices->controllersMade_, built);
    EXPECT_EQ(serverStatus(*t.window), QString("Connected to the test devices"));
}

}  // namespace
