/*
 * Supplies the neutral answers of a module: getters return zero, false or empty text, and setters
 * have no effect, so a value written here does not read back. The exception is the module's
 * identity, a device class and a firmware name kept in members and looked up through deviceunits.
 * An implementation stores the class first and then calls setFirmwareName, and the first name set
 * stays. No result tells an unsupported operation from a genuine zero, so a caller cannot detect
 * one from the value alone.
 */
#include "client/device/BaseModule.h"

#include "client/device/DeviceUnits.h"

BaseModule::BaseModule() = default;
BaseModule::~BaseModule() = default;

void BaseModule::addRefreshReads(RefreshReads&, RefreshPass, int) {}

QString BaseModule::firmwareName()
{
    // The returned copy is made while the lock is held, so a name being set on another thread is
    // seen either whole or not yet.
    std::scoped_lock hold(nameLock_);
    return firmwareName_;
}

// Sets the name once: after the first success, later calls change nothing, even for another class.
void BaseModule::setFirmwareName(int deviceClass)
{
    // Class 0 stands for no class. Leaving before the name is touched keeps it empty, so a later
    // call with a real class can still set it.
    if (deviceClass == 0)
        return;
    std::scoped_lock hold(nameLock_);
    // The test and the assignment share one lock; otherwise two threads could both find the name
    // empty and the second would overwrite the first.
    if (!firmwareName_.isEmpty())
        return;
    // Class 21 gives "T16G0". Class 99 is not in the table, so with 99 already in deviceClass_ the
    // name becomes "Device Class 99"; the argument itself is used only for the lookup.
    const QString name = deviceunits::modelName(deviceClass);
    // The text names the stored class (the implementations store it first).
    firmwareName_ = name.isEmpty() ? tr("Device Class %1").arg(deviceClass_.load()) : name;
}

int BaseModule::deviceClass()
{
    // Read without nameLock_, so the class may already be new while firmwareName() still answers
    // with an empty text.
    return deviceClass_;
}

void BaseModule::setDeviceClass(const QString& firmwareName)
{
    // "K12N0" stores 20. A text that is not a known model stores -1, not 0, and replaces whatever
    // class was there; firmwareName_ is left alone.
    deviceClass_ = deviceunits::deviceClassOfModel(firmwareName);
}

void BaseModule::setAdjustment(bool) {}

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

void BaseModule::SetChannelDelayedTrip(int, bool, bool, int) {}

bool BaseModule::useControllerUnits()
{
    return false;
}

void BaseModule::setUseControllerUnits(bool) {}

void BaseModule::setVoltageUnit(const QString&) {}

int BaseModule::voltagePrecision()
{
    return 0;
}

void BaseModule::setVoltagePrecision(int) {}

void BaseModule::setCurrentUnit(const QString&) {}

int BaseModule::currentPrecision()
{
    return 0;
}

void BaseModule::setCurrentPrecision(int) {}

int BaseModule::logLevel()
{
    return 0;
}

void BaseModule::setLogLevel(int) {}

// What a module that cannot carry an operation out answers.

bool BaseModule::connected()
{
    // A module that does not override this counts as not connected.
    return false;
}

QString BaseModule::alarmMessage()
{
    return {};
}

int BaseModule::GetModuleDeviceClass()
{
    // Does not look at deviceClass_. Zero is the class setFirmwareName ignores, so passing this
    // answer on leaves the name unset.
    return 0;
}

quint32 BaseModule::GetModulePlacedChannels()
{
    return 0;
}

int BaseModule::GetModuleSerialNumber()
{
    return 0;
}

QString BaseModule::GetModuleFirmwareRelease()
{
    return {};
}

quint32 BaseModule::GetModuleDecoderRelease()
{
    return 0;
}

void BaseModule::doClear() {}

QString BaseModule::GetModuleAddress()
{
    return {};
}

quint16 BaseModule::GetModuleBaseAddress()
{
    return 0;
}

void BaseModule::SetModuleBaseAddress(quint16) {}

float BaseModule::GetModuleTemperature()
{
    // There is no ok flag beside the value, so this looks the same as a measured 0.0.
    return 0.0f;
}

float BaseModule::GetModuleSupplyP5()
{
    return 0.0f;
}

float BaseModule::GetModuleSupplyP12()
{
    return 0.0f;
}

float BaseModule::GetModuleSupplyN12()
{
    return 0.0f;
}

quint32 BaseModule::GetModuleAdcSamplesPerSecond()
{
    return 0;
}

void BaseModule::SetModuleAdcSamplesPerSecond(quint32) {}

quint32 BaseModule::GetModuleDigitalFilter()
{
    return 0;
}

void BaseModule::SetModuleDigitalFilter(quint32) {}

float BaseModule::GetModuleVoltageLimit()
{
    return 0.0f;
}

float BaseModule::GetModuleCurrentLimit()
{
    return 0.0f;
}

quint32 BaseModule::GetModuleStatus()
{
    // No bit set: a test against module_status::kStop or kSpecialMode fails, and the module
    // appears to be in neither mode.
    return 0;
}

quint32 BaseModule::GetModuleEventStatus()
{
    return 0;
}

void BaseModule::SetModuleEventStatus(quint32) {}

void BaseModule::ClearModuleEventStatus() {}

quint32 BaseModule::GetModuleEventChannelStatus()
{
    return 0;
}

void BaseModule::ClearModuleEventChannelStatus() {}

quint32 BaseModule::GetModuleEventChannelMask()
{
    return 0;
}

void BaseModule::SetModuleEventChannelMask(quint32) {}

quint32 BaseModule::GetModuleEventGroupStatus()
{
    return 0;
}

quint32 BaseModule::GetModuleEventGroupMask()
{
    return 0;
}

void BaseModule::SetModuleEventGroupMask(quint32) {}

void BaseModule::ClearModuleEventGroupStatus() {}

quint32 BaseModule::GetModuleEventMask()
{
    return 0;
}

void BaseModule::SetModuleEventMask(quint32) {}

quint32 BaseModule::GetModuleControl()
{
    // A caller that reads the word, adds a bit such as module_control::kStop and writes it back
    // will still read 0 afterwards.
    return 0;
}

void BaseModule::SetModuleControl(quint32) {}

float BaseModule::GetModuleVoltageRampSpeed()
{
    return 0.0f;
}

void BaseModule::SetModuleVoltageRampSpeed(float) {}

float BaseModule::GetModuleCurrentRampSpeed()
{
    return 0.0f;
}

void BaseModule::SetModuleCurrentRampSpeed(float) {}

bool BaseModule::GetModuleKillEnable()
{
    // Answered on its own, not derived from module_control::kKillEnable in the control word. An
    // implementation that supports the bit has to override this as well.
    return false;
}

void BaseModule::SetModuleKillEnable(bool) {}

int BaseModule::GetModuleChannelNumber()
{
    return 0;
}

quint32 BaseModule::GetModuleRestartTime()
{
    return 0;
}

void BaseModule::SetModuleRestartTime(quint32) {}

// The calls for several channels do not fall back on SetChannelOn, SetChannelOff or the
// single-channel emergency calls, so overriding only those leaves these without effect.
void BaseModule::SetSelectedChannelsOn(quint32) {}

void BaseModule::SetSelectedChannelsOff(quint32) {}

void BaseModule::SetSelectedChannelsEmergencyOff(quint32) {}

void BaseModule::ClearSelectedChannelsEmergencyOff(quint32) {}

void BaseModule::SetAllChannelsVoltageSet(float) {}

void BaseModule::SetAllChannelsCurrentSet(float) {}

quint32 BaseModule::GetChannelStatus(int)
{
    // The channel number is ignored, so no range is checked here. With no bit set,
    // channel_status::kOn is clear and the channel reads as off.
    return 0;
}

quint32 BaseModule::GetChannelEventStatus(int)
{
    return 0;
}

void BaseModule::SetChannelEventStatus(int, quint32) {}

void BaseModule::ClearChannelEventStatus(int) {}

quint32 BaseModule::GetChannelEventMask(int)
{
    return 0;
}

void BaseModule::SetChannelEventMask(int, quint32) {}

quint32 BaseModule::GetChannelControl(int)
{
    return 0;
}

void BaseModule::SetChannelControl(int, quint32) {}

void BaseModule::SetChannelEmergencyOff(int) {}

void BaseModule::ClearChannelEmergencyOff(int) {}

float BaseModule::GetChannelVoltageNominal(int)
{
    // A caller that divides by a nominal value, for example to show a percentage, has to allow for
    // zero.
    return 0.0f;
}

float BaseModule::GetChannelCurrentNominal(int)
{
    return 0.0f;
}

float BaseModule::GetChannelVoltageSet(int)
{
    return 0.0f;
}

void BaseModule::SetChannelVoltageSet(int, float) {}

float BaseModule::GetChannelVoltageMeasure(int)
{
    return 0.0f;
}

float BaseModule::GetChannelCurrentSet(int)
{
    return 0.0f;
}

void BaseModule::SetChannelCurrentSet(int, float) {}

float BaseModule::GetChannelCurrentMeasure(int)
{
    return 0.0f;
}

float BaseModule::GetChannelVoltageIlkMaxSet(int)
{
    return 0.0f;
}

void BaseModule::SetChannelVoltageIlkMaxSet(int, float) {}

float BaseModule::GetChannelVoltageIlkMinSet(int)
{
    return 0.0f;
}

void BaseModule::SetChannelVoltageIlkMinSet(int, float) {}

float BaseModule::GetChannelCurrentIlkMaxSet(int)
{
    return 0.0f;
}

void BaseModule::SetChannelCurrentIlkMaxSet(int, float) {}

float BaseModule::GetChannelCurrentIlkMinSet(int)
{
    return 0.0f;
}

void BaseModule::SetChannelCurrentIlkMinSet(int, float) {}

void BaseModule::SetChannelOn(int) {}

void BaseModule::SetChannelOff(int) {}

QString BaseModule::FormatVoltage(double)
{
    // The value is dropped, not shown in some base unit, so a caller gets a blank text where it
    // expected a number.
    return {};
}

QString BaseModule::FormatVoltageUnit(double)
{
    return {};
}

QString BaseModule::voltageUnit(int)
{
    // An empty unit has no exponent: deviceunits::voltageUnitExponent returns nullopt for it, so
    // it cannot be used for a conversion.
    return {};
}

QString BaseModule::FormatCurrent(double)
{
    return {};
}

QString BaseModule::FormatCurrentUnit(double)
{
    return {};
}

QString BaseModule::currentUnit(int)
{
    return {};
}

quint32 BaseModule::GetModuleIlkOutStatus()
{
    return 0;
}

quint32 BaseModule::GetModuleIlkOutControl()
{
    return 0;
}

void BaseModule::SetModuleIlkOutControl(quint32) {}

quint32 BaseModule::GetModuleIlkOutCount()
{
    return 0;
}

quint32 BaseModule::GetModuleIlkOutLastTrigger()
{
    return 0;
}

quint32 BaseModule::GetModuleIlkOutChnActualActive()
{
    return 0;
}

quint32 BaseModule::GetModuleIlkOutChnEverTriggered()
{
    return 0;
}

void BaseModule::SetModuleFlexGroup(int, quint32, quint32) {}

quint32 BaseModule::GetModuleFlexGroupMemberList(int)
{
    return 0;
}

quint32 BaseModule::GetModuleFlexGroupType(int)
{
    return 0;
}

float BaseModule::GetChannelVoltageHardwareNominal(int)
{
    return 0.0f;
}

void BaseModule::SetChannelVoltageNominal(int, float) {}

float BaseModule::GetChannelCurrentHardwareNominal(int)
{
    return 0.0f;
}

void BaseModule::SetChannelCurrentNominal(int, float) {}

void BaseModule::SetModuleSpecialControlCommand(quint32) {}

quint32 BaseModule::GetModuleSpecialControlCommand()
{
    return 0;
}

quint32 BaseModule::GetModuleSpecialControlStatus()
{
    return 0;
}

// The line is discarded and nothing is returned, so the sender cannot tell from this call that no
// data went out.
void BaseModule::SendHexLine(const QByteArray&) {}

void BaseModule::ProgramModuleBaseAddress(quint16) {}

quint16 BaseModule::VerifyModuleBaseAddress()
{
    // Does not repeat an address given to ProgramModuleBaseAddress: after programming 0x4000,
    // comparing with this answer finds a mismatch.
    return 0;
}
