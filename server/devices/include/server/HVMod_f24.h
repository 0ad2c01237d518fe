#pragma once
#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "opctk/Variant.h"
#include "server/CanFrame.h"
#include "server/ModuleNode.h"
#include "server/OpcNode.h"

class HVChn_f24;
class ServerConfig;

// A high-voltage module of the newer series (device classes 21 to 28, 39 to
// 41, 60, 70 and 90). It publishes the module's items, owns its channels,
// contributes to the line's poll lists, decodes the answers the line routes to
// it and turns client writes of its items into frames.
class HVMod_f24 : public ModuleNode<HVChn_f24> {
public:
    // The newer series has at most 32 channels (one bit each in the module's words).
    static constexpr std::uint8_t kMaxChannels = 32;
    // How long an all-channel write waits for its frame to leave the line.
    static constexpr unsigned kWriteHoldWaitMs = 200;
    static constexpr unsigned kWriteHoldSettleMs = 5;

    HVMod_f24(const std::string& name, std::uint16_t idWord, std::uint8_t typeCode, std::uint8_t channelCount,
              ServerConfig* config, CommLine* line);
    ~HVMod_f24() override;

    // vornOPCNode
    void onItemRead(vornDaAddressSpaceElement* element) override;
    // The all-channel items' reads are answered by the channels, never by
    // the item itself: they have no device read.
    DeviceRead queueDeviceRead(vornDaAddressSpaceElement* element, std::uint64_t& ticket) override;
    void onItemWrite(vornDaAddressSpaceElement* element) override;
    CanFrame* createReadFrame(std::uint16_t command, int expectedAnswers) override;
    CanFrame* createWriteFrame(std::uint16_t command, std::uint8_t valueSize) override;

    // OPCDevice
    void buildAddressSpace(vornCreator* creator, vornDaAddressSpaceElement* parent) override;
    void fillPollList(PollList& fastList) override;
    void fillSlowPollList(PollList& slowList) override;
    void requestAll() override;
    void communicationLost() override;
    void onFrameReceived(std::uint32_t idWord, const std::uint8_t* buffer,
                         platform::FileTime receiveTime) override;
    const CanFrame* retryFrame() override { return &logOnRetry; }

    // The channel of that index; nullptr when the index is not below the channel count.
    HVChn_f24* channel(std::uint8_t index) const;

    // Queues logOnRetry and postLogOnWrite on the read queue.
    void resendLogOn();
    // Queues the reads of the status registers.
    void readEventRegisters();
    // Recomputes the alarm byte from the status registers and EventStatus.
    void updateAlarm();

    // The device words (see DeviceWords.h).
    static std::uint8_t generalStatFromStatus(std::uint16_t moduleStatus, std::uint8_t typeCode);
    static std::uint8_t alarmBitsFromStatus(std::uint16_t word, std::uint8_t typeCode);
    static std::uint32_t parseOptions(const std::string& text);
    static std::string optionText(std::uint32_t bits);

    // Item keys of this series that are not CAN keys (the shared ones are in ModuleNode).
    enum ItemKey : std::uint16_t { kKeyGeneralStat = 0x00C0, kKeySetKillEnable = 0xFE04 };

    std::atomic<std::uint16_t> moduleControl{0};
    std::atomic<std::uint16_t> moduleStatus{0};
    std::atomic<double> lastHardwareVLimit{0.0};
    std::atomic<double> lastHardwareILimit{0.0};
    CanFrame logOnRetry;
    CanFrame postLogOnWrite;

private:
    CanFrame multiChannelRead(std::uint8_t first, std::uint8_t second) const;
    void replaceWithMultiChannelRead(std::uint16_t key, std::uint8_t selector);

    // Queue copies of module-owned frames (some bytes are patched by writes).
    void queueRead(const CanFrame* frame);
    void queueWrite(const CanFrame* frame);
    // Hide DeviceNode's: these copy the frame under frameLock_.
    void queueItemRead(std::uint16_t key);
    void appendItemRead(PollList& list, std::uint16_t key) const;

    void onLogOnAnswer();
    void onModuleControl(const CanAnswer& answer, platform::FileTime time);
    void onEventMessage(const CanAnswer& answer, platform::FileTime time);
    void afterItemAnswer(vornDaAddressSpaceElement* element, const CanAnswer& answer,
                         platform::FileTime time);
    unsigned bytesNeeded(std::uint16_t key, const vornDaAddressSpaceElement* element) const;
    void onHardwareLimit(const CanAnswer& answer, std::atomic<double>& last, std::uint16_t readKey);

    void writeModuleControl(vornDaAddressSpaceElement* element, CanFrame& frame);
    void writeModuleStatus(vornDaAddressSpaceElement* element, CanFrame& frame);
    void writeAllChannels(vornDaAddressSpaceElement* element);
    void sendWithReadBack(vornDaAddressSpaceElement* element);

    bool calibrationItems_ = false;
    mutable std::mutex frameLock_;    // bytes patched in place by writes (group number, options)
    std::mutex allChannelWriteLock_;  // one held all-channel write at a time
};
