// The window's CAN side against the scriptable stand-in library: opening,
// switching and releasing lines, the status check, the scan's ticks and the
// crate query. The log-on timer is stopped; the tests run its ticks.
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

#include "StandinCan.h"
#include "ToolFixture.h"
#include "configtool/DeviceTable.h"
#include "configtool/can/CanScan.h"
#include "configtool/can/ScannedModule.h"

namespace {

using Calls = std::vector<std::string>;

// Compared with the label's raw text, so the tags count, and they stay unclosed.
const QString kAlarm =
    "<font color=\"red\"><b>CAN bus problems: Check bus termination and possible bit rate conflicts!";

// Lines 1 and 3 of a PEAK_USB adapter at 250 kbit/s.
QByteArray iniFile(const QByteArray& hardware = "PEAK_USB")
{
    // These values come back in the expected calls and labels: the two channels fill the line
    // combo, and the bit rate goes to InitCan.
    return "[CAN]\r\nHardware " + hardware + "\r\nChannel 1\r\nChannel 3\r\nReInitCAN false\r\n[RATE]\r\n" +
           "BitRate 250\r\n[OPC CONFIG]\r\nCycleTime 500\r\n";
}

// The calls that open line n on the way to the second tab.
Calls openingCalls(const std::string& n)
{
    const std::string crateQuery = "WriteReadRTRfCan " + n + "7e8 []";
    // The tests compare the whole sequence, order and repeats included. Driver 3 belongs to
    // PEAK_USB, so the list fits only the default iniFile().
    return {"ConnectCANHw2Driver 3",
            "ReInitCanSystem " + n,
            "InitCan " + n + " 250 vornOpcConfig",
            "ResetCan " + n,
            "ResetCan " + n,
            crateQuery,
            "GetCanStatus " + n,
            crateQuery};
}

Calls concat(std::initializer_list<Calls> parts)
{
    Calls all;
    for (const Calls& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The 64 module addresses lie 8 identifiers apart: address 0 gives 0200, address 5 gives 0228 and
// address 63 gives 03f8. The crate query closes the round.
Calls logOffCalls(const std::string& line)
{
    Calls calls;
    char text[32];
    for (int address = 0; address < 64; ++address) {
        std::snprintf(text, sizeof text, "LogOnOff %04x 0", 0x200 + 8 * address);
        calls.push_back(text);
    }
    calls.push_back("WriteReadRTRfCan " + line + "7e8 []");
    return calls;
}

// The crate's identifier takes twelve bits in bytes 5 and 6, shifted left by four: 0x618 is sent
// as 0x61 and 0x80.
standin::Frame crateFrame(std::uint16_t id, std::uint16_t crate)
{
    return {id, {0, 0, 0, 0, 0, std::uint8_t(crate >> 4), std::uint8_t((crate & 0x0F) << 4), 0}};
}

}  // namespace

class CanWindowTest : public ToolFixture {
protected:
    void SetUp() override
    {
        ToolFixture::SetUp();
        write(install_ + "/vornOPCServer.ini", iniFile());
    }
    void TearDown() override
    {
        // The window goes first, so that the calls made on closing are covered by the check too.
        // The message with front() is evaluated only when the check fails, so never on an empty
        // list.
        window_.reset();
        const auto violations = standin::violations();
        EXPECT_TRUE(violations.empty()) << violations.front();
    }

    void open()
    {
        // The new window is made before the assignment destroys the old one. Calls the old window
        // makes on closing therefore come at this point, and takeCalls() below drops them.
        window_ = openWindow();
        window_->findChild<QTimer*>("logOnTimer")->stop();
        standin::takeCalls();
    }
    void enterScanTab()
    {
        tabs()->setCurrentIndex(1);
        // A line that does not open has already sent the window back to tab 0 when setCurrentIndex
        // returns. The assertion leaves only this helper; the calling test runs on.
        ASSERT_EQ(tabs()->currentIndex(), 1) << label("lineStatusLabel").toStdString();
    }
    // One tick of the log-on timer, then the runs of ReadNewModInfo it started.
    void tick()
    {
        // Window and test share a thread, so the slot has ended before processEvents delivers the
        // runs it queued. In the record, the calls of the tick therefore stand ahead of those that
        // read identities.
        QMetaObject::invokeMethod(window_.get(), "TimerLogOn");
        QCoreApplication::processEvents();
    }
    void ticks(int n)
    {
        for (int i = 0; i < n; ++i)
            tick();
    }
    // Good ticks until the scan reads frames: the module list emptied, every module logged off.
    void startScan()
    {
        // Both ticks count towards the eleven that enable Finish, and the idle log-off counts on
        // from here too.
        ticks(2);
        standin::takeCalls();
    }

    // A reference into the window's scan, so each call sees the present state; it must not be kept
    // once the window is replaced.
    const std::vector<std::unique_ptr<ScannedModule>>& moduleList() { return scanOf(*window_).modules(); }
    QTabWidget* tabs() { return child<QTabWidget>(*window_, "tabWidget"); }
    DeviceTable* scanTable() { return child<DeviceTable>(*window_, "tableWidgetScan"); }
    QPushButton* finish() { return child<QPushButton>(*window_, "pushButton_6"); }
    QComboBox* lineCombo() { return child<QComboBox>(*window_, "comboBoxCanChn"); }
    QString label(const char* name) { return child<QLabel>(*window_, name)->text(); }
    QStringList rowNames()
    {
        QStringList names;
        for (int row = 0; row < scanTable()->rowCount(); ++row)
            names << scanTable()->item(row, 3)->text();
        return names;
    }

    std::unique_ptr<MainWindow> window_;
};

TEST_F(CanWindowTest, EnteringTheScanTabOpensTheFirstChosenLine)
{
    standin::answerRemote(0x17E8, crateFrame(0x7E8, 0x618));
    // The %2 has to reach the label unchanged, which it would not if later arg() calls ran over a
    // text that already holds the name.
    standin::setInitName("adapter %2");  // the text the library leaves in the name buffer
    open();
    EXPECT_TRUE(standin::takeCalls().empty()) << "no binding before the first change of tab";
    enterScanTab();
    EXPECT_EQ(standin::takeCalls(), openingCalls("1"));
    EXPECT_EQ(lineCombo()->count(), 2);
    EXPECT_EQ(lineCombo()->currentText(), "1");
    EXPECT_EQ(label("lineStatusLabel"),
              "adapter %2 has been connected to vornnet1 with 250 kbit/s on the Peak hardware");
    EXPECT_EQ(label("canStatusLabel"), "OK");
    EXPECT_FALSE(finish()->isEnabled());
    // Opening the line asks for crates twice, but the table keeps one row per name.
    EXPECT_EQ(rowNames(), QStringList{"can1 crate03"});
    EXPECT_EQ(scanTable()->item(0, 0)->text(), "1560");
    EXPECT_EQ(label("lbl_scannedModules"), "0 modules scanned, 1 crates scanned");
}

TEST_F(CanWindowTest, HardwareTypeSelectsTheDriver)
{
    const std::pair<QByteArray, std::string> cases[] = {
        {"PEAK_USB", "3"}, {"PEAK_PCI", "4"}, {"SYST_USB", "5"}};
    for (const auto& [hardware, driver] : cases) {
        write(install_ + "/vornOPCServer.ini", iniFile(hardware));
        // Each round needs a window of its own to take up the file just written.
        open();
        enterScanTab();
        EXPECT_EQ(standin::takeCalls().front(), "ConnectCANHw2Driver " + driver) << hardware.constData();
    }
    // Without a hardware type no driver is chosen; without a checked line, line 0 opens.
    write(install_ + "/vornOPCServer.ini", "[CAN]\r\n");
    open();
    enterScanTab();
    auto calls = standin::takeCalls();
    // The driver call would come first, so finding the release at the front shows that no driver
    // was chosen.
    EXPECT_EQ(calls.front(), "ReInitCanSystem 0");
    EXPECT_EQ(lineCombo()->count(), 0);
}

TEST_F(CanWindowTest, ReturningToTheFirstTabOpensOnceMoreThenReleasesEveryLine)
{
    open();
    enterScanTab();
    standin::takeCalls();
    tabs()->setCurrentIndex(0);
    Calls release;
    for (int line = 0; line < 16; ++line)
        release.push_back("ReInitCanSystem " + std::to_string(line));
    EXPECT_EQ(standin::takeCalls(), concat({openingCalls("1"), release}));
    // The label keeps the message of that last opening although the lines have been released
    // since.
    EXPECT_TRUE(label("lineStatusLabel").startsWith("vornOpcConfig has been connected to vornnet1"));

    enterScanTab();  // the line combo goes back to the first line, Finish off again
    EXPECT_EQ(standin::takeCalls(), openingCalls("1"));
    EXPECT_FALSE(finish()->isEnabled());
}

TEST_F(CanWindowTest, ALineThatDoesNotOpenSendsTheUserBack)
{
    open();
    standin::setInitResult(false);
    standin::setInitName("no adapter %2:");
    tabs()->setCurrentIndex(1);
    // The window goes back from within its own slot, so the index is already 0 when
    // setCurrentIndex(1) returns.
    EXPECT_EQ(tabs()->currentIndex(), 0);
    EXPECT_EQ(label("lineStatusLabel"), "<font color=\"red\">no adapter %2: Check your CAN hardware type.");
    // The way back runs the slot again: a second binding tries once more, and no line is released.
    const Calls attempt = {"ConnectCANHw2Driver 3", "ReInitCanSystem 1", "InitCan 1 250 vornOpcConfig",
                           "GetCanStatus 1"};
    // After a failed InitCan there is neither a ResetCan nor a crate query; only the status is
    // still asked.
    EXPECT_EQ(standin::takeCalls(), concat({attempt, attempt}));

    // The library's reason, on a line of its own, as text.
    standin::setStatus(1, "NOT OPEN: socketcan <can1>: No such device");
    tabs()->setCurrentIndex(1);
    EXPECT_EQ(tabs()->currentIndex(), 0);
    // The words NOT OPEN and the colon are cut off. The angle brackets are escaped, since the
    // label shows rich text and would take the device name for a tag.
    EXPECT_EQ(label("lineStatusLabel"), "<font color=\"red\">no adapter %2: Check your CAN hardware "
                                        "type.<br>socketcan &lt;can1&gt;: No such device");
}

TEST_F(CanWindowTest, AMissingLibraryOrInitCanTakesTheSameWay)
{
    // The first path leads to no file, and the second stands for a library without InitCan. Both
    // must end like a line that refuses to open, not in a crash.
    for (const char* file : {"/nonexistent/libvornpcan.so", PARTIAL_LIBRARY}) {
        canLibraryFile_ = file;
        open();
        tabs()->setCurrentIndex(1);
        EXPECT_EQ(tabs()->currentIndex(), 0) << file;
        // With no name from the library, the tool's own name stands before the text.
        EXPECT_EQ(label("lineStatusLabel"),
                  "<font color=\"red\">vornOpcConfig Check your CAN hardware type.");
    }
}

TEST_F(CanWindowTest, ChoosingAnotherLineReleasesTheOldOneAndOpensIt)
{
    // Each line has a crate of its own, so the rows tell which line answered.
    standin::answerRemote(0x17E8, crateFrame(0x7E8, 0x600));
    standin::answerRemote(0x37E8, crateFrame(0x7E8, 0x608));
    open();
    enterScanTab();
    // Leaves the old line with a known module, and below a frame set aside, so that the change of
    // line has something to clear away.
    scanOf(*window_).addModule(0x1228, 24);
    standin::setAside({0x228, {0xD8, 0x00, 24}});
    standin::takeCalls();

    lineCombo()->setCurrentIndex(1);
    // The old line is asked for its crates and released before InitCan opens the new one. The
    // first ReadfBuff finds the frame set aside above, and the second finds nothing and ends the
    // emptying. The driver is not chosen again.
    EXPECT_EQ(standin::takeCalls(),
              (Calls{"WriteReadRTRfCan 17e8 []", "ReInitCanSystem 1", "InitCan 3 250 vornOpcConfig",
                     "ResetCan 3", "ReadfBuff 3000", "ReadfBuff 3000", "Write2Can 3000 [02]",
                     "WriteReadRTRfCan 37e8 []", "GetCanStatus 3"}));
    EXPECT_TRUE(moduleList().empty());
    EXPECT_EQ(rowNames(), (QStringList{"can1 crate00", "can3 crate01"})) << "the old line's rows stay";
    EXPECT_EQ(label("lineStatusLabel"),
              "vornOpcConfig has been connected to vornnet3 with 250 kbit/s on the Peak hardware");

    standin::setInitResult(false);
    lineCombo()->setCurrentIndex(0);
    // The line that failed is released again once its status has been asked. Unlike a failure on
    // entering the tab, this one leaves the user on the scan tab.
    EXPECT_EQ(standin::takeCalls(),
              (Calls{"WriteReadRTRfCan 37e8 []", "ReInitCanSystem 3", "InitCan 1 250 vornOpcConfig",
                     "GetCanStatus 1", "ReInitCanSystem 1"}));
    EXPECT_EQ(label("lineStatusLabel"),
              "<font color=\"red\">vornOpcConfig - close the application or push Q key to stop");
    EXPECT_EQ(tabs()->currentIndex(), 1);
    standin::setStatus(1, "NOT OPEN");
    tick();
    EXPECT_EQ(label("lineStatusLabel"),
              "<font color=\"red\">vornOpcConfig - close the application or push Q key to stop")
        << "the failed line's message stays";
}

TEST_F(CanWindowTest, OnlyTheExactStatusOkIsGood)
{
    open();
    enterScanTab();
    // Near misses on purpose: a trailing blank, lower case and an empty text must all count as
    // bad.
    for (const char* bad : {"OK ", "ok", "BUS OFF", ""}) {
        standin::setStatus(1, bad);
        // Each round puts back a row and an enabled Finish button, so the checks below see what
        // this tick took away and not what an earlier one did.
        scanTable()->addDevice(1536, 0, 0, "can1 crate00");
        finish()->setEnabled(true);
        standin::takeCalls();
        tick();
        // A bad status ends the tick after the reset: no frame is read and no module is asked.
        EXPECT_EQ(standin::takeCalls(), (Calls{"GetCanStatus 1", "ResetCan 1"})) << bad;
        EXPECT_EQ(label("canStatusLabel"), QString("<font color=\"red\">") + bad);
        EXPECT_TRUE(label("lineStatusLabel").startsWith("<font color=\"red\">vornnet1 does not work: "))
            << label("lineStatusLabel").toStdString();
        EXPECT_EQ(label("lblAlarm"), kAlarm);
        EXPECT_EQ(scanTable()->rowCount(), 0);
        EXPECT_EQ(label("lbl_scannedModules"), "0 modules scanned, 0 crates scanned");
        EXPECT_FALSE(finish()->isEnabled());
    }
    standin::setStatus(1, "OK");
    // A single good tick is enough to bring back both labels and clear the alarm.
    tick();
    EXPECT_EQ(label("canStatusLabel"), "OK");
    EXPECT_EQ(label("lineStatusLabel"),
              "vornOpcConfig has been connected to vornnet1 with 250 kbit/s on the Peak hardware");
    EXPECT_EQ(label("lblAlarm"), "");
}

TEST_F(CanWindowTest, TicksEmptyTheListThenLogOffThenEnableFinish)
{
    open();
    tick();
    EXPECT_TRUE(standin::takeCalls().empty()) << "the first tab's tick does nothing";
    enterScanTab();
    standin::takeCalls();

    tick();  // the module list is emptied, with its crate query
    // Nothing is waiting, so the line and the buffer of frames set aside are each read once and
    // found empty.
    EXPECT_EQ(standin::takeCalls(),
              (Calls{"GetCanStatus 1", "WriteReadRTRfCan 17e8 []", "ReadfCan 1000", "ReadfBuff 1000"}));
    tick();  // every module address is logged off
    EXPECT_EQ(standin::takeCalls(),
              concat({{"GetCanStatus 1"}, logOffCalls("1"), {"ReadfCan 1000", "ReadfBuff 1000"}}));
    // These make 1 + 1 + 8 = 10 good ticks, one short of what Finish needs.
    ticks(8);
    EXPECT_FALSE(finish()->isEnabled());
    tick();
    EXPECT_TRUE(finish()->isEnabled()) << "at the eleventh good tick";

    tabs()->setCurrentIndex(0);
    enterScanTab();
    EXPECT_FALSE(finish()->isEnabled());
    tick();
    EXPECT_TRUE(finish()->isEnabled()) << "the change of tab does not start the scan afresh";
}

TEST_F(CanWindowTest, ModulesAskingToLogOnAreListedWithTheirIdentity)
{
    open();
    enterScanTab();
    startScan();
    // The request goes to the module's identifier with bit 0 set, and the answer comes from the
    // identifier itself. After the command byte E0 come three bytes of serial number, read as
    // 480123, two of firmware, here 12 15 for 2.15, and the channel count.
    standin::answerRead(0x1229, 0xE0, {0x228, {0xE0, 0x48, 0x01, 0x23, 0x12, 0x15, 8}});
    standin::answerRead(0x1031, 0xE0, {0x030, {0xE0, 0x12, 0x34, 0x56, 0x11, 0x00, 0x12}});
    // A log-on request is the command D8, a zero byte and the class.
    standin::receive({0x228, {0xD8, 0x00, 24}});
    standin::receive({0x031, {0xD8, 0x00, 5}});   // bit 0 set: the module is 0x030
    standin::receive({0x238, {0xD8, 0x00, 20}});  // a class the scan does not list
    standin::receive({0x240, {0xD8, 0x01}});      // no class at all
    standin::receive(crateFrame(0x7E7, 0x610));
    tick();
    // Five frames take six ReadfCan calls, as the last has to find the line empty before ReadfBuff
    // is tried. Only the two accepted requests are answered with LogOnOff. The ma module gets a
    // second request, 12 03, which the mp module does not.
    EXPECT_EQ(standin::takeCalls(),
              (Calls{"GetCanStatus 1", "ReadfCan 1000", "LogOnOff 1228 1", "ReadfCan 1000", "LogOnOff 1030 1",
                     "ReadfCan 1000", "ReadfCan 1000", "ReadfCan 1000", "ReadfCan 1000", "ReadfBuff 1000",
                     // one run of ReadNewModInfo, the older module first (serials still 0)
                     "ReadfBuff 0000", "WriteReadfCan 1229 [e0]", "ReadfBuff 0000",
                     "WriteReadfCan 1229 [12 03]", "ReadfBuff 0000", "WriteReadfCan 1031 [e0]"}));
    // The numbers in the names come from the identifiers in steps of 8: (0x228 - 0x200) / 8 = 5,
    // (0x610 - 0x600) / 8 = 2 and 0x030 / 8 = 6.
    EXPECT_EQ(rowNames(), (QStringList{"can1 ma05", "can1 crate02", "can1 mp06"}));
    EXPECT_EQ(scanTable()->item(0, 0)->text(), "552");
    EXPECT_EQ(scanTable()->item(0, 2)->text(), "8");
    EXPECT_EQ(scanTable()->item(2, 0)->text(), "48");
    EXPECT_EQ(scanTable()->item(2, 2)->text(), "12") << "class 5 counts in packed decimal";
    // The crate frame came last: its count sees no module row yet.
    EXPECT_EQ(label("lbl_scannedModules"), "0 modules scanned, 1 crates scanned");
    ASSERT_EQ(moduleList().size(), 2u);
    // Looked up by identifier, so the check does not hang on the order of the list.
    const auto ma05 = std::find_if(moduleList().begin(), moduleList().end(),
                                   [](const auto& module) { return module->canId() == 0x1228; });
    ASSERT_NE(ma05, moduleList().end());
    EXPECT_EQ((*ma05)->readIdentity(scanOf(*window_).library()).serial, "480123");
    EXPECT_EQ((*ma05)->readIdentity(scanOf(*window_).library()).firmware, "2.15");
}

TEST_F(CanWindowTest, AKnownModuleEndsTheTickAndKeepsTheScanBusy)
{
    open();
    enterScanTab();
    startScan();
    standin::receive({0x228, {0xD8, 0x00, 24}});
    tick();
    ASSERT_EQ(moduleList().size(), 1u);
    standin::takeCalls();
    // Asking again, also from another line's bits: logged on once more, the tick ends at once.
    standin::receive({0x3228, {0xD8, 0x00, 24}});
    standin::receive({0x230, {0xD8, 0x00, 24}});
    tick();
    // The line digit of the frame is replaced by that of the line in use, so 0x3228 is answered as
    // 1228. Neither ReadfBuff nor an identity request follows in this tick.
    EXPECT_EQ(standin::takeCalls(), (Calls{"GetCanStatus 1", "ReadfCan 1000", "LogOnOff 1228 1"}));
    EXPECT_EQ(moduleList().size(), 1u);
    tick();  // the frame left waiting comes next
    EXPECT_EQ(moduleList().size(), 2u);
}

TEST_F(CanWindowTest, AnIdleLineIsLoggedOffEverySixthTick)
{
    open();
    enterScanTab();
    startScan();
    // The ticks, of the next n, that log every module off; `traffic` comes before each.
    auto logOffTicks = [&](int n, const std::function<void()>& traffic) {
        // The record is emptied after each tick, so every tick is judged by its own calls. The
        // log-off of address 0 stands for the whole round of 64.
        std::vector<int> found;
        for (int i = 1; i <= n; ++i) {
            traffic();
            tick();
            const Calls calls = standin::takeCalls();
            if (std::find(calls.begin(), calls.end(), "LogOnOff 0200 0") != calls.end())
                found.push_back(i);
        }
        return found;
    };
    // Two ticks have passed since the scan started.
    EXPECT_EQ(logOffTicks(11, [] {}), (std::vector<int>{5, 11}));
    // Refused classes and crate announcements do not count as traffic.
    EXPECT_EQ(logOffTicks(6,
                          [] {
                              // The run before ended on a log-off tick, so the count starts from
                              // zero here, and a log-off at 6 shows that these frames did not put
                              // it off.
                              standin::receive({0x238, {0xD8, 0x00, 3}});
                              standin::receive(crateFrame(0x7E7, 0x600));
                          }),
              (std::vector<int>{6}));
    // A module that asks keeps the log-off away.
    EXPECT_EQ(logOffTicks(12, [] { standin::receive({0x238, {0xD8, 0x00, 24}}); }), std::vector<int>{});
}

TEST_F(CanWindowTest, AModuleIsListedOnlyOnceItsIdentityWasRead)
{
    open();
    enterScanTab();
    startScan();
    standin::receive({0x228, {0xD8, 0x00, 24}});
    tick();
    tick();
    EXPECT_TRUE(rowNames().isEmpty()) << "no answer, no row";
    standin::answerRead(0x1229, 0xE0, {0x228, {0xE0, 0x48, 0x01, 0x23, 0x12, 0x15, 8}});
    // The module does not announce itself again: it has stayed in the list and is asked anew until
    // an answer comes.
    tick();
    EXPECT_EQ(rowNames(), QStringList{"can1 ma05"});
    EXPECT_EQ(scanTable()->item(0, 2)->text(), "8");
    EXPECT_EQ(scanTable()->currentRow(), 0);
}

TEST_F(CanWindowTest, MoreThanSixtyFourChannelsRaiseTheBusAlarm)
{
    open();
    enterScanTab();
    // Eleven good ticks enable Finish, so that the alarm can be seen to switch it off.
    ticks(11);
    ASSERT_TRUE(finish()->isEnabled());
    // 65 channels are one above the limit; the 64 further down lie exactly on it and are accepted.
    standin::answerRead(0x1229, 0xE0, {0x228, {0xE0, 0x48, 0x01, 0x23, 0x12, 0x15, 65}});
    standin::receive({0x228, {0xD8, 0x00, 24}});
    tick();
    EXPECT_EQ(label("lblAlarm"), kAlarm);
    EXPECT_FALSE(finish()->isEnabled());
    EXPECT_TRUE(rowNames().isEmpty());

    standin::answerRead(0x1229, 0xE0, {0x228, {0xE0, 0x48, 0x01, 0x23, 0x12, 0x15, 64}});
    // No new log-on request is needed, since the module without a row is asked again and the good
    // answer lifts the alarm.
    tick();
    EXPECT_EQ(label("lblAlarm"), "");
    EXPECT_TRUE(finish()->isEnabled());
    EXPECT_EQ(rowNames(), QStringList{"can1 ma05"});
}

TEST_F(CanWindowTest, ClearStartsTheListingAfresh)
{
    standin::answerRemote(0x17E8, crateFrame(0x7E8, 0x600));
    open();
    enterScanTab();
    startScan();
    standin::answerRead(0x1229, 0xE0, {0x228, {0xE0, 0x48, 0x01, 0x23, 0x12, 0x15, 8}});
    standin::receive({0x228, {0xD8, 0x00, 24}});
    tick();
    ASSERT_EQ(rowNames(), (QStringList{"can1 ma05", "can1 crate00"}));
    standin::takeCalls();

    child<QPushButton>(*window_, "pushButton_7")->click();
    // The crates are asked for once as the module list is emptied and once after the log-offs. The
    // answer brings the crate row back at once, while ma05 has to ask for log-on again before it
    // can return.
    EXPECT_EQ(standin::takeCalls(), concat({{"WriteReadRTRfCan 17e8 []"}, logOffCalls("1")}));
    EXPECT_TRUE(moduleList().empty());
    EXPECT_EQ(rowNames(), QStringList{"can1 crate00"});
    EXPECT_EQ(label("lbl_scannedModules"), "0 modules scanned, 1 crates scanned");
}

TEST_F(CanWindowTest, ABusyBusCannotHoldTheTick)
{
    open();
    enterScanTab();
    startScan();
    // Frames of a refused class make no module, so no known module can end the tick early and only
    // the tick's own limit stops the reading.
    for (int i = 0; i < 1000; ++i)
        standin::receive({0x238, {0xD8, 0x00, 3}});
    tick();
    const Calls calls = standin::takeCalls();
    // The upper bound keeps one tick short however much is waiting; the lower bound makes sure
    // that a tick still gets through a fair part of the queue.
    EXPECT_LE(std::count(calls.begin(), calls.end(), "ReadfCan 1000"), 256);
    EXPECT_GE(std::count(calls.begin(), calls.end(), "ReadfCan 1000"), 100);
}

TEST_F(CanWindowTest, OnlyLogOnRequestsAndGenuineCrateAnnouncementsAreTaken)
{
    open();
    enterScanTab();
    startScan();
    // Any module answers, so a module made from a wrong frame would get a row.
    for (std::uint16_t id = 0x000; id < 0x800; id += 8)
        standin::answerRead(std::uint16_t(0x1000 | id | 1), 0xE0,
                            {std::uint16_t(id), {0xE0, 0x48, 0x01, 0x23, 0x12, 0x15, 16}});
    // A crate value counts only if (value - 0x600) / 8 is a whole number from 0 to 63. 0x604
    // leaves a remainder, 0x000 gives -192, and 0xFFF lies far above the range.
    const standin::Frame notLogOn[] = {
        {0x228, {0x10, 0x00, 0x00, 0x00}},  // a module's ordinary answer
        {0x229, {0xE0, 0x48, 0x18, 0x23}},  // an identity answer, D2 an accepted class
        {0x628, {0xD8, 0x00, 24}},          // the command, but a crate's identifier
        {0x22C, {0xD8, 0x00, 24}},          // bits 1 and 2 are no module's
        {0x000, {0x02, 0x00, 0x00}},        // the line command
        crateFrame(0x7E7, 0x000),           // crate -192
        crateFrame(0x7E7, 0x345),           // 837
        crateFrame(0x7E7, 0xFFF),           // 4095
        crateFrame(0x7E7, 0x604),           // between two crates
        crateFrame(0x7E8, 0x600),           // an answer, not an announcement
    };
    for (const standin::Frame& frame : notLogOn)
        standin::receive(frame);
    // Enough ticks for a wrongly made module to be identified and listed, yet fewer than the five
    // after which the idle log-off would put LogOnOff calls of its own in the record.
    ticks(3);
    EXPECT_TRUE(moduleList().empty());
    EXPECT_TRUE(rowNames().isEmpty());
    for (const std::string& call : standin::takeCalls())
        EXPECT_EQ(call.rfind("LogOnOff", 0), std::string::npos) << call;

    // Good frames after the bad ones show that the scan still listens. 0x7F8 is the last crate:
    // (0x7F8 - 0x600) / 8 = 63.
    standin::receive({0x228, {0xD8, 0x00, 24}});
    standin::receive(crateFrame(0x7E7, 0x7F8));
    tick();
    EXPECT_EQ(rowNames(), (QStringList{"can1 ma05", "can1 crate63"}));
}

TEST_F(CanWindowTest, ALogOnFloodIsIdentifiedAFewModulesATick)
{
    open();
    enterScanTab();
    startScan();
    for (std::uint16_t address = 0; address < 64; ++address) {
        const std::uint16_t id = 0x200 + 8 * address;
        standin::answerRead(std::uint16_t(0x1000 | id | 1), 0xE0,
                            {id, {0xE0, 0x48, 0x01, 0x23, 0x12, 0x15, 8}});
        for (int repeat = 0; repeat < 3; ++repeat)
            standin::receive({id, {0xD8, 0x00, 24}});
    }
    // The limit of 400 ticks ends the loop when a module never gets its row, so the test fails
    // instead of hanging.
    int ticksTaken = 0;
    std::size_t mostRequests = 0;
    // Each repeated request of a known module ends its tick: 192 frames take as many ticks.
    while (scanTable()->rowCount() < 64 && ticksTaken < 400) {
        tick();
        ++ticksTaken;
        const Calls calls = standin::takeCalls();
        mostRequests = std::max<std::size_t>(
            mostRequests, std::count_if(calls.begin(), calls.end(), [](const std::string& c) {
                // rfind from position 0 matches only at the start of the text, so this counts
                // identity requests and leaves out the crate query WriteReadRTRfCan.
                return c.rfind("WriteReadfCan", 0) == 0;
            }));
    }
    EXPECT_EQ(scanTable()->rowCount(), 64) << "every module is listed in the end";
    EXPECT_EQ(moduleList().size(), 64u);
    EXPECT_LE(mostRequests, 16u) << "eight modules a tick, two requests each";
}

TEST_F(CanWindowTest, ClosingReleasesTheLineInUse)
{
    open();
    window_.reset();
    EXPECT_TRUE(standin::takeCalls().empty()) << "nothing bound, nothing released";
    open();
    enterScanTab();
    lineCombo()->setCurrentIndex(1);
    standin::takeCalls();
    window_.reset();
    EXPECT_EQ(standin::takeCalls(), Calls{"ReInitCanSystem 3"});
}
