/*
 * Presents one module with single-byte CAN commands as a folder of items and prepares the reads
 * that keep them current. The constructor creates the channels, and buildAddressSpace then creates
 * the items, which the poll lists and requests look up by key. The type code steers nearly every
 * step: it sets the width and full scale of values, and decides whether an item has a device
 * command or is kept by the server. Many items share one command, so a single answer can serve
 * several of them, above all the general-status byte.
 */
#include "server/HVMod_QMA.h"

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <sstream>
#include <utility>

#include "server/AddressSpaceElement.h"
#include "server/CanCodec.h"
#include "server/HVChn_QMA.h"
#include "server/LogFile.h"
#include "server/QmaDeviceSupport.h"
#include "server/QmaStatus.h"
#include "server/ServerConfig.h"
#include "server/VornCreator.h"
#include "HVMod_QMAKeys.h"

using namespace qmakeys;

using namespace itemaccess;

namespace {

// The width goes together with the full scale set in the constructor: 10000000 needs three bytes,
// which reach 16777215, while 50000 fits into two, which reach 65535.
std::uint8_t valueWidthOf(std::uint8_t typeCode)
{
    return (typeCode == 1 || typeCode == 2 || typeCode == 3 || typeCode == 7) ? 3 : 2;
}

// For these types the hardware limits and the error threshold are server items without a device
// command, so fillPollList must leave the limits out.
bool hasServerLimits(std::uint8_t typeCode)
{
    return typeCode == 5 || typeCode == 8;
}

}  // namespace

// The full scale calls valueWidthOf again instead of reading valueWidth, so it does not depend on
// the order in which the members are declared. Both must be set before the channels are created,
// as each channel receives the full scale.
HVMod_QMA::HVMod_QMA(const std::string& name, std::uint16_t idWord_, std::uint8_t typeCode_,
                     std::uint8_t channelCount, ServerConfig* config_, CommLine* line_)
    : ModuleNode(name, idWord_, typeCode_, config_, line_), valueWidth(valueWidthOf(typeCode_)),
      fullScale(valueWidthOf(typeCode_) == 3 ? 10000000.0f : 50000.0f)
{
    // The second byte tells the log-on messages apart: 00 here, 01 in the one that requestAll
    // sends.
    logOnRequest = makeFrame(idWord, {0xD8, 0x00});

    const std::uint8_t count = std::min(channelCount, kMaxChannels);
    // Uses the limited count, so the choice matches the channels that really get created.
    const bool wideCurrentCommand = typeCode == 5 && count <= 8;
    channels.reserve(count);
    // The channel number equals the position in the vector, which channel() relies on.
    for (std::uint8_t n = 0; n < count; ++n)
        channels.push_back(new HVChn_QMA(idWord, n, fullScale, typeCode, config, this, wideCurrentCommand));
}

HVMod_QMA::~HVMod_QMA() = default;

// Only the low byte of the index counts: 257 gives channel 1, and -1 becomes 255. That is past the
// end even with the largest count a byte can hold, so the result is null. Callers must expect null
// for a channel the module lacks.
HVChn_QMA* HVMod_QMA::channel(int index) const
{
    const unsigned n = static_cast<unsigned>(index) % 256u;
    return n < channels.size() ? channels[n] : nullptr;
}

// Returns a copy made under the lock, so the caller gets a consistent set and can use it without
// holding the lock.
HVMod_QMA::Shadows HVMod_QMA::shadows() const
{
    std::lock_guard<std::mutex> guard(shadowLock_);
    return shadows_;
}

std::uint16_t HVMod_QMA::statusFromGeneralStat(std::uint8_t g, bool k, std::uint8_t type)
{
    return qmastatus::statusFromGeneralStat(g, k, type);
}

std::uint8_t HVMod_QMA::alarmBitsFromStatus(std::uint16_t word, std::uint8_t type)
{
    return qmastatus::alarmBitsFromStatus(word, type);
}

// ---------------------------------------------------------------- frames

CanFrame* HVMod_QMA::createReadFrame(std::uint16_t key, int expectedAnswers)
{
    // Only the low byte of the key travels in the data, so keys above kPage need bit 1 of the
    // identifier to stay distinct from those below. Bit 0 marks a read. With an idWord of 0x200, a
    // key below kPage is read with 0x201 and one above it with 0x203.
    const std::uint16_t id = static_cast<std::uint16_t>(idWord | (key > kPage ? 3 : 1));
    auto* frame = new CanFrame(makeFrame(id, {static_cast<std::uint8_t>(key & 0xFF)}));
    frame->expectedAnswers = expectedAnswers;
    return frame;
}

CanFrame* HVMod_QMA::createWriteFrame(std::uint16_t key, std::uint8_t valueSize)
{
    // The same page bit as for reads, but with bit 0 clear: an idWord of 0x200 gives 0x200 or
    // 0x202.
    const std::uint16_t id = static_cast<std::uint16_t>(idWord | (key > kPage ? 2 : 0));
    auto* frame = new CanFrame(makeFrame(id, {static_cast<std::uint8_t>(key & 0xFF)}));
    // Leaves room for the command byte in front of the value, whatever size is asked for. A
    // two-byte value gives length 3.
    const std::uint8_t size = std::min<std::uint8_t>(valueSize, sizeof frame->data - 1);
    frame->length = static_cast<std::uint8_t>(size + 1);
    frame->valueSize = size;
    // Counted in the buffer, where the length and the command byte come before the value.
    frame->valueOffset = 2;
    return frame;
}

// ---------------------------------------------------------------- item table

// Items of the general-status byte write [0xC0, byte]; the node fills in the byte.
void HVMod_QMA::makeControlByteFrame(vornDaAddressSpaceElement* element)
{
    // The byte holds the bits of several items, so one item cannot encode it from its own value
    // alone.
    element->encodeOnWrite = false;
    if (element->writeFrame) {
        element->writeFrame->length = 2;
        element->writeFrame->valueSize = 1;
    }
}

// Values of valueWidth bytes, encoded by the node.
void HVMod_QMA::makeValueFrame(vornDaAddressSpaceElement* element, bool keepReadFrame)
{
    element->encodeOnWrite = false;
    if (element->writeFrame) {
        // One command byte and the value: 4 bytes for types 1, 2, 3 and 7, and 3 bytes for the
        // others.
        element->writeFrame->length = static_cast<std::uint8_t>(valueWidth + 1);
        element->writeFrame->valueSize = valueWidth;
    }
    // Without a read frame the item cannot ask the device for its value. The three items for all
    // channels are built this way; ramp speed and error threshold keep theirs.
    if (!keepReadFrame)
        element->readFrame.reset();
}

// The items are created first with their general frames and adapted afterwards to the type. A
// frame removed at the end makes an item unwritable on the wire even though it was created with
// read and write access.
void HVMod_QMA::buildAddressSpace(vornCreator* creator, vornDaAddressSpaceElement* parent)
{
    using namespace opctk;
    if (!addFolderWithChannels(creator, parent))
        return;

    // Types 0 to 3 have a separate command for kill enable; the others carry it as a bit of the
    // general-status byte. requestAll makes the same distinction.
    const bool killEnableOwnCommand = typeCode <= 3;
    const bool serverLimits = hasServerLimits(typeCode);
    // Raw units per percent: 500 for a full scale of 50000 and 100000 for 10000000. A raw limit of
    // 25000 thus stands for 50 percent on a two-byte module.
    const float percentScale = fullScale / 100.0f;

    // clang-format off
    addDeviceItem(creator, "GeneralStat", VT_UI1, kRead, kGeneralStat, {kGeneralStat}, "", "Status in the QMA format");
    // Created with the command of GeneralStat but a key of its own, as are the other items that
    // take one bit from this byte.
    vornDaAddressSpaceElement* safetyLoop =
        addDeviceItem(creator, "GeneralSafetyLoop", VT_BOOL, kReadWrite, kGeneralStat, {kKeyGeneralSafetyLoop}, "", "Safety loop is closed");
    vornDaAddressSpaceElement* hwvLimitLow =
        addDeviceItem(creator, "GeneralHWVLimitLow", VT_BOOL, kReadWrite, kGeneralStat, {kKeyGeneralHWVLimitLow}, "", "Hardware voltage limit is to low");
    addDeviceItem(creator, "Status", VT_UI2, kRead, kGeneralStat, {kKeyStatus}, "", "Status");
    addServerItem(creator, "EventStatus", VT_UI2, kReadWrite, kKeyEventStatus, "Event status");
    addServerItem(creator, "EventMask", VT_UI2, kReadWrite, kKeyEventMask, "Event mask");
    addServerItem(creator, "EventChannelStatus", VT_UI4, kReadWrite, kKeyEventChannelStatus, "Event status");
    addServerItem(creator, "EventChannelMask", VT_UI4, kReadWrite, kKeyEventChannelMask, "Event mask");
    vornDaAddressSpaceElement* setAdjust =
        addDeviceItem(creator, "setAdjust", VT_BOOL, kReadWrite, kGeneralStat, {kKeySetAdjust}, "", "module switch fine adjustment");
    vornDaAddressSpaceElement* setKillEnable =
        addDeviceItem(creator, "setKillEnable", VT_BOOL, kReadWrite, killEnableOwnCommand ? kKillEnable : kGeneralStat,
                      {kKillEnable}, "", "module switch kill enable");
    vornDaAddressSpaceElement* doClear =
        addDeviceItem(creator, "doClear", VT_BOOL, kWrite, kGeneralStat, {kKeyDoClear}, "", "module do clear all events");
    addServerItem(creator, "GroupNumber", VT_UI1, kReadWrite, kKeyGroupNumber, "Index of the variable groups 0 to 31");
    addServerItem(creator, "GroupVariable", VT_UI4, kReadWrite, kKeyGroupVariable, "extended and flexible range of group functions");
    addDeviceItem(creator, "StatHardwareVLimit", VT_UI4, kReadWrite, kStatVLimit, {kStatVLimit}, "", "status voltage limit", VT_UI2);
    addDeviceItem(creator, "StatHardwareILimit", VT_UI4, kReadWrite, kStatILimit, {kStatILimit}, "", "status current limit", VT_UI2);
    addDeviceItem(creator, "StatINHIBIT", VT_UI4, kReadWrite, kStatInhibit, {kStatInhibit}, "", "status INHIBIT", VT_UI2);
    addDeviceItem(creator, "StatITrip", VT_UI4, kReadWrite, kStatITrip, {kStatITrip}, "", "status current trip", VT_UI2);
    addDeviceItem(creator, "StatRegulationError", VT_UI4, kReadWrite, kStatRegulationError, {kStatRegulationError}, "", "status regulation error", VT_UI2);
    addDeviceItem(creator, "On", VT_UI4, kReadWrite, kOn, {kOn}, "", "module wide switch on and switch off", VT_UI2);
    addDeviceItem(creator, "Emcy", VT_UI4, kReadWrite, kEmcy, {kEmcy}, "", "Emergency cut-off", VT_UI2);
    vornDaAddressSpaceElement* vSetAll =
        addDeviceItem(creator, "VSetAllChannels", VT_R4, kReadWrite, kVSetAllChannels, {kVSetAllChannels}, "", "module voltage set of all channels");
    vornDaAddressSpaceElement* iSetAll =
        addDeviceItem(creator, "ISetAllChannels", VT_R4, kReadWrite, kISetAllChannels, {kISetAllChannels}, "", "module current set of all channels");
    // Shares its command with ISetAllChannels; the separate key keeps the two items apart.
    vornDaAddressSpaceElement* iTripAll =
        addDeviceItem(creator, "ITripAllChannels", VT_R4, kReadWrite, kISetAllChannels, {kKeyITripAllChannels}, "", "set current trip of all channels");
    vornDaAddressSpaceElement* rampSpeed =
        addDeviceItem(creator, "RampSpeed", VT_R4, kReadWrite, kRampSpeed, {kRampSpeed}, "%NominalV/s", "set voltage Rampspeed");
    addServerItem(creator, "IRampSpeed", VT_R4, kReadWrite, kKeyIRampSpeed, "set current Rampspeed");
    addServerItem(creator, "ADCSmplsPScnd", VT_UI2, kReadWrite, kKeyADCSmplsPScnd, "ADC samples per second");
    addServerItem(creator, "DigitalFilter", VT_UI2, kReadWrite, kKeyDigitalFilter, "Digital filter");
    addDeviceItem(creator, "DeviceID", VT_BSTR, kRead, kIdentity, {kIdentity}, "", "serial number");
    addDeviceItem(creator, "SoftwareID", VT_BSTR, kReadWrite, kIdentity, {kKeySoftwareID}, "", "firmware_release");
    addDeviceItem(creator, "BitRate", VT_UI2, kRead, kBitRate, {kBitRate}, "kbit/s", "Bit rate");
    addServerItem(creator, "Option", VT_BSTR, kRead, kKeyOption, "Options");
    addServerItem(creator, "OptionSingleSpec", VT_BSTR, kReadWrite, kKeyOptionSingleSpec, "Options single specification");
    addServerItem(creator, "OptionSpec", VT_UI1, kRead, kKeyOptionSpec, "Specification");
    // Kept by the server, the limits can be written by clients. Read from the device, they are
    // read-only and scaled to percent of full scale.
    if (serverLimits) {
        addServerItem(creator, "HardwareVLimit", VT_R4, kReadWrite, kHardwareVLimit, "Hardare voltage limit");
        addServerItem(creator, "HardwareILimit", VT_R4, kReadWrite, kHardwareILimit, "Hardare current limit");
    } else {
        addDeviceItem(creator, "HardwareVLimit", VT_R4, kRead, kHardwareVLimit, {kHardwareVLimit}, "", "Hardare voltage limit")->scale = percentScale;
        addDeviceItem(creator, "HardwareILimit", VT_R4, kRead, kHardwareILimit, {kHardwareILimit}, "", "Hardare current limit")->scale = percentScale;
    }
    // The two supply voltages and the board temperature come with one command and count in tenths:
    // a raw 240 is 24.0 V.
    addDeviceItem(creator, "Supply24V", VT_R4, kRead, kSupply24V, {kSupply24V}, "V", "module supply 24V")->scale = 10.0f;
    addDeviceItem(creator, "Supply5V", VT_R4, kRead, kSupply24V, {kKeySupply5V}, "V", "module supply 5V")->scale = 10.0f;
    addDeviceItem(creator, "BoardTemp", VT_R4, kRead, kSupply24V, {kKeyBoardTemp}, "\u00B0C", "board temperature")->scale = 10.0f;
    // Stays null when the threshold is a server item, which is why its frame is adapted further
    // down only after a check.
    vornDaAddressSpaceElement* errThreshold = nullptr;
    if (serverLimits) {
        addServerItem(creator, "ErrThreshold", VT_R4, kReadWrite, kErrThreshold, "Threshold of error evaluation");
    } else {
        errThreshold = addDeviceItem(creator, "ErrThreshold", VT_R4, kReadWrite, kErrThreshold, {kErrThreshold},
                                     "%VNominal", "Threshold of error evaluation");
        errThreshold->scale = percentScale;
    }
    if (typeCode <= 2)
        addDeviceItem(creator, "ConfigRelFErr", VT_UI1, kReadWrite, kConfigRelFErr, {kConfigRelFErr}, "", "");
    else
        addServerItem(creator, "ConfigRelFErr", VT_UI1, kReadWrite, kConfigRelFErr, "");
    if (typeCode == 5)
        addDeviceItem(creator, "Polarity", VT_UI1, kReadWrite, kPolarity, {kPolarity}, "", "electronical polarity switch");
    else
        addServerItem(creator, "Polarity", VT_UI1, kReadWrite, kPolarity, "");
    vornDaAddressSpaceElement* alive = addServerItem(creator, "Alive", VT_BOOL, kRead, kKeyAlive, "alive");
    addServerItem(creator, "TimeAlive", VT_BSTR, kRead, kKeyTimeAlive, "time that module has been continuously alive");
    addServerItem(creator, "DeviceClass", VT_UI1, kRead, kKeyDeviceClass, "module device class");
    addServerItem(creator, "setHVOK", VT_BSTR, kReadWrite, kKeySetHVOK, "");
    vornDaAddressSpaceElement* alarm = addServerItem(creator, "Alarm", VT_BOOL, kRead, kKeyAlarm, "Alarm status", true);
    vornDaAddressSpaceElement* alarmInformation =
        addServerItem(creator, "AlarmInformation", VT_UI1, kRead, kKeyAlarmInformation, "Alarm information", true);
    // clang-format on

    // The general-status byte: one bit per item.
    safetyLoop->bitMask = 0x04;
    setAdjust->bitMask = 0x10;
    // This mask equals that of setKillEnable, but the two never compete in a written byte: only
    // type 0 writes this item, and type 0 sets kill enable with its own command.
    hwvLimitLow->bitMask = 0x40;
    setKillEnable->bitMask = 0x40;
    // Clearing covers several bits at once: 0x24 is 0x20 with the safety-loop bit 0x04, and type 0
    // adds 0x40, the bit of GeneralHWVLimitLow.
    doClear->bitMask = typeCode == 0 ? 0x64 : 0x24;
    makeControlByteFrame(safetyLoop);
    makeControlByteFrame(setAdjust);
    makeControlByteFrame(doClear);
    // For types 0 to 3 the frame of the separate command has to stay as it was created.
    if (!killEnableOwnCommand)
        makeControlByteFrame(setKillEnable);
    if (typeCode == 0)
        makeControlByteFrame(hwvLimitLow);
    else
        hwvLimitLow->writeFrame.reset();

    // Values of valueWidth bytes, encoded by the node.
    makeValueFrame(vSetAll, false);
    makeValueFrame(iSetAll, false);
    makeValueFrame(iTripAll, false);
    // No channel number is given, in contrast to the set values of a single channel, since these
    // writes address the whole module.
    for (auto [element, quantity] :
         {std::pair{vSetAll, SetQuantity::Voltage}, std::pair{iSetAll, SetQuantity::Current},
          std::pair{iTripAll, SetQuantity::Current}})
        if (element->writeFrame)
            element->writeFrame->markSetValue(quantity);
    // Keeps its read frame, because requestAll reads the ramp speed back from the device.
    makeValueFrame(rampSpeed, true);
    rampSpeed->scale = percentScale;
    if (errThreshold)
        makeValueFrame(errThreshold, true);
    if (typeCode == 3)
        vSetAll->writeFrame.reset();
    // Together with the step above, type 3 keeps no write to all channels, types 4, 5 and 8 keep
    // only the voltage, and the remaining types keep voltage, current and trip.
    if (typeCode == 3 || typeCode == 4 || typeCode == 5 || typeCode == 8) {
        iSetAll->writeFrame.reset();
        iTripAll->writeFrame.reset();
    }

    // Gives these items a defined value of good quality before the first contact: not alive and no
    // alarm. One time stamp serves all three.
    const DateTime created(platform::nowFileTime());
    alive->updateValue(Variant::boolean(false), QUALITY_GOOD, &created);
    alarm->updateValue(Variant::boolean(false), QUALITY_GOOD, &created);
    alarmInformation->updateValue(Variant::ui1(0), QUALITY_GOOD, &created);
}

// ---------------------------------------------------------------- polls and one-time reads

void HVMod_QMA::fillPollList(PollList& fastList)
{
    // The channels' reads come first in the list, ahead of the module's own.
    for (HVChn_QMA* chn : channels)
        chn->fillPollList(fastList);
    appendItemRead(fastList, kGeneralStat);
    // Each general-status answer asks for the on and emergency words.
    markPolled({kGeneralStat, kKeyStatus, kOn, kEmcy}, false);
    // Types 5 and 8 have no device command for the limits, so there is nothing to poll.
    if (!hasServerLimits(typeCode)) {
        appendItemRead(fastList, kHardwareVLimit);
        appendItemRead(fastList, kHardwareILimit);
        markPolled({kHardwareVLimit, kHardwareILimit}, false);
    }
}

void HVMod_QMA::fillSlowPollList(PollList& slowList)
{
    // One read is enough for all three values marked below, as they share this command.
    appendItemRead(slowList, kSupply24V);
    markPolled({kSupply24V, kKeySupply5V, kKeyBoardTemp}, true);
}

// Queues the one-time reads that fill the items, beginning with the log-on message so that it is
// ahead of them. The frames built here are local variables, so the queue must not keep their
// addresses beyond this call.
void HVMod_QMA::requestAll()
{
    CanFrame logOnAgain = makeFrame(idWord, {0xD8, 0x01});
    logOnAgain.kind = WriteKind::LogOnAnswer;
    queueReadFrame(&logOnAgain);
    for (HVChn_QMA* chn : channels)
        chn->requestNominal();
    // Built by hand and not taken from an item, so the read bit and the expected answer have to be
    // set here.
    CanFrame nominal = makeFrame(static_cast<std::uint16_t>(idWord | 1), {0xF4});
    nominal.expectedAnswers = 1;
    queueReadFrame(&nominal);
    for (std::uint16_t key : {kIdentity, kOn, kEmcy, kGeneralStat, kBitRate, kErrThreshold, kRampSpeed,
                              kConfigRelFErr, kSupply24V})
        queueItemRead(key);
    // The other types deliver kill enable with the general status, which is already requested
    // above.
    if (typeCode <= 3)
        queueItemRead(kKillEnable);
    if (typeCode == 5)
        queueItemRead(kPolarity);
    readEventRegisters();
}

// Which registers are read depends on the type: types 0 to 2 add the regulation error and type 7
// adds inhibit, four reads in all; the other types get by with the two limits and the trip.
void HVMod_QMA::readEventRegisters()
{
    queueItemRead(kStatVLimit);
    queueItemRead(kStatILimit);
    if (typeCode <= 2)
        queueItemRead(kStatRegulationError);
    if (typeCode == 7)
        queueItemRead(kStatInhibit);
    queueItemRead(kStatITrip);
}

// ---------------------------------------------------------------- state

void HVMod_QMA::communicationLost()
{
    // Passes on the time of the last activity and not the present one, so the loss is dated to
    // when the module was last heard and not to when the silence was noticed.
    markLost(qmadevice::wallTimeOf(lineState.lastActivityMs()));
}
