#pragma once
#include <cstdint>
#include <string>

class CommLine;
class OPCDevice;
class ServerConfig;

// Makes the node for one device of the OPC configuration file: a crate when the
// name contains "crate", an older-series module for classes 0 to 8, a
// newer-series module for classes 21 to 28, 39 to 41, 60, 70 and 90, when the
// name contains "ma". nullptr when the line is dropped.
OPCDevice* createDevice(const std::string& name, std::uint16_t idWord, std::uint8_t deviceClass,
                        std::uint8_t channelCount, ServerConfig* config, CommLine* line);
