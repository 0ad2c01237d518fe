#include "server/Crate_QCR.h"

#include <algorithm>

#include "server/AddressSpaceElement.h"
#include "server/CanCodec.h"
#include "server/LogFile.h"
#include "server/QmaDeviceSupport.h"
#include "server/ServerConfig.h"
#include "server/VornCreator.h"

namespace {

// CAN commands of the crate.
constexpr std::uint8_t kCmdSupply24V = 0xA0;
constexpr std::uint8_t kCmdSupply5V = 0xA1;
constexpr std::uint8_t kCmdBattery = 0xA2;
constexpr std::uint8_t kCmdTempBackPlane = 0xA3;
constexpr std::uint8_t kCmdTempPowerSupply = 0xA4;
constexpr std::uint8_t kCmdPowerStatus = 0xA7;
constexpr std::uint8_t kCmdOn = 0xC1;
constexpr std::uint8_t kCmdBitRate = 0xC3;
constexpr std::uint8_t kCmdIdentity = 0xC6;
// Commands below this are EMCY messages, the command being the alarm code.
constexpr std::uint8_t kEmcyLimit = 8;
constexpr std::uint8_t kBroadcastHello = 0x01;

constexpr float kSupplyScale = 256.0f / 3.0f;  // 24 V supply and battery: raw per volt
constexpr float kSupply5VScale = 409.6f;

// The firmware release from the hexadecimal text h of three identity bytes:
// h[0] "." h[1] h[2], ending where h ends.
std::string release(const std::string& h)
{
    if (h.empty())
        return {};
    std::string text = h.substr(0, 1) + ".";
    for (std::size_t i = 1; i <= 2 && i < h.size(); ++i)
        text += h[i];
    return text;
}

// The written value of a one-byte item, bounded to a byte.
std::uint8_t byteOf(const opctk::Variant& value)
{
    if (value.type() == opctk::VT_UI1)
        return value.asUI1();
    const double v = value.toDouble();
    return v > 0.0 ? static_cast<std::uint8_t>(std::min(v, 255.0)) : 0;
}

} // namespace

Crate_QCR::Crate_QCR(const std::string& name, std::uint16_t idWord_, int unused,
                     ServerConfig* config_, CommLine* line_)
    : OPCDevice(line_), idWord(idWord_), typeCode(static_cast<std::uint8_t>(unused)), config(config_)
{
    path = (line ? line->path : std::string()) + "." + name;
    displayName = config ? config->itemName(path) : name;
    polling.store(true);
    logOnRequest = makeFrame(idWord, {kCmdPowerStatus});
    logOnRequest.expectedAnswers = 1;
}

std::string Crate_QCR::alarmText(std::uint8_t code)
{
    switch (code) {
    case 0: return "EMCY supply 24V";
    case 1: return "EMCY supply 5V";
    case 2: return "EMCY battery 24V";
    case 3: return "Temperature BP";
    case 4: return "Temperature PS";
    case 7: return "AC line power";
    default: return {};
    }
}

// ---------------------------------------------------------------- frames

CanFrame* Crate_QCR::createReadFrame(std::uint16_t command, int expectedAnswers)
{
    auto* frame = new CanFrame(makeFrame(static_cast<std::uint16_t>(idWord | 1),
                                                    {static_cast<std::uint8_t>(command & 0xFF)}));
    frame->expectedAnswers = expectedAnswers;
    return frame;
}

CanFrame* Crate_QCR::createWriteFrame(std::uint16_t command, std::uint8_t valueSize)
{
    auto* frame = new CanFrame(makeFrame(idWord, {static_cast<std::uint8_t>(command & 0xFF)}));
    const std::uint8_t size = std::min<std::uint8_t>(valueSize, sizeof frame->data - 1);
    frame->length = static_cast<std::uint8_t>(size + 1);
    frame->valueSize = size;
    frame->valueOffset = 2;
    frame->expectedAnswers = 0;
    return frame;
}

// ---------------------------------------------------------------- item table

vornDaAddressSpaceElement* Crate_QCR::addDeviceItem(vornCreator* creator, const char* name,
                                                    int number, opctk::VarType type, int access,
                                                    std::uint16_t command, std::uint16_t key,
                                                    const std::string& unit, const char* description)
{
    vornDaAddressSpaceElement* element = creator->createDeviceItem(
        name, number, command, this, type, access, unit, description, opctk::VT_EMPTY);
    element->key = key;
    folder->addChild(element);
    items[key] = element;
    return element;
}

vornDaAddressSpaceElement* Crate_QCR::addServerItem(vornCreator* creator, const char* name,
                                                    int number, opctk::VarType type,
                                                    std::uint16_t key, const char* description,
                                                    bool reported)
{
    vornDaAddressSpaceElement* element =
        reported ? creator->createReportItem(name, number, key, this, type, opctk::ACCESS_READ, "", description)
                 : creator->createItem(name, number, key, this, type, opctk::ACCESS_READ, "", description);
    folder->addChild(element);
    items[key] = element;
    return element;
}

void Crate_QCR::buildAddressSpace(vornCreator* creator, vornDaAddressSpaceElement* parent)
{
    using namespace opctk;
    folder = creator->addFolder(parent, displayName);
    if (!folder)
        return;
    constexpr int R = ACCESS_READ;
    constexpr int RW = ACCESS_READWRITE;
    const std::string volt = "[V]";
    const std::string degree = "[\u00B0C]";

    addDeviceItem(creator, "Supply24V", kItemSupply24V, VT_R4, R, 0xA0, 0xA0, volt, "Measured voltage at 24V supply [V]");
    addDeviceItem(creator, "Supply5V", kItemSupply5V, VT_R4, R, 0xA1, 0xA1, volt, "Measured voltage at 5V supply [V]");
    addDeviceItem(creator, "Battery", kItemBattery, VT_R4, R, 0xA2, 0xA2, volt, "Measured voltage at battery [V]");
    addDeviceItem(creator, "TempBackPlane", kItemTempBackPlane, VT_R4, R, 0xA3, 0xA3, degree, "Backplane temperature [\u00B0C]");
    addDeviceItem(creator, "FanStageBackPlane", kItemFanStageBackPlane, VT_UI1, R, 0xA3, kKeyFanStageBackPlane, "", "Backplane fan unit stage");
    addDeviceItem(creator, "TempPowerSupply", kItemTempPowerSupply, VT_R4, R, 0xA4, 0xA4, degree, "Power supply temperature [\u00B0C]");
    addDeviceItem(creator, "FanStagePowerSupply", kItemFanStagePowerSupply, VT_UI1, R, 0xA4, kKeyFanStagePowerSupply, "", "Power supply fan unit stage");
    addDeviceItem(creator, "Status", kItemStatus, VT_UI1, RW, 0xA7, kKeyStatus, "", "Crate power status");
    addDeviceItem(creator, "StatusACLinePower", kItemStatusACLinePower, VT_BOOL, RW, 0xA7, 0xA7, "", "Status of the AC line power");
    addDeviceItem(creator, "On", kItemOn, VT_BOOL, RW, 0xC1, 0xC1, "", "Status of the power");
    addDeviceItem(creator, "DeviceID", kItemDeviceID, VT_BSTR, R, 0xC6, 0xC6, "", "serial number");
    addDeviceItem(creator, "SoftwareID", kItemSoftwareID, VT_BSTR, RW, 0xC6, kKeySoftwareID, "", "firmware_release");
    addDeviceItem(creator, "BitRate", kItemBitRate, VT_UI2, R, 0xC3, 0xC3, "kbit/s", "Bit rate");
    addServerItem(creator, "Alive", kItemAlive, VT_BOOL, kKeyAlive, "alive", false);
    addServerItem(creator, "TimeAlive", kItemTimeAlive, VT_BSTR, kKeyTimeAlive, "time that crate has been continuously alive", false);
    addServerItem(creator, "AlarmFlag", kItemAlarmFlag, VT_BOOL, kKeyAlarmFlag, "Alarm status", true);
    addServerItem(creator, "AlarmInformation", kItemAlarmInformation, VT_BSTR, kKeyAlarmInformation, "Alarm information", true);
    addServerItem(creator, "AlarmValue", kItemAlarmValue, VT_R4, kKeyAlarmValue, "Alarm value", true);

    item(kCmdSupply24V)->scale = kSupplyScale;
    item(kCmdSupply24V)->setResolution(5, 24.0);
    item(kCmdSupply5V)->scale = kSupply5VScale;
    item(kCmdSupply5V)->setResolution(4, 5.0);
    item(kCmdBattery)->scale = kSupplyScale;
    item(kCmdBattery)->setResolution(5, 24.0);
    item(kCmdTempBackPlane)->setResolution(1, 1.0);
    item(kCmdTempPowerSupply)->setResolution(1, 1.0);

    const platform::FileTime now = platform::nowFileTime();
    setItem(kKeyAlive, Variant::boolean(false), now);
    setItem(kKeyAlarmFlag, Variant::boolean(false), now);
    setItem(kKeyAlarmInformation, Variant::bstr(""), now);
    setItem(kKeyAlarmValue, Variant::r4(0.0f), now);
}

vornDaAddressSpaceElement* Crate_QCR::item(std::uint16_t key) const
{
    auto it = items.find(key);
    return it == items.end() ? nullptr : it->second;
}

void Crate_QCR::setItem(std::uint16_t key, opctk::Variant value, platform::FileTime time)
{
    if (vornDaAddressSpaceElement* element = item(key)) {
        const opctk::DateTime stamp(time);
        element->updateValue(std::move(value), opctk::QUALITY_GOOD, &stamp);
    }
}

// ---------------------------------------------------------------- polls and state

void Crate_QCR::queueItemRead(std::uint16_t key)
{
    vornDaAddressSpaceElement* element = item(key);
    if (element && element->readFrame)
        queueReadFrame(element->readFrame.get());
}

void Crate_QCR::fillPollList(PollList& fastList)
{
    for (std::uint16_t key : {kCmdOn, kCmdPowerStatus})
        if (vornDaAddressSpaceElement* element = item(key); element && element->readFrame)
            fastList.push_back(*element->readFrame);
}

void Crate_QCR::fillSlowPollList(PollList& slowList)
{
    for (std::uint16_t key : {kCmdSupply24V, kCmdSupply5V, kCmdBattery, kCmdTempBackPlane, kCmdTempPowerSupply})
        if (vornDaAddressSpaceElement* element = item(key); element && element->readFrame)
            slowList.push_back(*element->readFrame);
}

void Crate_QCR::requestAll()
{
    const CanFrame hello = makeFrame(static_cast<std::uint16_t>(idWord & 0xF000), {kBroadcastHello});
    queueReadFrame(&hello);
    for (std::uint16_t key : {kCmdIdentity, kCmdBitRate, kCmdSupply24V, kCmdSupply5V, kCmdBattery, kCmdTempBackPlane,
                              kCmdTempPowerSupply, kCmdPowerStatus})
        queueItemRead(key);
}

void Crate_QCR::communicationLost()
{
    online.store(false);
    invalidateItems();
    setItem(kKeyAlive, opctk::Variant::boolean(false), qmadevice::wallTimeOf(lastActivity.load()));
}

void Crate_QCR::invalidateItems()
{
    for (auto& [key, element] : items)
        element->invalidate();
}

void Crate_QCR::updateTimeAlive(platform::FileTime now)
{
    opctk::Variant text;
    elapsedToText(now, onlineSince_.load(), text);
    setItem(kKeyTimeAlive, text, now);
}

// ---------------------------------------------------------------- answers

void Crate_QCR::cameOnline(platform::FileTime receiveTime)
{
    onlineSince_.store(receiveTime);
    onlineSince = receiveTime;
    setItem(kKeyAlive, opctk::Variant::boolean(true), receiveTime);
    if (logFile)
        logFile->deviceMessage("Crate " + displayName + " (" + frameToText(idWord) + ") is active");
    requestAll();
}

void Crate_QCR::raiseAlarm(std::uint8_t code)
{
    alarmActive.store(true);
    const platform::FileTime now = platform::nowFileTime();
    setItem(kKeyAlarmFlag, opctk::Variant::boolean(true), now);
    setItem(kKeyAlarmInformation, opctk::Variant::bstr(alarmText(code)), now);
}

void Crate_QCR::clearAlarm()
{
    alarmActive.store(false);
    const platform::FileTime now = platform::nowFileTime();
    setItem(kKeyAlarmFlag, opctk::Variant::boolean(false), now);
    setItem(kKeyAlarmInformation, opctk::Variant::bstr(""), now);
    setItem(kKeyAlarmValue, opctk::Variant::r4(0.0f), now);
}

bool Crate_QCR::decodeValue(std::uint8_t command, std::uint16_t key, const std::uint8_t* d,
                            unsigned count, platform::FileTime time, double& raw)
{
    vornDaAddressSpaceElement* element = item(key);
    opctk::Variant value;
    switch (command) {
    case kCmdSupply24V:
    case kCmdSupply5V:
    case kCmdBattery:
        if (count < 2)
            return false;
        raw = d[0] * 256 + d[1];
        value = opctk::Variant::r4(static_cast<float>(raw));
        break;
    case kCmdTempBackPlane:
    case kCmdTempPowerSupply:
        if (count < 2)
            return false;
        raw = static_cast<std::int16_t>(d[0] << 8 | d[1]);
        value = opctk::Variant::r4(static_cast<float>(raw));
        break;
    case kCmdPowerStatus:
        if (count < 1)
            return false;
        value = opctk::Variant::boolean(d[0] != 0);
        break;
    case kCmdOn:
        if (count < 1)
            return false;
        value = opctk::Variant::boolean(d[0] == 0);
        break;
    case kCmdBitRate:
        if (count < 1)
            return false;
        value = opctk::Variant::ui2(d[0]);
        break;
    default: {
        const opctk::VarType type = element->datatype();
        const unsigned needed = type == opctk::VT_BSTR ? 3u : wireSize(type);
        if (count < needed)
            return false;
        bytesToVariant(d, type, value);
        break;
    }
    }
    if (!value.isEmpty()) {
        const opctk::DateTime stamp(time);
        element->updateValue(value, opctk::QUALITY_GOOD, &stamp);
    }
    return true;
}

void Crate_QCR::onFrameReceived(std::uint32_t /*idWord*/, const std::uint8_t* buffer,
                                platform::FileTime receiveTime)
{
    if (!buffer)
        return;
    // Any frame of the crate brings it online.
    if (!online.exchange(true))
        cameOnline(receiveTime);

    const unsigned length = std::min<unsigned>(buffer[0], 8);
    if (length == 0)
        return;
    const std::uint8_t c = buffer[1];
    const std::uint8_t* d = buffer + 2;  // d[0] is the first byte after the command
    const unsigned count = length - 1;   // data bytes the frame carries after the command

    const bool emcy = c < kEmcyLimit;
    if (emcy)
        raiseAlarm(c);
    const std::uint8_t command = emcy ? static_cast<std::uint8_t>(0xA0 | c) : c;
    if (!item(command))
        return;

    double raw = 0.0;
    const bool decoded = decodeValue(command, command, d, count, receiveTime, raw);

    if (emcy) {
        if (c == 7)
            setItem(kKeyAlarmValue, opctk::Variant::r4(0.0f), receiveTime);
        else if (decoded)
            setItem(kKeyAlarmValue, opctk::Variant::r4(static_cast<float>(raw)), receiveTime);
        return;
    }
    switch (c) {
    case kCmdPowerStatus:
        if (count >= 2) {
            setItem(kKeyStatus, opctk::Variant::ui1(d[1]), receiveTime);
            if (alarmActive.load() && d[0] != 0 && d[1] == 0)
                clearAlarm();
        }
        break;
    case kCmdTempBackPlane:
    case kCmdTempPowerSupply:
        if (count >= 3)
            setItem(c == kCmdTempBackPlane ? kKeyFanStageBackPlane : kKeyFanStagePowerSupply,
                    opctk::Variant::ui1(d[2]), receiveTime);
        break;
    case kCmdIdentity:
        if (count >= 6)
            setItem(kKeySoftwareID, opctk::Variant::bstr(release(qmadevice::hexOf3(d + 3))), receiveTime);
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------- writes

void Crate_QCR::onItemWrite(vornDaAddressSpaceElement* element)
{
    if (!element || !element->writeFrame || !admitClientWrite(element))
        return;
    CanFrame& frame = *element->writeFrame;
    const opctk::Variant& value = element->writtenValue;
    switch (element->itemNumber) {
    case kItemStatusACLinePower:
        frame.length = 3;
        frame.data[0] = kCmdPowerStatus;
        frame.data[1] = value.isNonZero() ? 1 : 0;
        frame.data[2] = 0x00;
        break;
    case kItemStatus:
        frame.length = 3;
        frame.data[0] = kCmdPowerStatus;
        frame.data[1] = 0x00;
        frame.data[2] = byteOf(value);
        break;
    case kItemOn:
        frame.length = 3;
        frame.data[0] = kCmdOn;
        frame.data[1] = value.isNonZero() ? 0 : 1;
        frame.data[2] = value.isNonZero() ? 0xFF : 0x00;
        break;
    default:
        break;
    }
    queueWriteFrame(&frame);
    platform::sleepMs(0);
    if (element->readFrame)
        queueReadFrame(element->readFrame.get());
}
