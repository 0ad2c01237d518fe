/*
 * Simulates an F24 module: its register map, its latched events and the event word it reports.
 * receive decodes a frame into a one-byte, two-byte, channel or multi-channel access, queues the
 * answer or applies the write, and then calls update. update compares the present channel and
 * module conditions with those of its last run and latches the changes. Status words are worked
 * out on demand from the channel models and stored conditions, while events stay until a write
 * clears them, so code that changes a condition needs update to run afterwards.
 */
#include "F24Module.h"

#include "WireBytes.h"

#include <algorithm>
#include <cmath>

namespace vornsim {

using namespace wire;

namespace {

// Module-status bits the module keeps as conditions; the others it works out itself.
constexpr uint16_t kConditionBits = 0x74F6;
// Channel-status bits whose rise latches an event, and those whose fall does
// (switched off, end of ramp).
constexpr uint16_t kRisingEvents = 0xFCE4;
constexpr uint16_t kFallingEvents = 0x0018;
// Module events: a good-condition bit that falls (safety loop, supply, temperature) and
// a fault bit that rises (service needed, input error).
constexpr uint16_t kGoodConditions = 0x6400;
constexpr uint16_t kFaultConditions = 0x0030;
// Set at construction and kept until a master clears it, so a restart can be noticed.
constexpr uint16_t kRestartEvent = 0x0002;
// Status-byte bits 1 and 3 (ramping) change with every ramp; they alone send no message.
constexpr uint16_t kEventWordSignificant = uint16_t(~0x0A00);

// Bit numbers, not masks. They hold for the channel status and the event word alike, because
// update copies a risen status bit to the same place: a trip is bit 13, or 0x2000, in both.
enum EventBit { kInhibitBit = 12, kTripBit = 13, kCurrentLimitBit = 14, kVoltageLimitBit = 15 };

std::vector<uint8_t> u8(uint32_t v)
{
    std::vector<uint8_t> b;
    putU8(b, v);
    return b;
}
std::vector<uint8_t> u16(uint32_t v)
{
    std::vector<uint8_t> b;
    putU16(b, v);
    return b;
}
std::vector<uint8_t> u32(uint32_t v)
{
    std::vector<uint8_t> b;
    putU32(b, v);
    return b;
}
std::vector<uint8_t> f32(double v)
{
    std::vector<uint8_t> b;
    putF32(b, float(v));
    return b;
}

// Being switched off or ramping is no fault. These are live conditions, so a latched event alone
// does not count.
bool faulty(const ChannelModel& c)
{
    return c.tripped || c.emergency || c.inhibit || c.voltageLimit || c.currentLimit || c.inputError;
}

}  // namespace

F24Module::F24Module(const DeviceSpec& spec) : ModuleBase(spec), words_(size_t(spec.channels))
{
    firmware = Firmware{2, 0, 4};
    // Shifting a 32-bit value by 32 is undefined, hence the separate case. Eight channels give
    // 0xFF.
    eventChannelMask_ = spec.channels >= 32 ? 0xFFFFFFFFu : (1u << spec.channels) - 1;
    moduleEvents_ = kRestartEvent;
    // Device class 28 drives its outputs negative too.
    for (ChannelModel& c : channels_)
        c.bipolar = spec.deviceClass == 28;
}

// Built anew from the model on each call. update finds events by comparing two of these words, so
// a bit moved here must move in the event masks too.
uint16_t F24Module::channelStatus(int channel) const
{
    const ChannelModel& c = channels_.at(size_t(channel));
    uint16_t s = 0;
    if (polarity_ != 0)
        s |= 0x0001;
    if (c.inputError)
        s |= 0x0004;
    if (c.on)
        s |= 0x0008;
    // Also set while the voltage falls after switching off, since the target is then 0.
    if (c.ramping())
        s |= 0x0010;
    if (c.emergency)
        s |= 0x0020;
    // A channel that is on with a set value of 0 V qualifies as well, once it has settled.
    if (c.on && !c.cut() && !c.ramping())
        s |= 0x0080;
    if (c.inhibit)
        s |= 0x1000;
    if (c.tripped)
        s |= 0x2000;
    if (c.currentLimit)
        s |= 0x4000;
    if (c.voltageLimit)
        s |= 0x8000;
    return s;
}

// The on and emergency bits come from the model, not from the last word written, so after a trip
// the on bit reads 0 although the master had set it.
uint16_t F24Module::channelControl(int channel) const
{
    const ChannelModel& c = channels_.at(size_t(channel));
    return uint16_t((words_[size_t(channel)].control & ~0x28) | (c.on ? 0x08 : 0) | (c.emergency ? 0x20 : 0));
}

// Bit n stands for channel n. The test is a plain function pointer, so a lambda passed here cannot
// capture anything.
uint32_t F24Module::channelBits(bool (*test)(const ChannelModel&)) const
{
    uint32_t bits = 0;
    for (size_t n = 0; n < channels_.size() && n < 32; ++n)
        if (test(channels_[n]))
            bits |= 1u << n;
    return bits;
}

// Gathers one event bit across the channels: trips latched on channels 0 and 3 give 0x9 for
// kTripBit.
uint32_t F24Module::eventRegister(int bit) const
{
    uint32_t bits = 0;
    for (size_t n = 0; n < words_.size() && n < 32; ++n)
        if (words_[n].events & (1u << bit))
            bits |= 1u << n;
    return bits;
}

// A channel counts when at least one of its latched events passes its own mask; the events
// themselves stay latched whatever the mask says.
uint32_t F24Module::eventChannelStatus() const
{
    uint32_t bits = 0;
    for (size_t n = 0; n < words_.size() && n < 32; ++n)
        if (words_[n].events & words_[n].eventMask)
            bits |= 1u << n;
    return bits;
}

bool F24Module::sumError() const
{
    // All three good-condition bits must be set. With 0x4400 stored, bit 0x2000 is missing and the
    // module reports an error.
    return std::any_of(channels_.begin(), channels_.end(), faulty) || regulationErrors_ != 0 ||
           (statusConditions_ & kGoodConditions) != kGoodConditions;
}

bool F24Module::eventActive() const
{
    // Channel events pass two masks, the channel's own and then the module's choice of channels;
    // module events pass one.
    return (moduleEvents_ & moduleEventMask_) != 0 || (eventChannelStatus() & eventChannelMask_) != 0;
}

// The stored conditions and the bits added here do not overlap, so a written status can never fake
// a computed bit.
uint16_t F24Module::moduleStatus() const
{
    uint16_t s = statusConditions_ & kConditionBits;
    if (control_ & 0x1000)
        s |= 0x0001;
    // Set means no error, the reverse of sumError.
    if (!sumError())
        s |= 0x0100;
    if (std::none_of(channels_.begin(), channels_.end(), [](const ChannelModel& c) { return c.ramping(); }))
        s |= 0x0200;
    if (eventActive())
        s |= 0x0800;
    if (control_ & 0x4000)
        s |= 0x8000;
    return s;
}

// Packs chosen bits of the module status into one byte. Status 0x6700 gives 0x27: bits 8, 9 and 10
// land in bits 0 to 2, and bits 13 and 14 together set bit 5. Bits 1 and 3 are opposites, so a
// ramp flips both, which is why kEventWordSignificant leaves out the pair.
uint8_t F24Module::generalStat(uint16_t s) const
{
    auto bit = [s](int n) { return (s >> n) & 1; };
    uint8_t g = 0;
    g |= bit(8) << 0;
    g |= bit(9) << 1;
    g |= bit(10) << 2;
    g |= (bit(9) ^ 1) << 3;
    g |= bit(0) << 4;
    g |= (bit(13) & bit(14)) << 5;
    g |= (spec_.deviceClass == 21 ? bit(5) : bit(15)) << 6;
    return g;
}

// Trip, limit and inhibit alarms come from latched events, so they last until the event is
// cleared, even when the cause has gone.
uint8_t F24Module::alarmBits() const
{
    uint8_t a = 0;
    if (eventRegister(kTripBit))
        a |= 0x01;
    if (regulationErrors_)
        a |= 0x02;
    if (eventRegister(kCurrentLimitBit))
        a |= 0x04;
    if (eventRegister(kVoltageLimitBit))
        a |= 0x08;
    // This one follows the stored condition directly and ends as soon as bit 0x4000 is back.
    if (!(statusConditions_ & 0x4000))
        a |= 0x40;
    if (spec_.deviceClass != 21 && eventRegister(kInhibitBit))
        a |= 0x80;
    return a;
}

// Latches edges, not levels: a condition that comes and goes between two calls leaves no event.
void F24Module::update(Outbox& out)
{
    for (size_t n = 0; n < channels_.size(); ++n) {
        ChannelWords& w = words_[n];
        const uint16_t s = channelStatus(int(n));
        // A trip at full voltage takes the status from 0x0088 to 0x2000. The rise latches 0x2000
        // and the fall of the on bit latches 0x0008, so the events gain 0x2008.
        w.events |= (s & ~w.lastStatus & kRisingEvents) | (w.lastStatus & ~s & kFallingEvents);
        // Without this the same edge would be found on each call and come back right after a
        // master cleared it.
        w.lastStatus = s;
    }
    const uint16_t c = statusConditions_;
    moduleEvents_ |= (lastConditions_ & ~c & kGoodConditions) | (c & ~lastConditions_ & kFaultConditions);
    lastConditions_ = c;
    // Comes last so that the alarm byte already includes the events latched above. The general
    // status is the high byte, the alarms are the low one.
    reportEventWord(uint16_t(generalStat(moduleStatus()) << 8 | alarmBits()), kEventWordSignificant, out);
}

// Ones in bits clear, zeros leave the event alone. A condition that still holds does not latch
// again until it has gone and returned.
void F24Module::clearChannelEvents(int channel, uint16_t bits)
{
    words_.at(size_t(channel)).events &= uint16_t(~bits);
    // Clearing the trip event also re-arms the channel, but it stays off because the trip switched
    // it off.
    if (bits & (1u << kTripBit))
        channels_[size_t(channel)].tripped = false;
}

// Bit n of the mask picks channel n: mask 0x5 clears the event on channels 0 and 2 only.
void F24Module::clearEventRegister(int bit, uint32_t mask)
{
    for (int n = 0; n < channelCount() && n < 32; ++n)
        if (mask & (1u << n))
            clearChannelEvents(n, uint16_t(1u << bit));
}

// Forgets events, trips and regulation errors. Emergency off, inhibit and the limit conditions
// stay as they are.
void F24Module::clearAll()
{
    for (int n = 0; n < channelCount(); ++n)
        clearChannelEvents(n, 0xFFFF);
    moduleEvents_ = 0;
    regulationErrors_ = 0;
}

// The mask gives the wanted state of each channel, so a zero bit switches off. A tripped channel
// is off, so a one bit for it counts as a change and re-arms it.
void F24Module::switchChannels(uint32_t mask)
{
    for (size_t n = 0; n < channels_.size() && n < 32; ++n) {
        const bool on = mask & (1u << n);
        if (on != channels_[n].on)
            channels_[n].switchOn(on);
    }
}

// Releasing emergency off does not restore the voltage: a channel that is still on ramps up again
// from 0.
void F24Module::emergencyChannels(uint32_t mask)
{
    for (size_t n = 0; n < channels_.size() && n < 32; ++n) {
        const bool emcy = mask & (1u << n);
        if (emcy != channels_[n].emergency)
            channels_[n].setEmergency(emcy);
    }
}

void F24Module::receive(const SimFrame& frame, Outbox& out)
{
    // A log-on frame is dealt with before any key is decoded and ends here, as does an empty
    // frame, which has no key to read.
    if (handleLogOn(frame, out) || frame.data.empty())
        return;
    const bool read = frame.id & 1;
    const bool page = frame.id & 2;
    const std::vector<uint8_t>& d = frame.data;
    if (d[0] & 0x80) {
        // Identifier bit 1 selects a second page of one-byte keys: 0xD4 means 0x00D4 without it
        // and 0xFFD4 with it.
        const uint16_t key = page ? uint16_t(0xFF00 | d[0]) : d[0];
        if (read)
            readOneByte(frame, key, out);
        else
            writeOneByte(key, d.data() + 1, d.size() - 1);
    } else if (d.size() >= 2) {
        const uint16_t key = uint16_t(d[0] << 8 | d[1]);
        // Must come before the channel test, because 0x60 and 0x61 also carry bit 0x4000. With
        // only three bytes the frame falls through and reads a single channel.
        if (read && (d[0] == 0x60 || d[0] == 0x61) && d.size() >= 4) {
            multiChannelRead(frame, out);
        } else if (key & 0x4000) {
            // Leaves before any access to the channel tables, so a channel number past the end
            // gets no answer and changes nothing.
            if (d.size() < 3 || d[2] >= channelCount())
                return;
            if (read) {
                if (auto v = channelValue(key, d[2])) {
                    // The key and channel go back exactly as asked, with the value after them.
                    std::vector<uint8_t> a{d[0], d[1], d[2]};
                    a.insert(a.end(), v->begin(), v->end());
                    out.push_back(answer(frame, std::move(a)));
                }
            } else {
                writeChannel(key, d[2], d.data() + 3, d.size() - 3);
            }
        } else if (read) {
            readTwoByte(frame, key, out);
        } else {
            writeTwoByte(key, d.data() + 2, d.size() - 2);
        }
    }
    // Runs after reads too, and only after the answer is queued, so that the answer reflects the
    // state before newly found edges are latched.
    update(out);
}

void F24Module::readOneByte(const SimFrame& frame, uint16_t key, Outbox& out)
{
    if (auto v = moduleValue(key)) {
        // Only the key byte from the frame is repeated; the page is not part of the data bytes.
        std::vector<uint8_t> a{frame.data[0]};
        a.insert(a.end(), v->begin(), v->end());
        out.push_back(answer(frame, std::move(a)));
    }
}

void F24Module::readTwoByte(const SimFrame& frame, uint16_t key, Outbox& out)
{
    const std::vector<uint8_t>& d = frame.data;
    std::vector<uint8_t> a{d[0], d[1]};
    if (key == 0x2000) {
        if (d.size() < 3 || d[2] >= groups_.size())
            return;
        // The zero byte fills the place that a group write also skips, so both directions share
        // one layout of eight bytes.
        a.insert(a.end(), {d[2], 0x00});
        putU32(a, groups_[d[2]]);
    } else if (key == 0x1290) {
        // Option query: the asked option bits back, then whether the module has them all.
        if (d.size() < 6)
            return;
        const uint32_t asked = getU32(d.data() + 2);
        a.insert(a.end(), d.begin() + 2, d.begin() + 6);
        // Asking for no option at all answers 0. With options 0x1, asking for 0x3 also gives 0,
        // since one of the two is absent.
        putU8(a, asked != 0 && (asked & options_) == asked ? 1 : 0);
    } else if (auto v = moduleValue(key)) {
        a.insert(a.end(), v->begin(), v->end());
    } else {
        return;
    }
    out.push_back(answer(frame, std::move(a)));
}

// Sends one answer for each selected channel. The first byte picks the register block and the
// second the register: 0x61, 0x02 reads 0x4102, the measured voltage.
void F24Module::multiChannelRead(const SimFrame& frame, Outbox& out)
{
    const std::vector<uint8_t>& d = frame.data;
    const uint16_t key = uint16_t((d[0] == 0x60 ? 0x4000 : 0x4100) | d[1]);
    const uint16_t mask = getU16(d.data() + 2);
    // Whether a key exists does not depend on the channel, so one try on channel 0 settles it and
    // the loop below can use each result without a test.
    if (channelCount() == 0 || !channelValue(key, 0))
        return;
    for (int n = 0; n < channelCount(); ++n) {
        // A mask of 0 selects all channels, including 16 and above; any other mask reaches only
        // the first 16. Mask 0x0005 answers for channels 0 and 2.
        if (mask != 0 && (n >= 16 || !(mask & (1u << n))))
            continue;
        std::vector<uint8_t> a{d[0], d[1], uint8_t(n)};
        auto v = channelValue(key, n);
        a.insert(a.end(), v->begin(), v->end());
        out.push_back(answer(frame, std::move(a)));
    }
}

// One table serves both key lengths. The 16-bit forms show channels 0 to 15, so larger modules
// need the 32-bit ones, such as 0x2200 instead of 0x00CC. An unknown key gives no value and thus
// no answer.
std::optional<std::vector<uint8_t>> F24Module::moduleValue(uint16_t key) const
{
    switch (key) {
    case 0x00C4:
        return u16(eventRegister(kVoltageLimitBit));
    case 0x00C8:
        return u16(eventRegister(kCurrentLimitBit));
    case 0x00F8:
        return u16(eventRegister(kTripBit));
    case 0xFFD0:
        return u16(eventRegister(kInhibitBit));
    case 0xFFE0:
        return u16(regulationErrors_);
    case 0x00CC:
        return u16(channelBits([](const ChannelModel& c) { return c.on; }));
    case 0x00D4:
        return u16(channelBits([](const ChannelModel& c) { return c.emergency; }));
    case 0x00E0:
        return identityBytes(uint8_t(channelCount()));
    case 0xFFD4:
        return u8(relativeErrorConfig_);
    case 0xFFCC:
        return u8(polarity_);
    case 0x1000:
        return u16(moduleStatus());
    case 0x1001:
        return u16(control_);
    case 0x1002:
        return u16(moduleEvents_);
    case 0x1003:
        return u16(moduleEventMask_);
    case 0x1004:
        return u16(eventChannelStatus());
    case 0x1084:
        return u32(eventChannelStatus());
    case 0x1005:
        return u16(eventChannelMask_);
    case 0x1085:
        return u32(eventChannelMask_);
    case 0x1100:
        return f32(rampSpeed_);
    case 0x1101:
        return f32(currentRampSpeed_);
    case 0x1102:
        return f32(hardwareVLimit_);
    case 0x1103:
        return f32(hardwareILimit_);
    case 0x1104:
        return f32(supply24_);
    case 0x1105:
        return f32(supply5_);
    case 0x1106:
        return f32(temperature_);
    case 0x1107:
        return f32(errorThreshold_);
    case 0x1202:
        return u16(bitRate_);
    case 0x1203:
        return u32(0);  // extended information: nothing to tell
    case 0x1204:
        return u16(adcRate_);
    case 0x1205:
        return u16(digitalFilter_);
    case 0x1240:
        return std::vector<uint8_t>(hvOk_.begin(), hvOk_.end());
    case 0x1280:
        return u32(options_);
    case 0x12A0:
        return u16(startWord_);
    case 0x1303:
        return u8(temperatureSensor_);
    case 0x1304:
        return f32(correctionFactor_);
    case 0x2200:
        return u32(channelBits([](const ChannelModel& c) { return c.on; }));
    case 0x2201:
        return u32(channelBits([](const ChannelModel& c) { return c.emergency; }));
    case 0x2202:
        return u32(eventRegister(kVoltageLimitBit));
    case 0x2203:
        return u32(eventRegister(kCurrentLimitBit));
    case 0x2204:
        return u32(eventRegister(kTripBit));
    case 0x2205:
        return u32(eventRegister(kInhibitBit));
    default:
        return std::nullopt;
    }
}

std::optional<std::vector<uint8_t>> F24Module::channelValue(uint16_t key, int channel) const
{
    const ChannelModel& c = channels_.at(size_t(channel));
    const ChannelWords& w = words_[size_t(channel)];
    // Drops bit 0x2000, so keys from 0x6000 up read the same registers as those from 0x4000:
    // 0x6102 acts as 0x4102.
    switch (key & 0xDFFF) {
    case 0x4000:
        return u16(channelStatus(channel));
    case 0x4001:
        return u16(channelControl(channel));
    case 0x4002:
        return u16(w.events);
    case 0x4003:
        return u16(w.eventMask);
    case 0x4100:
        return f32(c.vset);
    case 0x4101:
        return f32(c.iset);
    case 0x4102:
        return f32(c.vmeas);
    case 0x4103:
        return f32(c.imeas);
    case 0x4106:
        return f32(c.nominalV);
    case 0x4107:
        return f32(c.nominalI);
    default:
        return std::nullopt;
    }
}

// The two one-byte registers are handled before the length test, since the others need a full
// word. A write that is too short is ignored.
void F24Module::writeOneByte(uint16_t key, const uint8_t* v, size_t n)
{
    if (n < 1)
        return;
    switch (key) {
    case 0xFFD4:
        relativeErrorConfig_ = v[0];
        return;
    case 0xFFCC:
        polarity_ = v[0];
        return;
    default:
        break;
    }
    if (n < 2)
        return;
    const uint16_t word = getU16(v);
    switch (key) {
    case 0x00C4:
        clearEventRegister(kVoltageLimitBit, word);
        break;
    case 0x00C8:
        clearEventRegister(kCurrentLimitBit, word);
        break;
    case 0x00F8:
        clearEventRegister(kTripBit, word);
        break;
    case 0xFFD0:
        clearEventRegister(kInhibitBit, word);
        break;
    case 0xFFE0:
        // Ones clear: errors 0x5 written with 0x1 leave 0x4.
        regulationErrors_ &= ~uint32_t(word);
        break;
    // A 16-bit word leaves channels 16 and above as they are.
    case 0x00CC:
        // With channels 0 and 16 on, word 0x0002 gives 0x10002: channel 0 goes off, channel 1 goes
        // on and 16 stays on.
        switchChannels((channelBits([](const ChannelModel& c) { return c.on; }) & ~0xFFFFu) | word);
        break;
    case 0x00D4:
        emergencyChannels((channelBits([](const ChannelModel& c) { return c.emergency; }) & ~0xFFFFu) | word);
        break;
    default:
        break;
    }
}

// Goes from special layouts to four-byte values and then to two-byte words. A key the four-byte
// switch does not know falls through, so a longer write to a word register still takes effect with
// its first two bytes.
void F24Module::writeTwoByte(uint16_t key, const uint8_t* v, size_t n)
{
    if (key == 0x1303 && n >= 1) {
        temperatureSensor_ = v[0];
        return;
    }
    if (key == 0x2000 && n >= 6) {
        // The group number comes from the bus, so it is checked before it is used as an index; an
        // unknown group is ignored.
        if (v[0] < groups_.size())
            groups_[v[0]] = getU32(v + 2);
        return;
    }
    if (key == 0x1240 && n >= 6) {
        std::copy(v, v + 6, hvOk_.begin());
        return;
    }
    if (n >= 4) {
        const uint32_t word = getU32(v);
        // The same four bytes are read both as a word and as a float, and the key decides which
        // applies.
        const float value = getF32(v);
        switch (key) {
        case 0x1084:
            // Clears all events of each marked channel and so re-arms it after a trip.
            for (int c = 0; c < channelCount() && c < 32; ++c)
                if (word & (1u << c))
                    clearChannelEvents(c, 0xFFFF);
            return;
        case 0x1085:
            eventChannelMask_ = word;
            return;
        case 0x1100:
            // Infinity and NaN leave the old speed in place, and a negative speed becomes 0.
            if (std::isfinite(value))
                rampSpeed_ = std::max(0.0f, value);
            return;
        case 0x1101:
            if (std::isfinite(value))
                currentRampSpeed_ = std::max(0.0f, value);
            return;
        case 0x1107:
            if (std::isfinite(value))
                errorThreshold_ = value;
            return;
        case 0x2100:
            // Each channel limits the value to its own range, so they need not all end at the same
            // voltage.
            for (ChannelModel& c : channels_)
                c.setVoltage(value);
            return;
        case 0x2101:
            for (ChannelModel& c : channels_)
                c.setCurrent(value);
            return;
        case 0x2200:
            switchChannels(word);
            return;
        case 0x2201:
            emergencyChannels(word);
            return;
        case 0x2202:
            clearEventRegister(kVoltageLimitBit, word);
            return;
        case 0x2203:
            clearEventRegister(kCurrentLimitBit, word);
            return;
        case 0x2204:
            clearEventRegister(kTripBit, word);
            return;
        case 0x2205:
            clearEventRegister(kInhibitBit, word);
            return;
        default:
            break;
        }
    }
    if (n < 2)
        return;
    const uint16_t word = getU16(v);
    switch (key) {
    case 0x1000:
        // Replaces the conditions rather than clearing bits. The next update compares them with
        // the old ones and latches events for what changed.
        statusConditions_ = word & kConditionBits;
        break;
    case 0x1001:
        if (word & 0x0040)  // doCLEAR acts once and does not stay set
            clearAll();
        // The other bits are stored as written, so moduleStatus sees them in its next result.
        control_ = word & ~0x0040;
        break;
    case 0x1002:
        // Ones clear: events 0x0012 written with 0x0002 leave 0x0010.
        moduleEvents_ &= uint16_t(~word);
        break;
    case 0x1003:
        moduleEventMask_ = word;
        break;
    case 0x1004:
        // The 16-bit form of 0x1084, limited to the channels a word can name.
        for (int c = 0; c < channelCount() && c < 16; ++c)
            if (word & (1u << c))
                clearChannelEvents(c, 0xFFFF);
        break;
    case 0x1005:
        // Only the lower half is replaced: mask 0xFFFFFF written with 0x0001 becomes 0xFF0001.
        eventChannelMask_ = (eventChannelMask_ & ~0xFFFFu) | word;
        break;
    case 0x1204:
        adcRate_ = word;
        break;
    case 0x1205:
        digitalFilter_ = word;
        break;
    case 0x12A0:
        startWord_ = word;
        break;
    default:
        break;
    }
}

// The channel must already be checked, as at throws on a bad one. Short payloads and registers
// that can only be read are ignored without an error.
void F24Module::writeChannel(uint16_t key, int channel, const uint8_t* v, size_t n)
{
    ChannelModel& c = channels_.at(size_t(channel));
    ChannelWords& w = words_[size_t(channel)];
    switch (key & 0xDFFF) {
    case 0x4100:
        if (n >= 4)
            c.setVoltage(getF32(v));
        break;
    case 0x4101:
        if (n >= 4)
            c.setCurrent(getF32(v));
        break;
    case 0x4001:
        if (n >= 2) {
            const uint16_t word = getU16(v);
            // The on and emergency bits stay out of the stored word because the model holds them,
            // and a trip can change one of them without a write.
            w.control = word & ~0x28;
            // Acting only on a difference means that repeating a word does nothing. A word with
            // both bits leaves the channel on but cut, so its output stays at 0 until emergency
            // off is released.
            if (bool(word & 0x08) != c.on)
                c.switchOn(word & 0x08);
            if (bool(word & 0x20) != c.emergency)
                c.setEmergency(word & 0x20);
        }
        break;
    case 0x4002:
        // Goes through clearChannelEvents instead of changing the word directly, so that clearing
        // a trip here re-arms the channel as well.
        if (n >= 2)
            clearChannelEvents(channel, getU16(v));
        break;
    case 0x4003:
        if (n >= 2)
            w.eventMask = getU16(v);
        break;
    default:
        break;
    }
}

// Adds the module's own names to the identity entries. Registers that are worked out are
// read-only; a test changes them through the conditions behind them.
Properties F24Module::moduleProperties()
{
    Properties p = identityProperties();
    Properties more{
        readOnly("loggedon", [this] { return std::string(loggedOn_ ? "1" : "0"); }),
        Property{"status", [this] { return std::to_string(moduleStatus()); },
                 [this](const std::string& t) {
                     auto v = parseWord(t, 0xFFFF);
                     // Computed bits in the given value are dropped: 65535 stores 0x74F6, and
                     // status then reads back with the computed bits as they really are.
                     if (v)
                         statusConditions_ = uint16_t(*v & kConditionBits);
                     return bool(v);
                 }},
        readOnly("generalstat", [this] { return std::to_string(generalStat(moduleStatus())); }),
        readOnly("alarm", [this] { return std::to_string(alarmBits()); }),
        word16Property("control", control_),
        word16Property("events", moduleEvents_),
        word16Property("eventmask", moduleEventMask_),
        readOnly("eventchannels", [this] { return std::to_string(eventChannelStatus()); }),
        wordProperty("eventchannelmask", eventChannelMask_),
        readOnly("onword",
                 [this] { return std::to_string(channelBits([](const ChannelModel& c) { return c.on; })); }),
        readOnly("emcyword",
                 [this] {
                     return std::to_string(channelBits([](const ChannelModel& c) { return c.emergency; }));
                 }),
        readOnly("vlimreg", [this] { return std::to_string(eventRegister(kVoltageLimitBit)); }),
        readOnly("ilimreg", [this] { return std::to_string(eventRegister(kCurrentLimitBit)); }),
        readOnly("tripreg", [this] { return std::to_string(eventRegister(kTripBit)); }),
        readOnly("inhibitreg", [this] { return std::to_string(eventRegister(kInhibitBit)); }),
        wordProperty("regerr", regulationErrors_),
        doubleProperty("rampspeed", rampSpeed_),
        doubleProperty("irampspeed", currentRampSpeed_),
        doubleProperty("hwvlimit", hardwareVLimit_),
        doubleProperty("hwilimit", hardwareILimit_),
        doubleProperty("supply24", supply24_),
        doubleProperty("supply5", supply5_),
        doubleProperty("temperature", temperature_),
        doubleProperty("errthreshold", errorThreshold_),
        doubleProperty("correction", correctionFactor_),
        word16Property("bitrate", bitRate_),
        word16Property("adcrate", adcRate_),
        word16Property("filter", digitalFilter_),
        word16Property("startword", startWord_),
        wordProperty("options", options_),
        word16Property("tempsensor", temperatureSensor_),
        word16Property("polarity", polarity_),
        word16Property("relerrconfig", relativeErrorConfig_),
        Property{"hvok", [this] { return std::string(hvOk_.begin(), hvOk_.end()); },
                 [this](const std::string& t) {
                     // The text must fill the array exactly, since the copy below writes one
                     // character for each place.
                     if (t.size() != hvOk_.size())
                         return false;
                     std::copy(t.begin(), t.end(), hvOk_.begin());
                     return true;
                 }},
    };
    p.insert(p.end(), more.begin(), more.end());
    // The names count from 0, as the group number in a bus access does: group0 is the entry that
    // key 0x2000 reads with number 0.
    for (size_t g = 0; g < groups_.size(); ++g)
        p.push_back(wordProperty("group" + std::to_string(g), groups_[g]));
    return p;
}

// The base entries come first, so a name used in both lists would find the base one. The event
// entries refer to this channel's words, which must stay in place while the list is in use.
Properties F24Module::channelProperties(int channel)
{
    Properties p = ModuleBase::channelProperties(channel);
    ChannelWords& w = words_.at(size_t(channel));
    Properties more{
        readOnly("status", [this, channel] { return std::to_string(channelStatus(channel)); }),
        Property{"control", [this, channel] { return std::to_string(channelControl(channel)); },
                 [this, channel](const std::string& t) {
                     auto v = parseWord(t, 0xFFFF);
                     if (!v)
                         return false;
                     // Packed with the high byte first and passed through the bus write, so a test
                     // and a master switch a channel by the same rules. A value of 8 becomes 0x00,
                     // 0x08 and switches the channel on.
                     const uint8_t bytes[2] = {uint8_t(*v >> 8), uint8_t(*v)};
                     writeChannel(0x4001, channel, bytes, 2);
                     return true;
                 }},
        word16Property("events", w.events),
        word16Property("eventmask", w.eventMask),
    };
    p.insert(p.end(), more.begin(), more.end());
    return p;
}

}  // namespace vornsim
