#pragma once
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "opctk/Variant.h"
#include "server/CanFrame.h"
#include "server/ModuleNode.h"
#include "server/OpcNode.h"
#include "server/SetValueRange.h"

class HVChn_QMA;
class ServerConfig;

// A high-voltage module of the older series (device classes 0 to 8). It
// publishes the module's items, owns its channels, contributes to the line's
// poll lists, decodes the answers the line routes to it and turns client writes
// into frames. A write of one channel's on or emergency bit sends the whole
// word, composed from the device's word read right before the write.
class HVMod_QMA : public ModuleNode<HVChn_QMA> {
public:
    // Channel commands carry the channel number in the low four bits.
    static constexpr std::uint8_t kMaxChannels = 16;

    HVMod_QMA(const std::string& name, std::uint16_t idWord, std::uint8_t typeCode, std::uint8_t channelCount,
              ServerConfig* config, CommLine* line);
    ~HVMod_QMA() override;

    // vornOPCNode
    void onItemWrite(vornDaAddressSpaceElement* element) override;
    // The on and emergency words count the read as awaited: it is answered
    // once every read of the word asked until then has been answered.
    DeviceRead queueDeviceRead(vornDaAddressSpaceElement* element, std::uint64_t& ticket) override;
    bool deviceReadAnswered(const vornDaAddressSpaceElement* element, std::uint64_t ticket) const override;
    CanFrame* createReadFrame(std::uint16_t key, int expectedAnswers) override;
    CanFrame* createWriteFrame(std::uint16_t key, std::uint8_t valueSize) override;

    // OPCDevice
    void buildAddressSpace(vornCreator* creator, vornDaAddressSpaceElement* parent) override;
    void fillPollList(PollList& fastList) override;
    void fillSlowPollList(PollList& slowList) override;
    void requestAll() override;
    void communicationLost() override;
    void onFrameReceived(std::uint32_t idWord, const std::uint8_t* buffer,
                         platform::FileTime receiveTime) override;

    // The channel of that index (taken modulo 256); nullptr when the index is
    // not below the channel count.
    HVChn_QMA* channel(int index) const;

    // Queues the reads of the status registers.
    void readEventRegisters();
    // Recomputes the alarm byte from the status registers and publishes a change.
    void updateAlarm();
    // The value an answer carries for an item of the module or its channels:
    // raw set values take valueWidth bytes (an R4 of the raw number), others
    // the item's wire type, at least needed bytes. Empty when the answer is
    // too short (logged) or its bytes hold no value.
    opctk::Variant answerValue(const CanAnswer& answer, const vornDaAddressSpaceElement& element, bool raw,
                               unsigned needed = 0);

    // The status conversions (see QmaStatus.h).
    static std::uint16_t statusFromGeneralStat(std::uint8_t g, bool killEnable, std::uint8_t typeCode);
    static std::uint8_t alarmBitsFromStatus(std::uint16_t word, std::uint8_t typeCode);

    // Item keys of this series that are not CAN commands (the shared ones are in ModuleNode).
    enum ItemKey : std::uint16_t {
        kKeyStatus = 0x1000,
        kKeyEventStatus = 0x1002,
        kKeyEventMask = 0x1003,
        kKeyEventChannelStatus = 0x1004,
        kKeyEventChannelMask = 0x1005,
        kKeyIRampSpeed = 0x1101,
        kKeySupply5V = 0x1105,
        kKeyBoardTemp = 0x1106,
        kKeyADCSmplsPScnd = 0x1204,
        kKeyDigitalFilter = 0x1205,
        kKeySetHVOK = 0x1240,
        kKeyOption = 0x1280,
        kKeyOptionSingleSpec = 0x1290,
        kKeyGroupNumber = 0x2000,
    };

    const std::uint8_t valueWidth;  // bytes of a raw set or limit value on the wire
    const float fullScale;          // raw value of 100 % of a nominal value
    std::atomic<float> moduleNominalV{0.0f};
    std::atomic<float> moduleNominalI{0.0f};
    std::atomic<std::uint8_t> controlByte{0};
    std::atomic<bool> killEnable{false};

    // The last answered on and emergency words (never a source of writes),
    // with the answers still awaited to counted reads of them.
    struct Shadows {
        std::uint16_t onWord = 0;
        std::uint16_t emergencyWord = 0;
        int onPending = 0;
        int emergencyPending = 0;
        // Monotonic time of the latest counted read of each word.
        double onAskedMs = 0.0;
        double emergencyAskedMs = 0.0;
        // Reads of the word counted so far, numbered for clients that await one.
        std::uint64_t onAsked = 0;
        std::uint64_t emergencyAsked = 0;
    };
    Shadows shadows() const;

private:
    void makeControlByteFrame(vornDaAddressSpaceElement* element);
    void makeValueFrame(vornDaAddressSpaceElement* element, bool keepReadFrame);

    // Answers.
    void onLogOnAnswer();
    void onChannelAnswer(CanAnswer& answer, platform::FileTime time);
    void onSupplies(const CanAnswer& answer, platform::FileTime time);
    void applyModuleNominal(const std::uint8_t* bytes);
    void onKillEnable(const CanAnswer& answer, platform::FileTime time);
    // False while counted reads of the word are still awaited; else
    // answeredUpTo numbers the last read the word now answers. An uncounted
    // answer (a composed write's own read) is taken at once and answers none.
    bool onShadowWord(const CanAnswer& answer, std::uint16_t word, platform::FileTime time, bool uncounted,
                      std::uint64_t& answeredUpTo);
    // Queues a read of the on or emergency word, counted as awaited; false
    // when the line took no read.
    bool queueWordRead(bool on, std::uint64_t& ticket);
    // Under shadowLock_: the reads still counted as awaited for the word. A
    // count whose latest read is older than any answer can take is given up
    // (an answer the line counted for another request, a read it dropped),
    // so that a miscount never leaves the word unread and its items stale.
    int& pendingReads(bool on);
    void onGeneralStatus(std::uint8_t g, platform::FileTime time);
    void publishStatus(platform::FileTime time);

    // Writes.
    void writeChannelBit(vornDaAddressSpaceElement* element);
    void writeCommandSet(const CanFrame& frame);
    void writeControlByte(vornDaAddressSpaceElement* element);
    // Encodes a value of valueWidth bytes (the all-channel values, ramp speed,
    // error threshold) into the item's frame; false, with the write refused,
    // when the value lies outside what the module takes.
    bool encodeSetValue(vornDaAddressSpaceElement* element);
    static bool isAllChannelValue(std::uint16_t key);
    // The wire values the module takes for an item encoded by encodeSetValue.
    SetValueRange wireRange(const vornDaAddressSpaceElement* element) const;
    // An all-channel value the module has no command for: refused as out of
    // range or, in range, as a write the device cannot take.
    void refuseAllChannelWrite(vornDaAddressSpaceElement* element) const;
    // Whether a client's write of a module or channel item switches channels
    // off or cuts them off (it then goes ahead of waiting set values).
    bool takesEnergyAway(const vornDaAddressSpaceElement& element) const;
    void sendWithReadBack(vornDaAddressSpaceElement* element);

    mutable std::mutex shadowLock_;  // guards shadows_
    Shadows shadows_;
    // The last counted read of each word whose answer its item holds.
    std::atomic<std::uint64_t> onAnswered_{0};
    std::atomic<std::uint64_t> emergencyAnswered_{0};
};
