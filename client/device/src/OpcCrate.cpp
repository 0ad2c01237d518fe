/*
 * Reads and switches one crate over OPC: each call joins the crate's prefix and a fixed item name
 * and makes one typed request to the binding. No value is kept here, so a getter asks the binding
 * each time it is called. The binding is shared with the controller; without a controller the
 * crate makes a default one, so binding_ is not null.
 */
#include "client/device/OpcCrate.h"

#include "client/device/OpcController.h"
#include "SerialNumber.h"

// The prefix is stored with its closing dot, which item() relies on: "A" and "A." both lead to
// "A.On".
OpcCrate::OpcCrate(OpcController* controller, const QString& prefix)
    : binding_(controller ? controller->binding() : std::make_shared<OpcBinding>()),
      prefix_(prefix.endsWith(QLatin1Char('.')) ? prefix : prefix + QLatin1Char('.'))
{}

OpcCrate::~OpcCrate() = default;

QString OpcCrate::item(const char* name) const
{
    return prefix_ + QLatin1String(name);
}

float OpcCrate::GetCrateSupply5V()
{
    return binding_->getFloat(item("Supply5V"));
}
float OpcCrate::GetCrateSupply24V()
{
    return binding_->getFloat(item("Supply24V"));
}
float OpcCrate::GetCrateBattery24V()
{
    return binding_->getFloat(item("Battery"));
}
float OpcCrate::GetCrateTemperatureBackPlane()
{
    return binding_->getFloat(item("TempBackPlane"));
}
float OpcCrate::GetCrateTemperaturePowerSupply()
{
    return binding_->getFloat(item("TempPowerSupply"));
}
// The item is read as an unsigned byte, so the result lies between 0 and 255.
int OpcCrate::GetCrateFanStageBackPlane()
{
    return binding_->getUw8(item("FanStageBackPlane"));
}
int OpcCrate::GetCrateFanStagePowerSupply()
{
    return binding_->getUw8(item("FanStagePowerSupply"));
}
int OpcCrate::GetCrateStatus()
{
    return binding_->getUw8(item("Status"));
}
bool OpcCrate::GetCrateStatusACLinePower()
{
    return binding_->getBool(item("StatusACLinePower"));
}
bool OpcCrate::GetCratePowerOn()
{
    return binding_->getBool(item("On"));
}
void OpcCrate::SetCratePowerOn(bool on)
{
    binding_->setBool(item("On"), on);
}
// The number is taken out of the DeviceID text; there is no separate item for it here.
int OpcCrate::GetCrateSerialNumber()
{
    return serialNumberOf(binding_->getString(item("DeviceID")));
}
QString OpcCrate::GetCrateFirmwareRelease()
{
    return binding_->getString(item("SoftwareID"));
}
int OpcCrate::GetCrateBitRate()
{
    return binding_->getUw16(item("BitRate"));
}
bool OpcCrate::GetCrateAlive()
{
    return binding_->getBool(item("Alive"));
}
bool OpcCrate::GetCrateAlarmFlag()
{
    return binding_->getBool(item("AlarmFlag"));
}
QString OpcCrate::GetCrateAlarmInformation()
{
    return binding_->getString(item("AlarmInformation"));
}
float OpcCrate::GetCrateAlarmValue()
{
    return binding_->getFloat(item("AlarmValue"));
}
