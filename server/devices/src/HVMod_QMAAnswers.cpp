// How the older-series module takes its answers and turns client writes into frames.
#include "server/HVMod_QMA.h"

#include <algorithm>
#include <cmath>

#include "server/AddressSpaceElement.h"
#include "server/CanCodec.h"
#include "server/HVChn_QMA.h"
#include "server/LogFile.h"
#include "server/QmaDeviceSupport.h"
#include "server/QmaStatus.h"
#include "server/SetValueRange.h"
#include "server/ServerConfig.h"
#include "HVMod_QMAKeys.h"

using namespace qmakeys;

namespace {

constexpr std::uint16_t kModuleNominal = 0x00F4;
constexpr std::uint16_t kPageBit = 0x0002;

// The general-status byte.
constexpr std::uint8_t kSafetyLoopBit = 0x04;
constexpr std::uint8_t kAdjustBit = 0x10;
constexpr std::uint8_t kKillEnableBit = 0x40;
// A counted read of the on or emergency word is answered within this, or never.
constexpr double kPendingReadLimitMs = 2000.0;

bool usable(float nominal)
{
    return std::isfinite(nominal) && nominal > 0.0f;
}

bool isPercentValue(std::uint16_t key)
{
    return key == kRampSpeed || key == kHardwareVLimit || key == kHardwareILimit || key == kErrThreshold;
}

}  // namespace

// ---------------------------------------------------------------- answers

void HVMod_QMA::onFrameReceived(std::uint32_t receivedId, const std::uint8_t* buffer,
                                platform::FileTime receiveTime)
{
    if (!buffer)
        return;
    if (buffer[0] == 0) {
        logShortAnswer(0, 0, 1);
        return;
    }
    // Every command of this series has bit 7 set.
    if ((buffer[1] & 0x80) == 0)
        return;
    CanAnswer answer;
    answer.decode(receivedId, buffer);

    if (answer.hasChannel) {
        onChannelAnswer(answer, receiveTime);
        return;
    }
    if (answer.command == kLogOn) {
        onLogOnAnswer();
        return;
    }

    const bool eventMessage = (receivedId & kAnswerBit) == 0 && answer.command == kGeneralStat;
    if (eventMessage) {
        if (!carries(answer, 2))
            return;
        publishAlarm(alarmBitsFromStatus(static_cast<std::uint16_t>(readBigEndian(answer.data, 2)), typeCode),
                     receiveTime);
    }
    if (answer.command == kSupply24V) {
        onSupplies(answer, receiveTime);
        return;
    }
    if (answer.command == kModuleNominal) {
        if (!carries(answer, 4))
            return;
        applyModuleNominal(answer.data);
        return;
    }

    vornDaAddressSpaceElement* element = item(answer.command);
    if (!element)
        return;
    if (answer.command == kKillEnable && typeCode <= 3) {
        onKillEnable(answer, receiveTime);
        return;
    }

    const bool raw = isPercentValue(answer.command);
    // The identity answer carries the serial number and the firmware release.
    opctk::Variant value = answerValue(answer, *element, raw, answer.command == kIdentity ? 6 : 0);
    if (value.isEmpty())
        return;
    // Words that travel narrower than published are published in their own type.
    if (!raw && element->wireType != element->datatype())
        value = value.convertedTo(element->datatype());

    const bool word = answer.command == kOn || answer.command == kEmcy;
    std::uint64_t answeredUpTo = 0;
    if (word) {
        const auto bits = static_cast<std::uint16_t>(readBigEndian(answer.data, 2));
        // The answer to a composed write's own read is the device's word now,
        // but no counted read asked for it.
        const bool composing = lineState.offerWord(answer.command, bits);
        if (!onShadowWord(answer, bits, receiveTime, composing, answeredUpTo))
            return;
    }

    const opctk::DateTime stamp(receiveTime);
    element->updateValue(value, opctk::QUALITY_GOOD, &stamp);
    if (word) {
        // Only now that the item holds the answer: a client awaiting it reads the item next.
        std::atomic<std::uint64_t>& answered = answer.command == kOn ? onAnswered_ : emergencyAnswered_;
        std::uint64_t seen = answered.load();
        while (seen < answeredUpTo && !answered.compare_exchange_weak(seen, answeredUpTo)) {
        }
    }

    if (answer.command == kGeneralStat)
        onGeneralStatus(answer.data[0], receiveTime);
    if (answer.command == kIdentity)
        setItem(kKeySoftwareID, opctk::Variant::bstr(firmwareRelease(qmadevice::hexOf3(answer.data + 3))),
                receiveTime);
    if (alarmActive.load()) {
        if (answer.command == kGeneralStat)
            readEventRegisters();
        else if (answer.command == kStatITrip)
            updateAlarm();
    }
}

void HVMod_QMA::onChannelAnswer(CanAnswer& answer, platform::FileTime time)
{
    HVChn_QMA* chn = channel(answer.channel);
    // Modules with the wide current command answer current set values as
    // 0xA8 + channel: the set-voltage command of a channel they do not have.
    if (!chn && answer.command == 0x00A0 && answer.channel >= 8 && !channels.empty() &&
        channels.front()->wideCurrentCommand) {
        chn = channel(answer.channel - 8);
        if (!chn)
            return;
        answer.command = HVChn_QMA::kKeyISet;
        answer.channel = static_cast<std::uint8_t>(answer.channel - 8);
    }
    if (chn)
        chn->onStatusFrame(answer, time);
}

void HVMod_QMA::onLogOnAnswer()
{
    if (liveInsertion.load())
        return;
    // Every log-on finds a device that starts anew (also one power-cycled
    // before the watchdog missed it): what it held before is gone.
    const platform::FileTime now = platform::nowFileTime();
    forgetDeviceState(now);
    markLoggedOn(now);
    {
        // Answers awaited before the log-on will not come any more.
        std::lock_guard<std::mutex> guard(shadowLock_);
        shadows_.onPending = 0;
        shadows_.emergencyPending = 0;
    }
    requestAll();
}

void HVMod_QMA::onSupplies(const CanAnswer& answer, platform::FileTime time)
{
    if (!carries(answer, 7))
        return;
    const std::uint8_t* d = answer.data;
    setItem(kSupply24V, opctk::Variant::r4(d[0]), time);
    setItem(kKeySupply5V, opctk::Variant::r4(d[2]), time);
    setItem(kKeyBoardTemp, opctk::Variant::r4(static_cast<float>(d[5] << 8 | d[6])), time);
}

void HVMod_QMA::applyModuleNominal(const std::uint8_t* b)
{
    const float nominalV = qmadevice::timesPowerOfTen(b[0] / config->voltageFactor(typeCode), b[1]);
    const float nominalI =
        qmadevice::timesPowerOfTen(b[2] / config->currentFactor(typeCode), static_cast<std::int8_t>(b[3]));
    moduleNominalV.store(nominalV);
    moduleNominalI.store(nominalI);
    const platform::FileTime now = platform::nowFileTime();
    setItem(kVSetAllChannels, opctk::Variant::r4(0.0f), now);
    setItem(kISetAllChannels, opctk::Variant::r4(0.0f), now);
    setItem(kKeyITripAllChannels, opctk::Variant::r4(0.0f), now);
    // Without a usable nominal value the scale would be infinite: it waits.
    if (usable(nominalV))
        item(kVSetAllChannels)->scale = fullScale / nominalV;
    if (usable(nominalI)) {
        item(kISetAllChannels)->scale = fullScale / nominalI;
        item(kKeyITripAllChannels)->scale = fullScale / nominalI;
    }
    // Type codes 0 to 2 report one nominal pair for all channels.
    if (typeCode <= 2)
        for (HVChn_QMA* chn : channels)
            chn->applyNominal(b);
}

void HVMod_QMA::onKillEnable(const CanAnswer& answer, platform::FileTime time)
{
    if (!carries(answer, 2))
        return;
    const std::uint16_t w = static_cast<std::uint16_t>(readBigEndian(answer.data, 2));
    const bool enabled = w != 0;
    killEnable.store(enabled);
    bool agree = true;
    for (std::size_t n = 0; n < channels.size(); ++n)
        agree = agree && (((w >> n) & 1u) != 0) == enabled;
    const opctk::DateTime stamp(time);
    item(kKillEnable)
        ->updateValue(opctk::Variant::boolean(enabled), agree ? opctk::QUALITY_GOOD : opctk::QUALITY_BAD,
                      &stamp);
    publishStatus(time);
}

bool HVMod_QMA::onShadowWord(const CanAnswer& answer, std::uint16_t value, platform::FileTime time,
                             bool uncounted, std::uint64_t& answeredUpTo)
{
    const bool on = answer.command == kOn;
    std::uint16_t current;
    {
        std::lock_guard<std::mutex> guard(shadowLock_);
        int& pending = pendingReads(on);
        std::uint16_t& shadow = on ? shadows_.onWord : shadows_.emergencyWord;
        if (uncounted) {
            answeredUpTo = 0;
        } else {
            if (pending > 0)
                --pending;
            if (pending > 0)
                return false;
            answeredUpTo = on ? shadows_.onAsked : shadows_.emergencyAsked;
        }
        shadow = value;
        current = shadow;
    }
    for (HVChn_QMA* chn : channels) {
        if (on)
            chn->updateOn(current, time);
        else
            chn->updateEmergency(current, time);
    }
    return true;
}

void HVMod_QMA::onGeneralStatus(std::uint8_t g, platform::FileTime time)
{
    controlByte.store(g);
    if (!initialized.load()) {
        // A late answer after a loss must not make a module initialized that is not logged on.
        if (loggedOn.load())
            markInitialized(time);
    } else {
        // Every general-status answer brings one fresh on word and one fresh
        // emergency word: the device changes both by itself (a trip, its own
        // emergency), so they are polled with the general status.
        for (const bool on : {true, false}) {
            bool read = false;
            {
                std::lock_guard<std::mutex> guard(shadowLock_);
                int& pending = pendingReads(on);
                if (pending == 0) {
                    pending = 1;
                    (on ? shadows_.onAskedMs : shadows_.emergencyAskedMs) = platform::monotonicMs();
                    read = true;
                }
            }
            if (read && !queueItemRead(on ? kOn : kEmcy)) {
                std::lock_guard<std::mutex> guard(shadowLock_);
                (on ? shadows_.onPending : shadows_.emergencyPending) = 0;
            }
        }
    }
    setItem(kKeyGeneralSafetyLoop, opctk::Variant::boolean((g & kSafetyLoopBit) != 0), time);
    setItem(kKeySetAdjust, opctk::Variant::boolean((g & kAdjustBit) != 0), time);
    if (typeCode >= 4)
        setItem(kKillEnable, opctk::Variant::boolean((g & kKillEnableBit) != 0), time);
    if (typeCode == 0)
        setItem(kKeyGeneralHWVLimitLow, opctk::Variant::boolean((g & kKillEnableBit) == 0), time);
    publishStatus(time);
}

void HVMod_QMA::publishStatus(platform::FileTime time)
{
    setItem(kKeyStatus,
            opctk::Variant::ui2(statusFromGeneralStat(controlByte.load(), killEnable.load(), typeCode)),
            time);
}

void HVMod_QMA::updateAlarm()
{
    qmastatus::Registers registers;
    readStatusRegisters(registers);
    if (auto g = goodValue(kGeneralStat))
        registers.generalStat = static_cast<std::uint8_t>(*g);
    const auto previous = static_cast<std::uint8_t>(publishedAlarm().value().toDouble());
    publishAlarmChange(qmastatus::alarmBitsFromRegisters(registers, previous, typeCode));
}

// ---------------------------------------------------------------- writes

bool HVMod_QMA::takesEnergyAway(const vornDaAddressSpaceElement& element) const
{
    const bool value = element.writtenValue.isNonZero();
    if (element.owner != this)
        return (element.key == HVChn_QMA::kKeyOn && !value) ||
               (element.key == HVChn_QMA::kKeyEmergency && value);
    if (element.key == kOn)
        return onWordSwitchesOff(element);
    if (element.key == kEmcy)
        return emergencyWordCutsOff(element);
    return false;
}

void HVMod_QMA::onItemWrite(vornDaAddressSpaceElement* element)
{
    if (!element)
        return;
    if (!element->writeFrame) {
        // Modules of some classes have no command for an all-channel value:
        // the write is refused rather than taken and dropped.
        if (element->owner == this && isAllChannelValue(element->key))
            refuseAllChannelWrite(element);
        return;
    }
    const bool energyOff = takesEnergyAway(*element);
    if (!admitClientWrite(element, energyOff))
        return;
    element->writeFrame->kind = energyOff ? WriteKind::EnergyOff : WriteKind::Ordinary;

    if (element->owner != this) {
        // A channel's On, Emergency or doClear.
        if (element->key == HVChn_QMA::kKeyOn || element->key == HVChn_QMA::kKeyEmergency)
            writeChannelBit(element);
        else if (element->key == HVChn_QMA::kKeyDoClear)
            writeCommandSet(*element->writeFrame);
        return;
    }

    switch (element->key) {
    case kKeyDoClear: {
        const CanFrame all = makeFrame(idWord, {kStatITrip & 0xFF, 0xFF, 0xFF});
        writeCommandSet(all);
        CanFrame& frame = *element->writeFrame;
        frame.data[1] = static_cast<std::uint8_t>(controlByte.load() | element->bitMask);
        queueWriteFrame(&frame);
        return;
    }
    case kKeyGeneralSafetyLoop:
    case kKeySetAdjust:
    case kKeyGeneralHWVLimitLow:
        writeControlByte(element);
        return;
    case kKillEnable:
        if (typeCode >= 4) {
            writeControlByte(element);
            return;
        }
        break;
    case kVSetAllChannels:
    case kISetAllChannels:
    case kKeyITripAllChannels:
    case kRampSpeed:
    case kErrThreshold:
        if (!encodeSetValue(element))
            return;
        break;
    default:
        break;
    }

    if (element->key == kVSetAllChannels) {
        const opctk::DateTime now(platform::nowFileTime());
        element->updateValue(element->writtenValue, opctk::QUALITY_GOOD, &now);
    } else if (element->key == kISetAllChannels || element->key == kKeyITripAllChannels) {
        // ISetAllChannels and ITripAllChannels name one quantity of the module.
        const opctk::DateTime now(platform::nowFileTime());
        item(kISetAllChannels)->updateValue(element->writtenValue, opctk::QUALITY_GOOD, &now);
        item(kKeyITripAllChannels)->updateValue(element->writtenValue, opctk::QUALITY_GOOD, &now);
    }
    if (isAllChannelValue(element->key) && !isInitialized()) {
        // Lost since the write was admitted: the write is dropped, and its
        // value must not stay good after the loss made the items bad.
        for (std::uint16_t key : {kVSetAllChannels, kISetAllChannels, std::uint16_t(kKeyITripAllChannels)})
            item(key)->invalidate();
        element->refuseWrite(WriteRefusal::DeviceNotConnected);
        return;
    }

    if (element == item(kOn) || element == item(kEmcy)) {
        // The read-back is awaited like any read of these words, so that no
        // answer older than the write is taken for the device's word.
        queueWriteFrame(element->writeFrame.get());
        platform::sleepMs(0);
        std::uint64_t ticket = 0;
        queueWordRead(element == item(kOn), ticket);
        return;
    }

    sendWithReadBack(element);

    if (element->key == kVSetAllChannels) {
        for (HVChn_QMA* chn : channels)
            chn->readVSet();
    } else if (element->key == kISetAllChannels || element->key == kKeyITripAllChannels) {
        for (HVChn_QMA* chn : channels)
            chn->readISet();
    }
}

void HVMod_QMA::writeChannelBit(vornDaAddressSpaceElement* element)
{
    const bool on = element->key == HVChn_QMA::kKeyOn;
    const bool value = element->writtenValue.isNonZero();
    // The item's mask has every bit set but the channel's. The word is the
    // device's own, read right before the write: a channel that tripped or
    // an emergency the device raised stays as the device has it.
    const std::uint32_t channelBit = ~static_cast<std::uint32_t>(element->bitMask) & 0xFFFFu;
    vornDaAddressSpaceElement* word = item(on ? kOn : kEmcy);
    if (!word || !word->readFrame) {
        element->refuseWrite(WriteRefusal::NoDeviceAnswer);
        return;
    }
    CanFrame frame = *element->writeFrame;
    frame.kind = (on && !value) || (!on && value) ? WriteKind::EnergyOff : WriteKind::Ordinary;
    if (!writeComposed(element, frame, *word->readFrame, channelBit, value ? channelBit : 0u,
                       on ? kOn : kEmcy))
        return;
    std::uint64_t ticket = 0;
    queueWordRead(on, ticket);
}

int& HVMod_QMA::pendingReads(bool on)
{
    int& pending = on ? shadows_.onPending : shadows_.emergencyPending;
    const double askedMs = on ? shadows_.onAskedMs : shadows_.emergencyAskedMs;
    if (pending > 0 && platform::monotonicMs() - askedMs > kPendingReadLimitMs)
        pending = 0;
    return pending;
}

bool HVMod_QMA::queueWordRead(bool on, std::uint64_t& ticket)
{
    {
        std::lock_guard<std::mutex> guard(shadowLock_);
        ++pendingReads(on);
        (on ? shadows_.onAskedMs : shadows_.emergencyAskedMs) = platform::monotonicMs();
        ticket = ++(on ? shadows_.onAsked : shadows_.emergencyAsked);
    }
    if (queueItemRead(on ? kOn : kEmcy))
        return true;
    std::lock_guard<std::mutex> guard(shadowLock_);
    int& pending = on ? shadows_.onPending : shadows_.emergencyPending;
    if (pending > 0)
        --pending;
    return false;
}

DeviceRead HVMod_QMA::queueDeviceRead(vornDaAddressSpaceElement* element, std::uint64_t& ticket)
{
    const bool on = element && element == item(kOn);
    if (!on && !(element && element == item(kEmcy)))
        return OPCDevice::queueDeviceRead(element, ticket);
    if (!isInitialized())
        return DeviceRead::NotConnected;
    return queueWordRead(on, ticket) ? DeviceRead::Queued : DeviceRead::Failed;
}

bool HVMod_QMA::deviceReadAnswered(const vornDaAddressSpaceElement* element, std::uint64_t ticket) const
{
    if (element && element == item(kOn))
        return onAnswered_.load() >= ticket;
    if (element && element == item(kEmcy))
        return emergencyAnswered_.load() >= ticket;
    return OPCDevice::deviceReadAnswered(element, ticket);
}

void HVMod_QMA::writeCommandSet(const CanFrame& frame)
{
    CanFrame clear = frame;
    auto send = [&](std::uint8_t command, bool page) {
        clear.data[0] = command;
        clear.idWord =
            static_cast<std::uint16_t>(page ? (clear.idWord | kPageBit) : (clear.idWord & ~kPageBit));
        queueWriteFrame(&clear);
    };
    send(kStatVLimit & 0xFF, false);
    send(kStatILimit & 0xFF, false);
    if (typeCode <= 2)
        send(kStatRegulationError & 0xFF, true);
    if (typeCode == 7)
        send(kStatInhibit & 0xFF, true);
    send(kStatITrip & 0xFF, false);
}

void HVMod_QMA::writeControlByte(vornDaAddressSpaceElement* element)
{
    const bool value = element->writtenValue.isNonZero();
    const auto bits = static_cast<std::uint8_t>(element->bitMask);
    std::uint8_t byte;
    switch (element->key) {
    case kKeyGeneralSafetyLoop:
    case kKeyGeneralHWVLimitLow:
        // Only setting the bit has an effect.
        byte = value ? static_cast<std::uint8_t>(controlByte.fetch_or(bits) | bits) : controlByte.load();
        break;
    default:
        byte =
            value
                ? static_cast<std::uint8_t>(controlByte.fetch_or(bits) | bits)
                : static_cast<std::uint8_t>(controlByte.fetch_and(static_cast<std::uint8_t>(~bits)) & ~bits);
        break;
    }
    CanFrame& frame = *element->writeFrame;
    frame.data[1] = byte;
    queueWriteFrame(&frame);
}

bool HVMod_QMA::isAllChannelValue(std::uint16_t key)
{
    return key == kVSetAllChannels || key == kISetAllChannels || key == kKeyITripAllChannels;
}

SetValueRange HVMod_QMA::wireRange(const vornDaAddressSpaceElement* element) const
{
    if (!isAllChannelValue(element->key))
        return {0.0, fullScale};  // ramp speed and error threshold: up to 100 %
    // Scaled to the wire's full scale by the module's nominal values; without
    // them the range is unknown.
    const float nominal = element->key == kVSetAllChannels ? moduleNominalV.load() : moduleNominalI.load();
    return {0.0, usable(nominal) ? fullScale : 0.0};
}

void HVMod_QMA::refuseAllChannelWrite(vornDaAddressSpaceElement* element) const
{
    element->refuseWrite(wireRange(element).holds(element->writtenValue.toDouble())
                             ? WriteRefusal::NoDeviceWrite
                             : WriteRefusal::OutOfRange);
}

bool HVMod_QMA::encodeSetValue(vornDaAddressSpaceElement* element)
{
    // A value outside what the module takes (not finite, below zero, above
    // the full scale) is refused, never clamped.
    const SetValueRange range = wireRange(element);
    const double written = element->writtenValue.toDouble();
    if (!range.holds(written)) {
        element->refuseWrite(WriteRefusal::OutOfRange);
        return false;
    }
    CanFrame& frame = *element->writeFrame;
    if (isAllChannelValue(element->key))
        frame.kind = WriteKind::SetValue;
    const auto raw = static_cast<float>(range.onBounds(written));
    if (static_cast<double>(raw) != written)
        element->writtenValue = opctk::Variant::r4(raw);
    frame.putValue(static_cast<std::uint32_t>(raw), valueWidth);
    return true;
}

void HVMod_QMA::sendWithReadBack(vornDaAddressSpaceElement* element)
{
    queueWriteFrame(element->writeFrame.get());
    platform::sleepMs(0);
    if (element->readFrame)
        queueReadFrame(element->readFrame.get());
}

opctk::Variant HVMod_QMA::answerValue(const CanAnswer& answer, const vornDaAddressSpaceElement& element,
                                      bool raw, unsigned needed)
{
    const unsigned size = raw ? valueWidth : std::max(needed, answerValueSize(element.wireType));
    if (!carries(answer, size))
        return {};
    if (raw)
        return opctk::Variant::r4(static_cast<float>(readBigEndian(answer.data, valueWidth)));
    opctk::Variant value;
    bytesToVariant(answer.data, element.wireType, value);
    return value;
}
