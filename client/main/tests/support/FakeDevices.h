#pragma once
// Test doubles of the device layer for the main window's tests: the table
// module of the client tests, a controller with a given module list, crates,
// the factory that hands them to the window, and a timer the test fires by hand.

#include <QHash>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>

#include "QtPrinters.h"
#include "client/device/BaseController.h"
#include "client/device/BaseCrate.h"
#include "client/main/DeviceFactory.h"
#include "client/testing/FakeModule.h"
#include "desktop/TickTimer.h"
#include "desktop/testing/SteppedTimer.h"
#include "client/main/VornControl.h"

namespace fakes {

class FakeCrate : public BaseCrate {
public:
    explicit FakeCrate(const QString& entry) : entry_(entry) {}
    QString entry_;
    bool powerOn_ = false;
    int serialNumber_ = 480001;
    int powerWrites_ = 0;
    float GetCrateSupply5V() override { return 5.0f; }
    float GetCrateSupply24V() override { return 24.0f; }
    float GetCrateBattery24V() override { return 24.0f; }
    float GetCrateTemperatureBackPlane() override { return 30.0f; }
    float GetCrateTemperaturePowerSupply() override { return 35.0f; }
    int GetCrateFanStageBackPlane() override { return 1; }
    int GetCrateFanStagePowerSupply() override { return 1; }
    int GetCrateStatus() override { return 0; }
    bool GetCrateStatusACLinePower() override { return true; }
    bool GetCratePowerOn() override { return powerOn_; }
    void SetCratePowerOn(bool on) override
    {
        powerOn_ = on;
        ++powerWrites_;
    }
    int GetCrateSerialNumber() override { return serialNumber_; }
    QString GetCrateFirmwareRelease() override { return "1.0"; }
    int GetCrateBitRate() override { return 125; }
    bool GetCrateAlive() override { return true; }
    bool GetCrateAlarmFlag() override { return false; }
    QString GetCrateAlarmInformation() override { return QString(); }
    float GetCrateAlarmValue() override { return 0.0f; }
};

class FakeController : public BaseController {
public:
    explicit FakeController(QStringList entries) : entries_(std::move(entries)) {}
    QStringList entries_;
    bool liveInsertion_ = false;
    QStringList addresses_;  // every address given with setIpAddress
    QString reservedText() override { return QString(); }
    bool liveInsertionMode() override { return liveInsertion_; }
    void setLiveInsertionMode(bool on) override { liveInsertion_ = on; }
    bool setIpAddress(const QString& address) override
    {
        addresses_ << address;
        return true;
    }
    // The bus status the server gives; empty: the server does not answer.
    QString bus_ = QStringLiteral("OK");
    QString busStatus() override { return bus_; }
    QString statusText() override { return "Connected to the test devices"; }
    QStringList moduleList() override { return entries_; }
};

// Hands the window the controller and devices of the module list it holds.
// Each rebuild makes new devices; `modules` lists the ones of the last build
// (owned by the window), with their entries as given.
class FakeDeviceFactory : public DeviceFactory {
public:
    explicit FakeDeviceFactory(QStringList moduleList) : moduleList_(std::move(moduleList)) {}

    QStringList moduleList_;
    QList<FakeModule*> modules_;
    QList<FakeCrate*> crates_;
    FakeController* controller_ = nullptr;  // of the last build
    int controllersMade_ = 0;
    // The bus status each new controller gives (empty: no server).
    QString bus_ = QStringLiteral("OK");
    // Prepares each new module (connected, serial number, channels ...).
    std::function<void(FakeModule&)> prepare_;

    std::unique_ptr<BaseController> makeController() override;
    std::unique_ptr<BaseCrate> makeCrate(BaseController&, const QString& entry) override;
    std::unique_ptr<BaseModule> makeModule(BaseController&, const QString& entry) override;
};

using ::SteppedTimer;

// A window on fake devices with stepped timers; `arguments` is its command line.
struct TestWindow {
    explicit TestWindow(QStringList moduleList, std::function<void(FakeModule&)> prepare = {},
                        QStringList arguments = {"vornOpcControl"});
    std::shared_ptr<FakeDeviceFactory> devices;
    std::unique_ptr<VornControl> window;

    SteppedTimer& refreshTimer() const;
    void tick(int times = 1) const;
    FakeModule& module(int index) const { return *devices->modules_.at(index); }
};

}  // namespace fakes
