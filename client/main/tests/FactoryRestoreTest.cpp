// The factory settings restore of the current module: the order of its
// writes and read-backs, the values it restores, and how it ends when a
// channel or the module does not follow.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "LoopbackModule.h"
#include "SettingsSandbox.h"
#include "client/main/VornControl.h"
#include "desktop/testing/RecordingPrompts.h"

namespace {

using desktop::testing::RecordingPrompts;
using loopback::LoopbackModule;
using loopback::LoopbackWindow;

// Two channels with their hardware nominal values; the module reports STOP
// mode and has saved after bit 15 was seen once.
void factoryModule(LoopbackModule& m)
{
    m.values_["GetChannelVoltageHardwareNominal/0"] = 4000.0f;
    m.values_["GetChannelCurrentHardwareNominal/0"] = 0.002f;
    m.values_["GetChannelVoltageHardwareNominal/1"] = 3000.0f;
    m.values_["GetChannelCurrentHardwareNominal/1"] = 0.001f;
    m.values_["GetModuleStatus"] = 0x0004u;
    m.values_["GetChannelControl/0"] = 0x0C08u;
    m.values_["GetChannelControl/1"] = 0x0C08u;
}

QStringList informationTexts(const RecordingPrompts& prompts)
{
    QStringList texts;
    for (const auto& call : prompts.calls_)
        if (call.kind == "information")
            texts << call.text;
    return texts;
}

class FactoryRestore : public ::testing::Test {
protected:
    fakes::SettingsSandbox sandbox_;
    RecordingPrompts prompts_;
};

const QStringList kModuleValues = {
    "SetModuleVoltageRampSpeed(1)",
    "SetModuleCurrentRampSpeed(50)",
    "SetModuleEventMask(4294967295)",
    "SetModuleEventChannelMask(4294967295)",
    "SetModuleEventGroupMask(4294967295)",
    "SetModuleDigitalFilter(64)",
    "SetModuleAdcSamplesPerSecond(500)",
    "SetModuleRestartTime(0)",
    "SetModuleControl(4)",
};

TEST_F(FactoryRestore, RestoresChannelsThenModuleValuesThenSaves)
{
    LoopbackWindow w(1, 2, factoryModule);
    w.module().queued_["GetModuleControl"] = {0x9044u, 0x1044u};
    QSignalSpy voltages(w.window_.get(), &VornControl::updateChannelVoltageNominal);
    QSignalSpy currents(w.window_.get(), &VornControl::updateChannelCurrentNominal);
    QSignalSpy done(w.window_.get(), &VornControl::factoryResetDone);
    w.window_->storeFactorySettings();

    QStringList expected = {
        "SetChannelControl(0, 0)", "SetChannelVoltageNominal(0, 4000)", "SetChannelCurrentNominal(0, 0.002)",
        "SetChannelControl(1, 0)", "SetChannelVoltageNominal(1, 3000)", "SetChannelCurrentNominal(1, 0.001)",
    };
    const struct {
        int channel;
        const char* hwV;
        const char* hwI;
    } channels[] = {{0, "4000", "0.002"}, {1, "3000", "0.001"}};
    for (const auto& c : channels) {
        const QString n = QString::number(c.channel);
        expected << "SetChannelControl(" + n + ", 0)"
                 << "GetChannelControl(" + n + ")"
                 << "SetChannelVoltageNominal(" + n + ", " + c.hwV + ")"
                 << "GetChannelVoltageNominal(" + n + ")"
                 << "SetChannelCurrentNominal(" + n + ", " + c.hwI + ")"
                 << "GetChannelCurrentNominal(" + n + ")"
                 << "SetChannelEventMask(" + n + ", 4294967295)"
                 << "SetChannelVoltageSet(" + n + ", 0)"
                 << "SetChannelCurrentSet(" + n + ", " + c.hwI + ")"
                 << "SetChannelVoltageIlkMaxSet(" + n + ", 0)"
                 << "SetChannelVoltageIlkMinSet(" + n + ", 0)"
                 << "SetChannelCurrentIlkMaxSet(" + n + ", 0)"
                 << "SetChannelCurrentIlkMinSet(" + n + ", 0)";
    }
    expected << kModuleValues << "GetModuleStatus()"
             << "SetModuleControl(36932)"  // 0x9044
             << "GetModuleControl()"
             << "GetModuleControl()";
    EXPECT_EQ(w.module().log(), expected);

    ASSERT_EQ(voltages.size(), 2);
    EXPECT_EQ(voltages[0], QVariantList({480100, 0, 4000.0f, QString("V")}));
    EXPECT_EQ(currents[1], QVariantList({480100, 1, 0.001f, QString("mA")}));
    EXPECT_EQ(done.size(), 1);
    EXPECT_TRUE(informationTexts(prompts_).isEmpty());
    EXPECT_TRUE(w.refreshTimer().isActive());
}

TEST_F(FactoryRestore, AModuleWithoutChannelsGetsOnlyTheModuleValues)
{
    LoopbackWindow w(1, 0, factoryModule);
    w.module().queued_["GetModuleControl"] = {0x1044u};  // saved at once
    QSignalSpy done(w.window_.get(), &VornControl::factoryResetDone);
    w.window_->storeFactorySettings();
    EXPECT_EQ(w.module().log(), QStringList(kModuleValues) << "GetModuleStatus()"
                                                           << "SetModuleControl(36932)"
                                                           << "GetModuleControl()");
    EXPECT_EQ(done.size(), 1);
}

TEST_F(FactoryRestore, AModuleThatNeverStopsIsNotAskedToSave)
{
    LoopbackWindow w(1, 1, [](LoopbackModule& m) {
        factoryModule(m);
        m.values_["GetModuleStatus"] = 0u;
    });
    QSignalSpy done(w.window_.get(), &VornControl::factoryResetDone);
    w.window_->storeFactorySettings();
    EXPECT_EQ(w.module().callsOf("GetModuleStatus").size(), 199);
    EXPECT_EQ(informationTexts(prompts_), QStringList{"Error setting Module to mode STOP. Giving up."});
    EXPECT_EQ(w.module().callsOf("SetModuleControl"), QStringList{"SetModuleControl(4)"});
    EXPECT_EQ(w.module().callsOf("GetModuleControl").size(), 1) << "bit 15 clear: the save wait ends";
    EXPECT_EQ(done.size(), 1);
    EXPECT_TRUE(w.refreshTimer().isActive());
}

TEST_F(FactoryRestore, AChannelThatDoesNotFollowEndsTheRestoreBeforeTheModuleValues)
{
    const struct {
        const char* pinned;
        QVariant reads;
        const char* message;
    } cases[] = {
        {"GetChannelControl/1", 0x0008u, "Error resetting Channel 1 Control word. Giving up."},
        {"GetChannelVoltageNominal/1", 2999.0f, "Error resetting Channel 1 voltage nominal. Giving up."},
        {"GetChannelCurrentNominal/1", 0.0f, "Error resetting Channel 1 current nominal. Giving up."},
    };
    for (const auto& c : cases) {
        LoopbackWindow w(1, 3, [&](LoopbackModule& m) {
            factoryModule(m);
            m.values_[c.pinned] = c.reads;
            m.pinned_ << c.pinned;
        });
        prompts_.calls_.clear();
        QSignalSpy done(w.window_.get(), &VornControl::factoryResetDone);
        QSignalSpy voltages(w.window_.get(), &VornControl::updateChannelVoltageNominal);
        w.window_->storeFactorySettings();

        EXPECT_EQ(informationTexts(prompts_), QStringList{c.message}) << c.pinned;
        const QStringList calls = w.module().log();
        EXPECT_TRUE(calls.contains("SetChannelCurrentIlkMinSet(0, 0)")) << "channel 0 restored";
        EXPECT_FALSE(calls.contains("SetChannelEventMask(1, 4294967295)")) << c.pinned;
        EXPECT_TRUE(w.module().callsOf("SetChannelControl(2").size() == 1) << "channel 2: first pass only";
        EXPECT_TRUE(w.module().callsOf("SetModule").isEmpty()) << "module values untouched";
        EXPECT_EQ(calls.last(), QString("GetModuleControl()")) << "the save wait still runs";
        EXPECT_EQ(voltages.size(), 1);
        EXPECT_EQ(done.size(), 1);
    }
}

}  // namespace
