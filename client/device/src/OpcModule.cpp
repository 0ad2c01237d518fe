/*
 * Drives one module through OPC items: a call builds an item name from the module's prefix and
 * reads or writes it over the shared binding, holding a recursive lock that belongs to that
 * binding. Channel voltages and currents also pass a unit step, which converts between the
 * server's unit, remembered for a time, and the unit chosen here, unless controller units are in
 * use. Delayed trips live in variable groups, which are read by selecting a group and waiting
 * until the server shows it. Refresh passes list beforehand the items to be fetched together.
 * Calls with no item behind them return zero or do nothing.
 */
#include "client/device/OpcModule.h"
#include "client/device/StatusBits.h"

#include "client/device/DeviceUnits.h"
#include "client/device/OpcController.h"
#include "RefreshEntries.h"
#include "SerialNumber.h"

#include <algorithm>
#include <thread>

using namespace deviceunits;

namespace {

constexpr int kMaxChannels = BaseModule::kMaxChannels;
constexpr int kMaxGroups = BaseModule::kMaxGroups;

// How long a group read waits for the server to show the selected group (it
// takes a few ms: a frame to the module and its answer), and how often it looks.
constexpr auto kWriteShownWithin = std::chrono::milliseconds(1000);
constexpr auto kWriteShownPoll = std::chrono::milliseconds(2);
// A group read waits for the module's answer as long as the module is alive,
// up to this bound: a busy server takes well over a second to show it.
constexpr auto kGroupShownWithin = std::chrono::milliseconds(10000);
// The window's thread (its calls bounded) waits no longer than a second, its
// events stopped meanwhile; it asks for the selection again halfway.
constexpr auto kGroupShownWithinOnBoundedThread = kWriteShownWithin;

// Has to hold before channelPrefixes_ is indexed or channelBit() is called.
bool validChannel(int channel)
{
    return channel >= 0 && channel < kMaxChannels;
}
bool validGroup(int group)
{
    return group >= 0 && group < kMaxGroups;
}
// Check the channel first: shifting a 32-bit value by 32 or more is undefined. Channel 3 gives
// 0x8.
quint32 channelBit(int channel)
{
    return quint32(1) << channel;
}

// Variable-group type word of a channel's delayed trip.
constexpr quint32 kTimeoutGroup = 0xC000;
// The action is a two-bit field, so compare it through kActionMask: testing one bit alone would
// also accept a word with both set.
constexpr quint32 kActionRampDown = 0x1000;
constexpr quint32 kActionSwitchOff = 0x2000;
constexpr quint32 kActionMask = 0x3000;
// The delay takes the low twelve bits, 0 to 4095.
constexpr quint32 kTimeoutMask = 0xFFF;

}  // namespace

OpcModule::OpcModule(OpcController* controller, const QString& prefix)
    : binding_(controller ? controller->binding() : std::make_shared<OpcBinding>()),
      prefix_(prefix.endsWith(QLatin1Char('.')) ? prefix : prefix + QLatin1Char('.'))
{
    // The channel prefixes are built once, so that reads need not format numbers. With the prefix
    // "A.B." channel 3 becomes "A.B.ch03.", the number padded to two digits.
    for (int channel = 0; channel < kMaxChannels; ++channel)
        channelPrefixes_[static_cast<size_t>(channel)] =
            prefix_ + QStringLiteral("ch%1.").arg(channel, 2, 10, QLatin1Char('0'));
    // The channel count is the number of entries in the controller's list that begin with this
    // module's prefix and "ch". The list was read when the controller started, so channels that
    // appear later are not counted.
    if (controller) {
        const QString channelPrefix = prefix_ + QLatin1String("ch");
        for (const QString& entry : controller->channelList())
            if (entry.startsWith(channelPrefix))
                ++channelCount_;
    }
    // Reading the class now also sets the firmware name, before a caller asks for it.
    GetModuleDeviceClass();
}

OpcModule::~OpcModule() = default;

// The returned pointer addresses the mutex but shares ownership of the binding, so the mutex stays
// valid for as long as the caller keeps the pointer, even after this module is destroyed.
std::shared_ptr<std::recursive_mutex> OpcModule::deviceLock() const
{
    return std::shared_ptr<std::recursive_mutex>(binding_, &binding_->lock());
}

// The mutex must be recursive because locked methods call each other: SetModuleControl() holds it
// while setAdjustment() takes it again. Modules on the same binding share it, so a long wait in
// one holds up the others.
std::unique_lock<std::recursive_mutex> OpcModule::hold() const
{
    return std::unique_lock<std::recursive_mutex>(binding_->lock());
}

QString OpcModule::moduleItem(const char* name) const
{
    return prefix_ + QLatin1String(name);
}

// A channel out of range gives an empty name instead of an index past the array.
QString OpcModule::channelItem(int channel, const char* name) const
{
    if (!validChannel(channel))
        return QString();
    return channelPrefixes_[static_cast<size_t>(channel)] + QLatin1String(name);
}

// Addresses an item one level above the module's own: the part of the prefix before its first dot
// is kept, so "A.B." and LogLevel give "A.LogLevel".
QString OpcModule::lineItem(const char* name) const
{
    return prefix_.section(QLatin1Char('.'), 0, 0) + QLatin1Char('.') + QLatin1String(name);
}

// Gives the unit text of an item, from memory while the entry is younger than unitMemory_.
// UnitRead::Afresh passes over the memory but still renews it. An empty answer removes the entry,
// so the next call asks the server again instead of returning an outdated unit.
QString OpcModule::unitText(const QString& unitItem, UnitRead how)
{
    if (!binding_->isOpen())
        return QString();
    // The time is taken before the request, so a slow answer counts as older, not younger, than it
    // is.
    const auto now = clock_();
    const auto known = unitTexts_.constFind(unitItem);
    if (how == UnitRead::Remembered && known != unitTexts_.cend() && now - known->readAt < unitMemory_)
        return known->text;
    const QString text = binding_->getString(unitItem + QLatin1String("#100"));
    if (text.isEmpty())
        unitTexts_.remove(unitItem);
    else
        unitTexts_.insert(unitItem, KnownUnit{text, now});
    return text;
}

// Turns the unit text into an exponent, where 0 stands for V or A. An empty optional means that
// the unit is not known, and readers and writers treat that case differently.
std::optional<int> OpcModule::serverUnit(const QString& unitItem, Quantity quantity, UnitRead how)
{
    const QString text = unitText(unitItem, how);
    return quantity == Quantity::Voltage ? voltageUnitExponent(text) : currentUnitExponent(text);
}

int OpcModule::clientUnit(Quantity quantity) const
{
    return quantity == Quantity::Voltage ? voltageIndexExponent(voltageUnitIndex_)
                                         : currentIndexExponent(currentUnitIndex_);
}

// Converts from the server's unit to the client's. The unit may come from memory here: a wrong one
// spoils a displayed value until the entry expires, whereas writeConverted() would send it to the
// device and therefore reads the unit anew.
float OpcModule::readConverted(const QString& item, const QString& unitItem, Quantity quantity)
{
    const float value = binding_->getFloat(item);
    if (useControllerUnits_)
        return value;
    // A unit that cannot be read is taken as V or A.
    return convertUnit(value, serverUnit(unitItem, quantity, UnitRead::Remembered).value_or(0),
                       clientUnit(quantity));
}

// The reverse of readConverted(): from the client's unit to the server's. If the unit cannot be
// determined nothing is written and the caller is not told, so read the value back where it
// matters.
void OpcModule::writeConverted(const QString& item, const QString& unitItem, Quantity quantity, float value)
{
    if (useControllerUnits_) {
        binding_->setFloat(item, value);
        return;
    }
    // Without the server's unit the factor is unknown: a guess could be 1000 off.
    const std::optional<int> unit = serverUnit(unitItem, quantity, UnitRead::Afresh);
    if (!unit)
        return;
    binding_->setFloat(item, convertUnit(value, clientUnit(quantity), *unit));
}

// The value's item is also its unit item, so set, measured and nominal values may each have a
// different unit on the server. A channel out of range reads as 0, which looks the same as a true
// zero.
float OpcModule::readChannel(int channel, const char* name, Quantity quantity)
{
    if (!validChannel(channel))
        return 0.0f;
    const QString item = channelItem(channel, name);
    return readConverted(item, item, quantity);
}

void OpcModule::writeChannel(int channel, const char* name, Quantity quantity, float value)
{
    if (!validChannel(channel))
        return;
    const QString item = channelItem(channel, name);
    writeConverted(item, item, quantity, value);
}

// Bits at or above the channel count are ignored. With four channels the mask 0x15 writes ch00 and
// ch02, and bit 4 has no effect. The second bound in the loop keeps channelBit() and the prefix
// array within range should the list hold more than kMaxChannels entries.
void OpcModule::switchChannels(Switch what, quint32 bits, bool set)
{
    // Each channel through its own item: the server changes that channel's
    // bit alone, in one step, so that two clients switching other channels
    // of the module at the same time cannot undo each other.
    const char* name = what == Switch::On ? "On" : "Emergency";
    for (int channel = 0; channel < channelCount_ && channel < kMaxChannels; ++channel)
        if (bits & channelBit(channel))
            binding_->setBool(channelItem(channel, name), set);
}

// Selects a group and waits for its 32-bit word. Call it with the lock held: another thread
// selecting a different group on this module meanwhile would disturb the sequence. The lock stays
// held through the whole wait, up to ten seconds, or one on a bounded thread. The result is empty
// after a failed read, a module no longer alive or a timeout.
std::optional<quint32> OpcModule::flexGroupVariable(int group)
{
    const QString number = moduleItem("GroupNumber");
    const QString variable = moduleItem("GroupVariable");
    binding_->setUw8(number, static_cast<quint8>(group));
    // Until the module has answered the selection GroupVariable holds the group
    // selected before; the answer shows the new group number as well. An
    // answer for another group (a selection still on its way) can land between
    // two reads, so a value counts once two reads of it, each between two
    // reads of the number showing the group, agree. Such an answer can also
    // land after the one for this group: a selection not shown within a
    // second is asked again (it reads the group, it changes nothing).
    std::optional<quint32> previous;
    const auto start = std::chrono::steady_clock::now();
    const auto within = OpcBinding::bounded() ? kGroupShownWithinOnBoundedThread : kGroupShownWithin;
    const auto giveUpAt = start + within;
    // On an ordinary thread this is the smaller of 1000 and 5000 ms, so the selection is repeated
    // about once a second; on a bounded thread it is the smaller of 1000 and 500 ms, so it is
    // repeated halfway.
    const auto selectAgainAfter =
        std::min<std::chrono::steady_clock::duration>(kWriteShownWithin, within / 2);
    auto selectAgainAt = start + selectAgainAfter;
    for (;;) {
        bool known = true;
        const std::optional<quint32> value = groupSample(number, variable, group, &known);
        if (!known)
            return std::nullopt;
        // The two samples must follow each other directly. A sample without a value empties
        // previous, so a value, a miss and the same value again do not count. The shortest success
        // is two samples, six reads in all. The test for a value is needed because two empty
        // optionals compare equal.
        if (value && value == previous)
            return value;
        previous = value;
        const auto now = std::chrono::steady_clock::now();
        // Checked after the comparison, so an answer completed by the last sample is still
        // returned.
        if (now >= giveUpAt)
            return std::nullopt;
        // After a first good sample the confirming one follows at once. Sleeping or selecting
        // again here would only give the group number time to change.
        if (value)
            continue;
        if (now >= selectAgainAt) {
            binding_->setUw8(number, static_cast<quint8>(group));
            // Counted from now and not from the planned time, so that slow reads do not lead to a
            // burst of overdue selections.
            selectAgainAt = now + selectAgainAfter;
        }
        std::this_thread::sleep_for(kWriteShownPoll);
    }
}

// Takes one sample: group number, variable, group number again. A returned value was read between
// two matching numbers. An empty result with known still true means try again; with known false,
// further waiting is pointless and the caller gives up. The caller sets known to true beforehand,
// as success does not set it.
std::optional<quint32> OpcModule::groupSample(const QString& numberItem, const QString& variableItem,
                                              int group, bool* known)
{
    bool ok = false;
    // The order matters: getUw8() fills ok before the right side of || reads it. A different
    // number is normal while the selection is under way, so Alive then decides whether to go on
    // waiting.
    if (binding_->getUw8(numberItem, &ok) != group || !ok) {
        // A module that does not answer never shows it; a failed read will not either.
        *known = ok && binding_->getBool(moduleItem("Alive"));
        return std::nullopt;
    }
    // Unlike a changed group number, a failed read of the variable ends the wait at once.
    const quint32 value = binding_->getUw32(variableItem, &ok);
    if (!ok) {
        *known = false;
        return std::nullopt;
    }
    // The number may have changed while the variable was being read, and then the value could
    // belong to another group. The sample is dropped and known stays true, so the caller tries
    // again.
    if (binding_->getUw8(numberItem, &ok) != group || !ok)
        return std::nullopt;
    return value;
}

// --- refresh passes --------------------------------------------------------

namespace {

void addRead(std::vector<OpcBinding::ItemRead>& reads, const QString& itemId, OpcBinding::Kind kind)
{
    OpcBinding::ItemRead read;
    read.itemId = itemId;
    read.kind = kind;
    reads.push_back(std::move(read));
}

}  // namespace

// Applies the same age test as unitText(), so the unit joins the list just when a remembered text
// would no longer do.
void OpcModule::addUnitRead(std::vector<OpcBinding::ItemRead>& reads, const QString& unitItem)
{
    const auto known = unitTexts_.constFind(unitItem);
    if (known != unitTexts_.cend() && clock_() - known->readAt < unitMemory_)
        return;
    addRead(reads, unitItem + QLatin1String("#100"), OpcBinding::Kind::String);
}

// Adds a value and the unit its reader will need. For VMeas with controller units that is the unit
// of NominalV, since voltageUnit() asks for that one; otherwise it is the unit of VMeas itself,
// which the conversion uses.
void OpcModule::addChannelReads(std::vector<OpcBinding::ItemRead>& reads, int channel, const char* name,
                                const char* unitName)
{
    const QString item = channelItem(channel, name);
    addRead(reads, item, OpcBinding::Kind::Float);
    // readConverted's unit, or the unit getter's (voltageUnit, currentUnit).
    addUnitRead(reads, useControllerUnits_ ? channelItem(channel, unitName) : item);
}

// Without a group read in the library nothing is collected. Entries are gathered by binding, so
// modules that share one add to the same list and do not replace each other's items.
void OpcModule::addRefreshReads(RefreshReads& reads, RefreshPass pass, int channel)
{
    if (!binding_->canReadMany())
        return;
    std::vector<OpcBinding::ItemRead> items = refreshReads(pass, channel);
    std::vector<OpcBinding::ItemRead>& entry = reads.entries().of(binding_);
    entry.insert(entry.end(), std::make_move_iterator(items.begin()), std::make_move_iterator(items.end()));
}

// Lists what a pass will read, and has to be kept in step with the getters, in item name as well
// as kind: GetModuleStatus() reads Status as 16 bits, so it is listed as Uw16. DeviceID leads each
// list. States, Row and Sweep return early; a pass of another kind runs on to the module values
// and the channels' nominals.
std::vector<OpcBinding::ItemRead> OpcModule::refreshReads(RefreshPass pass, int channel)
{
    const auto lock = hold();
    using Kind = OpcBinding::Kind;
    std::vector<OpcBinding::ItemRead> reads;
    addRead(reads, moduleItem("DeviceID"), Kind::String);
    if (pass == RefreshPass::States) {
        addRead(reads, moduleItem("Alive"), Kind::Bool);
        return reads;
    }
    if (pass == RefreshPass::Row) {
        addRead(reads, moduleItem("Status"), Kind::Uw16);
        addRead(reads, moduleItem("setAdjust"), Kind::Bool);
        addRead(reads, moduleItem("setKillEnable"), Kind::Bool);
        // Without a valid channel the row still gets its module items.
        if (!validChannel(channel))
            return reads;
        addChannelReads(reads, channel, "NominalV", "NominalV");
        addChannelReads(reads, channel, "NominalI", "NominalI");
        addChannelReads(reads, channel, "VSet", "NominalV");
        addChannelReads(reads, channel, "ISet", "NominalI");
        addChannelReads(reads, channel, "VMeas", "NominalV");
        addChannelReads(reads, channel, "IMeas", "NominalI");
        for (const char* name : {"Status", "EventStatus", "EventMask"})
            addRead(reads, channelItem(channel, name), Kind::Uw16);
        return reads;
    }
    addRead(reads, moduleItem("BoardTemp"), Kind::Float);
    if (pass == RefreshPass::Sweep) {
        // For sixteen channels this makes 64 items besides DeviceID and BoardTemp, plus the units
        // not remembered at the moment.
        for (int channel = 0; channel < channelCount_ && channel < kMaxChannels; ++channel) {
            addChannelReads(reads, channel, "VMeas", "NominalV");
            addChannelReads(reads, channel, "IMeas", "NominalI");
            addChannelReads(reads, channel, "VSet", "NominalV");
            addRead(reads, channelItem(channel, "Status"), Kind::Uw16);
        }
        return reads;
    }
    // FormatVoltageUnit() and FormatCurrentUnit() take the unit of channel 0. With client units
    // that text comes from the chosen index and needs no read.
    if (useControllerUnits_) {
        addUnitRead(reads, channelItem(0, "NominalV"));
        addUnitRead(reads, channelItem(0, "NominalI"));
    }
    for (const char* name :
         {"Supply5V", "Supply24V", "HardwareVLimit", "HardwareILimit", "RampSpeed", "IRampSpeed"})
        addRead(reads, moduleItem(name), Kind::Float);
    for (const char* name : {"EventStatus", "EventMask", "EventChannelStatus", "EventChannelMask"})
        addRead(reads, moduleItem(name), Kind::Uw16);
    // The hardware nominals, which a stopped module's pass reads.
    for (int channel = 0; channel < channelCount_ && channel < kMaxChannels; ++channel) {
        addChannelReads(reads, channel, "NominalV", "NominalV");
        addChannelReads(reads, channel, "NominalI", "NominalI");
    }
    return reads;
}

// --- identity and state --------------------------------------------------

bool OpcModule::connected()
{
    const auto lock = hold();
    return binding_->getBool(moduleItem("Alive"));
}

// Returns one text even when several alarms are set: the first match in table order. For 0x21,
// bits 5 and 0, that is "Supply" and not "Current Trip". A failed read gives an empty text, the
// same as no alarm, so connected() has to tell the two apart.
QString OpcModule::alarmMessage()
{
    const auto lock = hold();
    bool ok = false;
    const quint8 alarms = binding_->getUw8(moduleItem("AlarmInformation"), &ok);
    if (!ok)
        return QString();
    // Most important first: bit and text.
    static const struct {
        int bit;
        const char* text;
    } kAlarms[] = {{5, "Supply"},       {6, "Overtemperature"}, {4, "Safety Loop"},  {1, "Inhibit"},
                   {0, "Current Trip"}, {2, "Current Limit"},   {3, "Voltage Limit"}};
    for (const auto& alarm : kAlarms)
        if (alarms & (1u << alarm.bit))
            return QString::fromLatin1(alarm.text);
    return QString();
}

// The base class builds the name from what setFirmwareName() stored, so the device class is read
// first; otherwise the name could belong to an earlier reading.
QString OpcModule::firmwareName()
{
    const auto lock = hold();
    GetModuleDeviceClass();
    return BaseModule::firmwareName();
}

// More than a getter: it also stores the class and updates the firmware name, which the
// constructor and firmwareName() depend on.
int OpcModule::GetModuleDeviceClass()
{
    const auto lock = hold();
    const int deviceClass = binding_->getUw8(moduleItem("DeviceClass"));
    deviceClass_ = deviceClass;
    setFirmwareName(deviceClass);
    return deviceClass;
}

quint32 OpcModule::GetModulePlacedChannels()
{
    return 0;
}

int OpcModule::GetModuleSerialNumber()
{
    const auto lock = hold();
    return serialNumberOf(binding_->getString(moduleItem("DeviceID")));
}

QString OpcModule::GetModuleFirmwareRelease()
{
    const auto lock = hold();
    return binding_->getString(moduleItem("SoftwareID"));
}

quint32 OpcModule::GetModuleDecoderRelease()
{
    return 0;
}

void OpcModule::doClear()
{
    const auto lock = hold();
    binding_->setBool(moduleItem("doClear"), true);
}

void OpcModule::setAdjustment(bool set)
{
    const auto lock = hold();
    binding_->setBool(moduleItem("setAdjust"), set);
}

bool OpcModule::adjustment()
{
    const auto lock = hold();
    return binding_->getBool(moduleItem("setAdjust"));
}

// Drops the last character, which is the dot the constructor made sure of: "A.B." becomes "A.B".
QString OpcModule::GetModuleAddress()
{
    return prefix_.left(prefix_.size() - 1);
}

quint16 OpcModule::GetModuleBaseAddress()
{
    return 0;
}
void OpcModule::SetModuleBaseAddress(quint16) {}

// --- module values ---------------------------------------------------------

float OpcModule::GetModuleTemperature()
{
    const auto lock = hold();
    return binding_->getFloat(moduleItem("BoardTemp"));
}

float OpcModule::GetModuleSupplyP5()
{
    const auto lock = hold();
    return binding_->getFloat(moduleItem("Supply5V"));
}

// The value comes from the Supply24V item, and GetModuleSupplyP24() returns the same reading.
float OpcModule::GetModuleSupplyP12()
{
    const auto lock = hold();
    return binding_->getFloat(moduleItem("Supply24V"));
}

float OpcModule::GetModuleSupplyP24()
{
    return GetModuleSupplyP12();
}
float OpcModule::GetModuleSupplyN12()
{
    return 0.0f;
}

quint32 OpcModule::GetModuleAdcSamplesPerSecond()
{
    const auto lock = hold();
    return binding_->getUw16(moduleItem("ADCFilterFrequency"));
}

// The item is 16 bits wide, so the rate has to lie between 0 and 65535.
void OpcModule::SetModuleAdcSamplesPerSecond(quint32 sps)
{
    const auto lock = hold();
    binding_->setUw16(moduleItem("ADCFilterFrequency"), static_cast<quint16>(sps));
}

quint32 OpcModule::GetModuleDigitalFilter()
{
    return 0;
}
void OpcModule::SetModuleDigitalFilter(quint32) {}

// The hardware limits are percentages of the nominal values: never converted.
float OpcModule::GetModuleVoltageLimit()
{
    const auto lock = hold();
    return binding_->getFloat(moduleItem("HardwareVLimit"));
}

float OpcModule::GetModuleCurrentLimit()
{
    const auto lock = hold();
    return binding_->getFloat(moduleItem("HardwareILimit"));
}

quint32 OpcModule::GetModuleStatus()
{
    const auto lock = hold();
    return binding_->getUw16(moduleItem("Status"));
}

quint32 OpcModule::GetModuleEventStatus()
{
    const auto lock = hold();
    return binding_->getUw16(moduleItem("EventStatus"));
}

void OpcModule::SetModuleEventStatus(quint32 status)
{
    const auto lock = hold();
    binding_->setUw16(moduleItem("EventStatus"), static_cast<quint16>(status));
}

// Clearing means writing a one to each event bit; the setter cuts the value to 0xFFFF.
void OpcModule::ClearModuleEventStatus()
{
    SetModuleEventStatus(0xFFFFFFFFu);
}

quint32 OpcModule::GetModuleEventChannelStatus()
{
    const auto lock = hold();
    return binding_->getUw16(moduleItem("EventChannelStatus"));
}

void OpcModule::ClearModuleEventChannelStatus()
{
    const auto lock = hold();
    binding_->setUw16(moduleItem("EventChannelStatus"), 0xFFFF);
}

quint32 OpcModule::GetModuleEventChannelMask()
{
    const auto lock = hold();
    return binding_->getUw16(moduleItem("EventChannelMask"));
}

void OpcModule::SetModuleEventChannelMask(quint32 mask)
{
    const auto lock = hold();
    binding_->setUw16(moduleItem("EventChannelMask"), static_cast<quint16>(mask));
}

quint32 OpcModule::GetModuleEventGroupStatus()
{
    return 0;
}
quint32 OpcModule::GetModuleEventGroupMask()
{
    return 0;
}
void OpcModule::SetModuleEventGroupMask(quint32) {}
void OpcModule::ClearModuleEventGroupStatus() {}

quint32 OpcModule::GetModuleEventMask()
{
    const auto lock = hold();
    return binding_->getUw16(moduleItem("EventMask"));
}

void OpcModule::SetModuleEventMask(quint32 mask)
{
    const auto lock = hold();
    binding_->setUw16(moduleItem("EventMask"), static_cast<quint16>(mask));
}

// The word is put together from two separate items, so bits other than these two read as 0. The
// outer lock keeps another thread using this binding from changing one item between the two reads.
quint32 OpcModule::GetModuleControl()
{
    const auto lock = hold();
    const quint32 adjust = adjustment() ? module_control::kAdjust : 0;
    const quint32 kill = GetModuleKillEnable() ? module_control::kKillEnable : 0;
    return kill | adjust;
}

// Both switches are written on each call, so a word without kAdjust or kKillEnable turns that
// function off. To change one of them, start from GetModuleControl(). kClearEvents is a command
// and is not part of the word read back. The clear goes out first, before the new settings.
void OpcModule::SetModuleControl(quint32 newControl)
{
    const auto lock = hold();
    if (newControl & module_control::kClearEvents)
        doClear();
    setAdjustment(newControl & module_control::kAdjust);
    SetModuleKillEnable(newControl & module_control::kKillEnable);
}

float OpcModule::GetModuleVoltageRampSpeed()
{
    const auto lock = hold();
    return binding_->getFloat(moduleItem("RampSpeed"));
}

void OpcModule::SetModuleVoltageRampSpeed(float vramp)
{
    const auto lock = hold();
    binding_->setFloat(moduleItem("RampSpeed"), vramp);
}

float OpcModule::GetModuleCurrentRampSpeed()
{
    const auto lock = hold();
    return binding_->getFloat(moduleItem("IRampSpeed"));
}

void OpcModule::SetModuleCurrentRampSpeed(float iramp)
{
    const auto lock = hold();
    binding_->setFloat(moduleItem("IRampSpeed"), iramp);
}

bool OpcModule::GetModuleKillEnable()
{
    const auto lock = hold();
    return binding_->getBool(moduleItem("setKillEnable"));
}

void OpcModule::SetModuleKillEnable(bool enable)
{
    const auto lock = hold();
    binding_->setBool(moduleItem("setKillEnable"), enable);
}

// The number counted in the constructor; the server is not asked.
int OpcModule::GetModuleChannelNumber()
{
    return channelCount_;
}
quint32 OpcModule::GetModuleRestartTime()
{
    return 0;
}
void OpcModule::SetModuleRestartTime(quint32) {}

// --- switching -------------------------------------------------------------

void OpcModule::SetSelectedChannelsOn(quint32 mask)
{
    const auto lock = hold();
    switchChannels(Switch::On, mask, true);
}

void OpcModule::SetSelectedChannelsOff(quint32 mask)
{
    const auto lock = hold();
    switchChannels(Switch::On, mask, false);
}

// Emergency off has an item of its own. Clearing it later writes false to that same item and
// leaves On untouched, so these calls do not switch a channel on again.
void OpcModule::SetSelectedChannelsEmergencyOff(quint32 mask)
{
    const auto lock = hold();
    switchChannels(Switch::Emergency, mask, true);
}

void OpcModule::ClearSelectedChannelsEmergencyOff(quint32 mask)
{
    const auto lock = hold();
    switchChannels(Switch::Emergency, mask, false);
}

// The value goes to one module item and the server spreads it, so there is a single conversion,
// with the unit of channel 0's VSet. If that unit cannot be read, no channel is changed.
void OpcModule::SetAllChannelsVoltageSet(float vset)
{
    const auto lock = hold();
    // The all-channel value is in the channels' unit.
    writeConverted(moduleItem("VSetAllChannels"), channelItem(0, "VSet"), Quantity::Voltage, vset);
}

void OpcModule::SetAllChannelsCurrentSet(float iset)
{
    const auto lock = hold();
    writeConverted(moduleItem("ISetAllChannels"), channelItem(0, "ISet"), Quantity::Current, iset);
}

// --- channel words ---------------------------------------------------------

quint32 OpcModule::GetChannelStatus(int channel)
{
    const auto lock = hold();
    // A channel out of range reads as 0 without a request, here and in the other word getters.
    return validChannel(channel) ? binding_->getUw16(channelItem(channel, "Status")) : 0;
}

quint32 OpcModule::GetChannelEventStatus(int channel)
{
    const auto lock = hold();
    return validChannel(channel) ? binding_->getUw16(channelItem(channel, "EventStatus")) : 0;
}

void OpcModule::SetChannelEventStatus(int channel, quint32 status)
{
    const auto lock = hold();
    if (validChannel(channel))
        binding_->setUw16(channelItem(channel, "EventStatus"), static_cast<quint16>(status));
}

// As for the module, writing ones clears; the setter also does the range check and cuts the value
// to 16 bits.
void OpcModule::ClearChannelEventStatus(int channel)
{
    SetChannelEventStatus(channel, 0xFFFFFFFFu);
}

quint32 OpcModule::GetChannelEventMask(int channel)
{
    const auto lock = hold();
    return validChannel(channel) ? binding_->getUw16(channelItem(channel, "EventMask")) : 0;
}

void OpcModule::SetChannelEventMask(int channel, quint32 mask)
{
    const auto lock = hold();
    if (validChannel(channel))
        binding_->setUw16(channelItem(channel, "EventMask"), static_cast<quint16>(mask));
}

quint32 OpcModule::GetChannelControl(int)
{
    return 0;
}
void OpcModule::SetChannelControl(int, quint32) {}

// The range check comes before channelBit(), which needs it. A channel that passes but is not
// below the module's own channel count still causes no write, because switchChannels() stops at
// that count.
void OpcModule::SetChannelEmergencyOff(int channel)
{
    const auto lock = hold();
    if (validChannel(channel))
        switchChannels(Switch::Emergency, channelBit(channel), true);
}

void OpcModule::ClearChannelEmergencyOff(int channel)
{
    const auto lock = hold();
    if (validChannel(channel))
        switchChannels(Switch::Emergency, channelBit(channel), false);
}

// --- channel values --------------------------------------------------------

float OpcModule::GetChannelVoltageNominal(int channel)
{
    const auto lock = hold();
    return readChannel(channel, "NominalV", Quantity::Voltage);
}

float OpcModule::GetChannelCurrentNominal(int channel)
{
    const auto lock = hold();
    return readChannel(channel, "NominalI", Quantity::Current);
}

float OpcModule::GetChannelVoltageSet(int channel)
{
    const auto lock = hold();
    return readChannel(channel, "VSet", Quantity::Voltage);
}

// The value is in the client's unit, or in the server's when controller units are in use.
void OpcModule::SetChannelVoltageSet(int channel, float vset)
{
    const auto lock = hold();
    writeChannel(channel, "VSet", Quantity::Voltage, vset);
}

float OpcModule::GetChannelVoltageMeasure(int channel)
{
    const auto lock = hold();
    return readChannel(channel, "VMeas", Quantity::Voltage);
}

float OpcModule::GetChannelCurrentSet(int channel)
{
    const auto lock = hold();
    return readChannel(channel, "ISet", Quantity::Current);
}

void OpcModule::SetChannelCurrentSet(int channel, float iset)
{
    const auto lock = hold();
    writeChannel(channel, "ISet", Quantity::Current, iset);
}

// A channel keeps its delayed trip in the group with its own number. Both bits of kTimeoutGroup
// must be set, hence the comparison with the whole constant. A group that cannot be read counts as
// type 0 and so as not enabled. The call may block while the group is being selected.
bool OpcModule::GetChannelDelayedTripEnabled(int channel)
{
    if (!validChannel(channel))
        return false;
    return (GetModuleFlexGroupType(channel) & kTimeoutGroup) == kTimeoutGroup;
}

// Looks at the action field alone, so ask GetChannelDelayedTripEnabled() whether the trip is in
// force. The field value 0x1000 gives true; 0x2000 gives false.
bool OpcModule::GetChannelDelayedTripRampDown(int channel)
{
    if (!validChannel(channel))
        return false;
    return (GetModuleFlexGroupType(channel) & kActionMask) == kActionRampDown;
}

// Returns -1 where there is no delayed trip, which keeps it apart from a delay of 0. The type word
// 0xD064 has both group bits set and 0x064 in the low bits, so the result is 100.
int OpcModule::GetChannelDelayedTripTime(int channel)
{
    if (!validChannel(channel))
        return -1;
    // Kept in a variable because each read selects the group anew and may wait for seconds.
    const quint32 type = GetModuleFlexGroupType(channel);
    if ((type & kTimeoutGroup) != kTimeoutGroup)
        return -1;
    return static_cast<int>(type & kTimeoutMask);
}

// Writes the group that carries the channel's number, with that channel as its single member.
// Channel 3 with ramp and a delay of 100 gives member 0x8 and type 0xC000 + 0x1000 + 0x064 =
// 0xD064. Switching the trip off clears members and type. The delay has to be 0 to 4095, the width
// of its field.
void OpcModule::SetChannelDelayedTrip(int channel, bool enabled, bool ramp, int delay)
{
    if (!validChannel(channel))
        return;
    if (!enabled) {
        SetModuleFlexGroup(channel, 0, 0);
        return;
    }
    const quint32 type = kTimeoutGroup | (ramp ? kActionRampDown : kActionSwitchOff) |
                         (static_cast<quint32>(delay) & kTimeoutMask);
    SetModuleFlexGroup(channel, channelBit(channel), type);
}

float OpcModule::GetChannelCurrentMeasure(int channel)
{
    const auto lock = hold();
    return readChannel(channel, "IMeas", Quantity::Current);
}

// The server publishes no channel bounds.
float OpcModule::GetChannelVoltageIlkMaxSet(int)
{
    return 0.0f;
}
void OpcModule::SetChannelVoltageIlkMaxSet(int, float) {}
float OpcModule::GetChannelVoltageIlkMinSet(int)
{
    return 0.0f;
}
void OpcModule::SetChannelVoltageIlkMinSet(int, float) {}
float OpcModule::GetChannelCurrentIlkMaxSet(int)
{
    return 0.0f;
}
void OpcModule::SetChannelCurrentIlkMaxSet(int, float) {}
float OpcModule::GetChannelCurrentIlkMinSet(int)
{
    return 0.0f;
}
void OpcModule::SetChannelCurrentIlkMinSet(int, float) {}

void OpcModule::SetChannelOn(int channel)
{
    const auto lock = hold();
    if (validChannel(channel))
        switchChannels(Switch::On, channelBit(channel), true);
}

void OpcModule::SetChannelOff(int channel)
{
    const auto lock = hold();
    if (validChannel(channel))
        switchChannels(Switch::On, channelBit(channel), false);
}

// --- units and formats -----------------------------------------------------

bool OpcModule::useControllerUnits()
{
    const auto lock = hold();
    return useControllerUnits_;
}

// While on, values pass unconverted in both directions and unit texts come from the server. Set
// values given afterwards are therefore read in another unit than before.
void OpcModule::setUseControllerUnits(bool opcUnits)
{
    const auto lock = hold();
    useControllerUnits_ = opcUnits;
}

QString OpcModule::FormatVoltage(double v)
{
    const auto lock = hold();
    return formatNumber(v, voltagePrecision_);
}

// The unit of channel 0 stands for the whole module. The number is not converted here, so it must
// already be in that unit. Passing both texts to one arg() call keeps a percent sign in the first
// from being taken for a placeholder.
QString OpcModule::FormatVoltageUnit(double v)
{
    const auto lock = hold();
    const QString unit = voltageUnit(0);
    return QStringLiteral("%1 %2").arg(FormatVoltage(v), unit);
}

// With client units the channel does not matter. With controller units the text read is also
// stored as the client's own unit, so after switching back the module goes on in the unit last
// seen from the server.
QString OpcModule::voltageUnit(int channel)
{
    const auto lock = hold();
    if (!useControllerUnits_)
        return voltageUnitText(voltageUnitIndex_);
    if (!validChannel(channel))
        return QString();
    const QString text = unitText(channelItem(channel, "NominalV"));
    setVoltageUnit(text);
    return text;
}

void OpcModule::setVoltageUnit(const QString& unit)
{
    const auto lock = hold();
    voltageUnitIndex_ = voltageUnitIndex(unit);
}

int OpcModule::voltagePrecision()
{
    const auto lock = hold();
    return voltagePrecision_;
}

void OpcModule::setVoltagePrecision(int precision)
{
    const auto lock = hold();
    voltagePrecision_ = precision;
}

QString OpcModule::FormatCurrent(double i)
{
    const auto lock = hold();
    return formatNumber(i, currentPrecision_);
}

QString OpcModule::FormatCurrentUnit(double i)
{
    const auto lock = hold();
    const QString unit = currentUnit(0);
    return QStringLiteral("%1 %2").arg(FormatCurrent(i), unit);
}

// Works like voltageUnit(), with NominalI as the unit item, and likewise changes the stored client
// unit when controller units are in use.
QString OpcModule::currentUnit(int channel)
{
    const auto lock = hold();
    if (!useControllerUnits_)
        return currentUnitText(currentUnitIndex_);
    if (!validChannel(channel))
        return QString();
    const QString text = unitText(channelItem(channel, "NominalI"));
    setCurrentUnit(text);
    return text;
}

void OpcModule::setCurrentUnit(const QString& unit)
{
    const auto lock = hold();
    currentUnitIndex_ = currentUnitIndex(unit);
}

int OpcModule::currentPrecision()
{
    const auto lock = hold();
    return currentPrecision_;
}

void OpcModule::setCurrentPrecision(int precision)
{
    const auto lock = hold();
    currentPrecision_ = precision;
}

// --- interlock output, variable groups, factory and special ---------------

quint32 OpcModule::GetModuleIlkOutStatus()
{
    return 0;
}
quint32 OpcModule::GetModuleIlkOutControl()
{
    return 0;
}
void OpcModule::SetModuleIlkOutControl(quint32) {}
quint32 OpcModule::GetModuleIlkOutCount()
{
    return 0;
}
quint32 OpcModule::GetModuleIlkOutLastTrigger()
{
    return 0;
}
quint32 OpcModule::GetModuleIlkOutChnActualActive()
{
    return 0;
}
quint32 OpcModule::GetModuleIlkOutChnEverTriggered()
{
    return 0;
}

// The number is written first because the variable applies to the selected group. One lock spans
// both writes, so another thread on this binding cannot select a different group in between.
// Nothing is read back here.
void OpcModule::SetModuleFlexGroup(int group, quint32 member, quint32 type)
{
    if (!validGroup(group))
        return;
    const auto lock = hold();
    binding_->setUw8(moduleItem("GroupNumber"), static_cast<quint8>(group));
    // Members take the upper half and the type the lower: member 0x8 with type 0xD064 makes
    // 0x0008D064. Members above bit 15 do not fit.
    binding_->setUw32(moduleItem("GroupVariable"), (member << 16) | (type & 0xFFFF));
}

// A group that could not be read gives 0, the same as one without members. Reading the list and
// then the type selects the group twice, so the two may come from different moments.
quint32 OpcModule::GetModuleFlexGroupMemberList(int group)
{
    if (!validGroup(group))
        return 0;
    const auto lock = hold();
    return flexGroupVariable(group).value_or(0) >> 16;
}

quint32 OpcModule::GetModuleFlexGroupType(int group)
{
    if (!validGroup(group))
        return 0;
    const auto lock = hold();
    return flexGroupVariable(group).value_or(0) & 0xFFFF;
}

// There is no separate hardware value: this is the nominal voltage, converted in the same way.
float OpcModule::GetChannelVoltageHardwareNominal(int channel)
{
    return GetChannelVoltageNominal(channel);
}
void OpcModule::SetChannelVoltageNominal(int, float) {}
float OpcModule::GetChannelCurrentHardwareNominal(int channel)
{
    return GetChannelCurrentNominal(channel);
}
void OpcModule::SetChannelCurrentNominal(int, float) {}
void OpcModule::SetModuleSpecialControlCommand(quint32) {}
quint32 OpcModule::GetModuleSpecialControlCommand()
{
    return 0;
}
quint32 OpcModule::GetModuleSpecialControlStatus()
{
    return 0;
}
void OpcModule::SendHexLine(const QByteArray&) {}
void OpcModule::ProgramModuleBaseAddress(quint16) {}
quint16 OpcModule::VerifyModuleBaseAddress()
{
    return 0;
}

// The level belongs to the line and not to the module, so modules whose prefixes share the first
// part read and set the same item.
int OpcModule::logLevel()
{
    const auto lock = hold();
    return binding_->getUw16(lineItem("LogLevel"));
}

void OpcModule::setLogLevel(int level)
{
    const auto lock = hold();
    binding_->setUw16(lineItem("LogLevel"), static_cast<quint16>(level));
}
