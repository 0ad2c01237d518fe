/*
 * Answers CAN frames for a crate from a small set of stored readings. accepts lets through the
 * query, the line commands and the crate's own identifier; receive then answers the query, turns
 * reads into the bytes value builds, or applies a write. value and emcy encode the same members
 * through the same helpers, so a reading changed through a property shows in both.
 */
#include "Crate.h"

#include "WireBytes.h"

#include <algorithm>
#include <cmath>

namespace vornsim {

using namespace wire;

namespace {
// Saturates instead of wrapping: a negative reading goes out as 0 and a too large one as 65535.
uint16_t scaled(double value, double factor)
{
    return uint16_t(std::clamp(std::round(value * factor), 0.0, 65535.0));
}
// Keeps the sign as two's complement, so -5 degrees goes out as 0xFFFB.
uint16_t wholeDegrees(double celsius)
{
    return uint16_t(int16_t(std::clamp(std::round(celsius), -32768.0, 32767.0)));
}
}  // namespace

Crate::Crate(const DeviceSpec& spec) : Device(spec)
{
    firmware = Firmware{2, 1, 5};
}

// 24 V becomes 2048 here, and raw5 maps 5 V to the same 2048.
uint16_t Crate::raw24() const
{
    return scaled(supply24_, 256.0 / 3.0);
}
uint16_t Crate::raw5() const
{
    return scaled(supply5_, 409.6);
}
uint16_t Crate::rawBattery() const
{
    return scaled(battery_, 256.0 / 3.0);
}

bool Crate::accepts(const SimFrame& frame) const
{
    if (frame.id == kQueryId)
        return frame.remote || frame.data.empty();
    if (frame.remote)
        return false;
    // The low two bits are not part of the address: a crate at 0x600 takes 0x600 to 0x603.
    // Identifier 0 reaches every crate on the line.
    return frame.id == 0 || (frame.id & ~3u) == spec_.identifier;
}

std::vector<uint8_t> Crate::announcementData() const
{
    const uint16_t id = spec_.identifier;
    // The 11-bit identifier is shifted left by four across two bytes: 0x5A8 goes out as 0x5A,
    // 0x80.
    return {0, 0, 0, 0, 0, uint8_t(id >> 4), uint8_t((id & 0x0F) << 4), 0};
}

void Crate::appear(Outbox& out)
{
    out.push_back(makeFrame(kAnnouncementId, announcementData()));
}

std::optional<std::vector<uint8_t>> Crate::value(uint8_t command) const
{
    std::vector<uint8_t> v;
    switch (command) {
    case 0xA0:
        putU16(v, raw24());
        break;
    case 0xA1:
        putU16(v, raw5());
        break;
    case 0xA2:
        putU16(v, rawBattery());
        break;
    case 0xA3:
        putU16(v, wholeDegrees(tempBackPlane_));
        putU8(v, fanBackPlane_);
        break;
    case 0xA4:
        putU16(v, wholeDegrees(tempPowerSupply_));
        putU8(v, fanPowerSupply_);
        break;
    case 0xA7:
        putU8(v, acLine_ ? 1 : 0);
        putU8(v, status_);
        break;
    case 0xC1:
        putU8(v, on_ ? 0 : 1);
        break;  // 0 means on
    case 0xC3:
        putU8(v, bitRate_);
        break;
    case 0xC6:
        // Serial number, then the release: its digits in bytes 4 and 5, byte 6 zero.
        putU24(v, spec_.serial);
        putU8(v, firmware.major);
        // Minor and patch share a byte, one hexadecimal digit each: release 2.15 gives 0x02, 0x15.
        putU8(v, uint32_t(firmware.minor) << 4 | firmware.patch);
        putU8(v, 0);
        break;
    default:
        return std::nullopt;
    }
    return v;
}

// The query and the line command come first because their identifiers carry no read bit. An
// unknown command is dropped without an answer.
void Crate::receive(const SimFrame& frame, Outbox& out)
{
    if (frame.id == kQueryId) {
        out.push_back(makeFrame(kQueryId, announcementData()));
        return;
    }
    if (frame.id == 0) {
        if (frame.data == std::vector<uint8_t>{0x02})  // the line command that asks crates to announce
            out.push_back(makeFrame(kAnnouncementId, announcementData()));
        return;
    }
    if (frame.data.empty())
        return;
    const std::vector<uint8_t>& d = frame.data;
    const uint8_t command = d[0];
    const bool read = frame.id & 1;
    // [0xA7] alone without the read bit is the probe that brings the crate online.
    if (read || (command == 0xA7 && d.size() == 1)) {
        if (auto v = value(command)) {
            std::vector<uint8_t> a{command};
            a.insert(a.end(), v->begin(), v->end());
            // The answer goes out with the read bit cleared and repeats the command byte, so the
            // asker can match it.
            out.push_back(makeFrame(uint16_t(frame.id & ~1u), std::move(a)));
        }
        return;
    }
    // A status write has the layout of the answer, so the status is the third byte; the AC-line
    // byte before it is skipped, as a master cannot change the line.
    if (command == 0xA7 && d.size() >= 3)
        status_ = d[2];
    else if (command == 0xC1 && d.size() >= 2)
        on_ = d[1] == 0;
}

std::string Crate::emcy(int code, Outbox& out)
{
    if (code < 0 || code > 7)
        return "emcy code must be 0 to 7";
    std::vector<uint8_t> d{uint8_t(code)};
    switch (code) {
    case 0:
        putU16(d, raw24());
        break;
    case 1:
        putU16(d, raw5());
        break;
    case 2:
        putU16(d, rawBattery());
        break;
    case 3:
        putU16(d, wholeDegrees(tempBackPlane_));
        putU8(d, fanBackPlane_);
        break;
    case 4:
        putU16(d, wholeDegrees(tempPowerSupply_));
        putU8(d, fanPowerSupply_);
        break;
    case 7:
        putU8(d, acLine_ ? 1 : 0);
        putU8(d, status_);
        break;
    // Codes 5 and 6 have no reading behind them and carry two zero bytes.
    default:
        putU16(d, 0);
        break;
    }
    // Clearing bit 0x200 gives the frame its own identifier: a crate at 0x600 sends it as 0x400.
    out.push_back(makeFrame(uint16_t(spec_.identifier & ~0x200u), std::move(d)));
    return {};
}

Properties Crate::moduleProperties()
{
    Properties p = identityProperties();
    Properties more{
        doubleProperty("supply24", supply24_),      doubleProperty("supply5", supply5_),
        doubleProperty("battery", battery_),        doubleProperty("tempbp", tempBackPlane_),
        doubleProperty("tempps", tempPowerSupply_), word16Property("fanbp", fanBackPlane_),
        word16Property("fanps", fanPowerSupply_),   boolProperty("acline", acLine_),
        word16Property("status", status_),          boolProperty("on", on_),
        word16Property("bitrate", bitRate_),
    };
    p.insert(p.end(), more.begin(), more.end());
    return p;
}

}  // namespace vornsim
