// The device layer through the real libOPCbind, server and simulator, with the
// devices and unit table of the demo installation.
#include <gtest/gtest.h>

#include "Rig.h"
#include "client/device/OpcController.h"
#include "client/device/OpcCrate.h"
#include "client/device/OpcModule.h"
#include "client/device/RefreshSnapshot.h"

#include <cmath>
#include <fstream>
#include <sstream>

using namespace vorntest;

namespace {

// "0 f24 0x228 24 8 480123   # ma05"
std::vector<Device> demoDevices()
{
    std::vector<Device> devices;
    std::ifstream in(VORN_SOURCE_DIR "/demo/devices.txt");
    for (std::string line; std::getline(in, line);) {
        line = line.substr(0, line.find('#'));
        std::istringstream fields(line);
        Device d;
        std::string id;
        if (fields >> d.line >> d.kind >> id >> d.deviceClass >> d.channels >> d.serial) {
            d.id = std::stoi(id, nullptr, 0);
            devices.push_back(d);
        }
    }
    return devices;
}

// The data lines of the demo unit table, between [voltage], [current] and [end].
void demoUnits(RigOptions& options)
{
    std::ifstream in(VORN_SOURCE_DIR "/demo/install/Cfg/res.cfg");
    std::vector<std::string>* section = nullptr;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line == "[voltage]") {
            options.voltageUnits.clear();
            section = &options.voltageUnits;
        } else if (line == "[current]") {
            options.currentUnits.clear();
            section = &options.currentUnits;
        } else if (line.rfind("[", 0) == 0) {
            section = nullptr;
        } else if (section && !line.empty()) {
            section->push_back(line);
        }
    }
}

}  // namespace

class DeviceLayerOnTheServer : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        RigOptions options;
        options.devices = demoDevices();
        demoUnits(options);
        rig_ = std::make_unique<Rig>(options);
    }
    static void TearDownTestSuite()
    {
        if (rig_) {
            const std::string problem = rig_->stop();
            if (!problem.empty())
                ADD_FAILURE() << problem;
        }
        rig_.reset();
    }
    void SetUp() override
    {
        ASSERT_TRUE(rig_ && rig_->ok()) << (rig_ ? rig_->failure() : "no rig");
        ASSERT_EQ(demoDevices().size(), 4u);
    }

    // The main window's way: a crate for every entry with "crate", else a module.
    void buildDevices()
    {
        controller_ = std::make_unique<OpcController>(QStringLiteral(VORN_BIN_DIR));
        ASSERT_TRUE(controller_->isBound());
        for (const QString& entry : controller_->moduleList()) {
            if (entry.contains("crate"))
                crates_.push_back(std::make_unique<OpcCrate>(controller_.get(), entry));
            else
                modules_.push_back(std::make_unique<OpcModule>(controller_.get(), entry));
        }
        ASSERT_EQ(crates_.size(), 1u);
        ASSERT_EQ(modules_.size(), 3u);
        ASSERT_TRUE(eventually([&] { return modules_[0]->connected(); }));
    }

    static inline std::unique_ptr<Rig> rig_;
    std::unique_ptr<OpcController> controller_;
    std::vector<std::unique_ptr<OpcCrate>> crates_;
    std::vector<std::unique_ptr<OpcModule>> modules_;
    const Device ma05_ = demoDevices()[1];
};

TEST_F(DeviceLayerOnTheServer, ListsTheDemoCratesAndModules)
{
    ASSERT_NO_FATAL_FAILURE(buildDevices());
    EXPECT_EQ(controller_->moduleList(),
              QStringList({"can0.crate00.", "can0.ma05.", "can0.ma06.", "can0.ma07."}));
    EXPECT_TRUE(eventually([&] { return controller_->busStatus() == "OK"; }))
        << controller_->busStatus().toStdString();

    // Each module answers with its class, model name, channels and serial number.
    const std::vector<Device> demo = demoDevices();
    for (size_t i = 0; i < modules_.size(); ++i) {
        OpcModule& m = *modules_[i];
        const Device& d = demo[i + 1];
        SCOPED_TRACE(m.GetModuleAddress().toStdString());
        EXPECT_EQ(m.GetModuleAddress().toStdString() + ".", d.prefix());
        EXPECT_TRUE(eventually([&] { return m.connected() && m.GetModuleDeviceClass() == d.deviceClass; }));
        EXPECT_EQ(m.GetModuleChannelNumber(), d.channels);
        EXPECT_TRUE(eventually([&] { return m.GetModuleSerialNumber() == std::stoi(d.serial); }))
            << m.GetModuleSerialNumber();
    }
    EXPECT_TRUE(eventually([&] { return crates_[0]->GetCrateSerialNumber() == std::stoi(demo[0].serial); }));
    EXPECT_EQ(modules_[0]->firmwareName(), "T08N0");
    EXPECT_EQ(modules_[1]->firmwareName(), "T16G0");
    EXPECT_EQ(modules_[2]->firmwareName(), "T08Y2");
}

TEST_F(DeviceLayerOnTheServer, ReadsAndWritesAChannelInKilovolts)
{
    ASSERT_NO_FATAL_FAILURE(buildDevices());
    OpcModule& m = *modules_[0];
    // ma05 (class 24) publishes kV and mA.
    EXPECT_EQ(m.voltageUnit(2), "kV");
    EXPECT_EQ(m.currentUnit(2), "mA");

    m.setUseControllerUnits(false);
    m.setVoltageUnit("kV");
    EXPECT_TRUE(eventually([&] {
        return std::fabs(m.GetChannelVoltageMeasure(2) - rig_->simNumber(ma05_, 2, "vmeas") / 1000.0) < 0.01;
    })) << "VMeas "
        << m.GetChannelVoltageMeasure(2) << " kV, simulator " << rig_->simGet(ma05_, 2, "vmeas");

    m.SetChannelVoltageSet(2, 1.25f);
    EXPECT_TRUE(eventually([&] { return std::fabs(rig_->simNumber(ma05_, 2, "vset") - 1250.0) < 1.0; }))
        << "simulator VSet " << rig_->simGet(ma05_, 2, "vset");
    EXPECT_TRUE(eventually([&] { return std::fabs(m.GetChannelVoltageSet(2) - 1.25f) < 1e-3; }))
        << "VSet reads " << m.GetChannelVoltageSet(2) << " kV";

    // The same value in volts, and as the server publishes it.
    m.setVoltageUnit("V");
    EXPECT_NEAR(m.GetChannelVoltageSet(2), 1250.0f, 1.0f);
    m.SetChannelVoltageSet(3, 800.0f);
    EXPECT_TRUE(eventually([&] { return std::fabs(rig_->simNumber(ma05_, 3, "vset") - 800.0) < 1.0; }))
        << "simulator VSet " << rig_->simGet(ma05_, 3, "vset");
    m.setUseControllerUnits(true);
    EXPECT_NEAR(m.GetChannelVoltageSet(2), 1.25f, 1e-3f);
}

TEST_F(DeviceLayerOnTheServer, SwitchingAChannelLeavesTheOthersAlone)
{
    ASSERT_NO_FATAL_FAILURE(buildDevices());
    OpcModule& m = *modules_[0];
    const QString onItem = QString::fromStdString(ma05_.item("On"));

    // Switching is a read-modify-write of the module's On word, and nothing is
    // written while that word does not read good: right after log-on the
    // server has not polled it yet.
    ASSERT_TRUE(eventually([&] {
        bool ok = false;
        controller_->binding()->getUw32(onItem, &ok);
        return ok;
    }));

    // The server's word follows a write only with the read-back: each step waits for it.
    auto onWordBecomes = [&](quint32 word) {
        return eventually([&] { return controller_->binding()->getUw32(onItem) == word; });
    };
    m.SetChannelOn(2);
    EXPECT_TRUE(eventually([&] { return rig_->simGet(ma05_, 2, "on") == "1"; }));
    EXPECT_TRUE(eventually([&] { return (m.GetChannelStatus(2) & 0x0008) != 0; }));
    EXPECT_TRUE(onWordBecomes(0x04));
    m.SetChannelOn(5);
    EXPECT_TRUE(onWordBecomes(0x24));
    m.SetChannelOff(2);
    EXPECT_TRUE(onWordBecomes(0x20));
    EXPECT_EQ(rig_->simGet(ma05_, 2, "on"), "0");
    EXPECT_EQ(rig_->simGet(ma05_, 5, "on"), "1");
    m.SetSelectedChannelsOff(0xFFFFFFFFu);
    EXPECT_TRUE(eventually([&] { return rig_->simGet(ma05_, 5, "on") == "0"; }));

    // One switch right after another, before the server shows the first: the
    // second must not undo the first.
    m.SetChannelOn(2);
    m.SetChannelOn(5);
    EXPECT_TRUE(onWordBecomes(0x24));
    m.SetChannelOff(2);
    m.SetChannelOff(5);
    EXPECT_TRUE(onWordBecomes(0x00));
    EXPECT_EQ(rig_->simGet(ma05_, 2, "on"), "0");
    EXPECT_EQ(rig_->simGet(ma05_, 5, "on"), "0");
}

TEST_F(DeviceLayerOnTheServer, ARefreshPassReadsFromItsSnapshotWhatItReadsItemByItem)
{
    ASSERT_NO_FATAL_FAILURE(buildDevices());
    ASSERT_TRUE(controller_->binding()->canReadMany());
    // The values that do not move by themselves (set values, nominal values,
    // units, words), of every module, read item by item and from a snapshot.
    auto steadyReads = [&](OpcModule& m) {
        QStringList out{QString::number(m.GetModuleSerialNumber()), QString::number(m.GetModuleEventMask()),
                        m.voltageUnit(0), m.currentUnit(0)};
        for (int c = 0; c < m.GetModuleChannelNumber(); ++c)
            out << QString::number(m.GetChannelVoltageSet(c)) << QString::number(m.GetChannelStatus(c))
                << QString::number(m.GetChannelVoltageNominal(c))
                << QString::number(m.GetChannelCurrentNominal(c)) << m.voltageUnit(c) << m.currentUnit(c);
        return out;
    };
    QList<BaseModule*> all;
    for (auto& m : modules_)
        all << m.get();
    for (auto& m : modules_)
        ASSERT_TRUE(eventually([&] { return m->connected() && m->GetModuleSerialNumber() != 0; }));
    for (const auto pass : {OpcModule::RefreshPass::Sweep, OpcModule::RefreshPass::Module}) {
        for (auto& m : modules_) {
            SCOPED_TRACE(m->GetModuleAddress().toStdString());
            m->setUnitMemory(std::chrono::milliseconds(0));  // every unit read each time
            // A module still settling after its log-on may change a status
            // between the two reads: compare until both were taken alike.
            QStringList single, batched;
            eventually([&] {
                single = steadyReads(*m);
                const RefreshSnapshot snapshot(all, pass);
                batched = steadyReads(*m);
                return batched == single;
            });
            EXPECT_EQ(batched, single);
        }
    }
}

TEST_F(DeviceLayerOnTheServer, EachGroupReadsItsOwnWords)
{
    ASSERT_NO_FATAL_FAILURE(buildDevices());
    OpcModule& m = *modules_[0];
    // The server holds one group at a time: selecting another one takes an
    // answer of the module, and reading before it would give the group before.
    m.SetChannelDelayedTrip(3, true, true, 500);
    m.SetChannelDelayedTrip(4, true, false, 700);
    ASSERT_TRUE(eventually([&] { return m.GetChannelDelayedTripTime(3) == 500; }));
    ASSERT_TRUE(eventually([&] { return m.GetChannelDelayedTripTime(4) == 700; }));
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(m.GetModuleFlexGroupType(3), 0xD1F4u);
        EXPECT_EQ(m.GetModuleFlexGroupMemberList(3), 0x8u);
        EXPECT_EQ(m.GetModuleFlexGroupType(4), 0xE2BCu);
        EXPECT_EQ(m.GetModuleFlexGroupMemberList(4), 0x10u);
        EXPECT_EQ(m.GetChannelDelayedTripTime(3), 500);
        EXPECT_FALSE(m.GetChannelDelayedTripRampDown(4));
    }
    m.SetChannelDelayedTrip(3, false, false, 0);
    m.SetChannelDelayedTrip(4, false, false, 0);
    EXPECT_TRUE(
        eventually([&] { return !m.GetChannelDelayedTripEnabled(3) && !m.GetChannelDelayedTripEnabled(4); }));
}

// One module of each series on a slow poll, so that the server's copy of a
// word the device changed stays old for most of a second.
class SwitchingOnTheServer : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        RigOptions options;
        options.devices = {kOlder, kNewer};
        options.cycleTime = 1000;
        rig_ = std::make_unique<Rig>(options);
    }
    static void TearDownTestSuite()
    {
        if (rig_) {
            const std::string problem = rig_->stop();
            if (!problem.empty())
                ADD_FAILURE() << problem;
        }
        rig_.reset();
    }
    void SetUp() override { ASSERT_TRUE(rig_ && rig_->ok()) << (rig_ ? rig_->failure() : "no rig"); }

    static inline const Device kOlder{0, "qma", 0x230, 5, 8, "123455"};
    static inline const Device kNewer{0, "f24", 0x238, 24, 8, "480123"};
    static inline std::unique_ptr<Rig> rig_;
};

TEST_F(SwitchingOnTheServer, AChannelTheDeviceSwitchedOffStaysOffWhenAnotherIsSwitched)
{
    OpcController controller{QStringLiteral(VORN_BIN_DIR)};
    ASSERT_TRUE(controller.isBound());
    for (const Device& d : {kOlder, kNewer}) {
        SCOPED_TRACE(d.prefix());
        OpcModule m(&controller, QString::fromStdString(d.prefix()));
        ASSERT_TRUE(eventually([&] { return m.connected() && m.GetModuleDeviceClass() == d.deviceClass; }));
        auto simOn = [&](int channel) { return rig_->simGet(d, channel, "on") == "1"; };
        auto simEmergency = [&](int channel) { return rig_->simGet(d, channel, "emergency") == "1"; };
        for (int round = 0; round < 3; ++round) {
            SCOPED_TRACE("round " + std::to_string(round));
            // Channels 2 and 5 on, and the server showing it.
            m.SetSelectedChannelsOn(0x24);
            ASSERT_TRUE(eventually([&] { return simOn(2) && simOn(5); }));
            ASSERT_TRUE(eventually([&] { return (m.GetChannelStatus(5) & 0x0008) != 0; }));

            // Channel 5 trips; channel 3 is switched on before the server polls again.
            ASSERT_TRUE(rig_->simCommand("trip", d, "5"));
            m.SetChannelOn(3);
            ASSERT_TRUE(eventually([&] { return simOn(3); }));
            EXPECT_FALSE(simOn(5)) << "the tripped channel was switched back on";
            EXPECT_TRUE(simOn(2));

            // Another client switches channel 2 off; channel 3 is switched off here.
            ASSERT_TRUE(rig_->simSet(d, "2", "on", "0"));
            m.SetChannelOff(3);
            ASSERT_TRUE(eventually([&] { return !simOn(3); }));
            EXPECT_FALSE(simOn(2));

            // The device sets channel 1's emergency; channel 4's is set and cleared here.
            ASSERT_TRUE(rig_->simSet(d, "1", "emergency", "1"));
            m.SetChannelEmergencyOff(4);
            ASSERT_TRUE(eventually([&] { return simEmergency(4); }));
            m.ClearChannelEmergencyOff(4);
            ASSERT_TRUE(eventually([&] { return !simEmergency(4); }));
            EXPECT_TRUE(simEmergency(1)) << "an emergency the device set was cleared";

            ASSERT_TRUE(rig_->simSet(d, "1", "emergency", "0"));
            m.SetSelectedChannelsOff(0xFF);
            ASSERT_TRUE(eventually([&] { return !simOn(2) && !simOn(5); }));
        }
    }
}
