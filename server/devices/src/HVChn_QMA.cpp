/*
 * Represents one channel of an older-series module and sends all its frames through that module.
 * Answers arrive by key in onStatusFrame, which updates the item and those derived from it. The
 * nominal values are central: they set the scales between operator units and raw numbers, and
 * writes are refused until they are usable and the resolution has been set up. Set values are
 * checked and encoded here, while on, emergency and clear writes are passed to the module. The
 * address space must be built before answers are handled.
 */
#include "server/HVChn_QMA.h"

#include <algorithm>
#include <cmath>

#include "server/AddressSpaceElement.h"
#include "server/SetValueRange.h"
#include "server/CanCodec.h"
#include "server/HVMod_QMA.h"
#include "server/QmaDeviceSupport.h"
#include "server/QmaStatus.h"
#include "server/ServerConfig.h"
#include "server/VornCreator.h"

namespace {

constexpr std::uint16_t kPage = 0xFF00;  // keys above this travel with the page bit
// Keys with this bit name a word of the whole module, so the channel number is not added to them.
constexpr std::uint16_t kModuleWordBit = 0x40;

std::uint8_t valueWidthOf(std::uint8_t typeCode)
{
    // Type codes 1, 2, 3 and 7 send set values in three bytes, the others in two.
    return (typeCode == 1 || typeCode == 2 || typeCode == 3 || typeCode == 7) ? 3 : 2;
}

bool isSetValue(std::uint16_t key)
{
    return key == HVChn_QMA::kKeyVSet || key == HVChn_QMA::kKeyISet || key == HVChn_QMA::kKeyITrip;
}

// These values travel as raw numbers and mean nothing until the nominal values have given them a
// scale.
bool isScaledValue(std::uint16_t key)
{
    return isSetValue(key) || key == HVChn_QMA::kKeyVMeas || key == HVChn_QMA::kKeyIMeas;
}

}  // namespace

// The channel mask has every bit set except the channel's own: channel 3 gives 0xFFF7. A channel
// number of 16 or more has no bit in the word and gives 0xFFFF.
HVChn_QMA::HVChn_QMA(std::uint16_t idWord_, std::uint8_t channelNumber_, float fullScale_,
                     std::uint8_t typeCode_, ServerConfig* config_, HVMod_QMA* module_,
                     bool wideCurrentCommand_)
    : module(module_), idWord(idWord_), channelNumber(channelNumber_), typeCode(typeCode_),
      valueWidth(valueWidthOf(typeCode_)), wideCurrentCommand(wideCurrentCommand_),
      channelMask(channelNumber_ < 16 ? static_cast<std::uint16_t>(0xFFFFu & ~(1u << channelNumber_))
                                      : std::uint16_t{0xFFFF}),
      fullScale(fullScale_), config(config_)
{
    // The module and the configuration are used unchecked and must not be null.
    path = module->path + "." + channelName(channelNumber);
    displayName = config->itemName(path);
    polling.store(true);
}

// ---------------------------------------------------------------- frames

namespace {

std::uint8_t commandByte(std::uint16_t key, std::uint8_t channelNumber)
{
    if (key & kModuleWordBit)
        return static_cast<std::uint8_t>(key & 0xFF);
    // The channel number is added to the low byte: key 0x00A0 for channel 5 gives 0xA5, and 0xFF80
    // gives 0x85. The 0xFF of a paged key is cut off here and survives only as the page bit in the
    // identifier.
    return static_cast<std::uint8_t>((key + channelNumber) & 0xFF);
}

}  // namespace

CanFrame* HVChn_QMA::createReadFrame(std::uint16_t key, int expectedAnswers)
{
    // Bit 0 marks a read and bit 1 the page, so a read of key 0xFF80 sets both, while a read of
    // 0x00A0 sets bit 0 alone.
    const std::uint16_t id = static_cast<std::uint16_t>(idWord | 1 | (key > kPage ? 2 : 0));
    auto* frame = new CanFrame(makeFrame(id, {commandByte(key, channelNumber)}));
    frame->expectedAnswers = expectedAnswers;
    return frame;
}

CanFrame* HVChn_QMA::createWriteFrame(std::uint16_t key, std::uint8_t valueSize)
{
    const std::uint16_t id = static_cast<std::uint16_t>(idWord | (key > kPage ? 2 : 0));
    auto* frame = new CanFrame(makeFrame(id, {commandByte(key, channelNumber)}));
    // Leaves room for the command byte in front of the value. buildAddressSpace later overrides
    // the size for set values.
    const std::uint8_t size = std::min<std::uint8_t>(valueSize, sizeof frame->data - 1);
    frame->length = static_cast<std::uint8_t>(size + 1);
    frame->valueSize = size;
    frame->valueOffset = 2;
    return frame;
}

// ---------------------------------------------------------------- item table

void HVChn_QMA::addItem(vornCreator* creator, const char* name, std::uint16_t command, std::uint16_t key,
                        opctk::VarType type, int access, const std::string& unit, const char* description)
{
    // The item number is the count of items so far, so the order of the addItem calls fixes the
    // numbers; inserting a line shifts all that follow.
    vornDaAddressSpaceElement* element =
        creator->createDeviceItem(name, static_cast<int>(items.size()), command, this, type, access, unit,
                                  description, opctk::VT_EMPTY);
    element->key = key;
    folder->addChild(element);
    items[key] = element;
}

void HVChn_QMA::buildAddressSpace(vornCreator* creator, vornDaAddressSpaceElement* parent)
{
    using namespace opctk;
    folder = creator->addFolder(parent, displayName);
    if (!folder)
        return;
    constexpr int R = ACCESS_READ;
    constexpr int W = ACCESS_WRITE;
    constexpr int RW = ACCESS_READWRITE;
    const std::string vUnit = config->voltageUnit(typeCode);
    const std::string iUnit = config->currentUnit(typeCode);
    const bool currentOnPage0xA0 = typeCode == 6 || typeCode == 7;
    // The current set value has a command of its own only with the wide current command. Otherwise
    // ISet and ITrip use the same one: for type code 4 and channel 2 that is byte 0x82 with the
    // page bit.
    const std::uint16_t iSetCommand = wideCurrentCommand ? 0x00A8 : currentOnPage0xA0 ? 0xFFA0 : 0xFF80;
    const std::uint16_t iTripCommand = currentOnPage0xA0 ? 0xFFA0 : 0xFF80;

    addItem(creator, "VSet", 0x00A0, kKeyVSet, VT_R4, RW, vUnit, "float - set voltage");
    addItem(creator, "VMeas", 0x0080, kKeyVMeas, VT_R4, R, vUnit, "float - voltage measure");
    addItem(creator, "NominalV", kNominalAnswer, kKeyNominalV, VT_R4, R, vUnit, "float - voltage nominal");
    addItem(creator, "ISet", iSetCommand, kKeyISet, VT_R4, RW, iUnit, "float - set current");
    addItem(creator, "ITrip", iTripCommand, kKeyITrip, VT_R4, RW, iUnit, "float - set current");
    addItem(creator, "IMeas", 0x0090, kKeyIMeas, VT_R4, R, iUnit, "float - current measure");
    addItem(creator, "NominalI", kNominalAnswer, kKeyNominalI, VT_R4, R, iUnit, "float - current nominal");
    addItem(creator, "Status", 0x00B0, kKeyStatus, VT_UI2, R, "", "Status");
    addItem(creator, "EventStatus", 0x00B0, kKeyEventStatus, VT_UI2, RW, "", "Event status");
    // Created as a plain item without a device command, so the mask is kept on the server and
    // never requested from the module.
    vornDaAddressSpaceElement* eventMask = creator->createItem(
        "EventMask", static_cast<int>(items.size()), kKeyEventMask, this, VT_UI2, RW, "", "Event mask");
    folder->addChild(eventMask);
    items[kKeyEventMask] = eventMask;
    addItem(creator, "On", kKeyOn, kKeyOn, VT_BOOL, RW, "", "set on / off");
    addItem(creator, "Emergency", kKeyEmergency, kKeyEmergency, VT_BOOL, RW, "", "set / reset emergency");
    addItem(creator, "doClear", 0x0000, kKeyDoClear, VT_BOOL, W, "", "do clear events");
    addItem(creator, "Stat", kKeyStat, kKeyStat, VT_UI2, R, "", "Status in the QMA format");

    // Set values travel in valueWidth bytes, encoded here. ISet and ITrip
    // set the one current of the channel.
    for (std::uint16_t key : {kKeyVSet, kKeyISet, kKeyITrip}) {
        vornDaAddressSpaceElement* element = items[key];
        // writeSetValue puts the bytes into the frame itself, because the width depends on the
        // type code and not on the item's float type.
        element->encodeOnWrite = false;
        // The command byte is counted too, so three value bytes make a length of 4.
        element->writeFrame->length = static_cast<std::uint8_t>(valueWidth + 1);
        element->writeFrame->valueSize = valueWidth;
        element->writeFrame->markSetValue(key == kKeyVSet ? SetQuantity::Voltage : SetQuantity::Current,
                                          channelNumber);
    }
    // Without a write frame, onItemWrite returns at its first check, so a write to this item sends
    // nothing.
    items[kKeyEventStatus]->writeFrame.reset();
    // On and emergency are single bits of module-wide words; the mask tells which bit belongs to
    // this channel.
    items[kKeyOn]->bitMask = channelMask;
    items[kKeyEmergency]->bitMask = channelMask;

    vornDaAddressSpaceElement* doClear = items[kKeyDoClear];
    // The frame's content is fixed below. Encoding the written boolean would overwrite it.
    doClear->encodeOnWrite = false;
    CanFrame& clear = *doClear->writeFrame;
    clear.length = 3;
    clear.valueSize = 2;
    // The inverted mask is the channel's own bit, sent high byte first: channel 3 gives 00 08,
    // channel 10 gives 04 00.
    const std::uint16_t bitOfChannel = static_cast<std::uint16_t>(~channelMask);
    clear.data[1] = static_cast<std::uint8_t>(bitOfChannel >> 8);
    clear.data[2] = static_cast<std::uint8_t>(bitOfChannel & 0xFF);

    // Nominal values arrive in base units, so their scale is only the factor of the configured
    // unit.
    items[kKeyNominalV]->scale = config->voltageFactor(typeCode);
    items[kKeyNominalI]->scale = config->currentFactor(typeCode);
}

void HVChn_QMA::setItem(std::uint16_t key, opctk::Variant value, int quality, platform::FileTime time)
{
    if (vornDaAddressSpaceElement* element = item(key)) {
        const opctk::DateTime stamp(time);
        element->updateValue(std::move(value), quality, &stamp);
    }
}

// ---------------------------------------------------------------- reads

void HVChn_QMA::queueItemRead(std::uint16_t key)
{
    vornDaAddressSpaceElement* element = item(key);
    if (element && element->readFrame)
        module->queueReadFrame(element->readFrame.get());
}

void HVChn_QMA::fillPollList(PollList& fastList)
{
    for (std::uint16_t key : {kKeyVMeas, kKeyIMeas, kKeyStat})
        if (vornDaAddressSpaceElement* element = item(key); element && element->readFrame)
            fastList.push_back(*element->readFrame);
    // More items are marked than are read here: Status and EventStatus are derived from the Stat
    // answer, while On and Emergency are set through updateOn and updateEmergency.
    markPolled({kKeyVMeas, kKeyIMeas, kKeyStat, kKeyStatus, kKeyEventStatus, kKeyOn, kKeyEmergency},
               module->line);
}

// One request is enough, since the answer carries the nominal voltage and current together.
void HVChn_QMA::requestNominal()
{
    // Type codes 0 to 2 report the nominal values of all channels in the module's answer.
    if (typeCode >= 3)
        queueItemRead(kKeyNominalV);
}

void HVChn_QMA::readVSet()
{
    queueItemRead(kKeyVSet);
}

void HVChn_QMA::readISet()
{
    queueItemRead(kKeyISet);
}

// ---------------------------------------------------------------- nominal values and readiness

bool HVChn_QMA::nominalsUsable() const
{
    const float v = nominalVoltage.load();
    const float i = nominalCurrent.load();
    // Both values become divisors in applyNominal, so zero, negative, infinite and NaN values are
    // rejected.
    return std::isfinite(v) && v > 0.0f && std::isfinite(i) && i > 0.0f;
}

void HVChn_QMA::applyNominal(const std::uint8_t* b)
{
    // Each nominal value is a number and a power of ten; only the current's exponent is read as
    // signed. The bytes 03 03 05 FD give 3000 V and 5 times ten to the -3, or 0.005 A.
    const float rawV = qmadevice::timesPowerOfTen(b[0], b[1]);
    const float rawI = qmadevice::timesPowerOfTen(b[2], static_cast<std::int8_t>(b[3]));
    const platform::FileTime now = platform::nowFileTime();
    setItem(kKeyNominalV, opctk::Variant::r4(rawV), opctk::QUALITY_GOOD, now);
    setItem(kKeyNominalI, opctk::Variant::r4(rawI), opctk::QUALITY_GOOD, now);
    // Stored in the configured unit: with a factor of 1000, a raw 3000 is kept as 3.
    nominalVoltage.store(rawV / config->voltageFactor(typeCode));
    nominalCurrent.store(rawI / config->currentFactor(typeCode));
    // Without usable nominal values the scales would be infinite: they wait.
    if (nominalsUsable()) {
        // The scale is raw steps per unit: a full scale of 60000 and a nominal 3000 give 20, so
        // 1500 is raw 30000.
        const float vScale = fullScale / nominalVoltage.load();
        const float iScale = fullScale / nominalCurrent.load();
        items[kKeyVSet]->scale = vScale;
        items[kKeyVMeas]->scale = vScale;
        items[kKeyIMeas]->scale = iScale;
        items[kKeyISet]->scale = iScale;
        items[kKeyITrip]->scale = iScale;
    }
    // If setupResolution has not run yet, this waits for it, and the channel does not become ready
    // here.
    if (resolutionSetUp_.load())
        applyResolution();
    // Requested after the scales are set, so the set values are read again under the scale that
    // now applies.
    readVSet();
    readISet();
}

// May run before or after the nominal values arrive. If they are still missing, the channel stays
// not ready and applyNominal completes the step later.
void HVChn_QMA::setupResolution()
{
    resolutionSetUp_.store(true);
    applyResolution();
}

void HVChn_QMA::applyResolution()
{
    const int vDigits = config->voltageDigits(typeCode);
    const int iDigits = config->currentDigits(typeCode);
    for (std::uint16_t key : {kKeyVMeas, kKeyVSet})
        items[key]->setResolution(vDigits, nominalVoltage.load());
    for (std::uint16_t key : {kKeyIMeas, kKeyISet, kKeyITrip})
        items[key]->setResolution(iDigits, nominalCurrent.load());
    items[kKeyVMeas]->setEUInfoAnalog(0.0, nominalVoltage.load());
    items[kKeyIMeas]->setEUInfoAnalog(0.0, nominalCurrent.load());
    // Set last, so that writes are admitted only after scales and resolution are in place.
    // Unusable nominal values also withdraw an earlier readiness.
    ready.store(nominalsUsable());
}

void HVChn_QMA::clearReady()
{
    // Clearing this as well keeps a late nominal answer from making the channel ready again before
    // setupResolution is called.
    resolutionSetUp_.store(false);
    ready.store(false);
}

// ---------------------------------------------------------------- answers

void HVChn_QMA::onStatusFrame(const CanAnswer& answer)
{
    onStatusFrame(answer, platform::nowFileTime());
}

void HVChn_QMA::onStatusFrame(const CanAnswer& answer, platform::FileTime time)
{
    // Handled apart from the lookup below because one answer fills two items and changes the
    // scales. It needs four data bytes; a shorter one is logged and dropped.
    if (answer.command == kNominalAnswer) {
        if (!module->carries(answer, 4))
            return;
        applyNominal(answer.data);
        return;
    }
    vornDaAddressSpaceElement* element = item(answer.command);
    if (!element)
        return;

    const bool raw = isScaledValue(answer.command);
    const opctk::Variant value = module->answerValue(answer, *element, raw);
    // An empty value means the answer could not be used, so the items keep what they had.
    if (value.isEmpty())
        return;
    // Before the channel is ready a scaled value is still stored, but marked bad because its scale
    // is not established. Unscaled words are good at once.
    const int quality = !raw || ready.load() ? opctk::QUALITY_GOOD : opctk::QUALITY_BAD;
    setItem(answer.command, value, quality, time);

    // ISet and ITrip are one register unless ISet has a command of its own
    // (the wide current command): then an answer for either sets both.
    if ((answer.command == kKeyISet || answer.command == kKeyITrip) && !wideCurrentCommand)
        setItem(answer.command == kKeyISet ? kKeyITrip : kKeyISet, value, quality, time);

    // The other two status items are not requested separately; both are recomputed from this one
    // word and share its time stamp.
    if (answer.command == kKeyStat) {
        const std::uint16_t stat = value.asUI2();
        setItem(kKeyStatus, opctk::Variant::ui2(qmastatus::channelStatusFromStat(stat)), opctk::QUALITY_GOOD,
                time);
        setItem(kKeyEventStatus, opctk::Variant::ui2(qmastatus::eventStatusFromStat(stat, typeCode)),
                opctk::QUALITY_GOOD, time);
    }
}

void HVChn_QMA::updateOn(std::uint16_t onWord, platform::FileTime time)
{
    // The inverted mask leaves the channel's own bit: for channel 3 the word 0x000C gives 0x0008,
    // which is on. A channel without a bit in the word always reads as off.
    setItem(kKeyOn, opctk::Variant::boolean((onWord & ~channelMask & 0xFFFF) != 0), opctk::QUALITY_GOOD,
            time);
}

void HVChn_QMA::updateEmergency(std::uint16_t emergencyWord, platform::FileTime time)
{
    setItem(kKeyEmergency, opctk::Variant::boolean((emergencyWord & ~channelMask & 0xFFFF) != 0),
            opctk::QUALITY_GOOD, time);
}

// ---------------------------------------------------------------- writes

void HVChn_QMA::onItemWrite(vornDaAddressSpaceElement* element)
{
    if (!element || !element->writeFrame)
        return;
    // Until the channel is ready its scales may be missing, so every write is refused, including
    // on, emergency and clear.
    if (!ready.load()) {
        element->refuseWrite(WriteRefusal::DeviceNotConnected);
        return;
    }
    switch (element->key) {
    case kKeyOn:
    case kKeyEmergency:
    case kKeyDoClear:
        // These concern words that all channels share, so the module sends them and applies its
        // own checks.
        module->onItemWrite(element);
        return;
    case kKeyVSet:
    case kKeyISet:
    case kKeyITrip:
        if (module->admitClientWrite(element))
            writeSetValue(element);
        return;
    default:
        break;
    }
}

// By now the written value is a raw number between 0 and full scale. It is checked, moved onto the
// bound if rounding took it past, sent, and then read back.
void HVChn_QMA::writeSetValue(vornDaAddressSpaceElement* element)
{
    // The written value is scaled to the wire's full scale by the channel's
    // nominal values; without them the range is unknown.
    const SetValueRange range{0.0, nominalsUsable() ? fullScale : 0.0};
    const double written = element->writtenValue.toDouble();
    // With a full scale of 50000 the tolerance is 0.05: 50000.04 is taken and sent as 50000, while
    // 50000.06 is refused. Without usable nominal values the range is empty and every value is
    // refused.
    if (!range.holds(written)) {
        element->refuseWrite(WriteRefusal::OutOfRange);
        return;
    }
    const auto raw = static_cast<float>(range.onBounds(written));
    // Keeps the item's written value equal to what is sent when the bounds or the float conversion
    // changed it.
    if (static_cast<double>(raw) != written)
        element->writtenValue = opctk::Variant::r4(raw);
    CanFrame& frame = *element->writeFrame;
    frame.kind = WriteKind::SetValue;
    // The fraction is cut off, so 1234.7 is sent as 1234. The range check has already excluded
    // negative values and NaN, for which this cast would be undefined.
    frame.putValue(static_cast<std::uint32_t>(raw), valueWidth);
    module->queueWriteFrame(&frame);
    platform::sleepMs(0);
    if (element->readFrame)
        module->queueReadFrame(element->readFrame.get());
}
