#include "configtool/can/ScannedModule.h"

#include "configtool/can/CANLibrary.h"
#include "configtool/can/ScanRules.h"

namespace {

constexpr quint8 kLogOn = 0xD8;
constexpr quint8 kIdentity = 0xE0;

// The channel count of an identity answer, by device class: class 0 has 16
// whatever D6 holds, classes 5 and 8 give two packed decimal digits.
quint8 channelCount(const CanBuffer& answer, quint8 deviceClass)
{
    const quint8 d6 = answer.d(6);
    if (deviceClass == 0)
        return 16;
    if (deviceClass == 5 || deviceClass == 8)
        return static_cast<quint8>((d6 >> 4) * 10 + (d6 & 0x0F));
    return d6;
}

// Serial (D1 to D3) and firmware (D4, D5) must lie within the frame, and D6
// too unless the class fixes the channel count.
bool carriesIdentity(const CanBuffer& answer, quint8 deviceClass)
{
    return answer.has(deviceClass == 0 ? 5 : 6);
}

QChar digit(int value)
{
    return QChar('0' + value);
}

}  // namespace

ScannedModule::ScannedModule(quint16 canIdWord, quint8 deviceClass)
    : canIdWord(canIdWord), deviceClass_(deviceClass)
{}

void ScannedModule::setLogOn(const CANLibrary& can, bool on) const
{
    can.LogOnOff(canId(), on);
}

ModuleIdentity ScannedModule::readIdentity(const CANLibrary& can)
{
    handlePendingFrames(can);
    identity.quality = 0;
    CanBuffer answer = CanBuffer::request({kIdentity});
    CanTimeText time;
    if (can.WriteReadfCan(canId() | 1, answer, time) && carriesIdentity(answer, deviceClass_)) {
        const quint32 serial = (quint32(answer.d(1)) << 16) | (quint32(answer.d(2)) << 8) | answer.d(3);
        identity.serial = QString::number(serial, 16);
        identity.firmware =
            QString(digit(answer.d(4) & 0x0F)) + '.' + digit(answer.d(5) >> 4) + digit(answer.d(5) & 0x0F);
        identity.channels = channelCount(answer, deviceClass_);
        identity.quality = ModuleIdentity::kGoodQuality;
        identity.time = time.toString();
    }
    return identity;
}

void ScannedModule::readExtendedInfo(const CANLibrary& can) const
{
    handlePendingFrames(can);
    CanBuffer request = CanBuffer::request({0x12, 0x03});
    CanTimeText time;
    can.WriteReadfCan(canIdWord | 1, request, time);
}

quint32 ScannedModule::serialNumber() const
{
    quint32 number = 0;
    for (QChar c : identity.serial) {
        if (c < '0' || c > '9')
            break;
        number = number * 10 + (c.unicode() - '0');
    }
    return number;
}

void ScannedModule::handlePendingFrames(const CANLibrary& can)
{
    for (int taken = 0; taken < kMaxPendingFrames; ++taken) {
        quint32 idWord = 0;
        CanBuffer frame;
        CanTimeText time;
        if (!can.ReadfBuff(idWord, frame, time))
            return;
        // Answered only as the scan's table takes it: a module's log-on
        // request; any other frame's identifier may be another device's.
        if (scan::takesLogOn(idWord, frame))
            can.Write2Can(static_cast<quint16>(idWord & 0x7FE), CanBuffer::request({kLogOn, 0x01}));
    }
}

bool serialLessThan(const ScannedModule& a, const ScannedModule& b)
{
    return a.serialNumber() < b.serialNumber();
}
