#pragma once
#include "client/device/BaseCrate.h"
#include "client/device/OpcBinding.h"

class OpcController;

// A crate over the items the server publishes under its prefix. Each
// operation is one call through the controller's shared binding (under its
// lock); after the controller's Quit the crate reads failure values.
class OpcCrate : public BaseCrate {
public:
    // A '.' is appended to the prefix when it has none.
    OpcCrate(OpcController* controller, const QString& prefix);
    ~OpcCrate() override;

    float GetCrateSupply5V() override;
    float GetCrateSupply24V() override;
    float GetCrateBattery24V() override;
    float GetCrateTemperatureBackPlane() override;
    float GetCrateTemperaturePowerSupply() override;
    int GetCrateFanStageBackPlane() override;
    int GetCrateFanStagePowerSupply() override;
    int GetCrateStatus() override;
    bool GetCrateStatusACLinePower() override;
    bool GetCratePowerOn() override;
    void SetCratePowerOn(bool on) override;
    int GetCrateSerialNumber() override;
    QString GetCrateFirmwareRelease() override;
    int GetCrateBitRate() override;
    bool GetCrateAlive() override;
    bool GetCrateAlarmFlag() override;
    QString GetCrateAlarmInformation() override;
    float GetCrateAlarmValue() override;

    QString prefix() const { return prefix_; }
    OpcBindingPtr binding() const { return binding_; }

private:
    QString item(const char* name) const;

    OpcBindingPtr binding_;
    QString prefix_;
};
