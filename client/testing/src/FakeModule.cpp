/*
 * Implements the fake as thin wrappers around three helpers. number() and text() note the key in
 * reads_ and look it up in values_, while record() writes the call as text into calls_; each
 * helper holds lock_ while it touches the shared tables. The wrappers differ only in the key or
 * name they pass and the type they convert to, so a new operation follows the same pattern, with
 * its key spelled like its method. The formatting functions stand apart: they work on their
 * argument and Qt's default locale, and the two that add a unit ask for channel 0's.
 */
#include "client/testing/FakeModule.h"

#include <QLocale>

namespace fakes {

// Fills only the entries whose usual default, an empty text, would be unhelpful. A test can
// overwrite them afterwards like other entries.
FakeModule::FakeModule(const QString& entry) : entry_(entry)
{
    values_["GetModuleAddress"] = entry;
    // Stored without a channel suffix, so text() finds it for each channel that has no entry of
    // its own: voltageUnit(3) looks for "voltageUnit/3", misses, and gives "V".
    values_["voltageUnit"] = "V";
    values_["currentUnit"] = "mA";
}

// Looks up the exact key, with no fallback to a name without its channel. If only
// "GetChannelStatus" is filled, reading channel 3 still gives 0.
double FakeModule::number(const QString& key) const
{
    std::scoped_lock hold(lock_);
    // Noted before the lookup, so a key without an entry shows up too; repeated reads are listed
    // repeatedly. This is how a test can see which key the code under test really asked for.
    reads_ << key;
    // value() does not insert a missing key; it gives an invalid QVariant, which converts to 0. A
    // stored bool converts to 1 or 0, but a text that is not a number, such as "true", also gives
    // 0.
    return values_.value(key).toDouble();
}

// Notes the key as asked for, even when the answer comes from the fallback: voltageUnit(3) leaves
// "voltageUnit/3" in reads_, not "voltageUnit".
QString FakeModule::text(const QString& key) const
{
    std::scoped_lock hold(lock_);
    reads_ << key;
    // Units are the same for every channel unless a channel has its own.
    if (!values_.contains(key) && key.contains('/'))
        return values_.value(key.section('/', 0, 0)).toString();
    // Reached also when the channel's own entry exists but is empty, because the test above asks
    // whether the key is present, not whether it has content. A channel can thus be given an empty
    // unit on purpose.
    return values_.value(key).toString();
}

// Turns a call into the text tests compare with. The arguments must be types that QVariant can
// convert to text; one that it cannot would show as an empty place between the commas.
void FakeModule::record(const char* name, const QVariantList& args)
{
    // Built before the lock is taken, since it uses only local data; the mutex is then held just
    // for the append.
    QStringList shown;
    for (const QVariant& arg : args)
        shown << arg.toString();
    std::scoped_lock hold(lock_);
    // Both parts go into a single arg() call, which replaces the two markers in one pass. With two
    // chained calls, an argument text that itself contains "%2" would be mistaken for a marker. An
    // empty list still leaves the brackets, as in "doClear()".
    calls_ << QString("%1(%2)").arg(name, shown.join(", "));
}

// Any nonzero entry counts as connected, so true and 1 work alike.
bool FakeModule::connected()
{
    return number("connected") != 0;
}

// An entry left out reads the same as an empty message, so a test sets this key only when it wants
// an alarm text.
QString FakeModule::alarmMessage()
{
    return text("alarmMessage");
}

// The cast drops a fraction: an entry of 2.9 is returned as 2.
int FakeModule::GetModuleDeviceClass()
{
    return static_cast<int>(number("GetModuleDeviceClass"));
}

// Independent of GetModuleChannelNumber(): filling the channel count does not change this value,
// which stays 0 until its own key is set.
quint32 FakeModule::GetModulePlacedChannels()
{
    return static_cast<quint32>(number("GetModulePlacedChannels"));
}

int FakeModule::GetModuleSerialNumber()
{
    return static_cast<int>(number("GetModuleSerialNumber"));
}

QString FakeModule::GetModuleFirmwareRelease()
{
    return text("GetModuleFirmwareRelease");
}

quint32 FakeModule::GetModuleDecoderRelease()
{
    return static_cast<quint32>(number("GetModuleDecoderRelease"));
}

// Only notes the call. It does not empty values_, calls_ or reads_, so readings filled before it
// remain in force afterwards.
void FakeModule::doClear()
{
    record("doClear", {});
}

QString FakeModule::GetModuleAddress()
{
    return text("GetModuleAddress");
}

// The entry must lie within 0 to 65535, because converting a floating-point number outside the
// target's range is undefined in C++.
quint16 FakeModule::GetModuleBaseAddress()
{
    return static_cast<quint16>(number("GetModuleBaseAddress"));
}

// GetModuleBaseAddress() keeps giving the table's value after this; the new address appears only
// in calls_.
void FakeModule::SetModuleBaseAddress(quint16 baseAddress)
{
    record("SetModuleBaseAddress", {QVariant::fromValue(baseAddress)});
}

// The double is narrowed to float, so an entry of 0.1 comes back as the nearest float, which is
// not equal to the double 0.1. Compare with 0.1f or use values such as 12.5 that both types hold
// exactly.
float FakeModule::GetModuleTemperature()
{
    return static_cast<float>(number("GetModuleTemperature"));
}

float FakeModule::GetModuleSupplyP5()
{
    return static_cast<float>(number("GetModuleSupplyP5"));
}

float FakeModule::GetModuleSupplyP12()
{
    return static_cast<float>(number("GetModuleSupplyP12"));
}

float FakeModule::GetModuleSupplyN12()
{
    return static_cast<float>(number("GetModuleSupplyN12"));
}

quint32 FakeModule::GetModuleAdcSamplesPerSecond()
{
    return static_cast<quint32>(number("GetModuleAdcSamplesPerSecond"));
}

void FakeModule::SetModuleAdcSamplesPerSecond(quint32 sps)
{
    record("SetModuleAdcSamplesPerSecond", {QVariant::fromValue(sps)});
}

quint32 FakeModule::GetModuleDigitalFilter()
{
    return static_cast<quint32>(number("GetModuleDigitalFilter"));
}

void FakeModule::SetModuleDigitalFilter(quint32 filter)
{
    record("SetModuleDigitalFilter", {QVariant::fromValue(filter)});
}

float FakeModule::GetModuleVoltageLimit()
{
    return static_cast<float>(number("GetModuleVoltageLimit"));
}

float FakeModule::GetModuleCurrentLimit()
{
    return static_cast<float>(number("GetModuleCurrentLimit"));
}

// Going through double loses nothing here: a double holds each 32-bit integer exactly, so an entry
// with all bits set, 4294967295u, comes back unchanged. The entry must not be negative.
quint32 FakeModule::GetModuleStatus()
{
    return static_cast<quint32>(number("GetModuleStatus"));
}

quint32 FakeModule::GetModuleEventStatus()
{
    return static_cast<quint32>(number("GetModuleEventStatus"));
}

void FakeModule::SetModuleEventStatus(quint32 status)
{
    record("SetModuleEventStatus", {QVariant::fromValue(status)});
}

// Leaves the status reading as it was. A test that expects the bits to be gone after the clear has
// to change "GetModuleEventStatus" itself.
void FakeModule::ClearModuleEventStatus()
{
    record("ClearModuleEventStatus", {});
}

quint32 FakeModule::GetModuleEventChannelStatus()
{
    return static_cast<quint32>(number("GetModuleEventChannelStatus"));
}

void FakeModule::ClearModuleEventChannelStatus()
{
    record("ClearModuleEventChannelStatus", {});
}

quint32 FakeModule::GetModuleEventChannelMask()
{
    return static_cast<quint32>(number("GetModuleEventChannelMask"));
}

void FakeModule::SetModuleEventChannelMask(quint32 mask)
{
    record("SetModuleEventChannelMask", {QVariant::fromValue(mask)});
}

quint32 FakeModule::GetModuleEventGroupStatus()
{
    return static_cast<quint32>(number("GetModuleEventGroupStatus"));
}

quint32 FakeModule::GetModuleEventGroupMask()
{
    return static_cast<quint32>(number("GetModuleEventGroupMask"));
}

void FakeModule::SetModuleEventGroupMask(quint32 mask)
{
    record("SetModuleEventGroupMask", {QVariant::fromValue(mask)});
}

void FakeModule::ClearModuleEventGroupStatus()
{
    record("ClearModuleEventGroupStatus", {});
}

quint32 FakeModule::GetModuleEventMask()
{
    return static_cast<quint32>(number("GetModuleEventMask"));
}

void FakeModule::SetModuleEventMask(quint32 mask)
{
    record("SetModuleEventMask", {QVariant::fromValue(mask)});
}

quint32 FakeModule::GetModuleControl()
{
    return static_cast<quint32>(number("GetModuleControl"));
}

void FakeModule::SetModuleControl(quint32 control)
{
    record("SetModuleControl", {QVariant::fromValue(control)});
}

float FakeModule::GetModuleVoltageRampSpeed()
{
    return static_cast<float>(number("GetModuleVoltageRampSpeed"));
}

void FakeModule::SetModuleVoltageRampSpeed(float vramp)
{
    record("SetModuleVoltageRampSpeed", {QVariant::fromValue(vramp)});
}

float FakeModule::GetModuleCurrentRampSpeed()
{
    return static_cast<float>(number("GetModuleCurrentRampSpeed"));
}

void FakeModule::SetModuleCurrentRampSpeed(float iramp)
{
    record("SetModuleCurrentRampSpeed", {QVariant::fromValue(iramp)});
}

bool FakeModule::GetModuleKillEnable()
{
    return number("GetModuleKillEnable") != 0;
}

// A bool is written as a word, so the recorded text is "SetModuleKillEnable(true)", not
// "SetModuleKillEnable(1)".
void FakeModule::SetModuleKillEnable(bool enable)
{
    record("SetModuleKillEnable", {QVariant::fromValue(enable)});
}

int FakeModule::GetModuleChannelNumber()
{
    return static_cast<int>(number("GetModuleChannelNumber"));
}

quint32 FakeModule::GetModuleRestartTime()
{
    return static_cast<quint32>(number("GetModuleRestartTime"));
}

void FakeModule::SetModuleRestartTime(quint32 restartTime)
{
    record("SetModuleRestartTime", {QVariant::fromValue(restartTime)});
}

// Recorded as one command with the mask in decimal: a mask of 0x0F gives
// "SetSelectedChannelsOn(15)". It is not split into SetChannelOn() calls, so a test must look for
// the form the code really used.
void FakeModule::SetSelectedChannelsOn(quint32 mask)
{
    record("SetSelectedChannelsOn", {QVariant::fromValue(mask)});
}

void FakeModule::SetSelectedChannelsOff(quint32 mask)
{
    record("SetSelectedChannelsOff", {QVariant::fromValue(mask)});
}

void FakeModule::SetSelectedChannelsEmergencyOff(quint32 mask)
{
    record("SetSelectedChannelsEmergencyOff", {QVariant::fromValue(mask)});
}

void FakeModule::ClearSelectedChannelsEmergencyOff(quint32 mask)
{
    record("ClearSelectedChannelsEmergencyOff", {QVariant::fromValue(mask)});
}

// Likewise a single entry, with no per-channel commands and no change to the
// "GetChannelVoltageSet/..." readings. A whole number is written without decimals: 100.0f gives
// "SetAllChannelsVoltageSet(100)".
void FakeModule::SetAllChannelsVoltageSet(float vset)
{
    record("SetAllChannelsVoltageSet", {QVariant::fromValue(vset)});
}

void FakeModule::SetAllChannelsCurrentSet(float iset)
{
    record("SetAllChannelsCurrentSet", {QVariant::fromValue(iset)});
}

// The channel number goes into the key unchanged and is not checked against the channel count, so
// an out-of-range channel simply reads 0 unless the test filled its key.
quint32 FakeModule::GetChannelStatus(int channel)
{
    return static_cast<quint32>(number(QStringLiteral("GetChannelStatus/%1").arg(channel)));
}

quint32 FakeModule::GetChannelEventStatus(int channel)
{
    return static_cast<quint32>(number(QStringLiteral("GetChannelEventStatus/%1").arg(channel)));
}

void FakeModule::SetChannelEventStatus(int channel, quint32 status)
{
    record("SetChannelEventStatus", {QVariant::fromValue(channel), QVariant::fromValue(status)});
}

void FakeModule::ClearChannelEventStatus(int channel)
{
    record("ClearChannelEventStatus", {QVariant::fromValue(channel)});
}

quint32 FakeModule::GetChannelEventMask(int channel)
{
    return static_cast<quint32>(number(QStringLiteral("GetChannelEventMask/%1").arg(channel)));
}

void FakeModule::SetChannelEventMask(int channel, quint32 mask)
{
    record("SetChannelEventMask", {QVariant::fromValue(channel), QVariant::fromValue(mask)});
}

quint32 FakeModule::GetChannelControl(int channel)
{
    return static_cast<quint32>(number(QStringLiteral("GetChannelControl/%1").arg(channel)));
}

void FakeModule::SetChannelControl(int channel, quint32 control)
{
    record("SetChannelControl", {QVariant::fromValue(channel), QVariant::fromValue(control)});
}

void FakeModule::SetChannelEmergencyOff(int channel)
{
    record("SetChannelEmergencyOff", {QVariant::fromValue(channel)});
}

void FakeModule::ClearChannelEmergencyOff(int channel)
{
    record("ClearChannelEmergencyOff", {QVariant::fromValue(channel)});
}

float FakeModule::GetChannelVoltageNominal(int channel)
{
    return static_cast<float>(number(QStringLiteral("GetChannelVoltageNominal/%1").arg(channel)));
}

float FakeModule::GetChannelCurrentNominal(int channel)
{
    return static_cast<float>(number(QStringLiteral("GetChannelCurrentNominal/%1").arg(channel)));
}

float FakeModule::GetChannelVoltageSet(int channel)
{
    return static_cast<float>(number(QStringLiteral("GetChannelVoltageSet/%1").arg(channel)));
}

// The channel comes first in the text: SetChannelVoltageSet(2, 12.5f) is recorded as
// "SetChannelVoltageSet(2, 12.5)".
void FakeModule::SetChannelVoltageSet(int channel, float vset)
{
    record("SetChannelVoltageSet", {QVariant::fromValue(channel), QVariant::fromValue(vset)});
}

// Has its own key, apart from "GetChannelVoltageSet/...", so a test can let the measured value
// differ from the set value, for instance to play a ramp in progress.
float FakeModule::GetChannelVoltageMeasure(int channel)
{
    return static_cast<float>(number(QStringLiteral("GetChannelVoltageMeasure/%1").arg(channel)));
}

float FakeModule::GetChannelCurrentSet(int channel)
{
    return static_cast<float>(number(QStringLiteral("GetChannelCurrentSet/%1").arg(channel)));
}

void FakeModule::SetChannelCurrentSet(int channel, float iset)
{
    record("SetChannelCurrentSet", {QVariant::fromValue(channel), QVariant::fromValue(iset)});
}

float FakeModule::GetChannelCurrentMeasure(int channel)
{
    return static_cast<float>(number(QStringLiteral("GetChannelCurrentMeasure/%1").arg(channel)));
}

float FakeModule::GetChannelVoltageIlkMaxSet(int channel)
{
    return static_cast<float>(number(QStringLiteral("GetChannelVoltageIlkMaxSet/%1").arg(channel)));
}

void FakeModule::SetChannelVoltageIlkMaxSet(int channel, float ilkmax)
{
    record("SetChannelVoltageIlkMaxSet", {QVariant::fromValue(channel), QVariant::fromValue(ilkmax)});
}

float FakeModule::GetChannelVoltageIlkMinSet(int channel)
{
    return static_cast<float>(number(QStringLiteral("GetChannelVoltageIlkMinSet/%1").arg(channel)));
}

void FakeModule::SetChannelVoltageIlkMinSet(int channel, float ilkmin)
{
    record("SetChannelVoltageIlkMinSet", {QVariant::fromValue(channel), QVariant::fromValue(ilkmin)});
}

float FakeModule::GetChannelCurrentIlkMaxSet(int channel)
{
    return static_cast<float>(number(QStringLiteral("GetChannelCurrentIlkMaxSet/%1").arg(channel)));
}

void FakeModule::SetChannelCurrentIlkMaxSet(int channel, float ilkmax)
{
    record("SetChannelCurrentIlkMaxSet", {QVariant::fromValue(channel), QVariant::fromValue(ilkmax)});
}

float FakeModule::GetChannelCurrentIlkMinSet(int channel)
{
    return static_cast<float>(number(QStringLiteral("GetChannelCurrentIlkMinSet/%1").arg(channel)));
}

void FakeModule::SetChannelCurrentIlkMinSet(int channel, float ilkmin)
{
    record("SetChannelCurrentIlkMinSet", {QVariant::fromValue(channel), QVariant::fromValue(ilkmin)});
}

void FakeModule::SetChannelOn(int channel)
{
    record("SetChannelOn", {QVariant::fromValue(channel)});
}

void FakeModule::SetChannelOff(int channel)
{
    record("SetChannelOff", {QVariant::fromValue(channel)});
}

// Goes through text(), so one channel can have its own unit: with values_["voltageUnit/1"] = "kV",
// channel 1 gives "kV" and the others still give "V".
QString FakeModule::voltageUnit(int channel)
{
    return text(QStringLiteral("voltageUnit/%1").arg(channel));
}

QString FakeModule::currentUnit(int channel)
{
    return text(QStringLiteral("currentUnit/%1").arg(channel));
}

quint32 FakeModule::GetModuleIlkOutStatus()
{
    return static_cast<quint32>(number("GetModuleIlkOutStatus"));
}

quint32 FakeModule::GetModuleIlkOutControl()
{
    return static_cast<quint32>(number("GetModuleIlkOutControl"));
}

void FakeModule::SetModuleIlkOutControl(quint32 control)
{
    record("SetModuleIlkOutControl", {QVariant::fromValue(control)});
}

quint32 FakeModule::GetModuleIlkOutCount()
{
    return static_cast<quint32>(number("GetModuleIlkOutCount"));
}

quint32 FakeModule::GetModuleIlkOutLastTrigger()
{
    return static_cast<quint32>(number("GetModuleIlkOutLastTrigger"));
}

quint32 FakeModule::GetModuleIlkOutChnActualActive()
{
    return static_cast<quint32>(number("GetModuleIlkOutChnActualActive"));
}

quint32 FakeModule::GetModuleIlkOutChnEverTriggered()
{
    return static_cast<quint32>(number("GetModuleIlkOutChnEverTriggered"));
}

// Group, member and type are written in that order: (1, 3, 0) becomes "SetModuleFlexGroup(1, 3,
// 0)". The two getters below read separate keys and do not see it.
void FakeModule::SetModuleFlexGroup(int group, quint32 member, quint32 type)
{
    record("SetModuleFlexGroup",
           {QVariant::fromValue(group), QVariant::fromValue(member), QVariant::fromValue(type)});
}

quint32 FakeModule::GetModuleFlexGroupMemberList(int group)
{
    return static_cast<quint32>(number(QStringLiteral("GetModuleFlexGroupMemberList/%1").arg(group)));
}

quint32 FakeModule::GetModuleFlexGroupType(int group)
{
    return static_cast<quint32>(number(QStringLiteral("GetModuleFlexGroupType/%1").arg(group)));
}

// Kept under a different key from GetChannelVoltageNominal(), so a test that needs both values
// fills both. SetChannelVoltageNominal() changes neither.
float FakeModule::GetChannelVoltageHardwareNominal(int channel)
{
    return static_cast<float>(number(QStringLiteral("GetChannelVoltageHardwareNominal/%1").arg(channel)));
}

void FakeModule::SetChannelVoltageNominal(int channel, float maxset)
{
    record("SetChannelVoltageNominal", {QVariant::fromValue(channel), QVariant::fromValue(maxset)});
}

float FakeModule::GetChannelCurrentHardwareNominal(int channel)
{
    return static_cast<float>(number(QStringLiteral("GetChannelCurrentHardwareNominal/%1").arg(channel)));
}

void FakeModule::SetChannelCurrentNominal(int channel, float maxset)
{
    record("SetChannelCurrentNominal", {QVariant::fromValue(channel), QVariant::fromValue(maxset)});
}

void FakeModule::SetModuleSpecialControlCommand(quint32 command)
{
    record("SetModuleSpecialControlCommand", {QVariant::fromValue(command)});
}

quint32 FakeModule::GetModuleSpecialControlCommand()
{
    return static_cast<quint32>(number("GetModuleSpecialControlCommand"));
}

quint32 FakeModule::GetModuleSpecialControlStatus()
{
    return static_cast<quint32>(number("GetModuleSpecialControlStatus"));
}

// QVariant decodes the bytes as UTF-8 for the recorded text. A plain ASCII line therefore appears
// character for character.
void FakeModule::SendHexLine(const QByteArray& line)
{
    record("SendHexLine", {QVariant::fromValue(line)});
}

bool FakeModule::GetChannelDelayedTripEnabled(int channel)
{
    return number(QStringLiteral("GetChannelDelayedTripEnabled/%1").arg(channel)) != 0;
}

bool FakeModule::GetChannelDelayedTripRampDown(int channel)
{
    return number(QStringLiteral("GetChannelDelayedTripRampDown/%1").arg(channel)) != 0;
}

int FakeModule::GetChannelDelayedTripTime(int channel)
{
    return static_cast<int>(number(QStringLiteral("GetChannelDelayedTripTime/%1").arg(channel)));
}

// The flags appear as words between the numbers: (2, true, false, 100) gives
// "SetChannelDelayedTrip(2, true, false, 100)".
void FakeModule::SetChannelDelayedTrip(int channel, bool enabled, bool ramp, int delay)
{
    record("SetChannelDelayedTrip", {channel, enabled, ramp, delay});
}

bool FakeModule::useControllerUnits()
{
    return number("useControllerUnits") != 0;
}

void FakeModule::setUseControllerUnits(bool controllerUnits)
{
    record("setUseControllerUnits", {controllerUnits});
}

// voltageUnit() and FormatVoltageUnit() go on using the unit in the table. To change what they
// show, set values_["voltageUnit"].
void FakeModule::setVoltageUnit(const QString& unit)
{
    record("setVoltageUnit", {unit});
}

int FakeModule::voltagePrecision()
{
    return static_cast<int>(number("voltagePrecision"));
}

void FakeModule::setVoltagePrecision(int precision)
{
    record("setVoltagePrecision", {precision});
}

void FakeModule::setCurrentUnit(const QString& unit)
{
    record("setCurrentUnit", {unit});
}

int FakeModule::currentPrecision()
{
    return static_cast<int>(number("currentPrecision"));
}

void FakeModule::setCurrentPrecision(int precision)
{
    record("setCurrentPrecision", {precision});
}

// Does not feed VerifyModuleBaseAddress(). A test of a successful programming step fills
// "VerifyModuleBaseAddress" with the expected address, and one of a failed step leaves it at 0 or
// gives another value.
void FakeModule::ProgramModuleBaseAddress(quint16 address)
{
    record("ProgramModuleBaseAddress", {QVariant::fromValue(address)});
}

quint16 FakeModule::VerifyModuleBaseAddress()
{
    return static_cast<quint16>(number("VerifyModuleBaseAddress"));
}

// Fixed at one decimal, whatever voltagePrecision() says. The separators follow the default
// locale, so 12.34 becomes "12.3" in English but "12,3" in German; a test that compares the text
// should set the locale.
QString FakeModule::FormatVoltage(double v)
{
    return QLocale().toString(v, 'f', 1);
}

// Three decimals, so 0.5 becomes "0.500" in an English locale. Like FormatVoltage(), it leaves
// nothing in reads_.
QString FakeModule::FormatCurrent(double i)
{
    return QLocale().toString(i, 'f', 3);
}

// Has no channel argument and so takes channel 0's unit. With the defaults, 12.34 gives "12.3 V"
// in an English locale, and "voltageUnit/0" is added to reads_. Both inner calls are virtual, so a
// derived class that overrides either also changes this result.
QString FakeModule::FormatVoltageUnit(double v)
{
    return FormatVoltage(v) + " " + voltageUnit(0);
}

// The unit is only appended and the number is not rescaled: 0.5 gives "0.500 mA" with the default
// unit, so the caller passes a value already in that unit.
QString FakeModule::FormatCurrentUnit(double i)
{
    return FormatCurrent(i) + " " + currentUnit(0);
}

// Writes just three entries and leaves the others alone, so it can be called before or after a
// test's own settings for other keys. Per-channel readings are not created: with four channels,
// the status and voltages of each read 0 until they are filled. It writes without the lock, so
// call it before another thread uses the module.
void makeConnected(FakeModule& module, int serial, int channels)
{
    module.values_["connected"] = true;
    module.values_["GetModuleSerialNumber"] = serial;
    module.values_["GetModuleChannelNumber"] = channels;
}

}  // namespace fakes
