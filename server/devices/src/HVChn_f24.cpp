/*
 * Presents one high-voltage channel on a CAN line as a folder of items. buildAddressSpace must
 * come first, since answers, resolutions and writes find their items by key. Answers pass through
 * onStatusFrame, which decodes them into the matching item and refreshes the values derived from
 * it. Client writes enter at onItemWrite, which refuses them until setupResolution has run, checks
 * their range and hands frames to the module. On and Emergency are two bits of one control word,
 * so their writes take a separate path that composes the word from the device's own.
 */
#include "server/HVChn_f24.h"

#include <cmath>

#include "server/AddressSpaceElement.h"
#include "server/CanCodec.h"
#include "server/DeviceWords.h"
#include "server/HVMod_f24.h"
#include "server/ServerConfig.h"
#include "server/VornCreator.h"

using namespace itemaccess;

namespace {

// The CAN keys of the channel's items (and the older-format word Stat).
enum ChannelKey : std::uint16_t {
    // slotOf relies on 0x4000 to 0x4003 being consecutive and on the order of the 0x41xx keys; a
    // key placed outside these ranges gets no slot and is not found by itemOfKey.
    kKeyStatus = 0x4000,
    kKeyControl = 0x4001,
    kKeyEventStatus = 0x4002,
    kKeyEventMask = 0x4003,
    kKeyVSet = 0x4100,
    kKeyISet = 0x4101,
    kKeyVMeas = 0x4102,
    kKeyIMeas = 0x4103,
    kKeyNominalV = 0x4106,
    kKeyNominalI = 0x4107,
    kKeyStat = 0x00B0,
};
// Multi-channel answers (0x60xx, 0x61xx) count as the channel keys 0x40xx, 0x41xx.
constexpr std::uint16_t kMultiChannelKeyMask = 0xDFFF;

}  // namespace

// The module must already have its path, because the channel's path extends it and the configured
// display name is then looked up under that path.
HVChn_f24::HVChn_f24(std::uint16_t idWord_, std::uint8_t channelNumber_, std::uint8_t channelCount,
                     ServerConfig* config_, HVMod_f24* module_)
    : module(module_), idWord(idWord_), channelNumber(channelNumber_), moduleChannelCount(channelCount),
      config(config_)
{
    path = module->path + "." + channelName(channelNumber);
    displayName = config->itemName(path);
    polling.store(true);
}

HVChn_f24::~HVChn_f24() = default;

// The caller owns the returned frame. Bit 0 of the identifier sets a read apart from a write, and
// the key goes out high byte first: key 0x4102 on channel 5 gives the data bytes 41 02 05.
CanFrame* HVChn_f24::createReadFrame(std::uint16_t command, int expectedAnswers)
{
    auto* frame = new CanFrame;
    frame->idWord = static_cast<std::uint16_t>(idWord | 1);
    frame->length = 3;
    frame->data[0] = static_cast<std::uint8_t>(command >> 8);
    frame->data[1] = static_cast<std::uint8_t>(command & 0xFF);
    frame->data[2] = channelNumber;
    frame->expectedAnswers = expectedAnswers;
    return frame;
}

// The value bytes are left for later; only their size and place are fixed here. A two-byte value
// gives length 5: two key bytes, the channel and the value. Values of up to 5 bytes keep the frame
// within the 8 data bytes of a classic CAN frame.
CanFrame* HVChn_f24::createWriteFrame(std::uint16_t command, std::uint8_t valueSize)
{
    auto* frame = new CanFrame;
    frame->idWord = idWord;
    frame->length = static_cast<std::uint8_t>(valueSize + 3);
    frame->data[0] = static_cast<std::uint8_t>(command >> 8);
    frame->data[1] = static_cast<std::uint8_t>(command & 0xFF);
    frame->data[2] = channelNumber;
    frame->valueSize = valueSize;
    frame->valueOffset = 4;  // buffer position: length, two key bytes, channel
    frame->expectedAnswers = 0;
    return frame;
}

// canKey names the register on the wire, while itemKey names the item in this class. They differ
// where several items share one register, as ISet and ITrip share 0x4101. The item key must
// therefore be unique, or the later item would replace the earlier one in the map.
void HVChn_f24::addItem(vornCreator* creator, const char* name, std::uint16_t canKey, std::uint16_t itemKey,
                        opctk::VarType type, int access, const std::string& unit, float scale,
                        const char* description)
{
    vornDaAddressSpaceElement* element = creator->createDeviceItem(
        name, static_cast<int>(items.size()), canKey, this, type, access, unit, description, opctk::VT_EMPTY);
    // Set to the item key and not the CAN key, so that onItemWrite can tell items on the same
    // register apart.
    element->key = itemKey;
    element->scale = scale;
    folder->addChild(element);
    items[itemKey] = element;
    if (const int slot = slotOf(itemKey); slot >= 0)
        bySlot_[static_cast<std::size_t>(slot)] = element;
}

// Packs the sparse keys into the indexes 0 to 15, so that finding the item of an incoming answer
// is an array access and not a map search. IMeas, 0x4103, becomes 4 + 3 = 7. The unused keys
// 0x4104 and 0x4105 also get slots, 8 and 9, which addItem leaves unfilled.
int HVChn_f24::slotOf(std::uint16_t key)
{
    if (key >= kKeyStatus && key <= kKeyEventMask)
        return key - kKeyStatus;  // 0 to 3
    if (key >= kKeyVSet && key <= kKeyNominalI)
        return 4 + (key - kKeyVSet);  // 4 to 11
    if (key == kKeyStat)
        return 12;
    if (key >= kKeyDoClear && key <= kKeyITrip)
        return 13 + (key - kKeyDoClear);  // 13 to 15
    return -1;
}

// Returns null for a key without a slot, so a caller that takes its key from an answer has to
// check the result.
vornDaAddressSpaceElement* HVChn_f24::itemOfKey(std::uint16_t key) const
{
    const int slot = slotOf(key);
    return slot < 0 ? nullptr : bySlot_[static_cast<std::size_t>(slot)];
}

void HVChn_f24::buildAddressSpace(vornCreator* creator, vornDaAddressSpaceElement* parent)
{
    folder = creator->addFolder(parent, displayName);
    if (!folder)
        return;

    // typeCode has to be set before this point: units and factors are looked up once and then stay
    // with the items.
    const std::string vUnit = config->voltageUnit(typeCode);
    const std::string iUnit = config->currentUnit(typeCode);
    const float vScale = config->voltageFactor(typeCode);
    const float iScale = config->currentFactor(typeCode);
    using opctk::VT_BOOL;
    using opctk::VT_R4;
    using opctk::VT_UI2;

    // clang-format off
    addItem(creator, "VSet", kKeyVSet, kKeyVSet, VT_R4, kReadWrite, vUnit, vScale, "float - set voltage");
    addItem(creator, "VMeas", kKeyVMeas, kKeyVMeas, VT_R4, kRead, vUnit, vScale, "float - voltage measure");
    addItem(creator, "NominalV", kKeyNominalV, kKeyNominalV, VT_R4, kRead, vUnit, vScale, "float - voltage nominal");
    addItem(creator, "ISet", kKeyISet, kKeyISet, VT_R4, kReadWrite, iUnit, iScale, "float - set current");
    addItem(creator, "ITrip", kKeyISet, kKeyITrip, VT_R4, kReadWrite, iUnit, iScale, "float - set current");
    addItem(creator, "IMeas", kKeyIMeas, kKeyIMeas, VT_R4, kRead, iUnit, iScale, "float - current measure");
    addItem(creator, "NominalI", kKeyNominalI, kKeyNominalI, VT_R4, kRead, iUnit, iScale, "float - current nominal");
    addItem(creator, "Status", kKeyStatus, kKeyStatus, VT_UI2, kRead, "", 1.0f, "Status");
    addItem(creator, "EventStatus", kKeyEventStatus, kKeyEventStatus, VT_UI2, kReadWrite, "", 1.0f, "Event status");
    addItem(creator, "EventMask", kKeyEventMask, kKeyEventMask, VT_UI2, kReadWrite, "", 1.0f, "Event mask");
    addItem(creator, "On", kKeyControl, kKeyControl, VT_BOOL, kReadWrite, "", 1.0f, "set on / off");
    // Shares register 0x4001 with On; the item key decides which of the two bits writeControlBit
    // changes.
    addItem(creator, "Emergency", kKeyControl, kKeyEmergency, VT_BOOL, kReadWrite, "", 1.0f, "set / reset emergency");
    addItem(creator, "doClear", kKeyEventStatus, kKeyDoClear, VT_BOOL, kWrite, "", 1.0f, "do clear events");
    // onStatusFrame works this value out anew from each Status and EventStatus answer.
    addItem(creator, "Stat", kKeyStat, kKeyStat, VT_UI2, kRead, "", 1.0f, "Status in the QMA format");
    // clang-format on

    // What the set values set, for the order of the line's write queue
    // (ITrip writes the register of ISet).
    items.at(kKeyVSet)->writeFrame->markSetValue(SetQuantity::Voltage, channelNumber);
    items.at(kKeyISet)->writeFrame->markSetValue(SetQuantity::Current, channelNumber);
    items.at(kKeyITrip)->writeFrame->markSetValue(SetQuantity::Current, channelNumber);

    // On and Emergency read back the module's on and emergency words.
    const bool wide = moduleChannelCount > 16;
    // Beyond 16 channels the module's words have other keys: a module with 16 channels is asked
    // with 0x00CC and 0x00D4, one with 24 with 0x2200 and 0x2201. Each new frame replaces the
    // item's former read frame and belongs to the item.
    items[kKeyControl]->readFrame.reset(module->createReadFrame(wide ? 0x2200 : 0x00CC, 1));
    items[kKeyEmergency]->readFrame.reset(module->createReadFrame(wide ? 0x2201 : 0x00D4, 1));
}

void HVChn_f24::onStatusFrame(const CanAnswer& answer)
{
    onStatusFrame(answer, platform::nowFileTime());
}

// Answers with an unknown key or too few bytes are dropped without touching an item. The receive
// time stamps the item and the values derived from it alike, so they stay consistent for a client.
void HVChn_f24::onStatusFrame(const CanAnswer& answer, platform::FileTime receiveTime)
{
    // Clears bit 0x2000: 0x6102 becomes 0x4102 and is handled as an ordinary VMeas answer.
    const std::uint16_t k = answer.command & kMultiChannelKeyMask;
    // The control key belongs to the boolean item On, so its two-byte word must not reach the
    // general decoding below. The word is kept and offered under the tag that writeControlBit
    // passes along with its read.
    if (k == kKeyControl) {
        if (module->carries(answer, 2)) {
            const auto word = static_cast<std::uint16_t>(readBigEndian(answer.data, 2));
            channelControl.store(word);
            module->lineState.offerWord(controlWordTag(), word);
        }
        return;
    }
    vornDaAddressSpaceElement* element = itemOfKey(k);
    if (!element || !module->carries(answer, answerValueSize(element->wireType)))
        return;

    const opctk::DateTime time(receiveTime);
    opctk::Variant value;
    bytesToVariant(answer.data, element->wireType, value);
    // A value that could not be decoded leaves the item, and what is derived from it, as they
    // were.
    if (value.isEmpty())
        return;
    element->updateValue(value, opctk::QUALITY_GOOD, &time);

    switch (k) {
    case kKeyStatus:
    case kKeyEventStatus: {
        vornDaAddressSpaceElement* stat = itemOfKey(kKeyStat);
        // The present Stat goes into the conversion with the new bytes, so that bits which this
        // register does not supply can be carried over. A double holds each 16-bit value exactly,
        // so the detour loses nothing.
        const auto current = static_cast<std::uint16_t>(stat->cachedValue().value().toDouble());
        const std::uint16_t next = k == kKeyStatus ? statFromStatus(answer.data, current)
                                                   : statFromEventStatus(answer.data, current);
        stat->updateValue(opctk::Variant::ui2(next), opctk::QUALITY_GOOD, &time);
        break;
    }
    // ISet and ITrip show the same register, so one answer has to refresh both. ITrip decodes the
    // bytes with its own wire type.
    case kKeyISet: {
        vornDaAddressSpaceElement* iTrip = itemOfKey(kKeyITrip);
        opctk::Variant trip;
        bytesToVariant(answer.data, iTrip->wireType, trip);
        iTrip->updateValue(trip, opctk::QUALITY_GOOD, &time);
        break;
    }
    case kKeyNominalV:
        // Taken from the item after its update and not from the raw bytes, because setupResolution
        // and setValueRange need the nominal value in the item's unit.
        nominalVoltage = static_cast<float>(element->cachedValue().value().toDouble());
        break;
    case kKeyNominalI:
        nominalCurrent = static_cast<float>(element->cachedValue().value().toDouble());
        break;
    default:
        break;
    }
}

// Needs at least two readable bytes, which onStatusFrame has checked. They are joined high byte
// first: 12 34 becomes 0x1234.
std::uint16_t HVChn_f24::statFromStatus(const std::uint8_t* statusBytes, std::uint16_t stat) const
{
    return devicewords::statFromStatus(static_cast<std::uint16_t>(readBigEndian(statusBytes, 2)), stat,
                                       typeCode, moduleControl.load());
}

std::uint16_t HVChn_f24::statFromEventStatus(const std::uint8_t* eventBytes, std::uint16_t stat) const
{
    return devicewords::statFromEventStatus(static_cast<std::uint16_t>(readBigEndian(eventBytes, 2)), stat,
                                            typeCode, moduleControl.load());
}

void HVChn_f24::markPolledValues()
{
    // Stat, On and Emergency are listed although their values come from other registers or module
    // words; set and nominal values are left out.
    markPolled({kKeyVMeas, kKeyIMeas, kKeyStatus, kKeyEventStatus, kKeyStat, kKeyControl, kKeyEmergency},
               module->line);
}

// Call this once the nominal values have arrived, since they set the rounding and the ranges of
// the measured values.
void HVChn_f24::setupResolution()
{
    // Without a nominal value there is no scale to round to: values stay unrounded.
    if (nominalVoltage != 0.0f) {
        const int digits = config->voltageDigits(typeCode);
        items.at(kKeyVMeas)->setResolution(digits, nominalVoltage);
        items.at(kKeyVSet)->setResolution(digits, nominalVoltage);
        items.at(kKeyVMeas)->setEUInfoAnalog(0.0, nominalVoltage);
    }
    if (nominalCurrent != 0.0f) {
        const int digits = config->currentDigits(typeCode);
        items.at(kKeyIMeas)->setResolution(digits, nominalCurrent);
        items.at(kKeyISet)->setResolution(digits, nominalCurrent);
        items.at(kKeyITrip)->setResolution(digits, nominalCurrent);
        items.at(kKeyIMeas)->setEUInfoAnalog(0.0, nominalCurrent);
    }
    // Stored last, because it opens onItemWrite to clients. It is set without nominal values too;
    // the permitted range of a set value is then just 0 to 0.
    ready.store(true);
}

void HVChn_f24::updateBit(std::uint16_t key, unsigned controlBit, bool value, platform::FileTime time)
{
    // The last known word follows the device's; writes never take it.
    devicewords::assignBit(channelControl, controlBit, value);
    const opctk::DateTime stamp(time);
    if (vornDaAddressSpaceElement* element = itemOfKey(key))
        element->updateValue(opctk::Variant::boolean(value), opctk::QUALITY_GOOD, &stamp);
}

void HVChn_f24::updateOn(bool on, platform::FileTime time)
{
    updateBit(kKeyControl, devicewords::channelcontrol::setON, on, time);
}

void HVChn_f24::updateEmergency(bool emergency, platform::FileTime time)
{
    updateBit(kKeyEmergency, devicewords::channelcontrol::setEMCY, emergency, time);
}

// Must be the same for the answer and for the waiting write. The channel number in the low byte
// keeps the channels of a module apart: channel 5 gives 0x400105.
std::uint32_t HVChn_f24::controlWordTag() const
{
    return static_cast<std::uint32_t>(kKeyControl) << 8 | channelNumber;
}

void HVChn_f24::writeControlBit(vornDaAddressSpaceElement* element, bool energyOff)
{
    // The control word is composed from the device's word, read right before
    // the write: a channel that tripped stays off when its emergency is
    // cleared, and an emergency the device raised stays when it is switched on.
    const unsigned bit = element->key == kKeyControl ? devicewords::channelcontrol::setON
                                                     : devicewords::channelcontrol::setEMCY;
    const std::uint32_t mask = 1u << bit;
    // A copy, so that the kind chosen for this write does not stay in the item's own frame.
    CanFrame write = *element->writeFrame;
    write.kind = energyOff ? WriteKind::EnergyOff : WriteKind::Ordinary;
    // The item's read frame asks for the module's word, so the channel's control register needs a
    // frame of its own here. It is freed when this function returns.
    const std::unique_ptr<CanFrame> read(createReadFrame(kKeyControl, 1));
    // The mask limits the change to one bit: switching on passes mask and mask, switching off mask
    // and 0. If the write is not carried out, no read-back is queued.
    if (!module->writeComposed(element, write, *read, mask, element->writtenValue.isNonZero() ? mask : 0u,
                               controlWordTag()))
        return;
    if (element->readFrame)
        module->queueReadFrame(element->readFrame.get());
}

// A nominal value of 6 with a scale of 1000 gives 0 to 6000, or -6000 to 6000 for the voltage of
// type code 28. Currents start at 0 for each type. ITrip is checked against the range of ISet.
SetValueRange HVChn_f24::setValueRange(bool voltage) const
{
    // In the units the value travels in: the item's scale takes the nominal
    // value there. Modules of type code 28 drive their output negative too.
    const vornDaAddressSpaceElement* element = items.at(voltage ? kKeyVSet : kKeyISet);
    const double nominal =
        std::fabs(static_cast<double>(voltage ? nominalVoltage.load() : nominalCurrent.load()));
    const double high = nominal * static_cast<double>(element->scale.load());
    const bool negative = voltage && typeCode == devicewords::kTypeCode28;
    return {negative ? -high : 0.0, high};
}

// The checks run from the cheapest to the module's own admission, so a value out of range is
// refused before the module is asked. An item without a write frame is ignored silently.
void HVChn_f24::onItemWrite(vornDaAddressSpaceElement* element)
{
    if (!element || !element->writeFrame)
        return;
    if (!ready.load()) {
        element->refuseWrite(WriteRefusal::DeviceNotConnected);
        return;
    }
    CanFrame& frame = *element->writeFrame;
    const bool value = element->writtenValue.isNonZero();
    const bool setValue = element->key == kKeyVSet || element->key == kKeyISet || element->key == kKeyITrip;
    if (setValue && !setValueRange(element->key == kKeyVSet).holds(element->writtenValue.toDouble())) {
        element->refuseWrite(WriteRefusal::OutOfRange);
        return;
    }
    // Switching On to false or Emergency to true takes energy away. The module is told so when it
    // decides on admission, and the frame's kind carries it further.
    const bool energyOff =
        (element->key == kKeyControl && !value) || (element->key == kKeyEmergency && value);
    if (!module->admitClientWrite(element, energyOff))
        return;

    if (element->key == kKeyControl || element->key == kKeyEmergency) {
        writeControlBit(element, energyOff);
        return;
    }
    // The written value plays no part: writing false clears the events as well.
    if (element->key == kKeyDoClear)
        frame.putValue(devicewords::channelevent::kClearAll, 2);
    frame.kind = energyOff ? WriteKind::EnergyOff : setValue ? WriteKind::SetValue : WriteKind::Ordinary;

    module->queueWriteFrame(&frame);
    platform::sleepMs(0);
    // Queued after the write, so that the item comes to show what the device took over.
    if (element->readFrame)
        module->queueReadFrame(element->readFrame.get());
}
