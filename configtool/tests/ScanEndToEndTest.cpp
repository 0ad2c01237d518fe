// End to end on the virtual CAN bus: the simulator plays two crates and
// modules of both series on lines 0 and 12, the tool scans both lines through
// the real CAN library, Finish writes its files, and the server started on
// them polls exactly the devices the scan found.
#include <QComboBox>
#include <QLabel>
#include <QPushButton>

#include <algorithm>
#include <cstdlib>
#include <set>

#include "Rig.h"
#include "ToolOnBusFixture.h"
#include "configtool/DeviceTable.h"
#include "configtool/can/ScannedModule.h"

namespace {

using vorntest::Device;

// The expected configuration file below follows from these ids: modules count in steps of 8 from
// 0x200 and crates from 0x600, so 0x228 gives ma05 with the decimal id 0552, and 0x608 gives
// crate01 with 1544.
const Device kCrate0{0, "crate", 0x600, 0, 0, "480001"};
const Device kNewer0{0, "f24", 0x228, 24, 8, "480123"};
const Device kOlder0{0, "qma", 0x230, 5, 8, "123455"};
const Device kCrate12{12, "crate", 0x608, 0, 0, "480002"};
const Device kNewer12{12, "f24", 0x240, 21, 16, "480124"};
const Device kOlder12{12, "qma", 0x250, 0, 16, "123450"};
const Device* const kDevices[] = {&kCrate0, &kNewer0, &kOlder0, &kCrate12, &kNewer12, &kOlder12};

// The upper bound for each wait on the tool, one minute.
constexpr int kScanLimitMs = 60000;

// Builds the text of a device's first column in the scan table, which is how the tests find its
// row.
QString rowName(const Device& d)
{
    return QString("can%1 %2").arg(d.line).arg(QString::fromStdString(d.name()));
}

}  // namespace

// A test first calls scanOnBus, which starts the simulator and then the window. The server comes
// last, started on the files that Finish wrote into dir_.
class ScanEndToEnd : public ToolOnBusFixture {
protected:
    void SetUp() override
    {
        ToolFixture::SetUp();
        dir_ = root_.filePath("install");
        // Channels 0 and 12 are the lines the simulated devices sit on. All paths point into the
        // temporary installation, so the tool writes, and the server later reads, only there.
        write(dir_ + "/vornOpcServer.ini", "[CAN]\r\nHardware PEAK_USB\r\nChannel 0\r\nChannel "
                                           "12\r\nReInitCAN false\r\n[RATE]\r\nBitRate 125\r\n"
                                           "[OPC CONFIG]\r\nOpcConfigFile " +
                                               dir_.toUtf8() +
                                               "/Cfg/OpcConfig.txt\r\nCalibration false\r\n"
                                               "Force true\r\nCycleTime 200\r\nLogLevel 255\r\nLogPath " +
                                               dir_.toUtf8() +
                                               "/log\r\n"
                                               "ToleranceMode false\r\nFastCommMode false\r\n");
        write(dir_ + "/Cfg/res.cfg",
              "[voltage]\r\nclass 24 digits 5 kV\r\n[current]\r\nclass 24 digits 4 mA\r\n[end]\r\n");
        ASSERT_TRUE(QDir().mkpath(dir_ + "/log"));
        useInstallation(dir_);
    }
    void TearDown() override
    {
        // As a member the window would live until the fixture is destroyed, after the base class
        // has torn down its part. Resetting it here makes it go first.
        window_.reset();
        ToolOnBusFixture::TearDown();
    }

    // The simulator with these devices on a virtual bus, the window through the real
    // CAN library on it, on the scan tab with line 0 open.
    void scanOnBus(const std::vector<const Device*>& devices)
    {
        // A fatal failure inside a helper returns only from that helper; this macro stops the
        // caller as well.
        ASSERT_NO_FATAL_FAILURE(startSimulator(devices));
        setenv("VORN_CAN_PLUGIN", "virtualcan", 1);
        // The port base comes from the rig, so the simulator has to be started before this. Both
        // variables and the library path have to be set before the window opens and loads the CAN
        // library.
        setenv("VORN_CAN_PORT_BASE", std::to_string(rig_->portBase()).c_str(), 1);
        canLibraryFile_ = VORN_BIN_DIR "/libvornpcan.so";

        window_ = openWindow();
        child<QPushButton>(*window_, "pushButton_Next")->click();
        ASSERT_EQ(child<QTabWidget>(*window_, "tabWidget")->currentIndex(), 1) << "line 0 did not open";
    }

    // True once each device has exactly one row; a duplicate counts as a miss. Extra rows go
    // unnoticed here, and expectScannedModules catches additional modules by their count.
    bool scanTableHolds(const std::vector<const Device*>& devices)
    {
        const auto* table = child<DeviceTable>(*window_, "tableWidgetScan");
        return std::all_of(devices.begin(), devices.end(), [&](const Device* d) {
            const auto found = table->findItems(rowName(*d), Qt::MatchExactly);
            return found.size() == 1;
        });
    }
    // The scan table's rows, for a failure's message.
    std::string scanRows() const
    {
        const auto* table = child<DeviceTable>(*window_, "tableWidgetScan");
        QStringList rows;
        for (int row = 0; row < table->rowCount(); ++row)
            rows << (table->item(row, 0) ? table->item(row, 0)->text() : QString("(empty)"));
        return "scan table: " + rows.join(", ").toStdString();
    }
    // The modules the scan keeps for the line now open: serial number, firmware and channels as the devices have them.
    void expectScannedModules(const std::vector<const Device*>& modules)
    {
        const CanScan& scan = scanOf(*window_);
        const auto& moduleList = scan.modules();
        ASSERT_EQ(moduleList.size(), modules.size());
        const auto* table = child<DeviceTable>(*window_, "tableWidgetScan");
        for (const Device* d : modules) {
            SCOPED_TRACE(rowName(*d).toStdString());
            // Only the low 11 bits, the width of a standard CAN identifier, are compared with the
            // device's id.
            const auto module = std::find_if(moduleList.begin(), moduleList.end(),
                                             [&](const auto& m) { return (m->canId() & 0x7FF) == d->id; });
            ASSERT_NE(module, moduleList.end());
            const ModuleIdentity identity = (*module)->readIdentity(scan.library());
            EXPECT_EQ(identity.serial.toStdString(), d->serial);
            // The firmware is not part of the device constants, so the simulator is asked for what
            // it plays.
            EXPECT_EQ(identity.firmware.toStdString(), rig_->simGet(*d, "-", "firmware"));
            const auto row = table->findItems(rowName(*d), Qt::MatchExactly);
            ASSERT_EQ(row.size(), 1);
            // The table shows plain numbers, so class 0 is "0" here but "00" in the configuration
            // file.
            EXPECT_EQ(table->item(row[0]->row(), 2)->text(), QString::number(d->channels));
            EXPECT_EQ(table->item(row[0]->row(), 1)->text(), QString::number(d->deviceClass));
        }
    }

    QString dir_;
    std::unique_ptr<MainWindow> window_;
};

TEST_F(ScanEndToEnd, TheServerPollsExactlyTheDevicesTheToolScanned)
{
    ASSERT_NO_FATAL_FAILURE(scanOnBus({std::begin(kDevices), std::end(kDevices)}));
    ASSERT_TRUE(eventually(
        [&] {
            return scanTableHolds({&kCrate0, &kNewer0, &kOlder0});
        },
        kScanLimitMs))
        << scanRows();
    expectScannedModules({&kNewer0, &kOlder0});

    child<QComboBox>(*window_, "comboBoxCanChn")->setCurrentText("12");
    ASSERT_TRUE(eventually(
        [&] {
            return scanTableHolds({&kCrate12, &kNewer12, &kOlder12});
        },
        kScanLimitMs))
        << scanRows();
    expectScannedModules({&kNewer12, &kOlder12});
    auto* finish = child<QPushButton>(*window_, "pushButton_6");
    // A full table does not yet mean that Finish can be clicked, so its button is waited for
    // separately.
    ASSERT_TRUE(eventually([&] { return finish->isEnabled(); }, kScanLimitMs));

    child<QPushButton>(*window_, "pushButton_3")->click();  // Add all
    finish->click();
    ASSERT_FALSE(window_->isVisible()) << "Finish did not close the window";
    ASSERT_TRUE(prompts_.calls_.isEmpty()) << prompts_.calls_[0].text.toStdString();
    // The tool's window is gone before the server starts on the same bus.
    window_.reset();
    // Modules come first and crates last, each in scan order, with decimal ids of four digits and
    // no line end after the last entry.
    EXPECT_EQ(
        read(dir_ + "/Cfg/OpcConfig.txt"),
        "can0 ma05 0552 24 08\r\ncan0 ma06 0560 05 08\r\ncan12 ma08 0576 21 16\r\ncan12 ma10 0592 00 16\r\n"
        "can0 crate00 1536 00 00\r\ncan12 crate01 1544 00 00");

    ASSERT_NO_FATAL_FAILURE(startServer());
    std::set<std::string> published;
    for (std::string entry : rig_->opc().moduleList()) {
        // The server's entries may end in a dot, and the device prefixes lose their last character
        // below, so both sides are compared without it.
        if (!entry.empty() && entry.back() == '.')
            entry.pop_back();
        if (!entry.empty())
            published.insert(entry);
    }
    std::set<std::string> expected;
    for (const Device* d : kDevices)
        expected.insert(d->prefix().substr(0, d->prefix().size() - 1));
    // Comparing sets ignores order and fails on a missing device as well as on an extra one.
    EXPECT_EQ(published, expected);
    for (const Device* d : kDevices) {
        SCOPED_TRACE(d->prefix());
        EXPECT_TRUE(vorntest::eventually([&] {
            // ok starts as false on each try, so a value that could not be read is never taken for
            // an alive device.
            bool ok = false;
            return rig_->opc().getBool(d->item("Alive"), &ok) && ok;
        }));
        EXPECT_TRUE(
            vorntest::eventually([&] { return rig_->opc().getString(d->item("DeviceID")) == d->serial; }));
    }
}

TEST_F(ScanEndToEnd, TheStatusSaysSoWhenTheBusHostIsGone)
{
    ASSERT_NO_FATAL_FAILURE(scanOnBus({&kCrate0, &kNewer0}));
    ASSERT_TRUE(eventually([&] { return scanTableHolds({&kCrate0, &kNewer0}); }, kScanLimitMs));
    auto* canStatus = window_->findChild<QLabel*>("canStatusLabel");
    auto* lineStatus = window_->findChild<QLabel*>("lineStatusLabel");
    // The status must be OK before the bus goes away, or the wait below would pass without any
    // change.
    ASSERT_EQ(canStatus->text(), "OK");

    // The simulator hosts the virtual bus: it ends, and the bus with it.
    EXPECT_EQ(rig_->stop(), "");
    // Only this check waits. The ones after it read at once, so they rely on the line status and
    // the Finish button having changed by the time the CAN status has.
    EXPECT_TRUE(eventually([&] { return canStatus->text() != "OK"; }, kScanLimitMs));
    EXPECT_TRUE(canStatus->text().startsWith("<font color=\"red\">")) << canStatus->text().toStdString();
    EXPECT_FALSE(lineStatus->text().contains("has been connected")) << lineStatus->text().toStdString();
    EXPECT_FALSE(child<QPushButton>(*window_, "pushButton_6")->isEnabled());
}
