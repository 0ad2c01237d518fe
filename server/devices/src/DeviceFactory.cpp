#include "server/DeviceFactory.h"

OPCDevice* createDevice(const std::string& name, std::uint16_t idWord, std::uint8_t deviceClass,
                        std::uint8_t channelCount, ServerConfig* config, CommLine* line)
{
    (void)name; (void)idWord; (void)deviceClass; (void)channelCount; (void)config; (void)line;
    return nullptr;
}
