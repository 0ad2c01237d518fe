// The whole system on the simulator's virtual CAN bus: the configuration tool
// scans the devices through the real CAN library and writes the installation's
// configuration, the server starts on what it wrote, and the control client on
// the real device layer lists the same modules and switches a channel on, whose
// measured voltage then ramps up.
#include <QAction>
#include <QComboBox>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <vector>

#include "FakeDevices.h"
#include "Rig.h"
#include "SettingsSandbox.h"
#include "ToolFixture.h"
#include "client/main/DeviceFactory.h"
#include "client/main/HvTable.h"
#include "client/main/VornControl.h"
#include "configtool/DeviceTable.h"

namespace {

using vorntest::Device;

const Device kCrate{0, "crate", 0x600, 0, 0, "480001"};
const Device kNewer{0, "f24", 0x228, 24, 8, "480123"};  // can0.ma05, units kV and mA
const Device kOlder{0, "qma", 0x230, 5, 8, "123455"};   // can0.ma06
const Device* const kDevices[] = {&kCrate, &kNewer, &kOlder};

constexpr int kScanLimitMs = 60000;
constexpr int kRampLimitMs = 60000;  // the ramp itself takes about 7 s
constexpr int kTableVMeas = 1;       // HvTable's measured-voltage column

struct ScannedRow {
    int deviceClass;
    int channels;
};

}  // namespace

class ScanToControl : public ToolFixture {
protected:
    void SetUp() override
    {
        ToolFixture::SetUp();
        vorntest::RigOptions options;
        options.devices = {kCrate, kNewer, kOlder};
        options.serverAtStart = false;
        rig = std::make_unique<vorntest::Rig>(options);
        ASSERT_TRUE(rig->ok()) << rig->failure();
        useInstallation(QString::fromStdString(rig->installDir().string()));
        setenv("VORN_CAN_PLUGIN", "virtualcan", 1);
        setenv("VORN_CAN_PORT_BASE", std::to_string(rig->portBase()).c_str(), 1);
        canLibraryFile_ = VORN_BIN_DIR "/libvornpcan.so";
        QLocale::setDefault(QLocale::c());
    }
    void TearDown() override
    {
        client.reset();
        tool.reset();
        QLocale::setDefault(QLocale::system());
        if (rig) {
            const std::string problem = rig->stop();
            EXPECT_TRUE(problem.empty()) << problem;
        }
    }

    // The tool scans line 0 until it has found every device, adds them all and
    // finishes; returns the scan table's rows by name ("can0 ma05").
    std::map<QString, ScannedRow> scanAndFinish()
    {
        std::map<QString, ScannedRow> rows;
        tool = openWindow();
        child<QPushButton>(*tool, "pushButton_Next")->click();
        EXPECT_EQ(child<QTabWidget>(*tool, "tabWidget")->currentIndex(), 1) << "line 0 did not open";
        const auto* scan = child<DeviceTable>(*tool, "tableWidgetScan");
        const bool found =
            eventually([&] { return scan->rowCount() == int(std::size(kDevices)); }, kScanLimitMs);
        EXPECT_TRUE(found) << scan->rowCount() << " devices found";
        auto* finish = child<QPushButton>(*tool, "pushButton_6");
        EXPECT_TRUE(eventually([&] { return finish->isEnabled(); }, kScanLimitMs));
        for (int row = 0; row < scan->rowCount(); ++row) {
            quint16 canId = 0;
            quint8 deviceClass = 0, channels = 0;
            QString name;
            if (scan->entryAt(row, canId, deviceClass, channels, name))
                rows[name] = {deviceClass, channels};
        }
        child<QPushButton>(*tool, "pushButton_3")->click();  // Add all
        finish->click();
        EXPECT_FALSE(tool->isVisible()) << "Finish did not close the window";
        EXPECT_TRUE(prompts_.calls_.isEmpty()) << prompts_.calls_.value(0).text.toStdString();
        tool.reset();
        return rows;
    }

    void openClient()
    {
        VornControlEnvironment environment{std::make_shared<OpcDeviceFactory>(VORN_BIN_DIR),
                                           [](QObject* parent) { return new fakes::SteppedTimer(parent); },
                                           {"vornOpcControl"}};
        client = std::make_unique<VornControl>(std::move(environment));
        client->show();
    }
    // Refresh ticks of the client until the condition holds.
    bool ticksUntil(const std::function<bool()>& condition, int limitMs = 60000) const
    {
        return eventually(
            [&] {
                static_cast<fakes::SteppedTimer*>(client->refreshTimer())->fire();
                return condition();
            },
            limitMs);
    }
    QString listRow(int row) const
    {
        return client->findChild<QListWidget*>("lstModules")->item(row)->text();
    }
    HvTable& table() const { return *client->findChild<HvTable*>("table"); }
    QAction& action(const char* name) const { return *client->findChild<QAction*>(name); }
    float tableNumber(int row, int column) const
    {
        const QTableWidgetItem* cell = table().item(row, column);
        bool ok = false;
        const float value = cell ? cell->text().toFloat(&ok) : 0;
        return ok ? value : -1;
    }

    std::unique_ptr<vorntest::Rig> rig;
    std::unique_ptr<MainWindow> tool;
    std::unique_ptr<VornControl> client;
    fakes::SettingsSandbox clientSettings;
};

TEST_F(ScanToControl, TheClientCommandsTheModulesTheToolFound)
{
    const std::map<QString, ScannedRow> scanned = scanAndFinish();
    ASSERT_FALSE(HasFailure());
    ASSERT_EQ(scanned.size(), std::size(kDevices));
    for (const Device* d : kDevices) {
        const QString name = QString("can%1 %2").arg(d->line).arg(QString::fromStdString(d->name()));
        ASSERT_EQ(scanned.count(name), 1u) << name.toStdString();
        EXPECT_EQ(scanned.at(name).deviceClass, d->deviceClass) << name.toStdString();
        EXPECT_EQ(scanned.at(name).channels, d->channels) << name.toStdString();
    }
    ASSERT_TRUE(rig->startServer()) << rig->failure();

    // The client lists the scanned modules, in the order of the tool's file,
    // each with the serial number the device reports.
    openClient();
    ASSERT_EQ(client->moduleCount(), 2);
    EXPECT_EQ(client->crateCount(), 1);
    const auto rowShows = [&](int row, const Device& d) {
        return listRow(row) ==
               QString::fromStdString(d.prefix()).chopped(1) + "\n" + QString::fromStdString(d.serial);
    };
    EXPECT_TRUE(ticksUntil([&] { return rowShows(0, kNewer) && rowShows(1, kOlder); }))
        << listRow(0).toStdString() << " / " << listRow(1).toStdString();
    EXPECT_EQ(table().rowCount(), kNewer.channels);

    // Channel 3 of the first module: a slower ramp, 1 kV through the voltage
    // prompt, then "Set On" from the channel menu.
    ASSERT_TRUE(rig->simSet(kNewer, "-", "rampspeed", "5"));  // 150 V/s
    table().setCurrentCell(3, 0);
    prompts_.answer(1.0);
    action("actionSetVoltage").trigger();
    ASSERT_EQ(prompts_.calls_.size(), 1);
    EXPECT_EQ(prompts_.calls_[0].kind, "getDouble");
    ASSERT_TRUE(vorntest::eventually([&] { return std::fabs(rig->simNumber(kNewer, 3, "vset") - 1000) < 1; }))
        << "simulator VSet " << rig->simGet(kNewer, 3, "vset");
    // Switching rewrites the module's On word, once the server has read it.
    ASSERT_TRUE(vorntest::eventually(
        [&] {
            bool ok = false;
            rig->opc().getU32(kNewer.item("On"), &ok);
            return ok;
        },
        std::chrono::seconds(60)));
    action("actionSetChannelOn").trigger();

    // The table's measured voltage climbs through values between 0 and the
    // set value, never down, and settles at 1 kV.
    std::vector<float> seen;
    EXPECT_TRUE(ticksUntil(
        [&] {
            const float vmeas = tableNumber(3, kTableVMeas);
            if (vmeas >= 0 && (seen.empty() || seen.back() != vmeas))
                seen.push_back(vmeas);
            return std::fabs(vmeas - 1.0f) < 0.001f;
        },
        kRampLimitMs))
        << "table " << tableNumber(3, kTableVMeas) << " kV, simulator on " << rig->simGet(kNewer, 3, "on");
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [](float v) { return v > 0.01f && v < 0.99f; }))
        << "no value on the way up";
    EXPECT_EQ(rig->simGet(kNewer, 3, "on"), "1");
    EXPECT_EQ(rig->simGet(kOlder, 3, "on"), "0");
}
