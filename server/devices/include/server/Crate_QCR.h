#pragma once
#include <atomic>
#include <cstdint>
#include <string>

#include "opctk/Variant.h"
#include "server/CanFrame.h"
#include "server/DeviceNode.h"

class ServerConfig;

// A crate: its supplies, temperatures, fan stages, power and AC-line status,
// identity and bit rate as items, switched on and off by client writes, with
// its emergency (EMCY) alarms. The crate is online from its first frame of any
// kind until the watchdog declares it lost.
class Crate_QCR : public DeviceNode {
public:
    // unused: the device class of the configuration line (0 for crates).
    Crate_QCR(const std::string& name, std::uint16_t idWord, int unused, ServerConfig* config,
              CommLine* line);
    ~Crate_QCR() override = default;

    // vornOPCNode
    void onItemWrite(vornDaAddressSpaceElement* element) override;
    CanFrame* createReadFrame(std::uint16_t command, int expectedAnswers) override;
    CanFrame* createWriteFrame(std::uint16_t command, std::uint8_t valueSize) override;

    // OPCDevice
    void buildAddressSpace(vornCreator* creator, vornDaAddressSpaceElement* parent) override;
    void fillPollList(PollList& fastList) override;
    void fillSlowPollList(PollList& slowList) override;
    void requestAll() override;
    bool isInitialized() override { return online.load(); }
    bool isLoggedOn() override { return online.load(); }
    void communicationLost() override;
    void onFrameReceived(std::uint32_t idWord, const std::uint8_t* buffer,
                         platform::FileTime receiveTime) override;

    // Item keys that are not CAN commands.
    enum ItemKey : std::uint16_t {
        kKeyFanStageBackPlane = 0xFFA3,
        kKeyFanStagePowerSupply = 0xFFA4,
        kKeyStatus = 0xFFA7,
        kKeySoftwareID = 0xFFC6,
        kKeyAlive = 0xFFFF,
        kKeyTimeAlive = 0xFFFE,
        kKeyAlarmFlag = 0xFF00,
        kKeyAlarmInformation = 0xFF01,
        kKeyAlarmValue = 0xFF02,
    };
    // The numbers the crate gives its items (the write handler tells them apart by these).
    enum ItemNumber : int {
        kItemSupply24V = 92,
        kItemSupply5V,
        kItemBattery,
        kItemTempBackPlane,
        kItemTempPowerSupply,
        kItemFanStageBackPlane,
        kItemFanStagePowerSupply,
        kItemStatusACLinePower,
        kItemStatus,
        kItemOn,
        kItemDeviceID,
        kItemSoftwareID,
        kItemBitRate,
        kItemAlive,
        kItemTimeAlive,
        kItemAlarmFlag,
        kItemAlarmInformation,
        kItemAlarmValue,
    };

    // The text of an EMCY alarm code; empty for codes without text.
    static std::string alarmText(std::uint8_t code);

    std::atomic<bool> online{false};

private:
    void cameOnline(platform::FileTime receiveTime);
    // Decodes the value bytes of an answer into its item; false when the frame is too short.
    bool decodeValue(std::uint8_t command, std::uint16_t key, const std::uint8_t* d, unsigned count,
                     platform::FileTime time, double& raw);
    void raiseAlarm(std::uint8_t code);
    void clearAlarm();
};
