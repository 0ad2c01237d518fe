#pragma once
#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>

#include "opctk/AddressSpace.h"
#include "opctk/Variant.h"
#include "server/CanFrame.h"
#include "server/OpcNode.h"

class ServerConfig;

// Shorthands of the access rights for the item tables.
namespace itemaccess {
constexpr int kRead = opctk::ACCESS_READ;
constexpr int kWrite = opctk::ACCESS_WRITE;
constexpr int kReadWrite = opctk::ACCESS_READWRITE;
}  // namespace itemaccess

// What the crate and the modules of both series share: their place on the
// line, their items by key (made, updated and invalidated here), the time
// alive and the log line of a short answer.
class DeviceNode : public OPCDevice {
public:
    ~DeviceNode() override = default;

    // OPCDevice
    void invalidateItems() override;
    std::uint16_t canId() override { return idWord; }
    const CanFrame* logOnFrame() override { return &logOnRequest; }
    void updateTimeAlive(platform::FileTime now) override;

    // The item held under a key; nullptr when none.
    vornDaAddressSpaceElement* item(std::uint16_t key) const;
    // Logs (device message) that an answer lacks the bytes its handler reads.
    void logShortAnswer(std::uint16_t key, unsigned carried, unsigned needed);
    // True when the answer carries at least needed data bytes; otherwise logs it as short.
    bool carries(const CanAnswer& answer, unsigned needed);

    const std::uint16_t idWord;
    const std::uint8_t typeCode;
    ServerConfig* const config;
    std::atomic<bool> alarmActive{false};
    std::map<std::uint16_t, vornDaAddressSpaceElement*> items;  // elements owned by the address space
    CanFrame logOnRequest;

protected:
    // The keys of the items Alive and TimeAlive.
    struct AliveKeys {
        std::uint16_t alive;
        std::uint16_t timeAlive;
    };
    DeviceNode(const std::string& name, std::uint16_t idWord, std::uint8_t typeCode, ServerConfig* config,
               CommLine* line, AliveKeys aliveKeys);

    // Item numbers: the next free number in the folder unless given.
    static constexpr int kNextNumber = -1;

    // A device item under its keys (none: under its command); its own key is
    // the first of them.
    vornDaAddressSpaceElement* addDeviceItem(vornCreator* creator, const char* name, opctk::VarType type,
                                             int access, std::uint16_t command,
                                             std::initializer_list<std::uint16_t> keys,
                                             const std::string& unit, const char* description,
                                             opctk::VarType wireType = opctk::VT_EMPTY,
                                             int number = kNextNumber);
    // A server item; reported: its changes are pushed to the clients.
    vornDaAddressSpaceElement* addServerItem(vornCreator* creator, const char* name, opctk::VarType type,
                                             int access, std::uint16_t key, const char* description,
                                             bool reported = false, int number = kNextNumber);

    // Publishes a good value of the item under key, if there is one.
    void setItem(std::uint16_t key, opctk::Variant value, platform::FileTime time);
    // True when the item's read was queued.
    bool queueItemRead(std::uint16_t key);
    void appendItemRead(PollList& list, std::uint16_t key) const;
    // The items under keys are kept fresh by the line's fast (slow) polls.
    void markPolled(std::initializer_list<std::uint16_t> keys, bool slow);

    // TimeAlive counts from time on.
    void startTimeAlive(platform::FileTime time);
    void setAlive(bool alive, platform::FileTime time);

    std::string idText() const;

    // Whether the client's write of a word of channel bits (on or emergency
    // word, a set bit for each channel switched) takes energy away: an on
    // word that switches no channel on that the published word has off, an
    // emergency word that cuts off at least one channel.
    static bool onWordSwitchesOff(const vornDaAddressSpaceElement& onItem);
    static bool emergencyWordCutsOff(const vornDaAddressSpaceElement& emergencyItem);

private:
    const AliveKeys aliveKeys_;
    std::atomic<platform::FileTime> onlineSince_{0};
};
