/*
 * Implements the behaviour of a module that does not depend on its key format: passing time, the
 * log-on exchange, event messages and the channel properties. Each change of state is followed by
 * update(), in which the derived class looks at the channels. The log-on flag gates both sides of
 * the traffic: while it is clear the module repeats its request and reportEventWord() sends
 * nothing.
 */
#include "ModuleBase.h"

namespace vornsim {

namespace {
// Takes the getter from doubleProperty() and replaces the setter, so "0" or "-5" is refused and
// the old value stays.
Property positiveProperty(std::string name, double& ref)
{
    Property p = doubleProperty(std::move(name), ref);
    p.set = [&ref](const std::string& t) {
        auto v = parseNumber(t);
        if (!v || *v <= 0.0)
            return false;
        ref = *v;
        return true;
    };
    return p;
}
}  // namespace

ModuleBase::ModuleBase(const DeviceSpec& spec) : Device(spec), channels_(size_t(spec.channels)) {}

bool ModuleBase::accepts(const SimFrame& frame) const
{
    // The two low identifier bits are ignored: a module at 0x208 accepts 0x208 to 0x20B. The
    // configured identifier must have both bits clear, or no frame would ever match.
    return !frame.remote && (frame.id & ~3u) == spec_.identifier;
}

void ModuleBase::tick(double seconds, Outbox& out)
{
    // Channels move before update(), so events are judged on the state at the end of this tick.
    for (ChannelModel& c : channels_)
        c.tick(seconds, rampPercent());
    update(out);
    if (!loggedOn_) {
        sinceLogOnRequest_ += seconds;
        // logOnRequest() resets the counter to zero and drops the excess. With ticks of 0.4 s the
        // request goes out on the third, at 1.2 s, and one very long tick still yields a single
        // request.
        if (sinceLogOnRequest_ >= kLogOnRepeatSeconds)
            out.push_back(logOnRequest());
    }
}

void ModuleBase::appear(Outbox& out)
{
    // Must precede update(): on a repeated power-up an event word is already known, and only the
    // cleared flag keeps a change from being sent.
    loggedOn_ = false;
    update(out);  // takes in the state at power-up without reporting it
    out.push_back(logOnRequest());
}

std::string ModuleBase::emergency(int channel, Outbox& out)
{
    // The returned text is the error; an empty string means success.
    if (channel < 0 || channel >= channelCount())
        return "no channel " + std::to_string(channel);
    channels_[size_t(channel)].setEmergency(true);
    update(out);
    return {};
}

std::string ModuleBase::trip(int channel, Outbox& out)
{
    if (channel < 0 || channel >= channelCount())
        return "no channel " + std::to_string(channel);
    channels_[size_t(channel)].trip();
    update(out);
    return {};
}

Properties ModuleBase::channelProperties(int channel)
{
    // at() throws for a bad number, a negative one included, since it becomes a huge size_t. The
    // properties keep references into channels_, so that vector must not be resized while they are
    // in use.
    ChannelModel& c = channels_.at(size_t(channel));
    Property imeas = doubleProperty("imeas", c.imeas);
    // Writing imeas sets fixedCurrent and writing load clears it, so whichever was written last
    // decides.
    imeas.set = [&c](const std::string& t) {
        auto v = parseNumber(t);
        if (!v)
            return false;
        c.imeas = *v;
        c.fixedCurrent = true;
        return true;
    };
    Property load = doubleProperty("load", c.load);
    load.set = [&c](const std::string& t) {
        auto v = parseNumber(t);
        if (!v)
            return false;
        c.load = *v;
        c.fixedCurrent = false;
        return true;
    };
    return {
        Property{"vset", [&c] { return numberText(c.vset); },
                 [&c](const std::string& t) {
                     auto v = parseNumber(t);
                     if (v)
                         c.setVoltage(*v);
                     return bool(v);
                 }},
        Property{"iset", [&c] { return numberText(c.iset); },
                 [&c](const std::string& t) {
                     auto v = parseNumber(t);
                     if (v)
                         c.setCurrent(*v);
                     return bool(v);
                 }},
        doubleProperty("vmeas", c.vmeas),
        imeas,
        load,
        positiveProperty("vnom", c.nominalV),
        positiveProperty("inom", c.nominalI),
        Property{"on", [&c] { return std::string(c.on ? "1" : "0"); },
                 [&c](const std::string& t) {
                     // The limit of 1 admits 0, 1 and the words for on and off; "2" is refused and
                     // the channel is left alone.
                     auto v = parseWord(t, 1);
                     if (v)
                         c.switchOn(*v != 0);
                     return bool(v);
                 }},
        Property{"emergency", [&c] { return std::string(c.emergency ? "1" : "0"); },
                 [&c](const std::string& t) {
                     auto v = parseWord(t, 1);
                     if (v)
                         c.setEmergency(*v != 0);
                     return bool(v);
                 }},
        boolProperty("tripped", c.tripped),
        boolProperty("inhibit", c.inhibit),
        boolProperty("vlim", c.voltageLimit),
        boolProperty("clim", c.currentLimit),
        boolProperty("ierr", c.inputError),
        readOnly("ramping", [&c] { return std::string(c.ramping() ? "1" : "0"); }),
    };
}

bool ModuleBase::handleLogOn(const SimFrame& frame, Outbox& out)
{
    if ((frame.id & 3) != 0 || frame.data.empty() || frame.data[0] != 0xD8)
        return false;
    // A second byte other than 0x00 or 0x01 changes nothing, yet the frame still counts as
    // handled. In the next branch the size test comes first, so data[1] is not read from a
    // one-byte frame.
    if (frame.data.size() >= 2 && frame.data[1] == 0x01) {
        loggedOn_ = true;
    } else if (frame.data.size() == 1 || frame.data[1] == 0x00) {
        loggedOn_ = false;
        out.push_back(logOnRequest());
    }
    return true;
}

SimFrame ModuleBase::logOnRequest()
{
    sinceLogOnRequest_ = 0.0;
    return makeFrame(spec_.identifier, {0xD8, 0x00, uint8_t(spec_.deviceClass)});
}

// Serial 471234 (0x0730C2) gives 07 30 C2, and release 3.2.1 gives 13 21. Serial bits above 24 and
// release parts above 15 are cut off.
std::vector<uint8_t> ModuleBase::identityBytes(uint8_t channelByte) const
{
    // The release's leading digit travels in the low half of its byte; the high half is
    // 1 so that no reader loses a leading zero digit of the hexadecimal text.
    return {uint8_t(spec_.serial >> 16),
            uint8_t(spec_.serial >> 8),
            uint8_t(spec_.serial),
            uint8_t(0x10 | (firmware.major & 0x0F)),
            uint8_t((firmware.minor & 0x0F) << 4 | (firmware.patch & 0x0F)),
            channelByte};
}

void ModuleBase::reportEventWord(uint16_t word, uint16_t significant, Outbox& out)
{
    // Only significant bits count: going from 0x7400 to 0x7402 with significant 0xFF00 is no
    // change.
    const bool changed = !eventWordKnown_ || ((word ^ lastEventWord_) & significant) != 0;
    if (changed && eventWordKnown_ && loggedOn_)
        out.push_back(
            makeFrame(uint16_t(spec_.identifier & ~0x200u), {0xC0, uint8_t(word >> 8), uint8_t(word)}));
    // Stored even when nothing was sent, so a change during log-off is not reported after the next
    // log-on.
    lastEventWord_ = word;
    eventWordKnown_ = true;
}

SimFrame ModuleBase::answer(const SimFrame& request, std::vector<uint8_t> data) const
{
    // Clears bit 0 of the request identifier and keeps the rest: a request on 0x209 is answered on
    // 0x208.
    return makeFrame(uint16_t(request.id & ~1u), std::move(data));
}

}  // namespace vornsim
