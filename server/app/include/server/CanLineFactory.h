#pragma once
#include <cstdint>
#include <memory>

class CommLine;
class ServerConfig;
class StatusSink;

// Opens line index i as a CANLine; nullptr when it could not be connected (the
// line is then closed again and versionBuffer keeps the text for its status line).
std::unique_ptr<CommLine> openCanLine(ServerConfig& config, std::uint8_t lineIndex, StatusSink* sink,
                                      char* versionBuffer);
