#pragma once
#include <atomic>
#include <cstdint>
#include <map>
#include <string>

#include "opctk/Variant.h"
#include "platform/Clock.h"
#include "server/OpcNode.h"

class HVMod_QMA;
class ServerConfig;

// One output channel of an older-series module. It publishes the channel's
// items, decodes the channel answers its module hands over and turns writes
// of its set values into frames queued through its module; On, Emergency and
// doClear go to the module, which keeps the module-wide words they are part of.
class HVChn_QMA : public BaseChannel {
public:
    HVChn_QMA(std::uint16_t idWord, std::uint8_t channelNumber, float fullScale, std::uint8_t typeCode,
              ServerConfig* config, HVMod_QMA* module, bool wideCurrentCommand);
    ~HVChn_QMA() override = default;

    // vornOPCNode
    void onItemWrite(vornDaAddressSpaceElement* element) override;
    CanFrame* createReadFrame(std::uint16_t key, int expectedAnswers) override;
    CanFrame* createWriteFrame(std::uint16_t key, std::uint8_t valueSize) override;

    // BaseChannel
    void buildAddressSpace(vornCreator* creator, vornDaAddressSpaceElement* parent) override;
    void fillPollList(PollList& fastList) override;
    void requestNominal() override;
    // Time-stamps the values with the current time.
    void onStatusFrame(const CanAnswer& answer) override;

    // For the module.
    void onStatusFrame(const CanAnswer& answer, platform::FileTime receiveTime);
    // The module became initialized: resolutions from the nominal values.
    void setupResolution();
    // The module lost communication: not ready until the next setupResolution.
    void clearReady();
    // Nominal values from the four bytes of a nominal answer.
    void applyNominal(const std::uint8_t* bytes);
    void updateOn(std::uint16_t onWord, platform::FileTime time);
    void updateEmergency(std::uint16_t emergencyWord, platform::FileTime time);
    void readVSet();
    void readISet();

    bool isReady() const { return ready.load(); }

    // Item keys.
    enum ItemKey : std::uint16_t {
        kKeyVSet = 0x00A0,
        kKeyVMeas = 0x0080,
        kKeyIMeas = 0x0090,
        kKeyStat = 0x00B0,
        kKeyOn = 0x00CC,
        kKeyEmergency = 0x00D4,
        kKeyNominalV = 0x4106,
        kKeyNominalI = 0x4107,
        kKeyStatus = 0x4000,
        kKeyEventStatus = 0x4002,
        kKeyEventMask = 0x4003,
        kKeyDoClear = 0xFEF1,
        kKeyITrip = 0xFF80,
        kKeyISet = 0xFFA0,
    };
    // The answer key of the nominal values (NominalV and NominalI).
    static constexpr std::uint16_t kNominalAnswer = 0xFF90;

    HVMod_QMA* const module;
    const std::uint16_t idWord;
    const std::uint8_t channelNumber;
    const std::uint8_t typeCode;
    const std::uint8_t valueWidth;
    const bool wideCurrentCommand;
    const std::uint16_t channelMask;
    const float fullScale;
    std::atomic<float> nominalVoltage{0.0f};
    std::atomic<float> nominalCurrent{0.0f};
    ServerConfig* const config;

private:
    void addItem(vornCreator* creator, const char* name, std::uint16_t command, std::uint16_t key,
                 opctk::VarType type, int access, const std::string& unit, const char* description);
    void applyResolution();
    bool nominalsUsable() const;
    void setItem(std::uint16_t key, opctk::Variant value, int quality, platform::FileTime time);
    void queueItemRead(std::uint16_t key);
    void writeSetValue(vornDaAddressSpaceElement* element);

    // Set by setupResolution; the channel is ready once its nominal values are usable too.
    std::atomic<bool> resolutionSetUp_{false};
    std::atomic<bool> ready{false};
};
