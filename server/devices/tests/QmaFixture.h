#pragma once
// Fixtures for the crate and older-series module tests: the node on a
// recording line (DeviceTestSupport.h) with its address space built by the
// server's creator, and the frames a client or the device would send.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>

#include "DeviceTestSupport.h"
#include "server/Crate_QCR.h"
#include "server/HVChn_QMA.h"
#include "server/HVMod_QMA.h"

namespace qmatest {

constexpr platform::FileTime kReceiveTime = 133000000000000000ULL;

inline std::vector<Bytes> dataOfAll(const std::vector<CanFrame>& frames)
{
    std::vector<Bytes> all;
    for (const auto& frame : frames)
        all.push_back(dataOf(frame));
    return all;
}

// A crate "crate1" with id word 0x0600 on line can0.
class CrateFixture : public NodeFixture {
public:
    static constexpr std::uint16_t kIdWord = 0x0600;

    CrateFixture()
    {
        crate = std::make_unique<Crate_QCR>("crate1", kIdWord, 0, config.get(), &line);
        crate->buildAddressSpace(&creator, lineFolder);
    }
    ~CrateFixture()
    {
        crate.reset();
        root.reset();
    }

    vornDaAddressSpaceElement* item(const std::string& name) const { return find("can0.crate1." + name); }
    opctk::Variant value(const std::string& name) const { return item(name)->cachedValue().value(); }
    std::uint16_t quality(const std::string& name) const { return item(name)->cachedValue().quality(); }
    long write(const std::string& name, const opctk::Variant& v) { return NodeFixture::write(item(name), v); }

    // A received frame: the length byte is the count of the given data bytes.
    void receive(const Bytes& data, platform::FileTime time = kReceiveTime)
    {
        std::uint8_t buffer[9] = {};
        buffer[0] = static_cast<std::uint8_t>(data.size());
        std::copy(data.begin(), data.end(), buffer + 1);
        crate->onFrameReceived(kIdWord | 0x200, buffer, time);
    }
    // Online, with the frames of coming online cleared.
    void bringOnline()
    {
        receive({0xA7, 0x01, 0x00});
        line.clear();
    }

    std::unique_ptr<Crate_QCR> crate;
};

// An older-series module "ma05" with id word 0x0228 on line can0.
class QmaFixture : public NodeFixture {
public:
    static constexpr std::uint16_t kIdWord = 0x0228;
    static constexpr std::uint16_t kReadId = kIdWord | 1;
    static constexpr std::uint16_t kPageReadId = kIdWord | 3;
    static constexpr std::uint16_t kPageId = kIdWord | 2;

    struct Options {
        std::uint8_t typeCode = 4;
        std::uint8_t channels = 8;
        // Unit table of the type code: V and µA, unrounded.
        int voltageExponent = 0;
        int currentExponent = -6;
        int digits = 53;
    };
    QmaFixture() : QmaFixture(Options{}) {}
    explicit QmaFixture(Options o) : options(o)
    {
        config->voltageTable[o.typeCode] = {o.digits, o.voltageExponent, "V"};
        config->currentTable[o.typeCode] = {o.digits, o.currentExponent, "\u00B5A"};
        module = std::make_unique<HVMod_QMA>("ma05", kIdWord, o.typeCode, o.channels, config.get(), &line);
        module->buildAddressSpace(&creator, lineFolder);
    }
    ~QmaFixture()
    {
        module.reset();
        root.reset();
    }

    vornDaAddressSpaceElement* item(const std::string& relativeId) const
    {
        return find("can0.ma05." + relativeId);
    }
    opctk::Variant value(const std::string& relativeId) const
    {
        return item(relativeId)->cachedValue().value();
    }
    std::uint16_t quality(const std::string& relativeId) const
    {
        return item(relativeId)->cachedValue().quality();
    }
    float r4(const std::string& relativeId) const { return value(relativeId).asR4(); }
    long write(const std::string& relativeId, const opctk::Variant& v)
    {
        return NodeFixture::write(item(relativeId), v);
    }

    void receive(const Bytes& data, std::uint32_t idWord = kIdWord)
    {
        std::uint8_t buffer[9] = {};
        buffer[0] = static_cast<std::uint8_t>(data.size());
        std::copy(data.begin(), data.end(), buffer + 1);
        module->onFrameReceived(idWord, buffer, kReceiveTime);
    }
    void logOn() { receive({0xD8, 0x01}); }
    // Nominal values: 3000 V and 3000 µA by default (b1 x 10^b2 V, b3 x 10^e A).
    void nominal(Bytes b = {3, 3, 3, 0xFD})
    {
        receive(Bytes{0xF4} + b, kIdWord);
        if (options.typeCode >= 3)
            for (std::uint8_t n = 0; n < module->channelCount(); ++n)
                receive(Bytes{static_cast<std::uint8_t>(0x90 + n)} + b, kPageId);
    }
    // Logged on, nominal values read, the first general-status answer taken.
    void initialize(std::uint8_t generalStat = 0x27, Bytes nominalBytes = {3, 3, 3, 0xFD})
    {
        logOn();
        nominal(nominalBytes);
        receive({0xC0, generalStat});
        line.clear();
    }

    Options options;
    std::unique_ptr<HVMod_QMA> module;
};

}  // namespace qmatest
