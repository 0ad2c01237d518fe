#include "client/device/BaseModule.h"

#include "client/device/DeviceUnits.h"

BaseModule::BaseModule() = default;
BaseModule::~BaseModule() = default;

QString BaseModule::firmwareName()
{
    std::scoped_lock hold(nameLock_);
    return firmwareName_;
}

void BaseModule::setFirmwareName(int deviceClass)
{
    if (deviceClass == 0)
        return;
    std::scoped_lock hold(nameLock_);
    if (!firmwareName_.isEmpty())
        return;
    const QString name = deviceunits::modelName(deviceClass);
    // The text names the stored class (the implementations store it first).
    firmwareName_ = name.isEmpty() ? tr("Device Class %1").arg(deviceClass_.load()) : name;
}

int BaseModule::deviceClass()
{
    return deviceClass_;
}

void BaseModule::setDeviceClass(const QString& firmwareName)
{
    deviceClass_ = deviceunits::deviceClassOfModel(firmwareName);
}

void BaseModule::setAdjustment(bool)
{
}

bool BaseModule::adjustment()
{
    return false;
}

bool BaseModule::GetChannelDelayedTripEnabled(int)
{
    return false;
}

bool BaseModule::GetChannelDelayedTripRampDown(int)
{
    return false;
}

int BaseModule::GetChannelDelayedTripTime(int)
{
    return 0;
}

void BaseModule::SetChannelDelayedTrip(int, bool, bool, int)
{
}

bool BaseModule::useControllerUnits()
{
    return false;
}

void BaseModule::setUseControllerUnits(bool)
{
}

void BaseModule::setVoltageUnit(const QString&)
{
}

int BaseModule::voltagePrecision()
{
    return 0;
}

void BaseModule::setVoltagePrecision(int)
{
}

void BaseModule::setCurrentUnit(const QString&)
{
}

int BaseModule::currentPrecision()
{
    return 0;
}

void BaseModule::setCurrentPrecision(int)
{
}

int BaseModule::logLevel()
{
    return 0;
}

void BaseModule::setLogLevel(int)
{
}
