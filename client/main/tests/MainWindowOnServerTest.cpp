// The main window on the real device layer, libOPCbind, server and simulator:
// the module list follows the modules, the table shows the current module's
// channels, and a typed set value reaches the device.
#include <gtest/gtest.h>

#include <QLabel>
#include <QListWidget>

#include <cmath>
#include <QListWidget>

#include "FakeDevices.h"
#include "Rig.h"
#include "SettingsSandbox.h"
#include "client/main/DeviceFactory.h"
#include "client/main/HvTable.h"

using namespace vorntest;

namespace {

const Device kCrate{0, "crate", 0x600, 0, 0, "480001"};
const Device kMa05{0, "f24", 0x228, 24, 8, "480123"};
const Device kMa06{0, "f24", 0x230, 21, 4, "480124"};

class MainWindowOnServer : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        RigOptions options;
        options.devices = {kCrate, kMa05, kMa06};
        rig = std::make_unique<Rig>(options);
    }
    static void TearDownTestSuite() {
        if (rig) {
            const std::string problem = rig->stop();
            if (!problem.empty()) ADD_FAILURE() << problem;
        }
        rig.reset();
    }
    void SetUp() override {
        ASSERT_TRUE(rig && rig->ok()) << (rig ? rig->failure() : "no rig");
        QLocale::setDefault(QLocale::c());
        VornControlEnvironment environment{std::make_shared<OpcDeviceFactory>(VORN_BIN_DIR),
                                           [](QObject* parent) { return new fakes::SteppedTimer(parent); },
                                           {"vornOpcControl"}};
        window = std::make_unique<VornControl>(std::move(environment));
    }
    void TearDown() override { QLocale::setDefault(QLocale::system()); }

    void tick() const { static_cast<fakes::SteppedTimer*>(window->refreshTimer())->fire(); }
    // Ticks until the condition holds.
    bool ticksUntil(const std::function<bool()>& condition) const {
        return eventually([&] {
            tick();
            return condition();
        });
    }
    QString row(int index) const {
        return window->findChild<QListWidget*>("lstModules")->item(index)->text();
    }
    QString label(const char* name) const { return window->findChild<QLabel*>(name)->text(); }
    HvTable& table() const { return *window->findChild<HvTable*>("table"); }

    static inline std::unique_ptr<Rig> rig;
    fakes::SettingsSandbox sandbox;
    std::unique_ptr<VornControl> window;
};

TEST_F(MainWindowOnServer, ShowsTheModulesAndATypedVoltageRampsInTheTable) {
    ASSERT_EQ(window->moduleCount(), 2);
    EXPECT_EQ(window->crateCount(), 1);
    EXPECT_TRUE(ticksUntil([&] { return row(0).endsWith("\n480123") && row(1).endsWith("\n480124"); }))
        << row(0).toStdString() << " / " << row(1).toStdString();
    EXPECT_TRUE(label("lblConnect").startsWith("Connected to T08N0 sn. 480123 at ")) << label("lblConnect").toStdString();
    EXPECT_EQ(table().rowCount(), 8);

    // A voltage typed into the table, the channel switched on (by another client): it ramps up.
    window->tableCellDataChanged(3, 0, "1.5");
    EXPECT_TRUE(eventually([&] { return std::fabs(rig->simNumber(kMa05, 3, "vset") - 1500.0) < 1.0; }))
        << "simulator VSet " << rig->simGet(kMa05, 3, "vset");
    rig->opc().setBool(kMa05.channelItem(3, "On"), true);
    EXPECT_TRUE(ticksUntil([&] {
        QTableWidgetItem* status = table().item(3, 6);
        return status && status->text() == "Constant Voltage" && table().item(3, 0)->text() == "1.5" &&
               table().item(3, 1)->text() == "1.5";
    })) << (table().item(3, 1) ? table().item(3, 1)->text().toStdString() : "no cell") << " status "
        << (table().item(3, 6) ? table().item(3, 6)->text().toStdString() : "none") << " sim on "
        << rig->simGet(kMa05, 3, "on") << " vmeas " << rig->simGet(kMa05, 3, "vmeas");
    EXPECT_EQ(table().horizontalHeaderItem(0)->text(), QString("Vset (kV)"));
    EXPECT_EQ(table().horizontalHeaderItem(3)->text(), QString("Iset (mA)"));
    rig->opc().setBool(kMa05.channelItem(3, "On"), false);
}

TEST_F(MainWindowOnServer, ALostModuleShowsNotConnectedAndComesBack) {
    EXPECT_TRUE(ticksUntil([&] { return row(1).endsWith("\n480124"); }));
    ASSERT_TRUE(rig->simCommand("unplug", kMa06));
    EXPECT_TRUE(ticksUntil([&] { return row(1).endsWith("\nNot connected"); })) << row(1).toStdString();
    ASSERT_TRUE(rig->simCommand("replug", kMa06));
    EXPECT_TRUE(ticksUntil([&] { return row(1).endsWith("\n480124"); })) << row(1).toStdString();
}

}  // namespace
