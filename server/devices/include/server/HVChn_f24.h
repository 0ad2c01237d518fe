#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <string>

#include "opctk/Variant.h"
#include "platform/Clock.h"
#include "server/OpcNode.h"
#include "server/SetValueRange.h"

class HVMod_f24;
class ServerConfig;

// One output channel of a newer-series module. It publishes the channel's
// items, decodes the channel answers its module hands over (also those of the
// module's multi-channel reads) and turns client writes into frames that it
// queues through its module. It contributes nothing to the poll lists.
class HVChn_f24 : public BaseChannel {
public:
    HVChn_f24(std::uint16_t idWord, std::uint8_t channelNumber, std::uint8_t channelCount,
              ServerConfig* config, HVMod_f24* module);
    ~HVChn_f24() override;

    // vornOPCNode
    void onItemWrite(vornDaAddressSpaceElement* element) override;
    CanFrame* createReadFrame(std::uint16_t command, int expectedAnswers) override;
    CanFrame* createWriteFrame(std::uint16_t command, std::uint8_t valueSize) override;

    // BaseChannel
    void buildAddressSpace(vornCreator* creator, vornDaAddressSpaceElement* parent) override;
    // Time-stamps the values with the current time.
    void onStatusFrame(const CanAnswer& answer) override;

    // For the module.
    void onStatusFrame(const CanAnswer& answer, platform::FileTime receiveTime);
    void setupResolution();
    // The channel's values that its module's polls keep fresh.
    void markPolledValues();
    // The range of the channel's voltage (voltage) or current set values.
    SetValueRange setValueRange(bool voltage) const;
    // The module lost communication: not ready until the next setupResolution.
    void clearReady() { ready.store(false); }
    void updateOn(bool on, platform::FileTime time);
    void updateEmergency(bool emergency, platform::FileTime time);

    // The older-format word Stat after a ChannelStatus or a ChannelEventStatus
    // value (two wire bytes), from the current Stat value; both read the
    // channel's type code and its copy of ModuleControl.
    std::uint16_t statFromStatus(const std::uint8_t* statusBytes, std::uint16_t stat) const;
    std::uint16_t statFromEventStatus(const std::uint8_t* eventBytes, std::uint16_t stat) const;

    // Item keys that are not CAN keys.
    static constexpr std::uint16_t kKeyDoClear = 0xFEF1;
    static constexpr std::uint16_t kKeyEmergency = 0xFEF2;
    static constexpr std::uint16_t kKeyITrip = 0xFEF3;

    HVMod_f24* const module;
    const std::uint16_t idWord;
    const std::uint8_t channelNumber;
    const std::uint8_t moduleChannelCount;
    std::uint8_t typeCode = 0;  // set by the module right after construction
    std::atomic<float> nominalVoltage{0.0f};
    std::atomic<float> nominalCurrent{0.0f};
    // The last control word the device answered; writes compose from a fresh read.
    std::atomic<std::uint16_t> channelControl{0};
    std::atomic<std::uint16_t> moduleControl{0};
    std::atomic<bool> ready{false};
    ServerConfig* const config;

private:
    void addItem(vornCreator* creator, const char* name, std::uint16_t canKey, std::uint16_t itemKey,
                 opctk::VarType type, int access, const std::string& unit, float scale,
                 const char* description);
    // The tag of the channel's control word in composed writes.
    std::uint32_t controlWordTag() const;
    void writeControlBit(vornDaAddressSpaceElement* element, bool energyOff);
    void updateBit(std::uint16_t key, unsigned controlBit, bool value, platform::FileTime time);
    // The item of a key through its slot, in constant time: answers reach
    // their items on every received frame (several times for the module's
    // on and emergency words), where the ordered map would cost a search.
    vornDaAddressSpaceElement* itemOfKey(std::uint16_t key) const;
    static int slotOf(std::uint16_t key);
    static constexpr int kSlots = 16;
    std::array<vornDaAddressSpaceElement*, kSlots> bySlot_{};
};
