#pragma once
// The main window on the real device layer, libOPCbind, server and simulator:
// one chain per test suite (its devices named by the suite), a new window on
// it for every test, with a refresh timer the test fires by hand.
#include <gtest/gtest.h>

#include <QListWidget>
#include <QLocale>

#include <memory>
#include <vector>

#include "FakeDevices.h"
#include "Rig.h"
#include "SettingsSandbox.h"
#include "client/main/DeviceFactory.h"
#include "client/main/VornControl.h"

class WindowOnServer : public ::testing::Test {
protected:
    static void startRig(std::vector<vorntest::Device> devices)
    {
        vorntest::RigOptions options;
        options.devices = std::move(devices);
        rig = std::make_unique<vorntest::Rig>(options);
    }
    static void stopRig()
    {
        if (rig) {
            const std::string problem = rig->stop();
            if (!problem.empty())
                ADD_FAILURE() << problem;
        }
        rig.reset();
    }
    void SetUp() override
    {
        ASSERT_TRUE(rig && rig->ok()) << (rig ? rig->failure() : "no rig");
        QLocale::setDefault(QLocale::c());
        VornControlEnvironment environment{std::make_shared<OpcDeviceFactory>(VORN_BIN_DIR),
                                           [](QObject* parent) { return new fakes::SteppedTimer(parent); },
                                           {"vornOpcControl"}};
        window_ = std::make_unique<VornControl>(std::move(environment));
    }
    // The window goes before the suite's own members (prompts it may still use).
    void TearDown() override
    {
        window_.reset();
        QLocale::setDefault(QLocale::system());
    }

    void tick() const { static_cast<fakes::SteppedTimer*>(window_->refreshTimer())->fire(); }
    QString row(int index) const
    {
        return window_->findChild<QListWidget*>("lstModules")->item(index)->text();
    }
    void trigger(const char* action) const { window_->findChild<QAction*>(action)->trigger(); }

    static inline std::unique_ptr<vorntest::Rig> rig;
    fakes::SettingsSandbox sandbox_;
    std::unique_ptr<VornControl> window_;
};
