/*
 * Chooses the node class for a device, first by words in its name and then by its device class.
 * Each series has its own channel limit. A null result means that no class fits; otherwise the new
 * object belongs to the caller.
 */
#include "server/DeviceFactory.h"

#include "server/Crate_QCR.h"
#include "server/HVMod_QMA.h"
#include "server/HVMod_f24.h"

namespace {

bool isNewerSeries(std::uint8_t deviceClass)
{
    return (deviceClass >= 21 && deviceClass <= 28) || (deviceClass >= 39 && deviceClass <= 41) ||
           deviceClass == 60 || deviceClass == 70 || deviceClass == 90;
}

// Older-series channel commands carry the channel in their low four bits.
constexpr std::uint8_t kMaxOlderSeriesChannels = 16;
constexpr std::uint8_t kMaxNewerSeriesChannels = 32;

}  // namespace

OPCDevice* createDevice(const std::string& name, std::uint16_t idWord, std::uint8_t deviceClass,
                        std::uint8_t channelCount, ServerConfig* config, CommLine* line)
{
    // Tested first, so a name that also contains "ma" still becomes a crate, whatever its device
    // class.
    if (name.find("crate") != std::string::npos)
        return new Crate_QCR(name, idWord, 0, config, line);
    if (name.find("ma") == std::string::npos)
        return nullptr;
    if (deviceClass <= 8) {
        if (channelCount > kMaxOlderSeriesChannels)
            return nullptr;
        return new HVMod_QMA(name, idWord, deviceClass, channelCount, config, line);
    }
    if (isNewerSeries(deviceClass)) {
        // A count of 32 is accepted and 33 is refused.
        if (channelCount > kMaxNewerSeriesChannels)
            return nullptr;
        return new HVMod_f24(name, idWord, deviceClass, channelCount, config, line);
    }
    return nullptr;
}
