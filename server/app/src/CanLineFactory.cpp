#include "server/CanLineFactory.h"

#include <vector>

#include "platform/Library.h"
#include "server/CANLibrary.h"
#include "server/CANLine.h"
#include "server/ServerConfig.h"
#include "server/StatusSink.h"

namespace {

// Keeps the texts the CAN library binding would show on the status window.
class TextCollector : public StatusSink {
public:
    void setStatusLine(int, const std::string& text) override { texts += (texts.empty() ? "" : "; ") + text; }
    void beep() override {}
    std::string texts;
};

// Why the line on the channel could not be connected, as far as the CAN
// library tells: asked while the line that failed is still there.
std::string connectFailure(const ServerConfig& config, std::uint8_t channel)
{
    const std::string fileName = CANLibrary::fileNameFor(config.hardwareType);
    platform::Library file;
    if (!file.load(fileName))
        return "the CAN library cannot be loaded: " + file.error();
    TextCollector missing;
    CANLibrary library;
    if (!library.load(&missing, fileName))
        return file.path() + ": " + missing.texts;
    if (!library.ConnectCANHw2Driver(config.hardwareType))
        return file.path() + " does not serve the hardware type " + std::to_string(config.hardwareType);
    char status[128] = "";
    library.GetCanStatus(channel, status);
    status[sizeof status - 1] = '\0';
    return std::string("the CAN library says \"") + status + "\"";
}

}  // namespace

std::unique_ptr<CommLine> openCanLine(ServerConfig& config, std::uint8_t lineIndex, StatusSink* sink,
                                      char* versionBuffer)
{
    auto line = std::make_unique<CANLine>(&config, lineIndex, sink, versionBuffer);
    if (line->isConnected())
        return line;
    const std::string channel = std::to_string(config.canChannel(lineIndex));
    config.diagnostics().report(config.iniPath(), config.channelIniLine(lineIndex),
                                "CAN line can" + channel + " (hardware channel " + channel +
                                    ") cannot be connected, so the server does not start: " +
                                    connectFailure(config, config.canChannel(lineIndex)));
    return nullptr;
}
