/*
 * Abstract interface for reading a crate's state and switching its power; unlike BaseModule it
 * gives no defaults, so a concrete class such as OpcCrate must override every operation.
 */
#pragma once
#include <QString>

// The client's view of one crate; values pass as the server delivers them.
class BaseCrate {
public:
    // Virtual so that deleting through a BaseCrate pointer also releases what the implementation
    // holds, such as OpcCrate's share of the binding.
    virtual ~BaseCrate();

    // Carries no success flag: OpcCrate also returns 0 when a read fails, so 0 alone does not
    // prove a dead supply.
    virtual float GetCrateSupply5V() = 0;
    virtual float GetCrateSupply24V() = 0;
    virtual float GetCrateBattery24V() = 0;
    virtual float GetCrateTemperatureBackPlane() = 0;
    virtual float GetCrateTemperaturePowerSupply() = 0;
    virtual int GetCrateFanStageBackPlane() = 0;
    virtual int GetCrateFanStagePowerSupply() = 0;
    virtual int GetCrateStatus() = 0;
    virtual bool GetCrateStatusACLinePower() = 0;
    virtual bool GetCratePowerOn() = 0;
    // Returns no result, and OpcCrate's write is dropped once the controller has quit.
    virtual void SetCratePowerOn(bool on) = 0;
    virtual int GetCrateSerialNumber() = 0;
    virtual QString GetCrateFirmwareRelease() = 0;
    virtual int GetCrateBitRate() = 0;
    virtual bool GetCrateAlive() = 0;
    virtual bool GetCrateAlarmFlag() = 0;
    virtual QString GetCrateAlarmInformation() = 0;
    virtual float GetCrateAlarmValue() = 0;
};
