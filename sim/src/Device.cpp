/*
 * Holds what crates and modules share: identity, reading and changing values by name, and the
 * choice of class for a device. get and set build a fresh property list on each call, and the
 * entries work on the device itself, so nothing has to be kept in step. The default commands
 * return an error text, which a kind that supports the command overrides.
 */
#include "Device.h"

#include "Crate.h"
#include "F24Module.h"
#include "QmaModule.h"

#include <cstdio>

namespace vornsim {

std::string kindName(DeviceKind kind)
{
    switch (kind) {
    case DeviceKind::Crate:
        return "crate";
    case DeviceKind::F24:
        return "f24";
    case DeviceKind::Qma:
        return "qma";
    }
    return "?";
}

std::string Firmware::text() const
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%u.%u%u", unsigned(major), unsigned(minor), unsigned(patch));
    return buf;
}

// Takes exactly the form text writes for single digits: "2.04" gives 2, 0 and 4, while "2.4" and
// "12.04" are refused.
std::optional<Firmware> Firmware::parse(const std::string& text)
{
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    if (text.size() != 4 || !digit(text[0]) || text[1] != '.' || !digit(text[2]) || !digit(text[3]))
        return std::nullopt;
    return Firmware{uint8_t(text[0] - '0'), uint8_t(text[2] - '0'), uint8_t(text[3] - '0')};
}

std::string Device::emergency(int, Outbox&)
{
    return "not a module";
}
std::string Device::trip(int, Outbox&)
{
    return "not a module";
}
std::string Device::emcy(int, Outbox&)
{
    return "not a crate";
}
Properties Device::channelProperties(int)
{
    return {};
}

// The entries capture this, so a list must not outlive its device.
Properties Device::identityProperties()
{
    return {
        readOnly("kind", [this] { return kindName(spec_.kind); }),
        readOnly("class", [this] { return std::to_string(spec_.deviceClass); }),
        readOnly("channels", [this] { return std::to_string(spec_.channels); }),
        readOnly("serial",
                 [this] {
                     char buf[16];
                     std::snprintf(buf, sizeof buf, "%x", unsigned(spec_.serial));
                     return std::string(buf);
                 }),
        Property{"firmware", [this] { return firmware.text(); },
                 [this](const std::string& t) {
                     auto f = Firmware::parse(t);
                     if (!f)
                         return false;
                     firmware = *f;
                     return true;
                 }},
    };
}

// A negative channel selects the device itself. A channel past the end and an unknown name both
// give no value.
std::optional<std::string> Device::get(int channel, const std::string& name)
{
    if (channel >= channelCount())
        return std::nullopt;
    Properties props = channel < 0 ? moduleProperties() : channelProperties(channel);
    for (const Property& p : props)
        if (p.name == name)
            return p.get();
    return std::nullopt;
}

std::string Device::set(int channel, const std::string& name, const std::string& value, Outbox& out)
{
    if (channel >= channelCount())
        return "no channel " + std::to_string(channel);
    Properties props = channel < 0 ? moduleProperties() : channelProperties(channel);
    for (const Property& p : props) {
        if (p.name != name)
            continue;
        // An entry without a setter is read-only; calling the empty function would throw.
        if (!p.set)
            return name + " is read-only";
        if (!p.set(value))
            return "bad value for " + name + ": " + value;
        // Runs only once a value was accepted, so a refused one sends nothing.
        afterChange(out);
        return {};
    }
    return "unknown name " + name;
}

std::unique_ptr<Device> createDevice(const DeviceSpec& spec)
{
    switch (spec.kind) {
    case DeviceKind::Crate:
        return std::make_unique<Crate>(spec);
    case DeviceKind::F24:
        return std::make_unique<F24Module>(spec);
    case DeviceKind::Qma:
        return std::make_unique<QmaModule>(spec);
    }
    // Reached only with a kind outside the enumeration; the caller then gets a null pointer.
    return nullptr;
}

}  // namespace vornsim
