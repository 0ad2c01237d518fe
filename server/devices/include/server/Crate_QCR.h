#pragma once
#include <atomic>
#include <cstdint>
#include <map>
#include <string>

#include "opctk/Variant.h"
#include "server/CanFrame.h"
#include "server/OpcNode.h"

class ServerConfig;

// A crate: its supplies, temperatures, fan stages, power and AC-line status,
// identity and bit rate as items, switched on and off by client writes, with
// its emergency (EMCY) alarms. The crate is online from its first frame of any
// kind until the watchdog declares it lost.
class Crate_QCR : public OPCDevice {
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
    void invalidateItems() override;
    std::uint16_t canId() override { return idWord; }
    const CanFrame* logOnFrame() override { return &logOnRequest; }
    void updateTimeAlive(platform::FileTime now) override;

    // The item held under a key (CAN command or one of the keys below); nullptr when none.
    vornDaAddressSpaceElement* item(std::uint16_t key) const;

    // Item keys that are not CAN commands.
    enum ItemKey : std::uint16_t {
        kKeyFanStageBackPlane = 0xFFA3, kKeyFanStagePowerSupply = 0xFFA4, kKeyStatus = 0xFFA7,
        kKeySoftwareID = 0xFFC6, kKeyAlive = 0xFFFF, kKeyTimeAlive = 0xFFFE,
        kKeyAlarmFlag = 0xFF00, kKeyAlarmInformation = 0xFF01, kKeyAlarmValue = 0xFF02,
    };
    // The numbers the crate gives its items (the write handler tells them apart by these).
    enum ItemNumber : int {
        kItemSupply24V = 92, kItemSupply5V, kItemBattery, kItemTempBackPlane, kItemTempPowerSupply,
        kItemFanStageBackPlane, kItemFanStagePowerSupply, kItemStatusACLinePower, kItemStatus, kItemOn, kItemDeviceID,
        kItemSoftwareID, kItemBitRate, kItemAlive, kItemTimeAlive, kItemAlarmFlag, kItemAlarmInformation, kItemAlarmValue,
    };

    // The text of an EMCY alarm code; empty for codes without text.
    static std::string alarmText(std::uint8_t code);

    const std::uint16_t idWord;
    const std::uint8_t typeCode;
    std::atomic<bool> online{false};
    std::atomic<bool> alarmActive{false};
    std::map<std::uint16_t, vornDaAddressSpaceElement*> items;  // elements owned by the address space
    CanFrame logOnRequest;
    ServerConfig* const config;

private:
    vornDaAddressSpaceElement* addDeviceItem(vornCreator* creator, const char* name, int number,
                                             opctk::VarType type, int access, std::uint16_t command,
                                             std::uint16_t key, const std::string& unit,
                                             const char* description);
    vornDaAddressSpaceElement* addServerItem(vornCreator* creator, const char* name, int number,
                                             opctk::VarType type, std::uint16_t key,
                                             const char* description, bool reported);
    void setItem(std::uint16_t key, opctk::Variant value, platform::FileTime time);
    void queueItemRead(std::uint16_t key);
    void cameOnline(platform::FileTime receiveTime);
    // Decodes the value bytes of an answer into its item; false when the frame is too short.
    bool decodeValue(std::uint8_t command, std::uint16_t key, const std::uint8_t* d, unsigned count,
                     platform::FileTime time, double& raw);
    void raiseAlarm(std::uint8_t code);
    void clearAlarm();

    std::atomic<platform::FileTime> onlineSince_{0};
};
