/*
 * Carries out the one-byte commands of a simulated module: the frame's identifier picks read or
 * write and the page, and the command byte leads to the channel functions (0x80 to 0xBF) or the
 * module functions (0xC0 to 0xFF). Values travel as fractions of nominal or as percentages, both
 * scaled by fullScale_, which is fixed at construction together with valueWidth_. After each such
 * command update latches newly risen channel conditions in registers_ and only then works out the
 * status word, because the sum error depends on the latched bits as well as on the live ones.
 */
#include "QmaModule.h"

#include "WireBytes.h"

#include <algorithm>
#include <cmath>

namespace vornsim {

using namespace wire;

namespace {

// Status-byte bit 1 (no ramp) changes with every ramp; it alone sends no message.
constexpr uint16_t kEventWordSignificant = uint16_t(~0x0200);

// Emergency and input error count here although update latches neither, so by themselves they
// raise the sum error only while they last.
bool faulty(const ChannelModel& c)
{
    return c.tripped || c.emergency || c.inhibit || c.voltageLimit || c.currentLimit || c.inputError;
}

std::vector<uint8_t> u16(uint32_t v)
{
    std::vector<uint8_t> b;
    putU16(b, v);
    return b;
}

// b * 10^e with b an unsigned byte: the smallest exponent in [lowest, 9] that lets the
// value fit, so that the most digits survive.
std::pair<uint8_t, int> byteAndExponent(double value, int lowest)
{
    // 3000 V gives 3000, 300 and then 30, so the result is {30, 2}; 0.002 A searched from -12
    // stops at {200, -5}. Zero or a negative value fits at once and gives byte 0 with the lowest
    // exponent.
    for (int e = lowest; e <= 9; ++e) {
        const double b = std::round(value / std::pow(10.0, e));
        if (b <= 255.0)
            return {uint8_t(std::max(0.0, b)), e};
    }
    return {255, 9};
}

}  // namespace

// lastConditions_ starts at zero, so a condition already present at the first update counts as new
// and is latched. It needs an entry for each element of channels_, because update indexes both
// with the same n.
QmaModule::QmaModule(const DeviceSpec& spec) : ModuleBase(spec), lastConditions_(size_t(spec.channels), 0)
{
    firmware = Firmware{1, 2, 5};
    const int cls = spec.deviceClass;
    // Three-byte values have 10000000 as full scale, two-byte values 50000. Both leave room above
    // 100 %: two bytes reach 65535 / 50000, about 131 %.
    valueWidth_ = (cls == 1 || cls == 2 || cls == 3 || cls == 7) ? 3 : 2;
    fullScale_ = valueWidth_ == 3 ? 10000000.0 : 50000.0;
}

// Collects one flag of the channels into a word, channel 0 in bit 0: channels 0 and 2 give 0x0005.
// The test is a plain function pointer, so a lambda passed here cannot capture.
uint16_t QmaModule::channelWord(bool (*test)(const ChannelModel&)) const
{
    uint16_t bits = 0;
    for (size_t n = 0; n < channels_.size() && n < 16; ++n)
        if (test(channels_[n]))
            bits |= uint16_t(1u << n);
    return bits;
}

// Looks at the live conditions and at the latched registers, so a trip or limit that has ended
// still counts until its register bit is cleared.
bool QmaModule::sumError() const
{
    return std::any_of(channels_.begin(), channels_.end(), faulty) ||
           std::any_of(registers_.begin(), registers_.end(), [](uint16_t r) { return r != 0; }) ||
           !safetyLoopClosed_ || !supplyGood_ || !temperatureGood_;
}

// Bits 0, 1, 2 and 5 are set when things are in order: no sum error, no ramp, loop closed,
// supplies and temperature good. With adjust off that makes 0x27, and 0x67 in class 0 with
// voltageLimitOk_ set.
uint8_t QmaModule::generalStatus() const
{
    const int cls = spec_.deviceClass;
    uint8_t g = 0;
    if (!sumError())
        g |= 0x01;
    if (std::none_of(channels_.begin(), channels_.end(), [](const ChannelModel& c) { return c.ramping(); }))
        g |= 0x02;
    if (safetyLoopClosed_)
        g |= 0x04;
    if (adjust_)
        g |= 0x10;
    if (supplyGood_ && temperatureGood_)
        g |= 0x20;
    if ((cls >= 4 && killEnable_) || (cls == 0 && voltageLimitOk_))
        g |= 0x40;
    return g;
}

// Shows present conditions, not latched ones, so a limit bit can be clear here while registers_
// still holds it. An out-of-range channel throws through at().
uint16_t QmaModule::channelStat(int channel) const
{
    const ChannelModel& c = channels_.at(size_t(channel));
    uint16_t s = 0;
    if (c.tripped)
        s |= 0x0001;
    if (spec_.deviceClass == 7 && c.inhibit)
        s |= 0x0080;
    if (c.inputError)
        s |= 0x0200;
    if (c.on)
        s |= 0x0400;
    if (c.ramping())
        s |= 0x0800;
    if (c.emergency)
        s |= 0x1000;
    if (c.currentLimit)
        s |= 0x4000;
    if (c.voltageLimit)
        s |= 0x8000;
    return s;
}

// Latches on the rising edge: a register bit cleared while its condition persists stays clear
// until the condition ends and comes back.
void QmaModule::update(Outbox& out)
{
    for (size_t n = 0; n < channels_.size(); ++n) {
        const ChannelModel& c = channels_[n];
        // The shifts use the Register values, so bit r belongs to registers_[r]; voltage limit
        // plus trip gives 0x0009. If the last value was 0x0001, only 0x0008 is rising and just the
        // trip is latched. RegulationError gets no bit here.
        const uint16_t cond = uint16_t(c.voltageLimit << VoltageLimit | c.currentLimit << CurrentLimit |
                                       c.inhibit << Inhibit | c.tripped << Trip);
        const uint16_t rising = cond & ~lastConditions_[n];
        lastConditions_[n] = cond;
        if (n >= 16)
            continue;  // the registers have one bit for each of the first 16 channels
        for (int r = 0; r < RegisterCount; ++r)
            if (rising & (1u << r))
                registers_[size_t(r)] |= uint16_t(1u << n);
    }
    uint8_t alarm = 0;
    if (registers_[Trip])
        alarm |= 0x01;
    if (registers_[RegulationError])
        alarm |= 0x02;
    if (registers_[CurrentLimit])
        alarm |= 0x04;
    if (registers_[VoltageLimit])
        alarm |= 0x08;
    if (!temperatureGood_)
        alarm |= 0x40;
    if (spec_.deviceClass == 7 && registers_[Inhibit])
        alarm |= 0x80;
    reportEventWord(uint16_t(generalStatus() << 8 | alarm), kEventWordSignificant, out);
}

// Ones in the mask clear and zeros leave bits alone: 0x0005 clears channels 0 and 2. For Trip the
// channels are released too; otherwise faulty would still report them, and a later trip would not
// show as a rising edge.
void QmaModule::clearRegister(Register r, uint16_t mask)
{
    registers_[r] &= uint16_t(~mask);
    if (r == Trip)
        for (size_t n = 0; n < channels_.size() && n < 16; ++n)
            if (mask & (1u << n))
                channels_[n].tripped = false;
}

// Full scale stands for the nominal value: 250 V of 500 V is 25000 in two bytes. Negative values
// become 0 and values above nominal stop at full scale. The early return avoids dividing by a zero
// nominal.
uint32_t QmaModule::toRaw(double value, double nominal) const
{
    if (nominal <= 0.0)
        return 0;
    return uint32_t(std::clamp(std::round(value / nominal * fullScale_), 0.0, fullScale_));
}

// Inverse of toRaw up to rounding; a raw value above full scale counts as full scale, so a set
// value decoded here does not exceed nominal.
double QmaModule::fromRaw(uint32_t raw, double nominal) const
{
    return std::min(double(raw), fullScale_) / fullScale_ * nominal;
}

// Unlike toRaw this may go beyond full scale, up to what the bytes hold: in two bytes 10 % is 5000
// and 120 % is 60000, while 200 % is cut to 65535.
uint32_t QmaModule::percentToRaw(double percent) const
{
    const double most = std::pow(256.0, valueWidth_) - 1.0;
    return uint32_t(std::clamp(std::round(percent / 100.0 * fullScale_), 0.0, most));
}

double QmaModule::rawToPercent(uint32_t raw) const
{
    return double(raw) * 100.0 / fullScale_;
}

std::vector<uint8_t> QmaModule::raw(uint32_t value) const
{
    std::vector<uint8_t> b;
    putUN(b, value, valueWidth_);
    return b;
}

// Voltage byte and exponent, then the same for the current. The current's exponent may be negative
// and travels in two's complement: -5 becomes 0xFB.
std::vector<uint8_t> QmaModule::nominalBytes(const ChannelModel& c) const
{
    const auto [v, ve] = byteAndExponent(c.nominalV, 0);
    const auto [i, ie] = byteAndExponent(c.nominalI, -12);
    return {v, uint8_t(ve), i, uint8_t(int8_t(ie))};
}

// Page and high nibble choose the quantity, the low nibble the channel. quantity may be set
// although the channel does not exist, so callers have to test channel first.
QmaModule::ChannelCommand QmaModule::decodeChannelCommand(uint8_t command, bool page) const
{
    ChannelCommand cc;
    int n = command & 0x0F;
    using Q = ChannelCommand;
    switch (command & 0xF0) {
    case 0x80:
        cc.quantity = page ? Q::ISet : Q::VMeas;
        break;
    case 0x90:
        cc.quantity = page ? Q::Nominal : Q::IMeas;
        break;
    case 0xA0:
        if (page) {
            // With 8 channels or fewer the low-nibble values 8 to 15 name no channel of their own:
            // 0xAA sets the current of channel 2.
            cc.quantity = Q::ISet;
        } else if (spec_.deviceClass == 5 && channelCount() <= 8 && n >= 8) {
            cc.quantity = Q::ISet;  // small class-5 modules set currents with 0xA8 + channel
            n -= 8;
        } else {
            cc.quantity = Q::VSet;
        }
        break;
    case 0xB0:
        if (page)
            return cc;
        cc.quantity = Q::Stat;
        break;
    default:
        return cc;
    }
    if (n < channelCount())
        cc.channel = n;
    return cc;
}

void QmaModule::readChannel(const SimFrame& frame, Outbox& out)
{
    const uint8_t command = frame.data[0];
    const ChannelCommand cc = decodeChannelCommand(command, frame.id & 2);
    if (cc.channel < 0)
        return;
    const ChannelModel& c = channels_[size_t(cc.channel)];
    std::vector<uint8_t> a{command};
    std::vector<uint8_t> v;
    switch (cc.quantity) {
    case ChannelCommand::VMeas:
        v = raw(toRaw(c.vmeas, c.nominalV));
        break;
    case ChannelCommand::IMeas:
        v = raw(toRaw(c.imeas, c.nominalI));
        break;
    case ChannelCommand::VSet:
        v = raw(toRaw(c.vset, c.nominalV));
        break;
    case ChannelCommand::ISet:
        v = raw(toRaw(c.iset, c.nominalI));
        break;
    case ChannelCommand::Stat:
        v = u16(channelStat(cc.channel));
        break;
    case ChannelCommand::Nominal:
        v = nominalBytes(c);
        break;
    }
    a.insert(a.end(), v.begin(), v.end());
    out.push_back(answer(frame, std::move(a)));
}

// n counts the bytes after the command. Short values are dropped whole, surplus bytes are ignored,
// and writes to measured values, status or nominals have no effect.
void QmaModule::writeChannel(uint8_t command, bool page, const uint8_t* v, size_t n)
{
    const ChannelCommand cc = decodeChannelCommand(command, page);
    if (cc.channel < 0 || n < size_t(valueWidth_))
        return;
    ChannelModel& c = channels_[size_t(cc.channel)];
    const uint32_t value = getUN(v, valueWidth_);
    if (cc.quantity == ChannelCommand::VSet)
        c.setVoltage(fromRaw(value, c.nominalV));
    else if (cc.quantity == ChannelCommand::ISet)
        c.setCurrent(fromRaw(value, c.nominalI));
}

std::optional<std::vector<uint8_t>> QmaModule::moduleValue(uint8_t command, bool page) const
{
    const int cls = spec_.deviceClass;
    if (page) {
        switch (command) {
        case 0xC0: {
            // Supplies and board temperature in tenths: 24 V in byte 1, 5 V in byte 3,
            // the temperature in bytes 6 and 7.
            const auto tenths = [](double v) {
                return uint32_t(std::clamp(std::round(v * 10.0), 0.0, 65535.0));
            };
            // 30 degrees are 300, split into 0x01 and 0x2C; below zero reads as 0. A supply above
            // 25.5 V stops at 255. With the command byte the answer fills the 8 bytes of a CAN
            // frame.
            const uint32_t t = tenths(temperature_);
            return std::vector<uint8_t>{uint8_t(std::min(255u, tenths(supply24_))),
                                        0,
                                        uint8_t(std::min(255u, tenths(supply5_))),
                                        0,
                                        0,
                                        uint8_t(t >> 8),
                                        uint8_t(t)};
        }
        case 0xCC:
            return std::vector<uint8_t>{uint8_t(polarity_)};
        case 0xD0:
            return u16(registers_[Inhibit]);
        case 0xD4:
            return std::vector<uint8_t>{uint8_t(relativeErrorConfig_)};
        case 0xD8:
            return raw(percentToRaw(errorThreshold_));
        case 0xE0:
            return u16(registers_[RegulationError]);
        case 0xE8:
            return raw(percentToRaw(hardwareVLimit_));
        default:
            return std::nullopt;
        }
    }
    switch (command) {
    case 0xC0:
        return std::vector<uint8_t>{generalStatus()};
    case 0xC4:
        return u16(registers_[VoltageLimit]);
    case 0xC8:
        return u16(registers_[CurrentLimit]);
    case 0xCC:
        return u16(channelWord([](const ChannelModel& c) { return c.on; }));
    case 0xD0:
        return raw(percentToRaw(rampPercent_));
    case 0xD4:
        return u16(channelWord([](const ChannelModel& c) { return c.emergency; }));
    case 0xDC:
        return u16(bitRate_);
    case 0xE0: {
        // Sixteen channels give 0x16 in classes 5 and 8 and 0x10 in the others.
        const int n = channelCount();
        // Classes 5 and 8 give their channel count as two decimal digits.
        const uint8_t countByte = (cls == 5 || cls == 8) ? uint8_t((n / 10) << 4 | n % 10) : uint8_t(n);
        return identityBytes(countByte);
    }
    case 0xE8:
        return raw(percentToRaw(hardwareILimit_));
    case 0xEC:
        if (cls > 3)
            return std::nullopt;
        return u16(killEnableWord_);
    case 0xF4:
        if (channels_.empty())
            return std::nullopt;
        return nominalBytes(channels_.front());
    case 0xF8:
        return u16(registers_[Trip]);
    default:
        return std::nullopt;
    }
}

// Each case checks the length itself, so too short a write changes nothing, and unknown commands
// are ignored. Writes to the status registers clear the bits given as ones rather than storing the
// word.
void QmaModule::writeModule(uint8_t command, bool page, const uint8_t* v, size_t n)
{
    const int cls = spec_.deviceClass;
    const size_t vw = size_t(valueWidth_);
    if (page) {
        switch (command) {
        case 0xCC:
            if (n >= 1)
                polarity_ = v[0];
            break;
        case 0xD0:
            if (n >= 2)
                clearRegister(Inhibit, getU16(v));
            break;
        case 0xD4:
            if (n >= 1)
                relativeErrorConfig_ = v[0];
            break;
        case 0xD8:
            if (n >= vw)
                errorThreshold_ = rawToPercent(getUN(v, valueWidth_));
            break;
        case 0xE0:
            if (n >= 2)
                clearRegister(RegulationError, getU16(v));
            break;
        case 0xE4:
            if (n >= vw)
                for (ChannelModel& c : channels_)
                    c.setCurrent(fromRaw(getUN(v, valueWidth_), c.nominalI));
            break;
        case 0xE8:
            if (n >= vw)
                hardwareVLimit_ = rawToPercent(getUN(v, valueWidth_));
            break;
        default:
            break;
        }
        return;
    }
    switch (command) {
    case 0xC0:
        if (n >= 1) {
            // Bits 4 and 6 sit where generalStatus reports them, so a status byte that was read
            // can be written back. The other bits are ignored here, as is bit 6 in classes 1 to 3.
            adjust_ = v[0] & 0x10;
            if (cls >= 4)
                killEnable_ = v[0] & 0x40;
            else if (cls == 0)
                voltageLimitOk_ = v[0] & 0x40;
        }
        break;
    case 0xC4:
        if (n >= 2)
            clearRegister(VoltageLimit, getU16(v));
        break;
    case 0xC8:
        if (n >= 2)
            clearRegister(CurrentLimit, getU16(v));
        break;
    case 0xF8:
        if (n >= 2)
            clearRegister(Trip, getU16(v));
        break;
    case 0xCC:
        if (n >= 2)
            for (size_t c = 0; c < channels_.size() && c < 16; ++c) {
                // Only channels whose state differs get a call, so rewriting the same word does
                // not switch a channel on a second time.
                const bool on = getU16(v) & (1u << c);
                if (on != channels_[c].on)
                    channels_[c].switchOn(on);
            }
        break;
    case 0xD4:
        if (n >= 2)
            for (size_t c = 0; c < channels_.size() && c < 16; ++c) {
                const bool emcy = getU16(v) & (1u << c);
                if (emcy != channels_[c].emergency)
                    channels_[c].setEmergency(emcy);
            }
        break;
    case 0xD0:
        if (n >= vw)
            rampPercent_ = rawToPercent(getUN(v, valueWidth_));
        break;
    case 0xE4:
        if (n >= vw)
            for (ChannelModel& c : channels_)
                c.setVoltage(fromRaw(getUN(v, valueWidth_), c.nominalV));
        break;
    case 0xE8:
        if (n >= vw)
            hardwareILimit_ = rawToPercent(getUN(v, valueWidth_));
        break;
    case 0xEC:
        if (n >= 2 && cls <= 3)
            killEnableWord_ = getU16(v);
        break;
    default:
        break;
    }
}

// Log-on frames and empty ones end here, as do commands without bit 7, none of them running
// update. Identifier bit 0 marks a read and bit 1 the second page.
void QmaModule::receive(const SimFrame& frame, Outbox& out)
{
    if (handleLogOn(frame, out) || frame.data.empty())
        return;
    const uint8_t command = frame.data[0];
    if (!(command & 0x80))
        return;
    const bool read = frame.id & 1;
    const bool page = frame.id & 2;
    if (!(command & 0x40)) {
        if (read)
            readChannel(frame, out);
        else
            writeChannel(command, page, frame.data.data() + 1, frame.data.size() - 1);
    } else if (read) {
        if (auto v = moduleValue(command, page)) {
            std::vector<uint8_t> a{command};
            a.insert(a.end(), v->begin(), v->end());
            out.push_back(answer(frame, std::move(a)));
        }
    } else {
        writeModule(command, page, frame.data.data() + 1, frame.data.size() - 1);
    }
    // Comes last, so an answer precedes any status message in the outbox and the effect of a write
    // is seen at once.
    update(out);
}

// The lambdas capture this, so the list must not outlive the module. The register properties refer
// to the words directly and bypass clearRegister: a zero in tripreg does not release tripped
// channels.
Properties QmaModule::moduleProperties()
{
    Properties p = identityProperties();
    Properties more{
        readOnly("loggedon", [this] { return std::string(loggedOn_ ? "1" : "0"); }),
        readOnly("generalstat", [this] { return std::to_string(generalStatus()); }),
        boolProperty("safetyloop", safetyLoopClosed_),
        boolProperty("supplygood", supplyGood_),
        boolProperty("temperaturegood", temperatureGood_),
        boolProperty("adjust", adjust_),
        boolProperty("killenable", killEnable_),
        boolProperty("vlimitok", voltageLimitOk_),
        word16Property("killword", killEnableWord_),
        readOnly("onword",
                 [this] { return std::to_string(channelWord([](const ChannelModel& c) { return c.on; })); }),
        readOnly("emcyword",
                 [this] {
                     return std::to_string(channelWord([](const ChannelModel& c) { return c.emergency; }));
                 }),
        word16Property("vlimreg", registers_[VoltageLimit]),
        word16Property("ilimreg", registers_[CurrentLimit]),
        word16Property("inhibitreg", registers_[Inhibit]),
        word16Property("tripreg", registers_[Trip]),
        word16Property("regerr", registers_[RegulationError]),
        doubleProperty("rampspeed", rampPercent_),
        doubleProperty("hwvlimit", hardwareVLimit_),
        doubleProperty("hwilimit", hardwareILimit_),
        doubleProperty("errthreshold", errorThreshold_),
        doubleProperty("supply24", supply24_),
        doubleProperty("supply5", supply5_),
        doubleProperty("temperature", temperature_),
        word16Property("bitrate", bitRate_),
        word16Property("polarity", polarity_),
        word16Property("relerrconfig", relativeErrorConfig_),
    };
    p.insert(p.end(), more.begin(), more.end());
    return p;
}

Properties QmaModule::channelProperties(int channel)
{
    Properties p = ModuleBase::channelProperties(channel);
    p.push_back(readOnly("stat", [this, channel] { return std::to_string(channelStat(channel)); }));
    return p;
}

}  // namespace vornsim
