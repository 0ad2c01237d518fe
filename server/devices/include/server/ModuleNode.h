#pragma once
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "opctk/Variant.h"
#include "server/AddressSpaceElement.h"
#include "server/DeviceNode.h"
#include "server/ServerConfig.h"
#include "server/LogFile.h"
#include "server/StatusRegisters.h"
#include "server/VornCreator.h"

// The firmware release from the hexadecimal text t of the three identity bytes
// of a module: t[1] "." t[2] t[3], ending where t ends.
inline std::string firmwareRelease(const std::string& t)
{
    std::string text;
    if (t.size() > 1)
        text = std::string(1, t[1]) + ".";
    for (std::size_t i = 2; i <= 3 && i < t.size(); ++i)
        text += t[i];
    return text;
}

// What the modules of both series share beyond DeviceNode: their channels,
// log-on and initialisation, polling on and off, communication loss and the
// alarm items. Channel is the series' channel class.
template <class Channel>
class ModuleNode : public DeviceNode {
public:
    // Item keys both series give the same items.
    enum CommonKey : std::uint16_t {
        kKeyAlive = 0x0001,
        kKeyTimeAlive = 0x0016,
        kKeySoftwareID = 0x0050,
        kKeyDeviceClass = 0x0051,
        kKeyAlarm = 0xFD00,
        kKeyAlarmInformation = 0xFD01,
        kKeyGeneralSafetyLoop = 0xFE01,
        kKeyGeneralHWVLimitLow = 0xFE02,
        kKeySetAdjust = 0xFE03,
        kKeyDoClear = 0xFE05,
        kKeyOptionSpec = 0xFE06,
        kKeyGroupVariable = 0xFE10,
        kKeyITripAllChannels = 0xFE11,
    };

    ~ModuleNode() override
    {
        for (Channel* chn : channels)
            delete chn;
    }

    // vornOPCNode
    void setPolling(bool flag) override
    {
        polling.store(flag);
        for (Channel* chn : channels)
            chn->setPolling(flag);
    }

    // OPCDevice
    bool isInitialized() override { return initialized.load(); }
    bool isLoggedOn() override { return loggedOn.load(); }
    bool logOnAtClose() override { return true; }
    void invalidateItems() override
    {
        DeviceNode::invalidateItems();
        for (Channel* chn : channels)
            chn->invalidateItems();
    }

    std::uint8_t channelCount() const { return static_cast<std::uint8_t>(channels.size()); }

    std::atomic<bool> loggedOn{false};
    std::atomic<bool> initialized{false};
    std::vector<Channel*> channels;  // owned

protected:
    // The log-on command; an event message comes on an identifier with bit 9 clear.
    static constexpr std::uint16_t kLogOn = 0x00D8;
    static constexpr std::uint32_t kAnswerBit = 0x200;

    ModuleNode(const std::string& name, std::uint16_t idWord, std::uint8_t typeCode, ServerConfig* config,
               CommLine* line)
        : DeviceNode(name, idWord, typeCode, config, line, {kKeyAlive, kKeyTimeAlive})
    {}

    // Makes the module's folder under parent with its channels' folders in
    // it; false when the folder cannot be made.
    bool addFolderWithChannels(vornCreator* creator, vornDaAddressSpaceElement* parent)
    {
        folder = creator->addFolder(parent, displayName);
        if (!folder)
            return false;
        if (config) {
            std::vector<std::string> paths;
            for (const Channel* chn : channels)
                paths.push_back(chn->path);
            const std::vector<std::string> names = config->settleSiblingNames(paths);
            for (std::size_t i = 0; i < channels.size(); ++i)
                channels[i]->displayName = names[i];
        }
        for (Channel* chn : channels)
            chn->buildAddressSpace(creator, folder);
        return true;
    }

    // The module logged on: DeviceClass published and the log line written.
    void markLoggedOn(platform::FileTime time)
    {
        loggedOn.store(true);
        setItem(kKeyDeviceClass, opctk::Variant::ui1(typeCode), time);
        if (logFile)
            logFile->deviceMessage("HV-Module " + displayName + " (" + idText() + ") logged on");
    }

    // The module's first status after its log-on: the channels take their
    // resolutions and the module is online.
    void markInitialized(platform::FileTime time)
    {
        startTimeAlive(time);
        for (Channel* chn : channels)
            chn->setupResolution();
        initialized.store(true);
        setAlive(true, time);
        if (logFile)
            logFile->deviceMessage("Device " + displayName + " (" + idText() + ") is initialized");
    }

    // The device asked to log on: whatever it held before is gone. It is not
    // initialised (no client write is taken, none queued is sent) until it
    // has answered again, its channels are not ready, every item is bad and
    // Alive false, as before its first log-on.
    void forgetDeviceState(platform::FileTime time)
    {
        // Before the first log-on, and after a loss, there is nothing to forget.
        if (!loggedOn.load() && !initialized.load())
            return;
        initialized.store(false);
        for (Channel* chn : channels)
            chn->clearReady();
        invalidateItems();
        setAlive(false, time);
    }

    // Communication is lost: neither logged on nor initialised, the channels
    // not ready, every item bad and Alive false, stamped with aliveTime.
    void markLost(platform::FileTime aliveTime)
    {
        loggedOn.store(false);
        initialized.store(false);
        for (Channel* chn : channels)
            chn->clearReady();
        invalidateItems();
        setAlive(false, aliveTime);
    }

    // The value of an item while it is good.
    std::optional<std::uint32_t> goodValue(std::uint16_t key) const
    {
        const vornDaAddressSpaceElement* element = item(key);
        return element ? element->goodUnsigned() : std::nullopt;
    }

    // The status registers both series read (keys of the same CAN commands).
    void readStatusRegisters(ModuleStatusRegisters& registers) const
    {
        registers.currentTrip = goodValue(0x00F8);
        registers.regulationError = goodValue(0xFFE0);
        registers.hardwareILimit = goodValue(0x00C8);
        registers.hardwareVLimit = goodValue(0x00C4);
        registers.inhibit = goodValue(0xFFD0);
    }

    // The alarm byte as published so far (bad before the first publication).
    opctk::ValueQT publishedAlarm() const { return item(kKeyAlarmInformation)->cachedValue(); }

    void publishAlarm(std::uint8_t alarmBits, platform::FileTime time)
    {
        alarmActive.store(alarmBits != 0);
        setItem(kKeyAlarmInformation, opctk::Variant::ui1(alarmBits), time);
        setItem(kKeyAlarm, opctk::Variant::boolean(alarmBits != 0), time);
    }

    // Publishes the alarm byte unless it is the good value already published.
    void publishAlarmChange(std::uint8_t alarmBits)
    {
        const opctk::ValueQT published = publishedAlarm();
        const bool unchanged = published.quality() == opctk::QUALITY_GOOD &&
                               static_cast<std::uint32_t>(published.value().toDouble()) == alarmBits;
        if (!unchanged)
            publishAlarm(alarmBits, platform::nowFileTime());
    }
};
