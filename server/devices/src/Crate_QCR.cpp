/*
 * Turns the CAN frames of a crate into item values, and item writes back into frames. One table
 * describes the items, and buildAddressSpace must have created them before a poll list or an
 * answer can reach them. The first frame received marks the crate online and requests its full
 * state. Later frames are decoded by command, and some also fill a second item from their extra
 * bytes. The alarm flag is shared: emergency frames set it, and an ordinary power status answer
 * clears it. Writes queue a frame and then a read of the same item.
 */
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

// A raw value of 2048 stands for 24 V here, since 2048 divided by 85.33 is 24.
constexpr float kSupplyScale = 256.0f / 3.0f;  // 24 V supply and battery: raw per volt
// Also raw per volt: 5 V is raw 2048.
constexpr float kSupply5VScale = 409.6f;

// The firmware release from the hexadecimal text h of three identity bytes:
// h[0] "." h[1] h[2], ending where h ends.
std::string release(const std::string& h)
{
    // The identity text has no leading zeros, so it can be shorter than three digits: "123456"
    // gives "1.23", but "5" gives "5." with nothing after the point.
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
    // A byte passes unchanged. Other types go through a double that is cut to the range 0 to 255
    // before the cast: 300 becomes 255, -5 becomes 0, 2.9 becomes 2, and a NaN fails the
    // comparison and becomes 0.
    if (value.type() == opctk::VT_UI1)
        return value.asUI1();
    const double v = value.toDouble();
    return v > 0.0 ? static_cast<std::uint8_t>(std::min(v, 255.0)) : 0;
}

// The crate's items in folder order: device items read or write their
// command; server items (server) hold what the crate works out.
struct CrateItem {
    const char* name;
    // onItemWrite selects the frame layout by this number, so it is fixed in the table and does
    // not follow from the row's position.
    int number;
    opctk::VarType type;
    int access;
    // Two rows may share a command, as a temperature and its fan stage do, because one answer
    // carries both.
    std::uint8_t command;
    // The key finds the item in the node's map and must be unique. The item whose key equals the
    // command takes the main value of the answer; the others are filled separately in
    // onFrameReceived.
    std::uint16_t key;
    const char* unit;
    const char* description;
    bool server = false;
    // Read for server rows only; device rows leave it at its default.
    bool reported = false;
};

constexpr int R = opctk::ACCESS_READ;
constexpr int RW = opctk::ACCESS_READWRITE;
using C = Crate_QCR;

// clang-format off
const CrateItem kCrateItems[] = {
    {"Supply24V", C::kItemSupply24V, opctk::VT_R4, R, kCmdSupply24V, kCmdSupply24V, "[V]", "Measured voltage at 24V supply [V]"},
    {"Supply5V", C::kItemSupply5V, opctk::VT_R4, R, kCmdSupply5V, kCmdSupply5V, "[V]", "Measured voltage at 5V supply [V]"},
    {"Battery", C::kItemBattery, opctk::VT_R4, R, kCmdBattery, kCmdBattery, "[V]", "Measured voltage at battery [V]"},
    {"TempBackPlane", C::kItemTempBackPlane, opctk::VT_R4, R, kCmdTempBackPlane, kCmdTempBackPlane, "[\u00B0C]", "Backplane temperature [\u00B0C]"},
    {"FanStageBackPlane", C::kItemFanStageBackPlane, opctk::VT_UI1, R, kCmdTempBackPlane, C::kKeyFanStageBackPlane, "", "Backplane fan unit stage"},
    {"TempPowerSupply", C::kItemTempPowerSupply, opctk::VT_R4, R, kCmdTempPowerSupply, kCmdTempPowerSupply, "[\u00B0C]", "Power supply temperature [\u00B0C]"},
    {"FanStagePowerSupply", C::kItemFanStagePowerSupply, opctk::VT_UI1, R, kCmdTempPowerSupply, C::kKeyFanStagePowerSupply, "", "Power supply fan unit stage"},
    {"Status", C::kItemStatus, opctk::VT_UI1, RW, kCmdPowerStatus, C::kKeyStatus, "", "Crate power status"},
    {"StatusACLinePower", C::kItemStatusACLinePower, opctk::VT_BOOL, RW, kCmdPowerStatus, kCmdPowerStatus, "", "Status of the AC line power"},
    {"On", C::kItemOn, opctk::VT_BOOL, RW, kCmdOn, kCmdOn, "", "Status of the power"},
    {"DeviceID", C::kItemDeviceID, opctk::VT_BSTR, R, kCmdIdentity, kCmdIdentity, "", "serial number"},
    {"SoftwareID", C::kItemSoftwareID, opctk::VT_BSTR, RW, kCmdIdentity, C::kKeySoftwareID, "", "firmware_release"},
    {"BitRate", C::kItemBitRate, opctk::VT_UI2, R, kCmdBitRate, kCmdBitRate, "kbit/s", "Bit rate"},
    {"Alive", C::kItemAlive, opctk::VT_BOOL, R, 0, C::kKeyAlive, "", "alive", true, false},
    {"TimeAlive", C::kItemTimeAlive, opctk::VT_BSTR, R, 0, C::kKeyTimeAlive, "", "time that crate has been continuously alive", true, false},
    {"AlarmFlag", C::kItemAlarmFlag, opctk::VT_BOOL, R, 0, C::kKeyAlarmFlag, "", "Alarm status", true, true},
    {"AlarmInformation", C::kItemAlarmInformation, opctk::VT_BSTR, R, 0, C::kKeyAlarmInformation, "", "Alarm information", true, true},
    {"AlarmValue", C::kItemAlarmValue, opctk::VT_R4, R, 0, C::kKeyAlarmValue, "", "Alarm value", true, true},
};
// clang-format on

}  // namespace

// The argument called unused still reaches the base class, where it becomes the type code, cut to
// a byte.
Crate_QCR::Crate_QCR(const std::string& name, std::uint16_t idWord_, int unused, ServerConfig* config_,
                     CommLine* line_)
    : DeviceNode(name, idWord_, static_cast<std::uint8_t>(unused), config_, line_, {kKeyAlive, kKeyTimeAlive})
{
    logOnRequest = makeFrame(idWord, {kCmdPowerStatus});
    logOnRequest.expectedAnswers = 1;
}

// Codes without a text, such as 5 and 6, give an empty string; raiseAlarm still sets the alarm
// flag for them.
std::string Crate_QCR::alarmText(std::uint8_t code)
{
    switch (code) {
    case 0:
        return "EMCY supply 24V";
    case 1:
        return "EMCY supply 5V";
    case 2:
        return "EMCY battery 24V";
    case 3:
        return "Temperature BP";
    case 4:
        return "Temperature PS";
    case 7:
        return "AC line power";
    default:
        return {};
    }
}

// ---------------------------------------------------------------- frames

CanFrame* Crate_QCR::createReadFrame(std::uint16_t command, int expectedAnswers)
{
    // Bit 0 of the identifier marks a read request; createWriteFrame leaves it as it is in idWord.
    // The frame is allocated here and belongs to the caller.
    auto* frame = new CanFrame(
        makeFrame(static_cast<std::uint16_t>(idWord | 1), {static_cast<std::uint8_t>(command & 0xFF)}));
    frame->expectedAnswers = expectedAnswers;
    return frame;
}

CanFrame* Crate_QCR::createWriteFrame(std::uint16_t command, std::uint8_t valueSize)
{
    auto* frame = new CanFrame(makeFrame(idWord, {static_cast<std::uint8_t>(command & 0xFF)}));
    // One data byte is taken by the command, so the value may fill at most the rest. A two-byte
    // value gives a frame length of 3.
    const std::uint8_t size = std::min<std::uint8_t>(valueSize, sizeof frame->data - 1);
    frame->length = static_cast<std::uint8_t>(size + 1);
    frame->valueSize = size;
    frame->valueOffset = 2;
    frame->expectedAnswers = 0;
    return frame;
}

// ---------------------------------------------------------------- item table

void Crate_QCR::buildAddressSpace(vornCreator* creator, vornDaAddressSpaceElement* parent)
{
    using namespace opctk;
    // The folder must exist first, because the add methods append each element to it. Without it
    // the item map stays empty and later lookups by key find nothing.
    folder = creator->addFolder(parent, displayName);
    if (!folder)
        return;
    for (const CrateItem& row : kCrateItems) {
        if (row.server)
            addServerItem(creator, row.name, row.type, ACCESS_READ, row.key, row.description, row.reported,
                          row.number);
        else
            addDeviceItem(creator, row.name, row.type, row.access, row.command, {row.key}, row.unit,
                          row.description, VT_EMPTY, row.number);
    }

    // These lookups are not checked for null, so the table must keep a device row whose key is
    // each of these commands.
    item(kCmdSupply24V)->scale = kSupplyScale;
    item(kCmdSupply24V)->setResolution(5, 24.0);
    item(kCmdSupply5V)->scale = kSupply5VScale;
    item(kCmdSupply5V)->setResolution(4, 5.0);
    item(kCmdBattery)->scale = kSupplyScale;
    item(kCmdBattery)->setResolution(5, 24.0);
    item(kCmdTempBackPlane)->setResolution(1, 1.0);
    item(kCmdTempPowerSupply)->setResolution(1, 1.0);

    // Gives the server items a defined state before the first frame: not alive and no alarm.
    const platform::FileTime now = platform::nowFileTime();
    setItem(kKeyAlive, Variant::boolean(false), now);
    setItem(kKeyAlarmFlag, Variant::boolean(false), now);
    setItem(kKeyAlarmInformation, Variant::bstr(""), now);
    setItem(kKeyAlarmValue, Variant::r4(0.0f), now);
}

// ---------------------------------------------------------------- polls and state

void Crate_QCR::fillPollList(PollList& fastList)
{
    for (std::uint16_t key : {kCmdOn, kCmdPowerStatus})
        appendItemRead(fastList, key);
    // The status item is marked although no read is added for it: its value is the second data
    // byte of the power status answer polled above.
    markPolled({kCmdOn, kCmdPowerStatus, kKeyStatus}, false);
}

void Crate_QCR::fillSlowPollList(PollList& slowList)
{
    for (std::uint16_t key :
         {kCmdSupply24V, kCmdSupply5V, kCmdBattery, kCmdTempBackPlane, kCmdTempPowerSupply})
        appendItemRead(slowList, key);
    // The two fan stages arrive as the third data byte of the temperature answers, so they are
    // refreshed at the slow rate without reads of their own.
    markPolled({kCmdSupply24V, kCmdSupply5V, kCmdBattery, kCmdTempBackPlane, kCmdTempPowerSupply,
                kKeyFanStageBackPlane, kKeyFanStagePowerSupply},
               true);
}

void Crate_QCR::requestAll()
{
    // Keeping only the top four bits of the identifier addresses the greeting to more than this
    // crate's own number.
    const CanFrame hello = makeFrame(static_cast<std::uint16_t>(idWord & 0xF000), {kBroadcastHello});
    queueReadFrame(&hello);
    // Identity and bit rate are in neither poll list, so this request is what fetches them each
    // time the crate comes online.
    for (std::uint16_t key : {kCmdIdentity, kCmdBitRate, kCmdSupply24V, kCmdSupply5V, kCmdBattery,
                              kCmdTempBackPlane, kCmdTempPowerSupply, kCmdPowerStatus})
        queueItemRead(key);
}

void Crate_QCR::communicationLost()
{
    // Resetting this flag makes the next frame run cameOnline again, which restarts the alive time
    // and requests all values.
    online.store(false);
    invalidateItems();
    // Must follow invalidateItems, which also invalidates the alive item. Written afterwards, it
    // stays good and shows false, stamped with the last activity and not with the time the loss
    // was noticed.
    setAlive(false, qmadevice::wallTimeOf(lineState.lastActivityMs()));
}

// ---------------------------------------------------------------- answers

void Crate_QCR::cameOnline(platform::FileTime receiveTime)
{
    // The alive time counts from the frame that brought the crate online, so its start is set
    // before the item reports it alive.
    startTimeAlive(receiveTime);
    setAlive(true, receiveTime);
    if (logFile)
        logFile->deviceMessage("Crate " + displayName + " (" + frameToText(idWord) + ") is active");
    requestAll();
}

// Sets the flag and the text only. The alarm value follows in onFrameReceived, once the
// measurement in the same frame has been decoded.
void Crate_QCR::raiseAlarm(std::uint8_t code)
{
    alarmActive.store(true);
    const platform::FileTime now = platform::nowFileTime();
    setItem(kKeyAlarmFlag, opctk::Variant::boolean(true), now);
    setItem(kKeyAlarmInformation, opctk::Variant::bstr(alarmText(code)), now);
}

// Resets all three alarm items together, so that no text or value of a past alarm remains beside a
// cleared flag.
void Crate_QCR::clearAlarm()
{
    alarmActive.store(false);
    const platform::FileTime now = platform::nowFileTime();
    setItem(kKeyAlarmFlag, opctk::Variant::boolean(false), now);
    setItem(kKeyAlarmInformation, opctk::Variant::bstr(""), now);
    setItem(kKeyAlarmValue, opctk::Variant::r4(0.0f), now);
}

// Stores the main value of an answer in the item found by key, which must exist because it is used
// unchecked. Returns false, with the item untouched, when the frame carries too few bytes. The raw
// output is set for voltages and temperatures only; otherwise it keeps the caller's value.
bool Crate_QCR::decodeValue(std::uint8_t command, std::uint16_t key, const std::uint8_t* d, unsigned count,
                            platform::FileTime time, double& raw)
{
    vornDaAddressSpaceElement* element = item(key);
    opctk::Variant value;
    switch (command) {
    case kCmdSupply24V:
    case kCmdSupply5V:
    case kCmdBattery:
        if (count < 2)
            return false;
        // High byte first and unsigned: the bytes 08 00 give 2048. The item is handed this raw
        // number and holds the scale itself.
        raw = d[0] * 256 + d[1];
        value = opctk::Variant::r4(static_cast<float>(raw));
        break;
    case kCmdTempBackPlane:
    case kCmdTempPowerSupply:
        if (count < 2)
            return false;
        // Temperatures are signed, so the sixteen bits are narrowed to a signed type: the bytes FF
        // F6 give -10, not 65526.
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
        // The sense is inverted on the wire: a zero byte means on, matching what onItemWrite
        // sends.
        value = opctk::Variant::boolean(d[0] == 0);
        break;
    case kCmdBitRate:
        if (count < 1)
            return false;
        value = opctk::Variant::ui2(d[0]);
        break;
    // The identity answer is decoded here. The number of bytes needed follows from the item's data
    // type.
    default: {
        const opctk::VarType type = element->datatype();
        const unsigned needed = answerValueSize(type);
        if (count < needed)
            return false;
        bytesToVariant(d, type, value);
        break;
    }
    }
    // If the conversion yielded nothing, the item keeps its last value, yet the answer still
    // counts as decoded.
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

    // The first buffer byte is the length, bounded to the eight bytes a classic CAN frame can
    // carry. A length of 4 means the command and three data bytes.
    const unsigned length = std::min<unsigned>(buffer[0], 8);
    // An empty frame ends here, but has already counted as a sign of life above.
    if (length == 0)
        return;
    const std::uint8_t c = buffer[1];
    const std::uint8_t* d = buffer + 2;  // d[0] is the first byte after the command
    const unsigned count = length - 1;   // data bytes the frame carries after the command

    const bool emcy = c < kEmcyLimit;
    // Raised before the item lookup, so a code that belongs to no item is still reported.
    if (emcy)
        raiseAlarm(c);
    // An emergency code names the measurement it concerns: code 1 becomes command 0xA1, the 5 V
    // supply, and the data is decoded just like an ordinary answer to that command.
    const std::uint8_t command = emcy ? static_cast<std::uint8_t>(0xA0 | c) : c;
    if (!item(command))
        return;

    double raw = 0.0;
    const bool decoded = decodeValue(command, command, d, count, receiveTime, raw);

    if (emcy) {
        // Line power has no measured number, so its alarm value is written as 0. The other codes
        // publish the number decodeValue returned.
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
            // The alarm ends only when line power is present and the status byte is zero: data 01
            // 00 clears it, while 01 02 and 00 00 leave it standing.
            if (alarmActive.load() && d[0] != 0 && d[1] == 0)
                clearAlarm();
        }
        break;
    case kCmdTempBackPlane:
    case kCmdTempPowerSupply:
        // The stage is optional: data 00 19 02 gives a raw temperature of 25 and stage 2, while a
        // two-byte answer updates the temperature alone.
        if (count >= 3)
            setItem(c == kCmdTempBackPlane ? kKeyFanStageBackPlane : kKeyFanStagePowerSupply,
                    opctk::Variant::ui1(d[2]), receiveTime);
        break;
    case kCmdIdentity:
        // The release is taken from data bytes 3 to 5, so all six must be present: 12 34 56 there
        // reads as "1.23".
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
    if (!element || !element->writeFrame)
        return;
    const opctk::Variant& value = element->writtenValue;
    // Switching the crate's power off goes ahead of waiting set values.
    const bool energyOff = element->itemNumber == kItemOn && !value.isNonZero();
    // A refused write must stop before the frame is changed or queued.
    if (!admitClientWrite(element, energyOff))
        return;
    CanFrame& frame = *element->writeFrame;
    frame.kind = energyOff ? WriteKind::EnergyOff : WriteKind::Ordinary;
    switch (element->itemNumber) {
    case kItemStatusACLinePower:
        // Line power and status share one command with two data bytes; each write fills its own
        // byte and sets the other to zero.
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
        // Zero means on, as in decodeValue: switching on sends 00 FF, switching off sends 01 00.
        frame.data[1] = value.isNonZero() ? 0 : 1;
        frame.data[2] = value.isNonZero() ? 0xFF : 0x00;
        break;
    default:
        break;
    }
    // The write is queued before the read, so that the read asks for the state after the write.
    queueWriteFrame(&frame);
    platform::sleepMs(0);
    if (element->readFrame)
        queueReadFrame(element->readFrame.get());
}
