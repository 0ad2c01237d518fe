#pragma once

#include "Property.h"
#include "SimFrame.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace vornsim {

enum class DeviceKind { Crate, F24, Qma };

// One line of the device file.
struct DeviceSpec {
    int line = 0;  // hardware channel, 0 to 15
    DeviceKind kind = DeviceKind::F24;
    uint16_t identifier = 0;  // CAN identifier without line bits, bits 0-2 clear
    int deviceClass = 0;
    int channels = 0;
    uint32_t serial = 0;  // shown as hexadecimal digits, e.g. 0x480123 reads "480123"
};

std::string kindName(DeviceKind kind);

// Firmware release "a.bc" as three digits.
struct Firmware {
    uint8_t major = 0, minor = 0, patch = 0;
    std::string text() const;
    static std::optional<Firmware> parse(const std::string& text);
};

// A simulated crate or module. Calls come from one thread (the simulator's); every frame
// a call produces goes into the outbox, to be sent on the device's line.
class Device {
public:
    explicit Device(const DeviceSpec& spec) : spec_(spec) {}
    virtual ~Device() = default;
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    const DeviceSpec& spec() const { return spec_; }

    // Whether a frame on the device's line is meant for this device.
    virtual bool accepts(const SimFrame& frame) const = 0;
    virtual void receive(const SimFrame& frame, Outbox& out) = 0;
    virtual void tick(double seconds, Outbox& out) = 0;
    // Power-up: what the device sends when it appears on the bus.
    virtual void appear(Outbox& out) = 0;

    // Commands from a test; an empty text means done, otherwise it is the error.
    virtual std::string emergency(int channel, Outbox& out);
    virtual std::string trip(int channel, Outbox& out);
    virtual std::string emcy(int code, Outbox& out);

    virtual int channelCount() const { return 0; }
    virtual Properties moduleProperties() = 0;
    virtual Properties channelProperties(int channel);
    // Runs after a `set`, so that a changed condition is reported as the device would.
    virtual void afterChange(Outbox&) {}

    // channel -1 addresses the device itself.
    std::optional<std::string> get(int channel, const std::string& name);
    std::string set(int channel, const std::string& name, const std::string& value, Outbox& out);

    Firmware firmware;

protected:
    Properties identityProperties();
    DeviceSpec spec_;
};

std::unique_ptr<Device> createDevice(const DeviceSpec& spec);

}  // namespace vornsim
