/*
 * Drives a module in tests by handing it hand-built CAN frames and looking up the items it
 * updates. The constructor fills the unit tables before it creates the module and builds its
 * address space. After that, initialize plays the log-on and module-control answers and nominals
 * answers for each channel; both then clear the recorded line, so a test starts with nothing
 * queued.
 */
#include "DeviceTestSupport.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

Bytes dataOf(const CanFrame& frame)
{
    return Bytes(frame.data, frame.data + frame.length);
}

Bytes floatBytes(float value)
{
    std::uint32_t raw;
    std::memcpy(&raw, &value, sizeof raw);
    // Shifting the raw bits gives the same order on any host: 1.0f is 0x3F800000 and becomes 3F 80
    // 00 00.
    return {static_cast<std::uint8_t>(raw >> 24), static_cast<std::uint8_t>(raw >> 16),
            static_cast<std::uint8_t>(raw >> 8), static_cast<std::uint8_t>(raw)};
}

Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

ModuleFixture::ModuleFixture(Options options_) : options(options_)
{
    config->calibration = options.calibration;
    config->voltageTable[options.typeCode] = {options.digits, options.voltageExponent,
                                              options.voltageExponent == 3 ? "kV" : "V"};
    config->currentTable[options.typeCode] = {options.digits, options.currentExponent,
                                              options.currentExponent == -6 ? "\u00B5A" : "mA"};
    module =
        std::make_unique<HVMod_f24>("ma05", kIdWord, options.typeCode, options.channels, config.get(), &line);
    module->buildAddressSpace(&creator, lineFolder);
}

ModuleFixture::~ModuleFixture()
{
    // Releases the module, then the root, while the base fixture's log, line and configuration
    // still exist.
    module.reset();
    root.reset();
}

vornDaAddressSpaceElement* ModuleFixture::item(const std::string& relativeId) const
{
    return find("can0.ma05." + relativeId);
}

opctk::Variant ModuleFixture::value(const std::string& relativeId) const
{
    return item(relativeId)->cachedValue().value();
}

std::uint16_t ModuleFixture::quality(const std::string& relativeId) const
{
    return item(relativeId)->cachedValue().quality();
}

void ModuleFixture::receive(std::initializer_list<std::uint8_t> data, std::uint32_t idWord)
{
    // Converting to Bytes selects the other overload; passing the list on unchanged would call
    // this one again.
    receive(Bytes(data), idWord);
}

void ModuleFixture::receive(const Bytes& data, std::uint32_t idWord)
{
    std::uint8_t buffer[12] = {};
    buffer[0] = static_cast<std::uint8_t>(data.size());
    // Byte 0 is the length, so the data start at byte 1; at most 8 are copied.
    std::memcpy(buffer + 1, data.data(), std::min<std::size_t>(data.size(), 8));
    module->onFrameReceived(idWord, buffer, kReceiveTime);
}

void ModuleFixture::logOn()
{
    receive({0xD8, 0x01});
}

void ModuleFixture::initialize(std::uint16_t moduleControl)
{
    logOn();
    receive({0x10, 0x01, static_cast<std::uint8_t>(moduleControl >> 8),
             static_cast<std::uint8_t>(moduleControl & 0xFF)});
    line.clear();
}

void ModuleFixture::nominals(float volts, float amperes)
{
    for (std::uint8_t n = 0; n < module->channelCount(); ++n) {
        // For 4000 V, channel 2 answers 61 06 02 45 7A 00 00.
        receive(Bytes{0x61, 0x06, n} + floatBytes(volts));
        receive(Bytes{0x61, 0x07, n} + floatBytes(amperes));
    }
    line.clear();
}

long ModuleFixture::write(const std::string& relativeId, const opctk::Variant& value)
{
    return NodeFixture::write(item(relativeId), value);
}
