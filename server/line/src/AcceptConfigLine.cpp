// Turning a line of the OPC configuration file into a device of this line.
#include "CANLineState.h"
#include "ConfigLineParser.h"

// Returns false and adds nothing when the line does not parse, names another CAN line, or the
// identifier check or the device maker turns it down.
bool CANLine::acceptConfigLine(std::string line)
{
    State& s = *state_;
    const std::optional<ConfigLineEntry> entry = parseConfigLine(line);
    if (!entry || entry->lineName != s.name || !s.deviceMaker)
        return false;
    if (!isDeviceBaseIdentifier(entry->deviceName, entry->identifier))
        return false;

    const std::uint16_t idWord = canid::make(lineNumber_, entry->identifier);
    OPCDevice* device =
        s.deviceMaker(entry->deviceName, idWord, entry->deviceClass, entry->channelCount, s.config, this);
    if (!device)
        return false;

    if (const CanFrame* logOn = device->logOnFrame()) {
        CanFrame frame = *logOn;
        sendFrame(frame);
    }
    // From here the line owns the device and deletes it in its destructor; the map serves the
    // lookups by identifier word.
    devices_.push_back(device);
    s.deviceById[idWord] = device;
    device->logFile = &logFile_;
    return true;
}
