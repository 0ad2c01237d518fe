#pragma once
#include <optional>
#include <string>

#include "server/OpcServer.h"

namespace platform {
class StatusWindow;
}

struct ServerRunOptions {
    std::optional<std::string> installDir;  // default: from the registry store
    OpcServer::LineFactory lineFactory;     // default: CAN lines
};

// The whole life of the server on a status window: start-up, the message loop
// until q/Q, the close of the window or a shutdown request, and shutdown.
// Returns the process exit code.
int runServer(platform::StatusWindow& window, const std::string& commandLine,
              const ServerRunOptions& options = {});
