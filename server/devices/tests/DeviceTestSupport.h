#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "RecordingLine.h"
#include "TempDir.h"
#include "opctk/AddressSpace.h"
#include "server/AddressSpaceElement.h"
#include "server/CanFrame.h"
#include "server/HVChn_f24.h"
#include "server/HVMod_f24.h"
#include "server/LogFile.h"
#include "server/OpcNode.h"
#include "server/ServerConfig.h"
#include "server/VornCreator.h"

using Bytes = std::vector<std::uint8_t>;

// The data bytes of a frame.
Bytes dataOf(const CanFrame& frame);
// The bytes of a float, most significant first.
Bytes floatBytes(float value);
Bytes operator+(Bytes a, const Bytes& b);

using vorntest::RecordingLine;

// What every node fixture shares: configuration, line, creator, root and log.
class NodeFixture {
public:
    NodeFixture() : installDir(tempDir.str())
    {
        bool iniRead = false;
        config = std::make_unique<ServerConfig>(nullptr, &iniRead, installDir);
        root.reset(creator.createDaAddressSpaceRoot());
        lineFolder = creator.addFolder(root.get(), line.displayName);
    }
    ~NodeFixture() { log.stop(); }

    vornDaAddressSpaceElement* find(const std::string& itemId) const
    {
        auto* element = root->find(itemId);
        if (!element)
            throw std::runtime_error("no item " + itemId);
        return static_cast<vornDaAddressSpaceElement*>(element);
    }
    // A client write as the toolkit does it; returns the result the client gets.
    static long write(vornDaAddressSpaceElement* element, const opctk::Variant& value)
    {
        vornRequest request(opctk::TRANSACTION_WRITE, 0, element, 0, 0);
        request.setValue(opctk::ValueQT(value, opctk::QUALITY_GOOD, opctk::DateTime::now()));
        element->write(&request);
        return request.result();
    }
    // Why a client write is refused (None: it was taken).
    static opctk::ItemFailure refusal(vornDaAddressSpaceElement* element, const opctk::Variant& value)
    {
        vornRequest request(opctk::TRANSACTION_WRITE, 0, element, 0, 0);
        request.setValue(opctk::ValueQT(value, opctk::QUALITY_GOOD, opctk::DateTime::now()));
        element->write(&request);
        return request.failure();
    }
    void startLog(OPCDevice& device)
    {
        log.setBaseName("can0");
        log.setPath(installDir);
        log.setLevel(LogFile::DEVICE);
        device.logFile = &log;
    }
    std::string logText() const
    {
        std::ifstream in(log.currentFileName());
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    static std::size_t count(const std::string& text, const std::string& what)
    {
        std::size_t n = 0;
        for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    }

    vorntest::TempDir tempDir{"vorn-devices"};
    std::string installDir;
    std::unique_ptr<ServerConfig> config;
    RecordingLine line;
    vornCreator creator;
    std::unique_ptr<opctk::DaAddressSpaceRoot> root;
    vornDaAddressSpaceElement* lineFolder = nullptr;
    LogFile log;
};

// A newer-series module with id word 0x0228 ("ma05") on a recording line "can0",
// its address space built under a line folder.
class ModuleFixture : public NodeFixture {
public:
    static constexpr std::uint16_t kIdWord = 0x0228;
    static constexpr platform::FileTime kReceiveTime = 133000000000000000ULL;

    struct Options {
        std::uint8_t typeCode = 24;
        std::uint8_t channels = 8;
        bool calibration = false;
        // Unit table entry of the type code: voltage exponent, current exponent, digits.
        int voltageExponent = 0;
        int currentExponent = -3;
        int digits = 53;
    };
    ModuleFixture() : ModuleFixture(Options{}) {}
    explicit ModuleFixture(Options options);
    ~ModuleFixture();

    // Items by their id below the module folder, e.g. "Status" or "ch03.VSet".
    vornDaAddressSpaceElement* item(const std::string& relativeId) const;
    opctk::Variant value(const std::string& relativeId) const;
    std::uint16_t quality(const std::string& relativeId) const;

    // Hands the module one received frame: data bytes on an id word (with line bits).
    void receive(std::initializer_list<std::uint8_t> data, std::uint32_t idWord = kIdWord);
    void receive(const Bytes& data, std::uint32_t idWord = kIdWord);
    // Log-on answer, then the module-control answer: the module is initialized.
    void logOn();
    void initialize(std::uint16_t moduleControl = 0x0000);
    // Every channel answers its nominal voltage and current (in V and A): the
    // range its set values are taken in. Leaves nothing queued.
    void nominals(float volts = 4000.0f, float amperes = 0.003f);
    // A client write as the toolkit does it; returns the result the client gets.
    long write(const std::string& relativeId, const opctk::Variant& value);

    // Starts a device-message log in the installation directory (NodeFixture::logText reads it).
    void startLog() { NodeFixture::startLog(*module); }

    Options options;
    std::unique_ptr<HVMod_f24> module;
};
