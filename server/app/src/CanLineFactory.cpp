#include "server/CanLineFactory.h"

#include "server/CANLine.h"

std::unique_ptr<CommLine> openCanLine(ServerConfig& config, std::uint8_t lineIndex, StatusSink* sink,
                                      char* versionBuffer) {
    auto line = std::make_unique<CANLine>(&config, lineIndex, sink, versionBuffer);
    if (!line->isConnected()) return nullptr;
    return line;
}
