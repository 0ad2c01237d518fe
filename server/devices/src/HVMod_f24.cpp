/*
 * Builds the item table of a CAN high-voltage module and keeps it in step with the device. Each
 * item is found by a key that also decides how its CAN command is laid out, so an answer is
 * matched to its item by command, stored there, and then spread to dependent items and channels.
 * Client writes take the opposite way: they are checked, encoded into the item's prepared frame
 * and queued, mostly followed by a read-back. The status and control words last seen are kept as
 * atomics, since a write of one bit sends the whole word. The item table must be built before
 * reads, answers or writes are handled.
 */
#include "server/HVMod_f24.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iomanip>
#include <optional>
#include <sstream>

#include "server/AddressSpaceElement.h"
#include "server/CanCodec.h"
#include "server/DeviceWords.h"
#include "server/HVChn_f24.h"
#include "server/LogFile.h"
#include "server/ServerConfig.h"
#include "server/VornCreator.h"

using namespace itemaccess;

namespace {

// CAN keys of the module.
constexpr std::uint16_t kModuleStatus = 0x1000;
constexpr std::uint16_t kModuleControl = 0x1001;
constexpr std::uint16_t kEventStatus = 0x1002;
constexpr std::uint16_t kEventMask = 0x1003;
constexpr std::uint16_t kEventChannelStatus = 0x1004;
// Registers with one bit per channel come in two commands: the narrow one answers 16 bits, the
// wide one 32. buildAddressSpace picks one by the channel count and registers the item under both
// keys, so other code may use either name.
constexpr std::uint16_t kEventChannelStatusWide = 0x1084;
constexpr std::uint16_t kEventChannelMask = 0x1005;
constexpr std::uint16_t kEventChannelMaskWide = 0x1085;
constexpr std::uint16_t kRampSpeed = 0x1100;
constexpr std::uint16_t kIRampSpeed = 0x1101;
constexpr std::uint16_t kHardwareVLimit = 0x1102;
constexpr std::uint16_t kHardwareILimit = 0x1103;
constexpr std::uint16_t kSupply24V = 0x1104;
constexpr std::uint16_t kSupply5V = 0x1105;
constexpr std::uint16_t kBoardTemp = 0x1106;
constexpr std::uint16_t kErrThreshold = 0x1107;
constexpr std::uint16_t kBitRate = 0x1202;
constexpr std::uint16_t kAdcSamples = 0x1204;
constexpr std::uint16_t kDigitalFilter = 0x1205;
constexpr std::uint16_t kSetHVOK = 0x1240;
constexpr std::uint16_t kOption = 0x1280;
constexpr std::uint16_t kOptionSingleSpec = 0x1290;
constexpr std::uint16_t kTemperatureSensor = 0x1303;
constexpr std::uint16_t kCorrectionFactor = 0x1304;
constexpr std::uint16_t kGroup = 0x2000;
constexpr std::uint16_t kVSetAllChannels = 0x2100;
constexpr std::uint16_t kISetAllChannels = 0x2101;
constexpr std::uint16_t kOnWide = 0x2200;
constexpr std::uint16_t kEmcyWide = 0x2201;
constexpr std::uint16_t kStatVLimitWide = 0x2202;
constexpr std::uint16_t kStatILimitWide = 0x2203;
constexpr std::uint16_t kStatITripWide = 0x2204;
constexpr std::uint16_t kStatInhibitWide = 0x2205;
// A frame with this command and without the answer bit is an event message, which onFrameReceived
// turns into an alarm. The status that is read regularly goes through kModuleStatus instead.
constexpr std::uint16_t kStatus = 0x00C0;
constexpr std::uint16_t kStatVLimit = 0x00C4;
constexpr std::uint16_t kStatILimit = 0x00C8;
constexpr std::uint16_t kOn = 0x00CC;
constexpr std::uint16_t kEmcy = 0x00D4;
constexpr std::uint16_t kIdentity = 0x00E0;
constexpr std::uint16_t kStatITrip = 0x00F8;
constexpr std::uint16_t kStatInhibit = 0xFFD0;
constexpr std::uint16_t kConfigRelFErr = 0xFFD4;
constexpr std::uint16_t kPolarity = 0xFFCC;
constexpr std::uint16_t kStatRegulationError = 0xFFE0;

constexpr std::uint8_t kTypeCode21 = devicewords::kTypeCode21;

std::string textOf(const opctk::Variant& value)
{
    return value.type() == opctk::VT_BSTR ? value.asBstr() : value.toText();
}

}  // namespace

// The position of a channel in the vector is its channel number: channel(), the bit loops in
// afterItemAnswer and the masks of multiChannelRead all depend on it, so channels must not be
// reordered or left out.
HVMod_f24::HVMod_f24(const std::string& name, std::uint16_t idWord_, std::uint8_t typeCode_,
                     std::uint8_t channelCount, ServerConfig* config_, CommLine* line_)
    : ModuleNode(name, idWord_, typeCode_, config_, line_)
{
    // These three frames are kept ready as members because they are sent outside the item table.
    // The two of kind LogOnAnswer are queued together by resendLogOn.
    logOnRequest = makeFrame(idWord, {0xD8, 0x00});
    logOnRetry = makeFrame(idWord, {0xD8, 0x01});
    postLogOnWrite = makeFrame(idWord, {0x12, 0xA0, 0x00, 0x01});
    logOnRetry.kind = WriteKind::LogOnAnswer;
    postLogOnWrite.kind = WriteKind::LogOnAnswer;

    // A larger count is cut to kMaxChannels, and each channel is given the reduced count, so that
    // module and channels agree on it.
    const std::uint8_t count = std::min(channelCount, kMaxChannels);
    channels.reserve(count);
    for (std::uint8_t n = 0; n < count; ++n) {
        auto* chn = new HVChn_f24(idWord, n, count, config, this);
        chn->typeCode = typeCode;
        channels.push_back(chn);
    }
}

HVMod_f24::~HVMod_f24() = default;

// ---------------------------------------------------------------- frames

CanFrame* HVMod_f24::createReadFrame(std::uint16_t k, int expectedAnswers)
{
    // The key's range picks the layout. 0x00CC becomes the single byte CC, 0x1100 the two bytes 11
    // 00, and 0xFFE0 the single byte E0 with the page bit (2) set in the identifier. Bit 0 of the
    // identifier marks a read. The new frame is handed to the caller.
    auto* frame = new CanFrame;
    if (k < 0x100)
        *frame = makeFrame(static_cast<std::uint16_t>(idWord | 1), {static_cast<std::uint8_t>(k)});
    else if (k <= 0xFF00)
        *frame = makeFrame(static_cast<std::uint16_t>(idWord | 1),
                           {static_cast<std::uint8_t>(k >> 8), static_cast<std::uint8_t>(k & 0xFF)});
    else
        *frame = makeFrame(static_cast<std::uint16_t>(idWord | 3), {static_cast<std::uint8_t>(k & 0xFF)});
    frame->expectedAnswers = expectedAnswers;
    return frame;
}

CanFrame* HVMod_f24::createWriteFrame(std::uint16_t k, std::uint8_t valueSize)
{
    // Same key layout as createReadFrame, but without the read bit, and with room for the value
    // behind the command.
    auto* frame = new CanFrame;
    if (k < 0x100) {
        *frame = makeFrame(idWord, {static_cast<std::uint8_t>(k)});
    } else if (k <= 0xFF00) {
        *frame = makeFrame(idWord, {static_cast<std::uint8_t>(k >> 8), static_cast<std::uint8_t>(k & 0xFF)});
    } else {
        *frame = makeFrame(static_cast<std::uint16_t>(idWord | 2), {static_cast<std::uint8_t>(k & 0xFF)});
    }
    // The offset counts from 1 and has to be taken before the length grows. Key 0x1100 with a
    // four-byte value gives length 2, so the offset is 3, which is data[2], and the final length
    // is 6.
    frame->valueOffset = static_cast<std::uint8_t>(frame->length + 1);
    frame->length = static_cast<std::uint8_t>(frame->length + valueSize);
    frame->valueSize = valueSize;
    frame->expectedAnswers = 0;
    return frame;
}

// One request that each channel answers separately. The answers carry a channel number, so
// onFrameReceived passes them to the channels and not to a module item.
CanFrame HVMod_f24::multiChannelRead(std::uint8_t first, std::uint8_t second) const
{
    // The mask has one bit per channel: 8 channels give 0x00FF and 16 give 0xFFFF. More than 16
    // would not fit into the two mask bytes.
    const unsigned n = channels.size();
    // Modules with more than 16 channels take mask 0 for all channels.
    const std::uint16_t mask = n > 16 ? 0 : static_cast<std::uint16_t>((1u << n) - 1);
    CanFrame frame = makeFrame(
        static_cast<std::uint16_t>(idWord | 1),
        {first, second, static_cast<std::uint8_t>(mask >> 8), static_cast<std::uint8_t>(mask & 0xFF), 0x00});
    // One request brings as many answers as there are channels, so the count has to be n and not
    // 1.
    frame.expectedAnswers = static_cast<std::int32_t>(n);
    return frame;
}

DeviceRead HVMod_f24::queueDeviceRead(vornDaAddressSpaceElement* element, std::uint64_t& ticket)
{
    // The read frames of these three items are answered by the channels, so no answer would arrive
    // at the item itself and a client waiting for one would wait in vain.
    if (element && (element == item(kVSetAllChannels) || element == item(kISetAllChannels) ||
                    element == item(kKeyITripAllChannels)))
        return DeviceRead::NoRead;
    return OPCDevice::queueDeviceRead(element, ticket);
}

// The item must already exist, since at() throws for an unknown key. The mask is fixed at this
// moment from the channels the constructor made.
void HVMod_f24::replaceWithMultiChannelRead(std::uint16_t key, std::uint8_t selector)
{
    items.at(key)->readFrame = std::make_unique<CanFrame>(multiChannelRead(0x61, selector));
}

// ---------------------------------------------------------------- item table

void HVMod_f24::buildAddressSpace(vornCreator* creator, vornDaAddressSpaceElement* parent)
{
    using namespace opctk;
    if (!addFolderWithChannels(creator, parent))
        return;

    const bool wide = channels.size() > 16;
    // Only the wire type follows the channel count; the items themselves are published as VT_UI4
    // in both cases. A module with 12 channels sends two bytes, which onFrameReceived converts
    // before it updates the item.
    const VarType bitWord = wide ? VT_UI4 : VT_UI2;  // one bit per channel on the wire
    const float vScale = config->voltageFactor(typeCode);
    const float iScale = config->currentFactor(typeCode);
    const DateTime created(platform::nowFileTime());
    calibrationItems_ = config->calibration;

    // clang-format off
    addDeviceItem(creator, "GeneralStat", VT_UI1, kRead, kModuleStatus, {kKeyGeneralStat}, "", "Status in the QMA format");
    addDeviceItem(creator, "GeneralSafetyLoop", VT_BOOL, kReadWrite, kModuleStatus, {kKeyGeneralSafetyLoop}, "", "Safety loop is closed");
    addDeviceItem(creator, "GeneralHWVLimitLow", VT_BOOL, kReadWrite, kModuleStatus, {kKeyGeneralHWVLimitLow}, "", "Hardware voltage limit is to low");
    // An answer to kModuleStatus lands on this item. The three items above share the command but
    // have keys of their own, and afterItemAnswer fills them from the same word.
    addDeviceItem(creator, "Status", VT_UI2, kRead, kModuleStatus, {}, "", "Status");
    addDeviceItem(creator, "EventStatus", VT_UI2, kReadWrite, kEventStatus, {}, "", "Event status");
    addDeviceItem(creator, "EventMask", VT_UI2, kReadWrite, kEventMask, {}, "", "Event mask");
    addDeviceItem(creator, "EventChannelStatus", VT_UI4, kReadWrite, wide ? kEventChannelStatusWide : kEventChannelStatus,
                  {kEventChannelStatus, kEventChannelStatusWide}, "", "Event status", bitWord);
    addDeviceItem(creator, "EventChannelMask", VT_UI4, kReadWrite, wide ? kEventChannelMaskWide : kEventChannelMask,
                  {kEventChannelMask, kEventChannelMaskWide}, "", "Event mask", bitWord);
    // These three items share the control word and differ by key alone. Their common answer is
    // handled by onModuleControl, before any item is looked up.
    addDeviceItem(creator, "setAdjust", VT_BOOL, kReadWrite, kModuleControl, {kKeySetAdjust}, "", "module switch fine adjustment");
    addDeviceItem(creator, "setKillEnable", VT_BOOL, kReadWrite, kModuleControl, {kKeySetKillEnable}, "", "module switch kill enable");
    addDeviceItem(creator, "doClear", VT_BOOL, kWrite, kModuleControl, {kKeyDoClear}, "", "module do clear all events");
    vornDaAddressSpaceElement* groupNumber =
        addDeviceItem(creator, "GroupNumber", VT_UI1, kReadWrite, kGroup, {}, "", "Index of the variable groups 0 to 31");
    vornDaAddressSpaceElement* groupVariable =
        addDeviceItem(creator, "GroupVariable", VT_UI4, kReadWrite, kGroup, {kKeyGroupVariable}, "", "extended and flexible range of group functions");
    addDeviceItem(creator, "StatHardwareVLimit", VT_UI4, kReadWrite, wide ? kStatVLimitWide : kStatVLimit,
                  {kStatVLimit, kStatVLimitWide}, "", "status voltage limit", bitWord);
    addDeviceItem(creator, "StatHardwareILimit", VT_UI4, kReadWrite, wide ? kStatILimitWide : kStatILimit,
                  {kStatILimit, kStatILimitWide}, "", "status current limit", bitWord);
    addDeviceItem(creator, "StatINHIBIT", VT_UI4, kReadWrite, wide ? kStatInhibitWide : kStatInhibit,
                  {kStatInhibit, kStatInhibitWide}, "", "status INHIBIT", bitWord);
    addDeviceItem(creator, "StatITrip", VT_UI4, kReadWrite, wide ? kStatITripWide : kStatITrip,
                  {kStatITrip, kStatITripWide}, "", "status current trip", bitWord);
    // There is no wide command for this register, so its wire type stays at two bytes whatever the
    // channel count.
    addDeviceItem(creator, "StatRegulationError", VT_UI4, kReadWrite, kStatRegulationError, {}, "", "status regulation error", VT_UI2);
    addDeviceItem(creator, "On", VT_UI4, kReadWrite, wide ? kOnWide : kOn, {kOn, kOnWide}, "", "switch on and switch off channels", bitWord);
    addDeviceItem(creator, "Emcy", VT_UI4, kReadWrite, wide ? kEmcyWide : kEmcy, {kEmcy, kEmcyWide}, "", "emergency cut-off channels", bitWord);
    addDeviceItem(creator, "VSetAllChannels", VT_R4, kReadWrite, kVSetAllChannels, {}, "", "module voltage set of all channels")->scale = vScale;
    addDeviceItem(creator, "ISetAllChannels", VT_R4, kReadWrite, kISetAllChannels, {}, "", "module current set of all channels")->scale = iScale;
    addDeviceItem(creator, "ITripAllChannels", VT_R4, kReadWrite, kISetAllChannels, {kKeyITripAllChannels}, "", "set current trip of all channels")->scale = iScale;
    addDeviceItem(creator, "RampSpeed", VT_R4, kReadWrite, kRampSpeed, {}, "%NominalV/s", "set voltage Rampspeed");
    addDeviceItem(creator, "IRampSpeed", VT_R4, kReadWrite, kIRampSpeed, {}, "%NominalI/s", "set current Rampspeed");
    addDeviceItem(creator, "ADCSmplsPScnd", VT_UI2, kReadWrite, kAdcSamples, {}, "", "ADC samples per second");
    addDeviceItem(creator, "DigitalFilter", VT_UI2, kReadWrite, kDigitalFilter, {}, "", "Digital filter");
    addDeviceItem(creator, "DeviceID", VT_BSTR, kRead, kIdentity, {}, "", "serial number");
    addDeviceItem(creator, "SoftwareID", VT_BSTR, kReadWrite, kIdentity, {kKeySoftwareID}, "", "firmware_release");
    addDeviceItem(creator, "BitRate", VT_UI2, kRead, kBitRate, {}, "kbit/s", "Bit rate");
    addDeviceItem(creator, "Option", VT_BSTR, kRead, kOption, {}, "", "Options");
    vornDaAddressSpaceElement* optionSingleSpec =
        addDeviceItem(creator, "OptionSingleSpec", VT_BSTR, kReadWrite, kOptionSingleSpec, {}, "", "Options single specification");
    vornDaAddressSpaceElement* optionSpec =
        addDeviceItem(creator, "OptionSpec", VT_UI1, kRead, kOptionSingleSpec, {kKeyOptionSpec}, "", "Specification");
    addDeviceItem(creator, "HardwareVLimit", VT_R4, kRead, kHardwareVLimit, {}, "", "Hardare voltage limit");
    addDeviceItem(creator, "HardwareILimit", VT_R4, kRead, kHardwareILimit, {}, "", "Hardare current limit");
    addDeviceItem(creator, "Supply24V", VT_R4, kRead, kSupply24V, {}, "V", "module supply 24V");
    addDeviceItem(creator, "Supply5V", VT_R4, kRead, kSupply5V, {}, "V", "module supply 5V");
    addDeviceItem(creator, "BoardTemp", VT_R4, kRead, kBoardTemp, {}, "\u00B0C", "board temperature");
    addDeviceItem(creator, "ErrThreshold", VT_R4, kReadWrite, kErrThreshold, {}, "%VNominal", "Threshold of error evaluation");
    // Only this type code has a device command behind the item. For the others it is an item of
    // the server under the same name and key, so clients find it on each module type.
    if (typeCode == kTypeCode21)
        addDeviceItem(creator, "ConfigRelFErr", VT_UI1, kReadWrite, kConfigRelFErr, {}, "", "");
    else
        addServerItem(creator, "ConfigRelFErr", VT_UI1, kReadWrite, kConfigRelFErr, "");
    addDeviceItem(creator, "Polarity", VT_UI1, kReadWrite, kPolarity, {}, "", "");
    vornDaAddressSpaceElement* alive = addServerItem(creator, "Alive", VT_BOOL, kRead, kKeyAlive, "alive");
    addServerItem(creator, "TimeAlive", VT_BSTR, kRead, kKeyTimeAlive, "time that module has been continuously alive");
    addServerItem(creator, "DeviceClass", VT_UI1, kRead, kKeyDeviceClass, "module device class");
    vornDaAddressSpaceElement* setHVOK = addDeviceItem(creator, "setHVOK", VT_BSTR, kReadWrite, kSetHVOK, {}, "", "");
    vornDaAddressSpaceElement* alarm = addServerItem(creator, "Alarm", VT_BOOL, kRead, kKeyAlarm, "Alarm status", true);
    vornDaAddressSpaceElement* alarmInformation =
        addServerItem(creator, "AlarmInformation", VT_UI1, kRead, kKeyAlarmInformation, "Alarm information", true);
    // Without these items their keys find nothing. requestAll and fillPollList still name them,
    // because queueItemRead and appendItemRead pass over keys without an item.
    if (calibrationItems_) {
        addDeviceItem(creator, "TemperatureSensor", VT_UI1, kReadWrite, kTemperatureSensor, {}, "", "");
        addDeviceItem(creator, "CorrectionFactor", VT_R4, kRead, kCorrectionFactor, {}, "", "");
    }
    // clang-format on

    // The all-channel items read every channel's value at once; the answers
    // reach the channels.
    replaceWithMultiChannelRead(kVSetAllChannels, 0x00);
    replaceWithMultiChannelRead(kISetAllChannels, 0x01);
    replaceWithMultiChannelRead(kKeyITripAllChannels, 0x01);
    item(kVSetAllChannels)->writeFrame->markSetValue(SetQuantity::Voltage);
    item(kISetAllChannels)->writeFrame->markSetValue(SetQuantity::Current);
    item(kKeyITripAllChannels)->writeFrame->markSetValue(SetQuantity::Current);

    // GroupNumber selects the group: its write reads the group variable.
    groupNumber->readFrame.reset();
    // The frame made for a one-byte write is turned into a read request of four bytes. Writing
    // group 5 sends 20 00 05 00 with the read bit set, and the answer brings that group's
    // variable.
    CanFrame& select = *groupNumber->writeFrame;
    select.idWord = static_cast<std::uint16_t>(idWord | 1);
    select.length = 4;
    select.data[3] = 0x00;
    // The item has no read frame, so it starts at group 0, the same group that is put into the
    // frames of GroupVariable below.
    groupNumber->updateValue(Variant::ui1(0), QUALITY_GOOD, &created);

    groupVariable->readFrame->length = 4;
    groupVariable->readFrame->data[2] = 0x00;
    groupVariable->readFrame->data[3] = 0x00;
    // The write takes the full eight bytes: two for the command, the group number in data[2], a
    // zero, and the four-byte value from data[4] on. Counted from 1, that is offset 5. onItemWrite
    // replaces data[2] when a client selects another group.
    CanFrame& groupWrite = *groupVariable->writeFrame;
    groupWrite.length = 8;
    groupWrite.data[2] = 0x00;
    groupWrite.data[3] = 0x00;
    groupWrite.valueOffset = 5;

    // OptionSingleSpec writes are encoded here; the write asks for the options.
    optionSingleSpec->encodeOnWrite = false;
    optionSingleSpec->readFrame.reset();
    *optionSingleSpec->writeFrame =
        makeFrame(static_cast<std::uint16_t>(idWord | 1), {0x12, 0x90, 0x00, 0x00, 0x00, 0x00});
    optionSingleSpec->writeFrame->expectedAnswers = 0;
    optionSingleSpec->updateValue(Variant::bstr(""), QUALITY_GOOD, &created);
    *optionSpec->readFrame =
        makeFrame(static_cast<std::uint16_t>(idWord | 1), {0x12, 0x90, 0x00, 0x00, 0x00, 0x00});
    // This is the same request as the write of OptionSingleSpec, here with its answer counted. The
    // answer fills both items: four option bytes, then the specification byte. onItemWrite copies
    // newly written options into this frame, so that later reads ask about the same ones.
    optionSpec->readFrame->expectedAnswers = 1;

    // On these type codes the command carries six letters in data[2] to data[7], which onItemWrite
    // replaces according to the text the client wrote. On the others the item keeps no frames, so
    // it is neither read from nor written to the device.
    if (typeCode == 40 || typeCode == 41) {
        setHVOK->encodeOnWrite = false;
        *setHVOK->writeFrame = makeFrame(idWord, {0x12, 0x40, 'n', 'o', 'H', 'V', 'O', 'K'});
    } else {
        setHVOK->readFrame.reset();
        setHVOK->writeFrame.reset();
    }

    // Good start values let clients see a module that is not alive and has no alarm before the
    // first answer has come.
    alive->updateValue(Variant::boolean(false), QUALITY_GOOD, &created);
    alarm->updateValue(Variant::boolean(false), QUALITY_GOOD, &created);
    alarmInformation->updateValue(Variant::ui1(0), QUALITY_GOOD, &created);
}

// Null for a number outside the module. onFrameReceived relies on this to drop answers that name a
// channel the module does not have.
HVChn_f24* HVMod_f24::channel(std::uint8_t index) const
{
    return index < channels.size() ? channels[index] : nullptr;
}

// ---------------------------------------------------------------- queues and polls

void HVMod_f24::queueRead(const CanFrame* frame)
{
    // The frame is copied under the lock because onItemWrite may be changing its group number or
    // option bytes at the same time. The lock is released before queueing, so it is not held while
    // the queue does its own work.
    CanFrame copy;
    {
        std::lock_guard<std::mutex> guard(frameLock_);
        copy = *frame;
    }
    queueReadFrame(&copy);
}

void HVMod_f24::queueWrite(const CanFrame* frame)
{
    // Copied under the lock for the same reason as in queueRead: the write frame of GroupVariable
    // gets a new group number whenever GroupNumber is written.
    CanFrame copy;
    {
        std::lock_guard<std::mutex> guard(frameLock_);
        copy = *frame;
    }
    queueWriteFrame(&copy);
}

// Does nothing for a key without an item or an item without a read frame. requestAll can therefore
// use one key list for all type codes, including kSetHVOK, which has a read frame on two of them
// only.
void HVMod_f24::queueItemRead(std::uint16_t key)
{
    vornDaAddressSpaceElement* element = item(key);
    if (element && element->readFrame)
        queueRead(element->readFrame.get());
}

// The list receives a copy of the frame as it is now. Changes made to the item's frame later do
// not reach a list that is already filled.
void HVMod_f24::appendItemRead(PollList& list, std::uint16_t key) const
{
    vornDaAddressSpaceElement* element = item(key);
    if (element && element->readFrame) {
        std::lock_guard<std::mutex> guard(frameLock_);
        list.push_back(*element->readFrame);
    }
}

void HVMod_f24::fillPollList(PollList& fastList)
{
    // Four requests cover all channels, however many there are; asking channel by channel would
    // cost four requests for each.
    fastList.push_back(multiChannelRead(0x61, 0x02));  // VMeas
    fastList.push_back(multiChannelRead(0x61, 0x03));  // IMeas
    fastList.push_back(multiChannelRead(0x60, 0x00));  // Status
    fastList.push_back(multiChannelRead(0x60, 0x02));  // EventStatus
    // The on and emergency words change by themselves too (a trip, the
    // device's own emergency): both are polled.
    for (std::uint16_t key : {kModuleStatus, kEventStatus, kEventChannelStatus, kOnWide, kEmcyWide,
                              kHardwareVLimit, kHardwareILimit})
        appendItemRead(fastList, key);
    // With calibration the board temperature is polled here, otherwise in fillSlowPollList. Both
    // conditions have to stay opposite, or the value is polled twice or not at all.
    if (config->calibration)
        appendItemRead(fastList, kBoardTemp);
    appendItemRead(fastList, kCorrectionFactor);
    // Items are marked as well as frames: kKeyGeneralStat has no frame in the list but is computed
    // from the kModuleStatus answer. kOn and kEmcy find the same items as the wide keys used
    // above.
    markPolled({kModuleStatus, kKeyGeneralStat, kEventStatus, kEventChannelStatus, kOn, kEmcy,
                kHardwareVLimit, kHardwareILimit},
               false);
    if (config->calibration)
        markPolled({kBoardTemp}, false);
    for (HVChn_f24* chn : channels)
        chn->markPolledValues();
}

void HVMod_f24::fillSlowPollList(PollList& slowList)
{
    appendItemRead(slowList, kSupply24V);
    appendItemRead(slowList, kSupply5V);
    markPolled({kSupply24V, kSupply5V}, true);
    if (!config->calibration) {
        appendItemRead(slowList, kBoardTemp);
        markPolled({kBoardTemp}, true);
    }
}

void HVMod_f24::resendLogOn()
{
    // Both frames take the read queue, also the one that writes, and the retry is queued first.
    queueReadFrame(&logOnRetry);
    queueReadFrame(&postLogOnWrite);
}

void HVMod_f24::requestAll()
{
    // The log-on frames are queued ahead of all reads. This method is called once a log-on has
    // been answered, to fill the items and channels that were just cleared.
    resendLogOn();
    // Channel values that the fast poll does not cover. 0x61 with 0x00 and 0x01 are the voltage
    // and current set values, the same selectors the all-channel items use.
    for (auto [first, second] : {std::pair<std::uint8_t, std::uint8_t>{0x61, 0x06},
                                 {0x61, 0x07},
                                 {0x60, 0x01},
                                 {0x61, 0x00},
                                 {0x61, 0x01},
                                 {0x60, 0x03}}) {
        const CanFrame frame = multiChannelRead(first, second);
        queueReadFrame(&frame);
    }
    queueItemRead(kModuleStatus);
    // The answer to this read makes the module initialized, in onModuleControl. Until then
    // onItemRead ignores clients, so this request must not be dropped from the list.
    CanFrame control = makeFrame(static_cast<std::uint16_t>(idWord | 1), {0x10, 0x01});
    control.expectedAnswers = 1;
    queueReadFrame(&control);
    // GroupVariable and OptionSpec are asked for by their own keys because their read frames carry
    // a group number or option bytes behind the command.
    for (std::uint16_t key : {kRampSpeed, kIRampSpeed, kIdentity, kEventMask, kEventChannelMask, kEmcyWide,
                              static_cast<std::uint16_t>(kKeyGroupVariable), kAdcSamples, kDigitalFilter,
                              kBitRate, kErrThreshold, kOption, static_cast<std::uint16_t>(kKeyOptionSpec),
                              kSetHVOK, kSupply24V, kSupply5V, kBoardTemp, kTemperatureSensor})
        queueItemRead(key);
    readEventRegisters();
}

void HVMod_f24::readEventRegisters()
{
    // The narrow keys serve wide modules too, as they find the same items and the item's own frame
    // is sent. kStatITrip has to remain the last one: its answer is what makes afterItemAnswer
    // evaluate the alarm.
    queueItemRead(kStatVLimit);
    queueItemRead(kStatILimit);
    queueItemRead(typeCode == kTypeCode21 ? kStatRegulationError : kStatInhibit);
    queueItemRead(kStatITrip);
}

// ---------------------------------------------------------------- state

void HVMod_f24::communicationLost()
{
    markLost(platform::nowFileTime());
    // With 0 as the last limit, the first answer after a reconnection is not lower than it and
    // does not trigger a needless reading of the set values.
    lastHardwareVLimit.store(0.0);
    lastHardwareILimit.store(0.0);
}

// ---------------------------------------------------------------- answers

void HVMod_f24::onFrameReceived(std::uint32_t receivedId, const std::uint8_t* buffer,
                                platform::FileTime receiveTime)
{
    CanAnswer answer;
    answer.decode(receivedId, buffer);

    // The order of these checks matters: log-on, then channel answers, then the control word, and
    // only what is left is looked up in the item table.
    if (answer.command == kLogOn) {
        onLogOnAnswer();
        return;
    }
    if (answer.hasChannel) {
        if (HVChn_f24* chn = channel(answer.channel))
            chn->onStatusFrame(answer, receiveTime);
        return;
    }
    if (!answer.isModuleKey && !answer.isGroupKey)
        return;
    if (answer.command == kModuleControl) {
        onModuleControl(answer, receiveTime);
        return;
    }

    const bool eventMessage = (receivedId & kAnswerBit) == 0 && answer.command == kStatus;
    vornDaAddressSpaceElement* element = item(answer.command);
    // No item is built here for kStatus, so an event message has to get past this check without
    // one.
    if (!element && !eventMessage)
        return;
    // The length is checked once for everything the answer will be used for, before any item
    // changes. A group number is one byte on the wire, yet its answer must have six, because
    // afterItemAnswer also takes the variable from it.
    const unsigned needed = std::max(eventMessage ? 2u : 0u, bytesNeeded(answer.command, element));
    if (!carries(answer, needed))
        return;
    if (eventMessage)
        onEventMessage(answer, receiveTime);
    if (!element)
        return;

    opctk::Variant value;
    switch (answer.command) {
    case kSetHVOK:
        // The first two letters decide, matching the texts cgHVOK and noHVOK that onItemWrite
        // sends. Anything but "cg" counts as not OK.
        value = opctk::Variant::bstr(answer.data[0] == 'c' && answer.data[1] == 'g' ? "HV_OK" : "HV_NOT_OK");
        break;
    case kOption:
    case kOptionSingleSpec:
        value = opctk::Variant::bstr(optionText(readBigEndian(answer.data, 4)));
        break;
    default:
        bytesToVariant(answer.data, element->wireType, value);
        // Words that travel narrower than published are published in their own type.
        if (element->wireType != element->datatype() && !value.isEmpty())
            value = value.convertedTo(element->datatype());
        break;
    }
    // Bytes that give no value leave the item with its former value and quality.
    if (value.isEmpty())
        return;
    const opctk::DateTime stamp(receiveTime);
    if (answer.command == kGroup) {
        // The group's variable goes first: a client that sees the group number
        // of this answer finds its variable, never the group's before.
        afterItemAnswer(element, answer, receiveTime);
        element->updateValue(value, opctk::QUALITY_GOOD, &stamp);
        return;
    }
    // The item is updated first because the follow-up may evaluate the alarm, and updateAlarm
    // takes the registers from the items and not from this answer.
    element->updateValue(value, opctk::QUALITY_GOOD, &stamp);
    afterItemAnswer(element, answer, receiveTime);
}

unsigned HVMod_f24::bytesNeeded(std::uint16_t key, const vornDaAddressSpaceElement* element) const
{
    // Lists the commands whose answers are read beyond the item's own value, or whose text is
    // composed from raw bytes. A new case in afterItemAnswer that reads further bytes needs its
    // length here, since nothing checks it later.
    switch (key) {
    case kSetHVOK:
        return 2;
    case kOption:
        return 4;
    case kOptionSingleSpec:
        return 5;  // four option bytes and the OptionSpec byte
    case kIdentity:
        return 6;  // serial number and firmware release
    case kGroup:
        return 6;  // group number, a byte, the group variable
    default:
        return element ? answerValueSize(element->wireType) : 0;
    }
}

void HVMod_f24::onLogOnAnswer()
{
    if (liveInsertion.load())
        return;
    // Every log-on finds a device that starts anew (also one power-cycled
    // before the watchdog missed it): what it held before is gone.
    const platform::FileTime now = platform::nowFileTime();
    // Old state is cleared before the module is marked as logged on and before anything is
    // requested; in another order the clearing could wipe out fresh state.
    forgetDeviceState(now);
    lastHardwareVLimit.store(0.0);
    lastHardwareILimit.store(0.0);
    // These items get no answer of their own, as their reads are answered by the channels. They
    // are therefore set to 0 here and would otherwise stay without a value until a client writes
    // one.
    setItem(kVSetAllChannels, opctk::Variant::r4(0.0f), now);
    setItem(kISetAllChannels, opctk::Variant::r4(0.0f), now);
    setItem(kKeyITripAllChannels, opctk::Variant::r4(0.0f), now);
    markLoggedOn(now);
    requestAll();
}

void HVMod_f24::onModuleControl(const CanAnswer& answer, platform::FileTime time)
{
    if (!carries(answer, 2))
        return;
    const std::uint16_t control = static_cast<std::uint16_t>(readBigEndian(answer.data, 2));
    // The stored word is the base for later writes of single bits, so bits the device changed by
    // itself are kept when a client changes another one.
    moduleControl.store(control);
    // A late answer after a loss must not make a module initialized that is not logged on.
    if (loggedOn.load() && !initialized.load())
        markInitialized(time);
    using namespace devicewords;
    setItem(kKeySetKillEnable, opctk::Variant::boolean(isSet(control, modulecontrol::setKILena)), time);
    setItem(kKeySetAdjust, opctk::Variant::boolean(isSet(control, modulecontrol::setADJ)), time);
    for (HVChn_f24* chn : channels)
        chn->moduleControl.store(control);
}

void HVMod_f24::onEventMessage(const CanAnswer& answer, platform::FileTime time)
{
    // The two status bytes are certain to be there: onFrameReceived asks for at least two before
    // it calls this.
    publishAlarm(alarmBitsFromStatus(static_cast<std::uint16_t>(readBigEndian(answer.data, 2)), typeCode),
                 time);
}

void HVMod_f24::onHardwareLimit(const CanAnswer& answer, std::atomic<double>& last, std::uint16_t readKey)
{
    // With a last limit of 100, an answer of 80 reads the set values of all channels again, while
    // going back from 80 to 100 reads nothing. readKey names an all-channel item, so one request
    // covers them all.
    opctk::Variant received;
    bytesToVariant(answer.data, opctk::VT_R4, received);
    const double value = received.toDouble();
    // A lowered hardware limit may have lowered the set values: read them again.
    if (value < last.load())
        queueItemRead(readKey);
    last.store(value);
}

void HVMod_f24::afterItemAnswer(vornDaAddressSpaceElement* element, const CanAnswer& answer,
                                platform::FileTime time)
{
    (void)element;
    using namespace devicewords;
    // Runs after the length check in onFrameReceived, so the cases read their bytes without
    // checking again.
    switch (answer.command) {
    case kModuleStatus: {
        const std::uint16_t status = static_cast<std::uint16_t>(readBigEndian(answer.data, 2));
        moduleStatus.store(status);
        setItem(kKeyGeneralSafetyLoop, opctk::Variant::boolean(isSet(status, modulestatus::isSFLPgd)), time);
        // Published inverted: the item is true while the inputError bit is clear.
        setItem(kKeyGeneralHWVLimitLow, opctk::Variant::boolean(!isSet(status, modulestatus::inputError)),
                time);
        setItem(kKeyGeneralStat, opctk::Variant::ui1(generalStatFromStatus(status, typeCode)), time);
        // The registers are read here only while no alarm is active. Once one is, the polled
        // kEventStatus answer triggers the reading instead, so they are not requested twice in
        // each poll round.
        if (!isSet(status, modulestatus::isnoSERR) && !alarmActive.load())
            readEventRegisters();
        return;
    }
    case kIdentity: {
        opctk::Variant release;
        // The release begins at the fourth byte; the serial number in front of it has already gone
        // into DeviceID.
        bytesToVariant(answer.data + 3, opctk::VT_BSTR, release);
        setItem(kKeySoftwareID, opctk::Variant::bstr(firmwareRelease(textOf(release))), time);
        return;
    }
    case kGroup: {
        opctk::Variant variable;
        // data[0] is the group number and data[1] is skipped; the four-byte variable follows.
        bytesToVariant(answer.data + 2, opctk::VT_UI4, variable);
        setItem(kKeyGroupVariable, variable, time);
        return;
    }
    case kOptionSingleSpec:
        setItem(kKeyOptionSpec, opctk::Variant::ui1(answer.data[4]), time);
        return;
    case kHardwareVLimit:
        onHardwareLimit(answer, lastHardwareVLimit, kVSetAllChannels);
        return;
    case kHardwareILimit:
        onHardwareLimit(answer, lastHardwareILimit, kISetAllChannels);
        return;
    case kOn:
    case kOnWide:
    case kEmcy:
    case kEmcyWide: {
        opctk::Variant received;
        // The item's wire type tells whether two or four bytes are to be read, so one case serves
        // both widths. Passing through a double loses nothing, as it holds 32-bit integers
        // exactly.
        bytesToVariant(answer.data, item(answer.command)->wireType, received);
        const auto bits = static_cast<std::uint32_t>(received.toDouble());
        const bool on = answer.command == kOn || answer.command == kOnWide;
        for (std::size_t n = 0; n < channels.size(); ++n) {
            // Bit n belongs to channel n: the word 0x0005 sets channels 0 and 2 and clears all
            // others. A channel beyond bit 31 counts as not set, which also keeps the bit test
            // inside the word.
            const bool set = n < 32 && isSet(bits, static_cast<unsigned>(n));
            if (on)
                channels[n]->updateOn(set, time);
            else
                channels[n]->updateEmergency(set, time);
        }
        return;
    }
    default:
        break;
    }
    // The trip register is read last of the status registers: its answer
    // settles the alarm from what they show, whether it was raised or not, so
    // that an alarm cleared from a register answered before the event is
    // raised again once the registers are read afresh.
    if (answer.command == kStatITrip || answer.command == kStatITripWide)
        updateAlarm();
    else if (answer.command == kEventStatus && alarmActive.load())
        readEventRegisters();
}

void HVMod_f24::updateAlarm()
{
    devicewords::StatusRegisters registers;
    readStatusRegisters(registers);
    // An event status that is not good is left out, so a word from before a connection loss does
    // not take part in the evaluation.
    if (auto eventStatus = goodValue(kEventStatus))
        registers.eventStatus = static_cast<std::uint16_t>(*eventStatus);
    publishAlarmChange(devicewords::alarmBitsFromRegisters(registers, typeCode));
}

// ---------------------------------------------------------------- reads and writes

void HVMod_f24::onItemRead(vornDaAddressSpaceElement* element)
{
    // While polling is off a client read asks the device.
    if (!element || isPolling() || !isInitialized() || !element->readFrame)
        return;
    queueRead(element->readFrame.get());
}

void HVMod_f24::onItemWrite(vornDaAddressSpaceElement* element)
{
    // Items without a write frame are ignored, such as setHVOK on most type codes.
    if (!element || !element->writeFrame)
        return;
    // Switching channels off or cutting them off goes ahead of waiting set values.
    const bool energyOff = (element->key == kOn && onWordSwitchesOff(*element)) ||
                           (element->key == kEmcy && emergencyWordCutsOff(*element));
    // Whether the write takes energy away is worked out first because the admission depends on it.
    // kOn and kEmcy are the keys of these items on wide modules too.
    if (!admitClientWrite(element, energyOff))
        return;
    CanFrame& frame = *element->writeFrame;
    // The frame is reused for each write of the item, so its kind is set anew every time;
    // otherwise an earlier urgent write would lend its rank to an ordinary one.
    frame.kind = energyOff ? WriteKind::EnergyOff : WriteKind::Ordinary;

    switch (element->key) {
    case kKeySetAdjust:
    case kKeySetKillEnable:
    case kKeyDoClear:
        writeModuleControl(element, frame);
        break;
    case kKeyGeneralSafetyLoop:
    case kKeyGeneralHWVLimitLow:
        writeModuleStatus(element, frame);
        break;
    case kSetHVOK: {
        const char* text = textOf(element->writtenValue) == "HV_OK" ? "cgHVOK" : "noHVOK";
        // Both texts have exactly six letters and fill the frame to its eighth byte; the
        // terminating zero is not copied. Any text other than HV_OK sends the negative form.
        std::memcpy(frame.data + 2, text, 6);
        break;
    }
    case kGroup: {
        // The written group number selects the group of GroupVariable.
        const auto group = static_cast<std::uint8_t>(wireInteger(element->writtenValue));
        vornDaAddressSpaceElement* variable = item(kKeyGroupVariable);
        // Both frames change under one lock. After group 3 is written, a read of GroupVariable
        // sends 20 00 03 00 and a write puts its value behind the same four bytes.
        std::lock_guard<std::mutex> guard(frameLock_);
        variable->readFrame->data[2] = group;
        variable->writeFrame->data[2] = group;
        break;
    }
    case kOptionSingleSpec: {
        const std::uint32_t bits = parseOptions(textOf(element->writtenValue));
        writeBigEndian(frame.data + 2, bits, 4);
        // The item shows the text made from the bits that are sent, not the text as the client
        // typed it.
        setItem(kOptionSingleSpec, opctk::Variant::bstr(optionText(bits)), platform::nowFileTime());
        vornDaAddressSpaceElement* spec = item(kKeyOptionSpec);
        if (spec && spec->readFrame) {
            std::lock_guard<std::mutex> guard(frameLock_);
            writeBigEndian(spec->readFrame->data + 2, bits, 4);
        }
        break;
    }
    case kVSetAllChannels:
    case kISetAllChannels:
    case kKeyITripAllChannels:
        // Returns instead of breaking, because writeAllChannels queues its own frames under the
        // write hold and the common sending below would send them a second time.
        writeAllChannels(element);
        return;
    case kRampSpeed:
    case kIRampSpeed:
    case kErrThreshold:
        // Percentages of the nominal values: the module takes 0 to 100 %;
        // anything else is refused, never clamped.
        if (!SetValueRange{0.0, 100.0}.holds(element->writtenValue.toDouble())) {
            element->refuseWrite(WriteRefusal::OutOfRange);
            return;
        }
        break;
    default:
        break;
    }
    sendWithReadBack(element);
}

void HVMod_f24::writeModuleControl(vornDaAddressSpaceElement* element, CanFrame& frame)
{
    using namespace devicewords::modulecontrol;
    // The device takes the control word as a whole, so the other bits come from the shadow.
    // assignBit changes the shadow and gives back the new word. doClear written as false sends the
    // shadow as it stands.
    const bool value = element->writtenValue.isNonZero();
    std::uint16_t control = moduleControl.load();
    if (element->key == kKeySetAdjust) {
        control = devicewords::assignBit(moduleControl, setADJ, value);
    } else if (element->key == kKeySetKillEnable) {
        control = devicewords::assignBit(moduleControl, setKILena, value);
        // The channels keep their own copy of the control word, which is brought up to date here
        // without waiting for the read-back.
        for (HVChn_f24* chn : channels)
            chn->moduleControl.store(control);
    } else if (value) {
        // Clearing is a one-time action: the shadow keeps the bit clear, so
        // that later writes of the other bits do not clear the events again.
        control = static_cast<std::uint16_t>(control | (1u << doCLEAR));
    }
    frame.putValue(control, 2);
}

void HVMod_f24::writeModuleStatus(vornDaAddressSpaceElement* element, CanFrame& frame)
{
    using namespace devicewords::modulestatus;
    // Only true changes a bit; false sends the word as it was last known. The next kModuleStatus
    // answer replaces the shadow with the device's own word.
    const bool value = element->writtenValue.isNonZero();
    if (value)
        moduleStatus.fetch_or(static_cast<std::uint16_t>(
            1u << (element->key == kKeyGeneralSafetyLoop ? isSFLPgd : inputError)));
    frame.putValue(moduleStatus.load(), 2);
}

void HVMod_f24::sendWithReadBack(vornDaAddressSpaceElement* element)
{
    // The read follows the write so that the item ends up with what the device holds and not just
    // with what the client asked for. Items without a read frame are only written.
    queueWrite(element->writeFrame.get());
    platform::sleepMs(0);
    if (element->readFrame)
        queueRead(element->readFrame.get());
}

void HVMod_f24::writeAllChannels(vornDaAddressSpaceElement* element)
{
    // The value goes to every channel: it must lie in the range of each.
    const bool voltage = element->key == kVSetAllChannels;
    // Starts without limits and is narrowed channel by channel. If one channel takes 0 to 1000 and
    // another 0 to 500, the shared range is 0 to 500, and 800 is refused for the whole module.
    SetValueRange range{-HUGE_VAL, HUGE_VAL};
    for (const HVChn_f24* chn : channels)
        range = range.sharedWith(chn->setValueRange(voltage));
    // Without channels the range would still be unlimited and accept any finite value, so that
    // case is refused separately.
    if (channels.empty() || !range.holds(element->writtenValue.toDouble())) {
        element->refuseWrite(WriteRefusal::OutOfRange);
        return;
    }
    // onItemWrite has just set the kind to Ordinary, so it is set back to that of a set value
    // before the frame is queued.
    element->writeFrame->kind = WriteKind::SetValue;

    // One held write at a time: a second one would reset the first one's hold.
    std::lock_guard<std::mutex> guard(allChannelWriteLock_);
    // The written value is published right away, since the read-back reaches the channels and not
    // these items.
    const opctk::DateTime now(platform::nowFileTime());
    if (element->key == kVSetAllChannels) {
        element->updateValue(element->writtenValue, opctk::QUALITY_GOOD, &now);
    } else {
        // ISetAllChannels and ITripAllChannels name one quantity of the module.
        item(kISetAllChannels)->updateValue(element->writtenValue, opctk::QUALITY_GOOD, &now);
        item(kKeyITripAllChannels)->updateValue(element->writtenValue, opctk::QUALITY_GOOD, &now);
    }
    if (!isInitialized()) {
        // Lost since the write was admitted: the write is dropped, and its
        // value must not stay good after the loss made the items bad.
        for (std::uint16_t key : {kVSetAllChannels, kISetAllChannels, std::uint16_t(kKeyITripAllChannels)})
            item(key)->invalidate();
        element->refuseWrite(WriteRefusal::DeviceNotConnected);
        return;
    }

    // The hold is set before the write is queued. Were it set afterwards, the send thread could
    // already have sent the frame, and the wait below would run to its limit.
    writeHold.hold();
    queueWrite(element->writeFrame.get());
    if (element->readFrame)
        queueRead(element->readFrame.get());
    // The send thread lowers the hold to 1 once it has sent the write.
    writeHold.waitUntilSent(kWriteHoldWaitMs);
    // The wait has an upper bound and its outcome is not looked at: the settling pause and the
    // release follow in either case, so a write that was not sent in time cannot leave the hold in
    // place.
    platform::sleepMs(kWriteHoldSettleMs);
    writeHold.release();
}

// ---------------------------------------------------------------- device words

std::uint8_t HVMod_f24::generalStatFromStatus(std::uint16_t moduleStatus, std::uint8_t typeCode)
{
    return devicewords::generalStatFromStatus(moduleStatus, typeCode);
}

// Used for event messages, which bring a single status word. updateAlarm works from the full set
// of registers with alarmBitsFromRegisters instead.
std::uint8_t HVMod_f24::alarmBitsFromStatus(std::uint16_t word, std::uint8_t typeCode)
{
    return devicewords::alarmBitsFromStatus(word, typeCode);
}

// Together with optionText this gives both directions: onItemWrite parses the client's text into
// 32 bits for the frame, and optionText turns such bits, written or answered, back into text.
std::uint32_t HVMod_f24::parseOptions(const std::string& text)
{
    return devicewords::parseOptions(text);
}

std::string HVMod_f24::optionText(std::uint32_t bits)
{
    return devicewords::optionText(bits);
}
